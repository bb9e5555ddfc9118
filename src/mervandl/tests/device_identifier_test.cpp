// Reading an identifier and finding the one device it names; opening by it.
#include <gtest/gtest.h>

#include "grabber_test_support.h"
#include "mervandl/device_identifier.h"

using namespace ovk::test;
using ovk::impl::DeviceIdentifier;
using ovk::impl::DeviceInfo;

namespace {

TEST(DeviceIdentifierParse, AddressForms)
{
    struct Case {
        const char* text;
        std::optional<uint32_t> ipv4;
        std::optional<uint64_t> mac;
    };
    const Case cases[] = {
        {"192.168.0.10", 0xC0A8000A, std::nullopt},
        {"192.168.000.010", 0xC0A8000A, std::nullopt},
        {"1a2b3c4", 0x01020304, std::nullopt}, // any single character separates the groups
        {"255.255.255.255", 0xFFFFFFFF, std::nullopt},
        {"256.1.1.1", std::nullopt, std::nullopt},
        {"99999999999.1.1.1", std::nullopt, std::nullopt}, // too large for any number type: no address
        {"1.2.3", std::nullopt, std::nullopt},
        {"1..2.3.4", std::nullopt, std::nullopt},
        {" 1.2.3.4", std::nullopt, std::nullopt},
        {"00:1b:2C-3d:4e:5F", std::nullopt, 0x001B2C3D4E5Full},
        {"ff-ff-ff-ff-ff-ff", std::nullopt, 0xFFFFFFFFFFFFull},
        {"001b2c3d4e5f", std::nullopt, std::nullopt},
        {"00:1b:2c:3d:4e", std::nullopt, std::nullopt},
        {"00:1b:2c:3d:4e:5g", std::nullopt, std::nullopt},
        {"00.1b.2c.3d.4e.5f", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto id = DeviceIdentifier::parse(c.text);
        EXPECT_EQ(id.text, c.text);
        EXPECT_EQ(id.ipv4, c.ipv4) << c.text;
        EXPECT_EQ(id.mac, c.mac) << c.text;
    }
}

DeviceInfo device(std::string model, std::string serial, std::optional<std::string> user = std::nullopt,
                  std::optional<uint32_t> ip = std::nullopt, std::optional<uint64_t> mac = std::nullopt)
{
    DeviceInfo d;
    d.model_name = std::move(model);
    d.serial = std::move(serial);
    d.unique_name = "OVK-VT-" + d.serial;
    d.user_id = std::move(user);
    d.ipv4_address = ip;
    d.mac_address = mac;
    return d;
}

TEST(DeviceIdentifierMatch, EveryFieldAndAmbiguity)
{
    const std::vector<DeviceInfo> devices = {
        device("Cam A", "1001", "left", 0xC0A80A65, 0x00A0B1000001),
        device("Cam A", "1002", "1003"),
        device("Cam B", "1003"),
        device("Cam C", "1004"),
    };
    struct Case {
        const char* text;
        std::vector<size_t> found;
    };
    const Case cases[] = {
        {"Cam A", {0, 1}},          // one model, two cameras
        {"1001", {0}},
        {"OVK-VT-1002", {1}},
        {"left", {0}},
        {"1003", {1, 2}},           // a serial equal to another camera's user id
        {"192.168.10.101", {0}},
        {"00-a0-b1-00-00-01", {0}},
        {"Cam C", {3}},             // no user id: compared on the other fields only
        {"Cam C ", {}},             // exact text: a trailing blank matches nothing
        {"cam c", {}},
    };
    for (const auto& c : cases) {
        auto found = ovk::impl::find_identified_devices(DeviceIdentifier::parse(c.text), devices);
        std::vector<size_t> idx;
        for (const auto* d : found)
            idx.push_back(size_t(d - devices.data()));
        EXPECT_EQ(idx, c.found) << c.text;
    }
}

TEST_F(GrabberTest, OpenByIdentifierFindsExactlyOneDevice)
{
    start(small_world());
    EXPECT_FALSE(ovk_grabber_device_open_by_identifier(grabber, "Cam A"));
    EXPECT_EQ(last_error().code, 18);
    EXPECT_EQ(last_message(), "There are multiple devices matching the model name, unique name, serial number, "
                              "user ID, IPV4 Address or MAC Address 'Cam A'");
    EXPECT_FALSE(ovk_grabber_device_open_by_identifier(grabber, "Cam B "));
    EXPECT_EQ(last_error().code, 16);
    EXPECT_EQ(last_message(), "Device identified by 'Cam B ' not found");
    EXPECT_FALSE(ovk_grabber_device_open_by_identifier(grabber, "99999999999.1.1.1"));
    EXPECT_EQ(last_error().code, 16);
    EXPECT_FALSE(ovk_grabber_is_device_open(grabber));

    for (const char* id : {"192.168.010.102", "00:a0:B1-00:00:02", "31000002"}) {
        ASSERT_TRUE(ovk_grabber_device_open_by_identifier(grabber, id)) << id << ": " << last_error().text;
        OVK_DEVICE_INFO* info = nullptr;
        ASSERT_TRUE(ovk_grabber_get_device(grabber, &info));
        EXPECT_STREQ(ovk_devinfo_get_serial(info), "31000002") << id;
        ovk_devinfo_unref(info);
        // Even the very same device is refused while one is open.
        EXPECT_FALSE(ovk_grabber_device_open_by_identifier(grabber, id));
        EXPECT_EQ(last_message(), "The grabber already has a device opened");
        ASSERT_TRUE(ovk_grabber_device_close(grabber));
    }
    ASSERT_TRUE(ovk_grabber_device_open_by_identifier(grabber, "left"));
}

} // namespace
