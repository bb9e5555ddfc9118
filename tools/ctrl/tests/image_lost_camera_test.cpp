// The image command in process against a camera that the producer loses a
// second after it was opened, while the command still waits for frames (one a
// second come): the capture ends with the device-lost error instead of
// waiting, and nothing is written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "ctrl_fixture.h"
#include "image_command.h"

namespace {

using namespace std::chrono_literals;

class ImageLostCamera : public ovkctrl::test::CtrlCameras {
protected:
    void SetUp() override
    {
        start(nlohmann::json::parse(R"({"interfaces": [{"id": "GEV0", "type": "GEV", "devices": [
            {"id": "GEV0-SER001", "serial": "SER001", "model": "Cam A", "lost_after_ms": 1000, "frame_rate": 1,
             "width": 64, "height": 32},
            {"id": "GEV0-SER002", "serial": "SER002", "model": "Cam B", "lost_after_ms": 1000, "frame_rate": 1,
             "width": 64, "height": 32}]}]})"));
        dir_ = std::filesystem::temp_directory_path() /
               ("ovk-image-lost-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir_);
        CtrlCameras::TearDown();
    }

    std::filesystem::path dir_;
};

TEST_F(ImageLostCamera, ALostCameraEndsTheCaptureWithTheDeviceLostError)
{
    ovk::test::Watchdog watchdog(120s, "captures from a lost camera");
    struct Case {
        const char* serial;
        int32_t timeout_ms;
    };
    // Without a deadline, and with one far beyond the test's time.
    const Case cases[] = {{"SER001", -1}, {"SER002", 600000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout_ms);
        ovkctrl::ImageOptions options;
        options.filename = (dir_ / "f-{}.bmp").string();
        options.count = 5;
        options.timeout_ms = c.timeout_ms;
        options.identifier = c.serial;
        ::testing::internal::CaptureStdout();
        int32_t code = -1;
        std::string message;
        const auto t0 = std::chrono::steady_clock::now();
        try {
            (void)ovkctrl::image_command(options);
        } catch (const ovk::OVKException& e) {
            code = e.error().code();
            message = e.what();
        }
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(code, 13);
        EXPECT_EQ(message, "ovk_snapsink_snap_sequence: The device has become invalid (e.g. it was unplugged)");
        EXPECT_LT(took, 60s);
        EXPECT_TRUE(std::filesystem::is_empty(dir_));
    }
}

} // namespace
