// The stream test's cameras in process against the virtual camera: a camera
// destroyed while its frames arrive, and one the producer loses.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "ctrl_fixture.h"
#include "stream_test.h"

namespace {

using namespace std::chrono_literals;

class StreamCameras : public ovkctrl::test::CtrlCameras {
protected:
    void SetUp() override
    {
        // Free-running: the frames come as fast as buffers go back.
        start(nlohmann::json::parse(R"({"interfaces": [{"id": "GEV0", "type": "GEV", "devices": [
            {"id": "GEV0-SER001", "serial": "SER001", "model": "Cam A", "frame_rate": 0, "buf_announce_min": 4,
             "width": 64, "height": 32},
            {"id": "GEV0-SER002", "serial": "SER002", "model": "Cam B", "frame_rate": 0, "buf_announce_min": 4,
             "width": 64, "height": 32}]}]})"));
        devices_ = ovk::DeviceEnum::enum_devices();
        ASSERT_EQ(devices_.size(), 2u);
    }

    std::unique_ptr<ovkctrl::camera_instance> streaming(size_t index)
    {
        auto camera = ovkctrl::camera_instance::create(devices_[index]);
        camera->setup_stream();
        camera->grabber().acquisition_start();
        return camera;
    }

    static bool frames_arrive(ovkctrl::camera_instance& camera)
    {
        return ovk::test::wait_until([&] { return camera.grabber().stream_statistics().sink_delivered > 0; }, 10s);
    }

    std::vector<ovk::DeviceInfo> devices_;
};

TEST_F(StreamCameras, DestroyedWhileItsFramesArrive)
{
    ovk::test::Watchdog watchdog(120s, "cameras destroyed while streaming");
    ::testing::internal::CaptureStdout();
    for (int round = 0; round < 20; ++round) {
        // Two at once, as the tool holds them; the second goes while the first still streams.
        auto a = streaming(0);
        auto b = streaming(1);
        ASSERT_TRUE(frames_arrive(*a));
        ASSERT_TRUE(frames_arrive(*b));
        b.reset();
        EXPECT_FALSE(a->get_statistics().lost);
        a.reset();
    }
    ::testing::internal::GetCapturedStdout();
}

TEST_F(StreamCameras, LostCameraIsMarkedAndStillReports)
{
    ovk::test::Watchdog watchdog(60s, "lost camera");
    ovk::test::VirtcamControl control;
    ::testing::internal::CaptureStdout();
    auto lost = streaming(0);
    auto kept = streaming(1);
    ASSERT_TRUE(frames_arrive(*lost));
    ASSERT_EQ(control({{"op", "remove_device"}, {"id", "GEV0-SER001"}}), 0);
    EXPECT_TRUE(ovk::test::wait_until([&] { return lost->get_statistics().lost; }, 10s));

    // The test goes on: stopping, statistics and the end work for both cameras.
    EXPECT_NO_THROW(lost->grabber().acquisition_stop());
    EXPECT_NO_THROW(kept->grabber().acquisition_stop());
    const auto after = lost->get_statistics();
    EXPECT_TRUE(after.lost);
    EXPECT_GT(after.sink_delivered, 0u);
    EXPECT_FALSE(kept->get_statistics().lost);
    lost.reset();
    kept.reset();
    ::testing::internal::GetCapturedStdout();
}

} // namespace
