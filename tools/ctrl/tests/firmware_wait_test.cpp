// The firmware update's wait for an end state, in process against the virtual
// camera: an upload that goes quiet fails after the inactivity limit and the
// next camera is still written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctrl_fixture.h"
#include "firmware_update.h"

namespace {

using ovkctrl::test::CtrlCameras;

class FirmwareWait : public CtrlCameras {
protected:
    std::string package(const std::string& text)
    {
        const auto path = std::filesystem::path(::testing::TempDir()) / "ctrl_firmware_wait.fw";
        std::ofstream(path) << text;
        return path.string();
    }
};

TEST_F(FirmwareWait, QuietUploadFailsAfterTheLimitAndTheNextCameraGoesOn)
{
    start(nlohmann::json::parse(R"({"interfaces": [
        {"id": "GEV0", "type": "GEV", "devices": [{"id": "GEV0-SER001", "serial": "SER001", "model": "Cam A"}]},
        {"id": "U3V0", "type": "U3V", "devices": [{"id": "U3V0-SER003", "serial": "SER003", "model": "Cam C"}]}]})"));
    // The package stops reporting after its second block.
    const auto file = package("OVK-VIRTCAM-FIRMWARE 2.0.0\nmodel=Cam A\nmodel=Cam C\nstall\n");
    auto devices = ovk::DeviceEnum::enum_devices();
    ASSERT_EQ(devices.size(), 2u);
    std::istringstream no_input;
    ovkctrl::firmware_update_options options;
    options.inactivity_limit = std::chrono::milliseconds(400);

    ::testing::internal::CaptureStdout();
    const bool ok = ovkctrl::write_firmware_update(file, "", true, devices, no_input, options);
    std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE(ok);
    // Progress texts and percent values (each ending in a carriage return) come
    // before the quiet period; only the frame of each camera matters here.
    std::replace(out.begin(), out.end(), '\r', '\n');
    std::vector<std::string> frame;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("Writing firmware") || line.starts_with("Firmware update"))
            frame.push_back(line);
    EXPECT_EQ(frame, (std::vector<std::string>{
                         "Writing firmware to device SER001 ...",
                         "Firmware update of device SER001 reported no progress for 400 ms.",
                         "Writing firmware to device SER003 ...",
                         "Firmware update of device SER003 reported no progress for 400 ms.",
                     }))
        << out;
}

} // namespace
