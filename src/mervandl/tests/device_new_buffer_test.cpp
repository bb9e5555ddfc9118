// The new-buffer path: frames the producer could not fill or describe, the
// pitch of each frame, and chunk records served from the layout cache.
#include <gtest/gtest.h>

#include "device_test_support.h"
#include "log_capture.h"

using namespace ovk::test;
using ovk::impl::ImageBuffer;
using ovk::impl::refcounted_ptr;
using nlohmann::json;

namespace {

// Exercises a stream that has a sink as its only receiver and reads the captured log to see how
// rejected frames were reported. Callbacks of the sink are installed before start(), because
// FakeSink reads them without a lock.
class NewBufferPathTest : public LogCapture {
protected:
    // Acquisition is started before the data stream, and its error is handed back first. Format
    // and payload size are asked for only after that, and no display is passed.
    static ovk::impl::InternalError start(ovk::impl::DeviceInstance& dev, const std::shared_ptr<FakeSink>& sink)
    {
        if (auto err = dev.start_acquisition(); err.is_error())
            return err;
        return dev.start_data_stream(*dev.query_output_format(), *dev.query_payload_size(), make_sink(sink), nullptr);
    }
    // Counts lines, not occurrences: a line that holds the text twice still adds one.
    size_t count_lines(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& l : lines())
            n += l.find(text) != std::string::npos;
        return n;
    }
};

} // namespace

// Ids 3, 6, 9 and so on are cut. The 60th whole frame has at least id 89, and 29 multiples of
// three lie below that, which leaves room for the bound of 20 in the log and in the statistics.
TEST_F(NewBufferPathTest, IncompleteFramesGoBackWithoutReachingTheSink)
{
    start_logging(SPDLOG_LEVEL_OFF, SPDLOG_LEVEL_ERROR);
    VirtualCamera cam(one_camera({{"incomplete_every", 3}}));
    OVK_REQUIRE_VIRTCAM(cam);
    BufferCountsDelta counts(cam.cti());
    auto sink = std::make_shared<FakeSink>(4);
    std::atomic<int> incomplete_seen{0};
    // The callback runs while the stream delivers and the test reads the result on its own thread,
    // hence the atomic. The first eight bytes of a frame hold its id, so a cut frame that slipped
    // through would show up as a multiple of three.
    sink->on_push = [&](const refcounted_ptr<ImageBuffer>& b) {
        uint64_t id = 0;
        std::memcpy(&id, b->ptr(), sizeof id);
        incomplete_seen += id % 3 == 0;
    };
    ASSERT_TRUE(start(*cam.device, sink).is_success());
    ASSERT_TRUE(wait_until([&] { return sink->consumed.load() >= 60; }));
    ASSERT_TRUE(cam.device->stop_data_stream().is_success());
    EXPECT_EQ(incomplete_seen.load(), 0);
    // 64 x 48 Mono8, half of it filled.
    EXPECT_GE(count_lines("Incomplete frame: Expected 3072 bytes, got 1536"), 20u);
    // The producer counts them as transmission errors (frame ids from 1, every third one cut).
    OVK_STREAM_STATS_V2 stats{};
    ASSERT_TRUE(cam.device->stream_stats_v2(stats).is_success());
    EXPECT_GE(stats.device_transmission_error, 20u);
    // Whole-number division gives the cut frames: 91 delivered frames contain 30 of them, ids 3 to
    // 90.
    EXPECT_EQ(stats.device_transmission_error, stats.device_delivered / 3);
    // The sink's worker can still be giving back its last frames after the stop, so the counts are
    // polled before they are checked.
    ASSERT_TRUE(wait_until([&] { return counts.now().returned == counts.now().announced; }));
    counts.expect_all_returned();
}

// With a single buffer in the producer, 20 deliveries are possible only if the buffer is queued
// again after each rejected fill.
TEST_F(NewBufferPathTest, BufferWithoutUserPointerIsQueuedBackSoTheStreamGoesOn)
{
    start_logging(SPDLOG_LEVEL_OFF, SPDLOG_LEVEL_ERROR);
    VirtualCamera cam;
    OVK_REQUIRE_VIRTCAM(cam);
    auto& dev = *cam.device;
    // The sink brings no buffers: the only one is announced without a user pointer.
    auto sink = std::make_shared<FakeSink>(0);
    ASSERT_TRUE(start(dev, sink).is_success());
    auto stray = dev.data_stream().alloc_and_announce(*dev.query_payload_size(), nullptr);
    ASSERT_TRUE(stray);
    ASSERT_TRUE(stray->requeue().ok());
    ASSERT_TRUE(wait_until([&] {
        OVK_STREAM_STATS_V2 s{};
        return dev.stream_stats_v2(s).is_success() && s.device_delivered >= 20;
    }));
    ASSERT_TRUE(dev.stop_data_stream().is_success());
    EXPECT_EQ(sink->delivered.load(), 0u);
    // The 20th delivery can be counted before its line is logged, so one line fewer is accepted.
    EXPECT_GE(count_lines("Buffer user_pointer is null"), 19u);
    // The non-null start value makes the later check prove that revoke() wrote the null user
    // pointer.
    void* user = reinterpret_cast<void*>(1);
    EXPECT_TRUE(stray->revoke(user).ok());
    EXPECT_EQ(user, nullptr);
}

// The expected pitch is the width times the bytes per pixel, plus the padding if it can be read:
// 64 x 3 + 4 = 196, but 192 on the same camera when the padding query fails.
TEST_F(NewBufferPathTest, PitchFromPaddingOrTheNaturalStride)
{
    struct Case {
        const char* format;
        int width;
        int x_padding;
        bool padding_readable;
        ptrdiff_t pitch;
    };
    const Case cases[] = {
        {"Mono8", 640, 0, true, 640},
        {"RGB8", 641, 1, true, 1924}, // 641 x 24 / 8 + 1
        {"RGB8", 64, 4, true, 196},
        {"RGB8", 64, 4, false, 192}, // without the padding: lines back to back
    };
    for (const Case& c : cases) {
        const json faults = c.padding_readable
                                ? json::array()
                                : json::array({{{"entry", "DSGetBufferInfo"}, {"command", 14}, {"code", -1003}}});
        // One value per call, so that a single item can fail.
        VirtualCamera cam(one_camera({{"pixel_format", c.format}, {"width", c.width}, {"height", 4},
                                      {"x_padding", c.x_padding}},
                                     faults),
                          "no-stacked");
        OVK_REQUIRE_VIRTCAM(cam);
        auto sink = std::make_shared<FakeSink>(2);
        // No expected pitch is negative, so a callback that did not run can't pass for a match.
        std::atomic<ptrdiff_t> pitch{-1};
        sink->on_push = [&](const refcounted_ptr<ImageBuffer>& b) { pitch = b->pitch(); };
        ASSERT_TRUE(start(*cam.device, sink).is_success());
        ASSERT_TRUE(wait_until([&] { return sink->consumed.load() >= 3; }));
        ASSERT_TRUE(cam.device->stop_data_stream().is_success());
        EXPECT_EQ(pitch.load(), c.pitch) << c.format << " " << c.width << " " << c.x_padding;
    }
}

TEST_F(NewBufferPathTest, RepeatedChunkLayoutIsServedFromTheCache)
{
    // Every chunk-list query after the first one (two calls) fails: frames of the same
    // layout still carry their chunks, pointing into their own memory.
    VirtualCamera cam(one_camera({{"chunks", true}},
                                 json::array({{{"entry", "DSGetBufferChunkData"}, {"skip", 2}, {"code", -1001}}})));
    OVK_REQUIRE_VIRTCAM(cam);
    auto sink = std::make_shared<FakeSink>(4);
    std::atomic<int> good{0}, bad{0};
    sink->on_push = [&](const refcounted_ptr<ImageBuffer>& b) {
        auto chunks = b->chunk_data();
        uint64_t id = 0;
        std::memcpy(&id, b->ptr(), sizeof id);
        const auto* base = static_cast<const std::byte*>(b->ptr());
        // The order of the conditions matters: the count is checked before the first record is
        // read, and the range before eight bytes are copied from it. Comparing the copied number
        // with the frame's own id then exposes a record that still points into another buffer.
        bool ok = chunks.size() == 3 && chunks[0].chunk_id == 0x1001 && chunks[0].length == 8 &&
                  chunks[0].data >= base && chunks[0].data < base + b->buffer_size();
        if (ok) {
            uint64_t chunk_frame = 0;
            std::memcpy(&chunk_frame, chunks[0].data, sizeof chunk_frame);
            ok = chunk_frame == id;
        }
        (ok ? good : bad)++;
    };
    ASSERT_TRUE(start(*cam.device, sink).is_success());
    ASSERT_TRUE(wait_until([&] { return sink->consumed.load() >= 30; }));
    ASSERT_TRUE(cam.device->stop_data_stream().is_success());
    EXPECT_EQ(bad.load(), 0);
    // on_push finishes before a frame is queued for the worker, so 30 consumed frames mean at
    // least 30 checked ones.
    EXPECT_GE(good.load(), 30);
}
