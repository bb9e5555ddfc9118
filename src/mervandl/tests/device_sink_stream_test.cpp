// Streams into a sink, alone or together with a display.
#include <gtest/gtest.h>

#include "device_test_support.h"
#include "log_capture.h"

using namespace ovk::test;
using ovk::impl::DeviceInstance;
using ovk::impl::ImageBuffer;
using ovk::impl::refcounted_ptr;
using nlohmann::json;

namespace {

// Connects a FakeSink, with or without a FakeDisplay, and checks format matching, lock counts,
// statistics and the return of buffers. Callbacks count mismatches while frames flow, and the
// tests look at the totals after the stop.
class DeviceSinkStreamTest : public LogCapture {
protected:
    // Acquisition is started only if it isn't running yet. A null sink or display stays null
    // instead of being wrapped in a handle, so the device sees that receiver as absent.
    static ovk::impl::InternalError start(DeviceInstance& dev, const std::shared_ptr<FakeSink>& sink,
                                          const std::shared_ptr<FakeDisplay::State>& display = nullptr)
    {
        if (!dev.is_acquisition_active())
            if (auto err = dev.start_acquisition(); err.is_error())
                return err;
        return dev.start_data_stream(*dev.query_output_format(), *dev.query_payload_size(),
                                     sink ? make_sink(sink) : nullptr, display ? make_display(display) : nullptr);
    }
};

} // namespace

// An empty list accepts everything, and a zero field matches any value. In the last list the first
// entry asks for RGB8 and does not fit, while the second fits because its format and width are the
// camera's and its height is left open.
TEST_F(DeviceSinkStreamTest, AcceptedTypesWithZeroFieldsConnectDirectly)
{
    // The camera delivers Mono8 64x48.
    const std::vector<std::vector<ovk::ImageType>> direct = {
        {},
        {{0, 0, 0}},
        {{0x01080001u, 0, 0}},
        {{0x02180014u, 64, 48}, {0x01080001u, 64, 0}},
    };
    for (const auto& accepted : direct) {
        VirtualCamera cam;
        OVK_REQUIRE_VIRTCAM(cam);
        auto sink = std::make_shared<FakeSink>(4, accepted);
        ASSERT_TRUE(start(*cam.device, sink).is_success()) << accepted.size();
        // The sink is told the camera's full type, not the pattern it matched: even {0, 0, 0}
        // connects as Mono8 64x48.
        EXPECT_EQ(sink->type_, (ovk::ImageType{0x01080001u, 64, 48}));
        ASSERT_TRUE(wait_until([&] { return sink->consumed.load() >= 5; }));
        ASSERT_TRUE(cam.device->stop_data_stream().is_success());
    }
}

// An odd width with one byte of padding makes the pitch differ from the plain line length, 1923
// against 1924, so a pitch that ignored the padding would be noticed on every frame.
TEST_F(DeviceSinkStreamTest, SinkFramesCarryTheirFillAndEveryBufferComesBack)
{
    VirtualCamera cam(one_camera({{"width", 641}, {"height", 5}, {"pixel_format", "RGB8"}, {"x_padding", 1}}));
    OVK_REQUIRE_VIRTCAM(cam);
    BufferCountsDelta counts(cam.cti());
    auto sink = std::make_shared<FakeSink>(3);
    std::atomic<int> bad{0};
    std::atomic<uint64_t> last_frame{0};
    sink->on_push = [&](const refcounted_ptr<ImageBuffer>& b) {
        // 641 x 24 / 8 + 1
        bad += b->pitch() != 1924;
        // With no display connected, the sink's lock is the only one on the buffer while on_push
        // runs.
        bad += b->lock_count() != 1;
        bad += b->image_type() != ovk::ImageType{0x02180014u, 641, 5};
        uint64_t id = 0;
        std::memcpy(&id, b->ptr(), sizeof id);
        bad += b->metadata().device_frame_number != id;
        last_frame = id;
    };
    ASSERT_TRUE(start(*cam.device, sink).is_success());
    ASSERT_TRUE(wait_until([&] { return sink->consumed.load() >= 100; }));
    ASSERT_TRUE(cam.device->stop_data_stream().is_success());
    EXPECT_EQ(bad.load(), 0);

    OVK_STREAM_STATS_V2 stats{};
    ASSERT_TRUE(cam.device->stream_stats_v2(stats).is_success());
    // Both counters are at rest after the stop, so they can be compared exactly. The device's own
    // count may be higher, as frames can arrive that the sink does not get.
    EXPECT_EQ(stats.sink_delivered, sink->delivered.load());
    EXPECT_GE(stats.device_delivered, stats.sink_delivered);
    ASSERT_TRUE(wait_until([&] { return counts.now().returned == counts.now().announced; }));
    counts.expect_all_returned();
}

// A frame for two receivers carries two locks before the first of them sees it. If the second lock
// were added later, a display that lets go at once could send the buffer back while the sink still
// needs it.
TEST_F(DeviceSinkStreamTest, DisplaySeesEachFrameBeforeTheSinkAndBothMustLetGo)
{
    VirtualCamera cam;
    OVK_REQUIRE_VIRTCAM(cam);
    BufferCountsDelta counts(cam.cti());
    auto display = std::make_shared<FakeDisplay::State>();
    // Both on the event thread, display first. Frames that arrive before the
    // sink is published go to the display alone, so only the sink's frames count.
    ImageBuffer* on_display = nullptr;
    // Plain variables are enough here: both callbacks run on the event thread, and the test reads
    // the mismatch count only after the stop.
    int32_t locks_at_display = 0;
    int bad = 0;
    display->on_frame = [&](const refcounted_ptr<ImageBuffer>& b) {
        on_display = b.get();
        locks_at_display = b->lock_count();
    };
    auto sink = std::make_shared<FakeSink>(4);
    sink->on_push = [&](const refcounted_ptr<ImageBuffer>& b) { bad += on_display != b.get() || locks_at_display != 2; };
    ASSERT_TRUE(start(*cam.device, sink, display).is_success());
    ASSERT_TRUE(wait_until([&] { return sink->consumed.load() >= 100; }));
    {
        // The display still holds its latest frame: the sink let go, the buffer stays out.
        std::lock_guard lock(display->mutex);
        if (display->latest) {
            EXPECT_GE(display->latest->lock_count(), 1);
        }
    }
    ASSERT_TRUE(cam.device->stop_data_stream().is_success());
    EXPECT_EQ(bad, 0);
    ASSERT_TRUE(wait_until([&] { return counts.now().returned == counts.now().announced; }));
    counts.expect_all_returned();
}

// One buffer is held back across the stop by an extra lock and a reference. With four announced,
// three come back at first, and the fourth only once the test lets go.
TEST_F(DeviceSinkStreamTest, BufferReleasedAfterTheStopIsRevokedNotQueued)
{
    VirtualCamera cam;
    OVK_REQUIRE_VIRTCAM(cam);
    BufferCountsDelta counts(cam.cti());
    auto sink = std::make_shared<FakeSink>(4);
    std::mutex mutex;
    refcounted_ptr<ImageBuffer> kept;
    sink->on_push = [&](const refcounted_ptr<ImageBuffer>& b) {
        std::lock_guard lock(mutex);
        if (!kept) {
            // The lock is taken inside on_push, before the worker gets the frame. The worker's
            // unlock is then not the last one, and the buffer stays out of circulation.
            b->lock();
            kept = b;
        }
    };
    ASSERT_TRUE(start(*cam.device, sink).is_success());
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mutex);
        // Twenty consumed frames show that the stream goes on with the three remaining buffers.
        return kept && sink->consumed.load() >= 20;
    }));
    ASSERT_TRUE(cam.device->stop_data_stream().is_success());
    // The consumer may still be giving its last frames back.
    ASSERT_TRUE(wait_until([&] {
        const auto c = counts.now();
        return c.returned + 1 == c.announced;
    }));
    const auto at_stop = counts.now();
    std::lock_guard lock(mutex);
    kept->unlock();
    // The last unlock after the stop must leave the queue count as it was; a higher count would
    // mean the buffer went back to a stopped stream.
    EXPECT_EQ(counts.now().queued, at_stop.queued);
    // The reference is dropped before the final check, so that the test itself holds nothing of
    // the buffer.
    kept.reset();
    counts.expect_all_returned();
}

// The sink accepts BGRa8 only, so its three buffers are announced to the transform, while the
// camera fills others in its own format.
TEST_F(DeviceSinkStreamTest, SinkOfAnotherFormatGetsConvertedFramesThroughATransform)
{
    VirtualCamera cam; // Mono8 64x48
    OVK_REQUIRE_VIRTCAM(cam);
    BufferCountsDelta counts(cam.cti());
    const ovk::ImageType bgra8{0x02200017u, 0, 0};
    auto sink = std::make_shared<FakeSink>(3, std::vector<ovk::ImageType>{bgra8});
    std::atomic<int> bad{0};
    sink->on_push = [&](const refcounted_ptr<ImageBuffer>& b) {
        // Line 1 of the source holds (frame id + 1) & 0xFF in every byte.
        const auto* px = static_cast<const uint8_t*>(b->ptr()) + b->pitch() + 4 * 10;
        bad += b->image_type() != ovk::ImageType{0x02200017u, 64, 48};
        bad += !(px[0] == px[1] && px[1] == px[2] && px[3] == 255);
    };
    ASSERT_TRUE(start(*cam.device, sink).is_success());
    EXPECT_EQ(sink->type_, (ovk::ImageType{0x02200017u, 64, 48}));
    ASSERT_TRUE(wait_until([&] { return sink->consumed.load() >= 50; }));
    uint64_t announced = 0, queued = 0, awaiting = 0;
    EXPECT_TRUE(cam.device->transform_buffer_stats(announced, queued, awaiting).is_success());
    EXPECT_EQ(announced, 3u);
    ASSERT_TRUE(cam.device->stop_data_stream().is_success());
    EXPECT_EQ(bad.load(), 0);

    OVK_STREAM_STATS_V2 stats{};
    ASSERT_TRUE(cam.device->stream_stats_v2(stats).is_success());
    EXPECT_GE(stats.transform_delivered, 50u);
    EXPECT_EQ(stats.sink_delivered, sink->delivered.load());
    // The transform can finish frames that the sink is no longer given, so its count is the upper
    // bound.
    EXPECT_LE(stats.sink_delivered, stats.transform_delivered);
    // Once the stream has stopped there is no transform left to ask, and the query reports the
    // same code as a stream without one.
    EXPECT_EQ(cam.device->transform_buffer_stats(announced, queued, awaiting).code(), 2);
    ASSERT_TRUE(wait_until([&] { return counts.now().returned == counts.now().announced; }));
    counts.expect_all_returned();
}

// Stopping or destroying on the worker would have to wait for the very thread that asks. The same
// two checks are therefore made on the worker, where they must fail, and on the test's thread,
// where they must pass.
TEST_F(DeviceSinkStreamTest, StopAndDestroyAreRefusedOnTheSinksOwnThread)
{
    VirtualCamera cam;
    OVK_REQUIRE_VIRTCAM(cam);
    auto sink = std::make_shared<FakeSink>(4);
    std::mutex mutex;
    std::vector<std::string> on_sink_thread;
    sink->on_consume = [&] {
        std::lock_guard lock(mutex);
        // Only the first frame records the messages, which keeps the list at two entries in a
        // known order.
        if (on_sink_thread.empty()) {
            on_sink_thread.push_back(cam.device->check_can_stop().message());
            on_sink_thread.push_back(cam.device->check_can_destroy().message());
        }
    };
    ASSERT_TRUE(start(*cam.device, sink).is_success());
    // on_consume runs before the consumed count goes up, so both messages are recorded by the time
    // this wait ends.
    ASSERT_TRUE(wait_until([&] { return sink->consumed.load() >= 5; }));
    EXPECT_TRUE(cam.device->check_can_stop().is_success());
    EXPECT_TRUE(cam.device->check_can_destroy().is_success());
    ASSERT_TRUE(cam.device->stop_data_stream().is_success());
    std::lock_guard lock(mutex);
    EXPECT_EQ(on_sink_thread, (std::vector<std::string>{"Unable to disconnect sink, possibly called from sink thread",
                                                        "Cannot destroy device instance from sink event thread"}));
}
