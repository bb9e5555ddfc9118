// The device instance over a virtual camera: opening, its two property maps,
// acquisition commands, the queries made before a stream, device loss.
#include <gtest/gtest.h>

#include "common/property_map.h"
#include "device_test_support.h"
#include "mervandl/device_info.h"
#include "log_capture.h"
#include "ovkcore.h"

using namespace ovk::test;
using nlohmann::json;

namespace {

// Drives a device instance on a virtual camera that is built from a JSON description, in some
// tests with faults that make chosen producer calls fail. The instance is itself the camera's
// property map and hands out a second map for the driver side. Acquisition can be started and
// stopped on the instance or through the C property functions, and both ways must move the same
// flag. The fixture adds nothing to the log capture it derives from, which one test uses to read
// the warnings given while a camera opens.
class DeviceInstanceTest : public LogCapture {};

// Looks for the text anywhere in a line, so whatever else the logger puts around the message does
// not matter.
bool has_line(const std::vector<std::string>& lines, const std::string& text)
{
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST_F(DeviceInstanceTest, OpensWithRemoteMapDriverMapAndStreamQueries)
{
    VirtualCamera cam(one_camera({{"width", 640}, {"height", 480}, {"pixel_format", "Mono8"}}));
    OVK_REQUIRE_VIRTCAM(cam);
    auto& dev = *cam.device;

    auto type = dev.query_output_format();
    ASSERT_TRUE(type) << type.error().message();
    EXPECT_EQ(type->width, 640u);
    EXPECT_EQ(type->height, 480u);
    EXPECT_EQ(type->pixel_format, 0x01080001u); // Mono8
    auto payload = dev.query_payload_size();
    ASSERT_TRUE(payload) << payload.error().message();
    // Mono8 takes one byte a pixel, so the payload is 640 * 480 = 307200 bytes.
    EXPECT_EQ(*payload, 640u * 480u);

    // Each map is its own document: the camera's and the device module's.
    EXPECT_NE(dev.lookup_node("Width"), nullptr);
    EXPECT_EQ(dev.driver_map().lookup_node("Width"), nullptr);
    EXPECT_FALSE(dev.get_weak_ref().expired());
    EXPECT_FALSE(dev.is_acquisition_active());
    EXPECT_FALSE(dev.is_stream_active());
}

TEST_F(DeviceInstanceTest, WithoutTheEnumeratorNoInterfaceIsFound)
{
    VirtualCamera cam(one_camera({}));
    OVK_REQUIRE_VIRTCAM(cam);
    auto found = cam.device->find_interface();
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().code(), 16);
    EXPECT_EQ(found.error().message(), "The device was not opened through the device enumerator");
}

TEST_F(DeviceInstanceTest, DriverMapHandleDoesNotKeepTheDeviceOpen)
{
    VirtualCamera cam;
    OVK_REQUIRE_VIRTCAM(cam);
    // Both maps are held weakly; a strong reference kept here would defeat the check that the
    // device goes.
    std::weak_ptr<ovk::c_interface::IPropertyMap> driver = cam.device->driver_map().get_weak_ref();
    std::weak_ptr<ovk::c_interface::IPropertyMap> remote = cam.device->get_weak_ref();
    ASSERT_FALSE(driver.expired());
    // The locked pointer is a temporary that dies with this statement, so it does not keep the
    // device alive past the reset below. The cast gives both sides the same base type to compare.
    EXPECT_EQ(driver.lock().get(), static_cast<ovk::c_interface::IPropertyMap*>(&cam.device->driver_map()));
    std::weak_ptr<ovk::impl::DeviceInstance> device = cam.device;
    // Drops the test's one strong reference. If anything else still owned the device, the weak
    // pointers below would not have expired.
    cam.device.reset();
    EXPECT_TRUE(device.expired());
    EXPECT_TRUE(driver.expired());
    EXPECT_TRUE(remote.expired());
}

TEST_F(DeviceInstanceTest, OpenFailuresNameTheStepThatFailed)
{
    struct Case {
        json fault;
        const char* context;
    };
    const Case cases[] = {
        {{{"entry", "DevGetPort"}, {"code", -1010}}, "Failed to get remote genapi interface on device: "},
        {{{"entry", "DevOpenDataStream"}, {"code", -1010}}, "Failed to open device's first data stream: "},
        {{{"entry", "GCRegisterEvent"}, {"command", 1}, {"code", -1003}}, "Failed to get event on data stream: "},
    };
    for (const Case& c : cases) {
        VirtualCamera cam(one_camera({}, json::array({c.fault})));
        // A failed open is the expected result here, so the test is skipped on a missing producer
        // file and not on a camera that did not open.
        if (!std::filesystem::exists(cam.cti()))
            GTEST_SKIP();
        EXPECT_FALSE(cam) << c.context;
        EXPECT_NE(cam.open_error(), 0);
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix; the cause that follows it is left open.
        EXPECT_EQ(cam.open_message().rfind(c.context, 0), 0u) << cam.open_message();
    }
}

TEST_F(DeviceInstanceTest, MissingEventRegistrationsOnlyWarn)
{
    // Logging has to start before the camera is built, because the warnings are written while it
    // opens.
    start_logging(SPDLOG_LEVEL_OFF, SPDLOG_LEVEL_WARN);
    VirtualCamera cam(one_camera({}, json::array({{{"entry", "GCRegisterEvent"}, {"command", 0}},
                                                   {{"entry", "GCRegisterEvent"}, {"command", 4}}})));
    OVK_REQUIRE_VIRTCAM(cam);
    const auto lines = this->lines();
    EXPECT_TRUE(has_line(lines, "There will be no device-lost notifications"));
    EXPECT_TRUE(has_line(lines, "There will be no remote device events notifications"));
    // The device works without them.
    EXPECT_TRUE(cam.device->start_acquisition().is_success());
    EXPECT_TRUE(cam.device->stop_acquisition().is_success());
}

TEST_F(DeviceInstanceTest, AcquisitionFlagFollowsTheCommandsWhereverTheyRun)
{
    VirtualCamera cam;
    OVK_REQUIRE_VIRTCAM(cam);
    auto& dev = *cam.device;
    ASSERT_TRUE(dev.start_acquisition().is_success());
    EXPECT_TRUE(dev.is_acquisition_active());
    // The refused second start must leave the acquisition running, as the stop by name further
    // down relies on it.
    auto again = dev.start_acquisition();
    EXPECT_EQ(again.code(), 3);
    EXPECT_EQ(again.message(), "Acquisition is already active");

    // The program's own command calls keep the flag in step: by name on the
    // camera's map and through a property handle.
    OVK_PROPERTY_MAP* map = new OVK_PROPERTY_MAP(dev.get_weak_ref());
    ASSERT_TRUE(ovk_propmap_execute_command(map, "AcquisitionStop"));
    EXPECT_FALSE(dev.is_acquisition_active());
    ASSERT_TRUE(ovk_propmap_execute_command(map, "AcquisitionStart"));
    EXPECT_TRUE(dev.is_acquisition_active());

    OVK_PROPERTY* stop = nullptr;
    OVK_PROPERTY* start = nullptr;
    // Each find hands out a handle that the test has to release, which it does before it lets the
    // map go.
    ASSERT_TRUE(ovk_propmap_find_command(map, "AcquisitionStop", &stop));
    ASSERT_TRUE(ovk_propmap_find_command(map, "AcquisitionStart", &start));
    ASSERT_TRUE(ovk_prop_command_execute(stop));
    EXPECT_FALSE(dev.is_acquisition_active());
    ASSERT_TRUE(ovk_prop_command_execute(start));
    EXPECT_TRUE(dev.is_acquisition_active());
    ASSERT_TRUE(ovk_prop_command_execute(stop));
    EXPECT_FALSE(dev.is_acquisition_active());
    ovk_prop_unref(start);
    ovk_prop_unref(stop);
    ovk_propmap_unref(map);
    // This start would be refused with code 3 if the stop through the handle had not cleared the
    // flag.
    EXPECT_TRUE(dev.start_acquisition().is_success());
}

TEST_F(DeviceInstanceTest, PayloadSizeComesFromTheStreamOnlyWhenItDefinesIt)
{
    // The stream's own payload-size answer is broken: only a stream that
    // defines the payload size is asked for it.
    const json broken_stream_payload = json::array({{{"entry", "DSGetInfo"}, {"command", 7}, {"code", -1001}}});
    {
        VirtualCamera cam(one_camera({{"defines_payload_size", true}}, broken_stream_payload));
        OVK_REQUIRE_VIRTCAM(cam);
        auto payload = cam.device->query_payload_size();
        ASSERT_FALSE(payload);
        EXPECT_EQ(payload.error().message().rfind("Failed to query datastream-defined payload size: ", 0), 0u)
            << payload.error().message();
    }
    {
        // The same fault is in place as above, so a success proves that the broken stream answer
        // was not used.
        VirtualCamera cam(one_camera({{"defines_payload_size", false}}, broken_stream_payload));
        OVK_REQUIRE_VIRTCAM(cam);
        auto payload = cam.device->query_payload_size();
        ASSERT_TRUE(payload) << payload.error().message();
        // No size is configured, so this is the virtual camera's default of 64 by 48 at one byte a
        // pixel, 3072 bytes.
        EXPECT_EQ(*payload, 64u * 48u);
    }
}

TEST_F(DeviceInstanceTest, DeviceLossCallsTheHandlerOnceAndStopNeedsNoCamera)
{
    VirtualCamera cam(one_camera({{"lost_after_frames", 3}}));
    OVK_REQUIRE_VIRTCAM(cam);
    auto& dev = *cam.device;
    std::atomic<int> calls{0};
    // Set before acquisition starts, so that the loss after three frames cannot come before there
    // is a handler to call.
    dev.set_device_lost_handler([&] { ++calls; });
    auto display = std::make_shared<FakeDisplay::State>();
    ASSERT_TRUE(dev.start_acquisition().is_success());
    auto type = dev.query_output_format();
    ASSERT_TRUE(type);
    ASSERT_TRUE(dev.start_data_stream(*type, *dev.query_payload_size(), nullptr, make_display(display)).is_success());
    ASSERT_TRUE(wait_until([&] { return calls.load() == 1; }));
    EXPECT_TRUE(dev.is_device_lost());
    // The camera is already gone, yet stopping must succeed and clear the flag, or a program could
    // not wind down after a loss.
    EXPECT_TRUE(dev.stop_acquisition().is_success());
    EXPECT_FALSE(dev.is_acquisition_active());
    EXPECT_TRUE(dev.stop_data_stream().is_success());
    // The handler refers to the local counter, which is destroyed before the camera because it was
    // declared later; clearing it keeps a late call from reaching a dead variable.
    dev.clear_device_lost_handler();
    // Counted again after both stops, to show that winding down does not report the loss a second
    // time.
    EXPECT_EQ(calls.load(), 1);
}
