// How many buffers a queue sink streams with: the source's minimum unless the
// listener allocates more in sink_connected, and more again while streaming.
// A listener that stalls shows the count: every buffer ends up filled in the
// output queue and the frames after that are lost.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>

#include "ovkcore.hpp"
#include "virtcam_support.h"

namespace {

struct Case {
    const char* name;
    uint32_t camera_minimum;   // the virtual camera's buf_announce_min
    size_t handler_allocates;  // 0: sink_connected leaves it to the sink
    bool convert;              // BGRa8 from a Mono8 camera: the sink's buffers are the conversion's
    size_t expect_held;        // buffers in the stalled sink's output queue; 0: the set-up fails
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case cases[] = {
    {"DefaultIsTheCameraMinimumOfOne", 1, 0, false, 1},
    {"DefaultIsALargerCameraMinimum", 3, 0, false, 3},
    {"HandlerTakesTwelve", 1, 12, false, 12},
    {"HandlerTakesTwelveThroughAConversion", 1, 12, true, 12},
    {"HandlerTakesFewerThanTheCameraNeeds", 3, 2, false, 0},
};

// Allocates in sink_connected, then holds up the sink's thread at the first
// frames_queued until opened, popping nothing.
class StallingListener : public ovk::QueueSinkListener {
public:
    explicit StallingListener(size_t allocate) : allocate_(allocate) {}

    bool sink_connected(ovk::QueueSink& sink, const ovk::ImageType&, size_t min_buffers_required) override
    {
        minimum = min_buffers_required;
        if (allocate_ == 0)
            return true;
        ovk::Error err(ovk::ErrorBehavior::Store);
        return sink.alloc_and_queue_buffers(allocate_, err);
    }
    void frames_queued(ovk::QueueSink&) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        gate_.wait(lock, [this] { return open_; });
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        gate_.notify_all();
    }

    size_t minimum = 0;

private:
    size_t allocate_;
    std::mutex mutex_;
    std::condition_variable gate_;
    bool open_ = false;
};

struct QueueSinkBuffers : ::testing::TestWithParam<Case> {
    void SetUp() override
    {
        ovk::test::set_scenario(
            {{"interfaces",
              {{{"id", "GEV0"},
                {"type", "GEV"},
                {"devices",
                 {{{"serial", "52000001"},
                   {"pixel_format", "Mono8"},
                   {"frame_rate", 200},
                   {"buf_announce_min", GetParam().camera_minimum}}}}}}}});
        ::setenv("GENICAM_GENTL64_PATH", ovk::test::virtcam_dir().c_str(), 1);
        ovk::default_error_behavior = 0;
        ASSERT_TRUE(ovk_init_library(nullptr));
    }
    void TearDown() override
    {
        ovk_exit_library();
        ::unsetenv("GENICAM_GENTL64_PATH");
        ovk::test::clear_scenario();
    }
};

OVK_QUEUESINK_QUEUE_SIZES sizes_of(const ovk::QueueSink& sink)
{
    OVK_QUEUESINK_QUEUE_SIZES sizes{~size_t(0), ~size_t(0)};
    EXPECT_TRUE(ovk_queuesink_get_queue_sizes(sink.handle(), &sizes));
    return sizes;
}

TEST_P(QueueSinkBuffers, StalledSinkHoldsExactlyItsBuffers)
{
    const Case& c = GetParam();
    // Declared before the grabber, so it outlives the sink's callbacks.
    StallingListener listener(c.handler_allocates);
    ovk::Grabber grabber;
    ASSERT_TRUE(grabber.device_open_by_identifier("52000001"));
    ovk::QueueSinkConfig config;
    if (c.convert)
        config.output_pixel_formats = {OVK_PIXEL_FORMAT_BGRa8};
    auto sink = ovk::QueueSink::create(listener, config);
    ASSERT_TRUE(sink);

    ovk::Error err(ovk::ErrorBehavior::Store);
    if (c.expect_held == 0) {
        EXPECT_FALSE(grabber.stream_setup(sink, true, err));
        EXPECT_EQ(err.code(), 41);
        EXPECT_NE(err.message().find("allocated 2 buffers, but 3 are required"), std::string::npos) << err.message();
        EXPECT_FALSE(grabber.is_streaming());
        return;
    }
    ASSERT_TRUE(grabber.stream_setup(sink, true, err)) << err.message();
    if (c.handler_allocates == 0 && !c.convert) {
        EXPECT_EQ(listener.minimum, c.camera_minimum);
    }

    // Frames lost for want of a buffer mean every buffer sits in the output queue.
    const auto lost = [&] {
        const auto stats = grabber.stream_statistics();
        return stats.device_underrun + stats.transform_underrun;
    };
    const auto settled = [&](size_t held, uint64_t lost_before) {
        return ovk::test::wait_until(
            [&] {
                const auto s = sizes_of(*sink);
                return lost() >= lost_before + 3 && s.output_queue_length == held && s.free_queue_length == 0;
            },
            std::chrono::seconds(20));
    };
    bool ok = settled(c.expect_held, 0);
    EXPECT_TRUE(ok) << "output queue " << sizes_of(*sink).output_queue_length << ", expected " << c.expect_held;

    // More while streaming: they fill and wait too.
    if (ok) {
        EXPECT_TRUE(sink->alloc_and_queue_buffers(4, err)) << err.message();
        EXPECT_TRUE(settled(c.expect_held + 4, lost()))
            << "output queue " << sizes_of(*sink).output_queue_length << ", expected " << c.expect_held + 4;
    }

    listener.open();
    EXPECT_TRUE(grabber.stream_stop());
    // No stream, no source to allocate at.
    EXPECT_FALSE(sink->alloc_and_queue_buffers(1, err));
    EXPECT_EQ(err.code(), 38);
}

INSTANTIATE_TEST_SUITE_P(Cases, QueueSinkBuffers, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
