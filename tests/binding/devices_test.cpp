// Device enumeration through the C++ binding, against the virtual camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ovkcore.hpp"
#include "virtcam_support.h"

namespace {

// Every test here works on three cameras behind two interfaces: two on GEV0 and one on U3V0. The
// scenario and the producer path are set before ovk_init_library, and they are removed after
// ovk_exit_library.
struct Devices : ::testing::Test {
    void SetUp() override
    {
        ovk::test::set_scenario(
            {{"interfaces",
              {{{"id", "GEV0"},
                {"type", "GEV"},
                {"devices",
                 {{{"serial", "41000001"}, {"model", "Cam A"}, {"user_name", "left"}},
                  {{"serial", "41000002"}, {"model", "Cam A"}, {"user_name", ""}}}}},
               {{"id", "U3V0"}, {"type", "U3V"}, {"devices", {{{"serial", "42000001"}, {"model", "Cam B"}}}}}}}});
        ::setenv("GENICAM_GENTL64_PATH", ovk::test::virtcam_dir().c_str(), 1);
        // With 0 a failed call under the Default behaviour does not throw, so a failure surfaces
        // in the values the tests check.
        ovk::default_error_behavior = 0;
        ovk_init_library(nullptr);
    }
    void TearDown() override
    {
        ovk_exit_library();
        ::unsetenv("GENICAM_GENTL64_PATH");
        ovk::test::clear_scenario();
    }
};

TEST_F(Devices, ListsDevicesAndInterfaces)
{
    ovk::Error err;
    auto devices = ovk::DeviceEnum::enum_devices(err);
    EXPECT_EQ(err.code(), 0);
    ASSERT_EQ(devices.size(), 3u);
    std::vector<std::string> serials;
    for (const auto& d : devices)
        serials.push_back(d.serial());
    // No particular order of devices is expected, hence the sort before the comparison.
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"41000001", "41000002", "42000001"}));

    for (const auto& d : devices) {
        // The second camera's user name is set to an empty string and the third's is left out of
        // the scenario; both must read as empty.
        EXPECT_EQ(d.user_id(), d.serial() == "41000001" ? "left" : "");
        EXPECT_FALSE(d.unique_name().empty());
        EXPECT_TRUE(d.interface());
    }

    auto interfaces = ovk::DeviceEnum::enum_interfaces(err);
    ASSERT_EQ(interfaces.size(), 2u);
    // The per-interface lists must add up to the full list: 2 on GEV0 plus 1 on U3V0 gives 3.
    size_t on_interfaces = 0;
    for (const auto& itf : interfaces) {
        on_interfaces += itf.enum_devices(err).size();
        EXPECT_EQ(err.code(), 0) << err.message();
        EXPECT_FALSE(itf.display_name().empty());
        auto map = itf.property_map(err);
        EXPECT_TRUE(map) << err.message();
    }
    EXPECT_EQ(on_interfaces, 3u);

    // Copies share the handle; the copy outlives the vector.
    ovk::DeviceInfo kept = devices.front();
    devices.clear();
    EXPECT_FALSE(kept.model_name().empty());
}

// The path is replaced after SetUp has already initialised the library, so this relies on the
// producers being looked up at enumeration.
TEST_F(Devices, NoProducerGivesAnEmptyListAndASuccess)
{
    ::setenv("GENICAM_GENTL64_PATH", "/nonexistent", 1);
    ovk::Error err;
    // The stale code and text show that the successful call itself clears the Error.
    err.set(7, "old");
    EXPECT_TRUE(ovk::DeviceEnum::enum_devices(err).empty());
    EXPECT_EQ(err.code(), 0);
    EXPECT_EQ(err.message(), "");
}

} // namespace
