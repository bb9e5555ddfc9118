// Buffers the producer refuses to queue or start with: every announced buffer
// still goes back, and the stream goes on with the buffers that are left.
#include <gtest/gtest.h>

#include "device_test_support.h"
#include "log_capture.h"
#include "virtcam_support.h"

using namespace ovk::test;
using ovk::impl::DeviceInstance;
using nlohmann::json;

namespace {

class DeviceRefusedBuffersTest : public LogCapture {
protected:
    static ovk::impl::InternalError start(DeviceInstance& dev, const std::shared_ptr<FakeSink>& sink)
    {
        if (!dev.is_acquisition_active())
            if (auto err = dev.start_acquisition(); err.is_error())
                return err;
        return dev.start_data_stream(*dev.query_output_format(), *dev.query_payload_size(), make_sink(sink), nullptr);
    }
};

} // namespace

TEST_F(DeviceRefusedBuffersTest, RefusedStartGivesEveryBufferBackAndTheNextStartStreams)
{
    start_logging(SPDLOG_LEVEL_OFF, SPDLOG_LEVEL_OFF);
    struct Case {
        const char* entry;
        int skip;
        bool converted;
        const char* what;
    };
    // A refused start, a refused first queue call, a refused third one; on a
    // sink that takes the camera's frames and on one that wants them converted.
    const Case cases[] = {
        {"DSStartAcquisition", 0, false, "start"},
        {"DSQueueBuffer", 0, false, "first queue call"},
        {"DSQueueBuffer", 2, false, "third queue call"},
        {"DSStartAcquisition", 0, true, "start, converted"},
        {"DSQueueBuffer", 0, true, "first queue call, converted"},
    };
    const std::vector<ovk::ImageType> bgra = {{OVK_PIXEL_FORMAT_BGRa8, 0, 0}};
    for (const Case& c : cases) {
        const json settings = c.converted ? json{{"pixel_format", "BayerRG8"}, {"pixel_formats", {"BayerRG8"}}} : json::object();
        VirtualCamera cam(
            one_camera(settings, json::array({{{"entry", c.entry}, {"skip", c.skip}, {"count", 1}, {"code", -1009}}})));
        OVK_REQUIRE_VIRTCAM(cam);
        BufferCountsDelta counts(cam.cti());
        auto& dev = *cam.device;
        auto sink = std::make_shared<FakeSink>(4, c.converted ? bgra : std::vector<ovk::ImageType>{});
        EXPECT_TRUE(start(dev, sink).is_error()) << c.what;
        EXPECT_FALSE(dev.is_stream_active()) << c.what;
        ASSERT_TRUE(wait_until([&] { return counts.now().returned == counts.now().announced; })) << c.what;
        counts.expect_all_returned();

        auto again = std::make_shared<FakeSink>(4, c.converted ? bgra : std::vector<ovk::ImageType>{});
        ASSERT_TRUE(start(dev, again).is_success()) << c.what;
        ASSERT_TRUE(wait_until([&] { return again->consumed.load() >= 20; })) << c.what;
        ASSERT_TRUE(dev.stop_data_stream().is_success()) << c.what;
        ASSERT_TRUE(wait_until([&] { return counts.now().returned == counts.now().announced; })) << c.what;
        counts.expect_all_returned();
    }
}

TEST_F(DeviceRefusedBuffersTest, RefusedRequeuesTakeTheirBuffersOutOfCirculation)
{
    start_logging(SPDLOG_LEVEL_OFF, SPDLOG_LEVEL_OFF);
    // Four buffers queued at the start; three of the requeues after them fail.
    VirtualCamera cam(one_camera({}, json::array({{{"entry", "DSQueueBuffer"}, {"skip", 4}, {"count", 3}, {"code", -1010}}})));
    OVK_REQUIRE_VIRTCAM(cam);
    BufferCountsDelta counts(cam.cti());
    auto& dev = *cam.device;
    auto sink = std::make_shared<FakeSink>(4);
    ASSERT_TRUE(start(dev, sink).is_success());
    // The three refused buffers are revoked at once; the last one keeps the stream going.
    ASSERT_TRUE(wait_until([&] { return counts.now().returned == 3; }));
    ASSERT_TRUE(wait_until([&] { return sink->consumed.load() >= 100; }));
    ASSERT_TRUE(dev.stop_data_stream().is_success());
    ASSERT_TRUE(wait_until([&] { return counts.now().returned == counts.now().announced; }));
    counts.expect_all_returned();
    EXPECT_EQ(counts.now().announced, 4u);
}
