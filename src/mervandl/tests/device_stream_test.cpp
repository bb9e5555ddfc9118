// Data stream start and stop on the device: who provides the buffers, the
// display path, final statistics, and that every announced buffer comes back.
#include <gtest/gtest.h>

#include "device_test_support.h"
#include "log_capture.h"

using namespace ovk::test;
using ovk::impl::DeviceInstance;
using nlohmann::json;

namespace {

// Streams to a FakeDisplay without a sink, so buffers come either from the producer or from the
// display itself. The tests compare what the display was shown with what the producer announced
// and got back.
class DeviceStreamTest : public LogCapture {
protected:
    // Starts a display-only stream on a started camera.
    static ovk::impl::InternalError start_display_only(DeviceInstance& dev,
                                                       const std::shared_ptr<FakeDisplay::State>& display)
    {
        // Lets a test start again on a camera that is already acquiring. Format and payload size
        // are read only after acquisition is running, and the null sink makes the display the only
        // receiver.
        if (!dev.is_acquisition_active())
            if (auto err = dev.start_acquisition(); err.is_error())
                return err;
        auto type = dev.query_output_format();
        auto payload = dev.query_payload_size();
        return dev.start_data_stream(*type, *payload, nullptr, make_display(display));
    }

    // A value that can't be read becomes -1, which matches neither the locked state 1 nor the
    // unlocked state 0.
    static int64_t tl_params_locked(DeviceInstance& dev) { return dev.backend().integer("TLParamsLocked").value_or(-1); }
};

} // namespace

// The count is what fits into 30 MB, cut to 20 and then raised to the producer's minimum. That
// order decides the fourth case: 30 fit, the ceiling makes it 20, and the minimum lifts it to 25.
TEST(DisplayOnlyBufferCount, BudgetCeilingAndProducerMinimum)
{
    struct Case {
        size_t announce_min, payload, expected;
    };
    const Case cases[] = {
        {4, 1'000'000, 20},  // 30 fit, the ceiling is 20
        {3, 10'000'000, 3},  // 3 fit
        {2, 40'000'000, 2},  // none fit: the producer's minimum
        {25, 1'000'000, 25}, // a minimum above the ceiling still wins
        {1, 1, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ovk::impl::display_only_buffer_count(c.announce_min, c.payload), c.expected)
            << c.announce_min << " " << c.payload;
}

// The first two calls are made before the test starts acquisition, and each reports its bad
// argument. The last one hits a running stream, which must carry on undisturbed.
TEST_F(DeviceStreamTest, StartRefusesTheWrongState)
{
    VirtualCamera cam;
    OVK_REQUIRE_VIRTCAM(cam);
    auto& dev = *cam.device;
    const ovk::ImageType type = *dev.query_output_format();

    auto neither = dev.start_data_stream(type, 3072, nullptr, nullptr);
    EXPECT_EQ(neither.code(), 7);
    EXPECT_EQ(neither.message(), "Need at least a sink or a display");

    auto display = std::make_shared<FakeDisplay::State>();
    auto zero = dev.start_data_stream(type, 0, nullptr, make_display(display));
    EXPECT_EQ(zero.code(), 17);
    EXPECT_EQ(zero.message(), "Camera reported invalid payload size: 0");
    // A refused start must not leave the device marked as streaming, or the valid start below
    // would be turned down.
    EXPECT_FALSE(dev.is_stream_active());

    ASSERT_TRUE(start_display_only(dev, display).is_success());
    auto twice = dev.start_data_stream(type, 3072, nullptr, make_display(display));
    EXPECT_EQ(twice.code(), 3);
    EXPECT_EQ(twice.message(), "Data stream is already active");
    EXPECT_TRUE(dev.is_stream_active());
    // Frames that keep arriving show that the refused second start did not harm the first stream.
    ASSERT_TRUE(wait_until([&] { return display->shown.load() > 10; }));
    EXPECT_TRUE(dev.stop_data_stream().is_success());
}

// Buffers from the producer are announced once and then queued again after use: 200 frames pass
// through the same 20 buffers, so the announced count is still 20 at the end.
TEST_F(DeviceStreamTest, DisplayOnlyStreamWithProducerBuffersGivesEveryBufferBack)
{
    VirtualCamera cam(one_camera({{"buf_announce_min", 3}}));
    OVK_REQUIRE_VIRTCAM(cam);
    BufferCountsDelta counts(cam.cti());
    auto& dev = *cam.device;
    auto display = std::make_shared<FakeDisplay::State>();

    ASSERT_TRUE(start_display_only(dev, display).is_success());
    // The transport layer parameters are locked for the time of the stream and released by the
    // stop.
    EXPECT_EQ(tl_params_locked(dev), 1);
    // 64x48 Mono8: 30 MB would hold thousands, the ceiling gives 20.
    EXPECT_EQ(counts.now().announced, 20u);
    ASSERT_TRUE(wait_until([&] { return display->shown.load() >= 200; }));
    ASSERT_TRUE(dev.stop_data_stream().is_success());
    // The stop asks the display to release its buffers. That frees the latest frame, which
    // FakeDisplay still holds, so the counts can be checked without waiting.
    EXPECT_EQ(display->released.load(), 1);
    EXPECT_EQ(tl_params_locked(dev), 0);
    EXPECT_FALSE(dev.is_stream_active());
    // Everything is back before the device closes.
    counts.expect_all_returned();
    EXPECT_EQ(counts.now().announced, 20u);
}

// A buffer made by the display is announced through a wrapper for a single fill. When the display
// lets go it is announced anew, so the announced count grows with the frames instead of staying at
// seven.
TEST_F(DeviceStreamTest, DisplayCreatedBuffersAreRevokedPerFillAndAnnouncedAgain)
{
    VirtualCamera cam(one_camera({{"buf_announce_min", 2}, {"width", 2000}, {"height", 2000}}));
    OVK_REQUIRE_VIRTCAM(cam);
    BufferCountsDelta counts(cam.cti());
    auto& dev = *cam.device;
    auto display = std::make_shared<FakeDisplay::State>();
    display->creates_buffers = true;

    ASSERT_TRUE(start_display_only(dev, display).is_success());
    // 30 MB / 4 MB: 7 buffers, created by the display with the camera's flag.
    EXPECT_EQ(display->created.load(), 7);
    EXPECT_EQ(display->last_flag, dev.read_software_transform_enable() ? 1 : 0);
    ASSERT_TRUE(wait_until([&] { return display->shown.load() >= 30; }));
    {
        // What the display is shown is its own buffer, never the wrapper.
        std::lock_guard lock(display->mutex);
        ASSERT_TRUE(display->latest);
        EXPECT_NE(std::find(display->created_buffers.begin(), display->created_buffers.end(), display->latest.get()),
                  display->created_buffers.end());
        EXPECT_EQ(display->latest->pitch(), 2000);
    }
    ASSERT_TRUE(dev.stop_data_stream().is_success());
    const auto after_stop = counts.now();
    // Thirty frames shown took at least thirty announcements, far more than the seven buffers that
    // exist.
    EXPECT_GE(after_stop.announced, 30u);
    EXPECT_EQ(after_stop.returned, after_stop.announced);
    // Released after the stop, the display's buffers are not announced again.
    EXPECT_EQ(counts.now().announced, after_stop.announced);
    counts.expect_all_returned();
}

// Statistics have three phases: refused before the first start, read live while streaming, and
// served from a capture once the stream has stopped.
TEST_F(DeviceStreamTest, StatisticsLiveWhileStreamingAndKeptAfterTheStop)
{
    start_logging(SPDLOG_LEVEL_WARN, SPDLOG_LEVEL_OFF);
    // Without the transmission-error and transform-underrun commands.
    VirtualCamera cam(one_camera({}, json::array({{{"entry", "DSGetInfo"}, {"command", 1000}},
                                                   {{"entry", "DSGetInfo"}, {"command", 1002}}})));
    OVK_REQUIRE_VIRTCAM(cam);
    auto& dev = *cam.device;
    OVK_STREAM_STATS_V2 v2{};
    auto before = dev.stream_stats_v2(v2);
    EXPECT_EQ(before.code(), 3);
    EXPECT_EQ(before.message(), "Stream statistics are only available after the stream has been started");

    auto display = std::make_shared<FakeDisplay::State>();
    ASSERT_TRUE(start_display_only(dev, display).is_success());
    ASSERT_TRUE(wait_until([&] { return display->shown.load() >= 50; }));
    ASSERT_TRUE(dev.stream_stats_v2(v2).is_success());
    EXPECT_GE(v2.device_delivered, 50u);
    // A counter the producer can't supply is reported as 0 and does not make the whole request
    // fail.
    EXPECT_EQ(v2.device_transmission_error, 0u);
    EXPECT_EQ(v2.device_transform_underrun, 0u);
    EXPECT_EQ(v2.sink_delivered, 0u); // display only
    ASSERT_TRUE(dev.stop_data_stream().is_success());
    // Counted right after the stop, before the reads below, so that the number covers exactly one
    // live read and one capture.
    const size_t warnings_at_stop = [&] {
        size_t n = 0;
        for (const auto& l : lines())
            n += l.find("Failed to query num_transmission_error from data stream, reported 0 may be wrong") !=
                 std::string::npos;
        return n;
    }();
    EXPECT_EQ(warnings_at_stop, 2u); // one per request: the live read and the capture at stop

    OVK_STREAM_STATS_V2 kept{};
    ASSERT_TRUE(dev.stream_stats_v2(kept).is_success());
    OVK_STREAM_STATS_V2 again{};
    // If the values were still read live, they could move during this pause. Equal counts before
    // and after it show that they are kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(dev.stream_stats_v2(again).is_success());
    EXPECT_EQ(kept.device_delivered, again.device_delivered);
    EXPECT_GE(kept.device_delivered, v2.device_delivered);

    OVK_STREAM_STATS v1{};
    ASSERT_TRUE(dev.stream_stats(v1).is_success());
    // The older structure is filled from the same kept values, so the fields they share must
    // agree.
    EXPECT_EQ(v1.device_delivered, again.device_delivered);
    EXPECT_EQ(v1.device_underrun, again.device_underrun);
    EXPECT_EQ(v1.sink_ignored, again.sink_ignored);

    uint64_t a = 0, q = 0, w = 0;
    auto no_transform = dev.transform_buffer_stats(a, q, w);
    EXPECT_EQ(no_transform.code(), 2);
    EXPECT_EQ(no_transform.message(), "No transform enabled");
}

// The fault applies to one call only: the first stop fails and the second succeeds. In between,
// the device must behave as if no stop had been asked for.
TEST_F(DeviceStreamTest, FailedStopLeavesTheStreamRunningAndItsBuffersInCirculation)
{
    start_logging(SPDLOG_LEVEL_OFF, SPDLOG_LEVEL_ERROR);
    VirtualCamera cam(one_camera({}, json::array({{{"entry", "DSStopAcquisition"}, {"count", 1}, {"code", -1001},
                                                    {"text", "busy"}}})));
    OVK_REQUIRE_VIRTCAM(cam);
    auto& dev = *cam.device;
    BufferCountsDelta counts(cam.cti());
    auto display = std::make_shared<FakeDisplay::State>();
    ASSERT_TRUE(start_display_only(dev, display).is_success());
    ASSERT_TRUE(wait_until([&] { return display->shown.load() >= 10; }));

    auto failed = dev.stop_data_stream();
    EXPECT_EQ(failed.message(), "Failed to stop data stream: busy");
    EXPECT_TRUE(dev.is_stream_active());
    // Buffers coming back are still queued again: frames keep flowing.
    const int shown = display->shown.load();
    // With 20 buffers in all, 100 more frames can't come from fills already waiting, so buffers
    // must have been queued again after the failed stop.
    ASSERT_TRUE(wait_until([&] { return display->shown.load() >= shown + 100; }));
    // No buffer may have been revoked by the failed attempt, and all 20 are still announced.
    EXPECT_EQ(counts.now().returned, 0u);
    uint64_t announced = 0, queued = 0, awaiting = 0;
    ASSERT_TRUE(dev.buffer_stats(announced, queued, awaiting).is_success());
    EXPECT_EQ(announced, 20u);

    ASSERT_TRUE(dev.stop_data_stream().is_success());
    counts.expect_all_returned();
}

// Dropping the device pointer has to do the work of a stop: the display is released once and the
// buffers are back by the time reset() returns.
TEST_F(DeviceStreamTest, DestroyingTheDeviceWhileStreamingStopsAndReturnsEverything)
{
    VirtualCamera cam;
    OVK_REQUIRE_VIRTCAM(cam);
    BufferCountsDelta counts(cam.cti());
    auto display = std::make_shared<FakeDisplay::State>();
    ASSERT_TRUE(start_display_only(*cam.device, display).is_success());
    ASSERT_TRUE(wait_until([&] { return display->shown.load() >= 20; }));
    cam.device.reset();
    EXPECT_EQ(display->released.load(), 1);
    counts.expect_all_returned();
}
