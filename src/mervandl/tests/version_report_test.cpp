// The version report: layout of its sections, the producers found, flags and
// the C boundary.

#include <set>
#include <string>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "device_enum_support.h"
#include "mervandl/library_init.h"
#include "mervandl/plugin_loader.h"
#include "mervandl/version_report.h"

namespace {

using namespace ovk::test;

std::string report(uint32_t flags)
{
    size_t size = 0;
    EXPECT_TRUE(ovk_get_version_info(nullptr, &size, flags));
    std::string text(size, '\0');
    EXPECT_TRUE(ovk_get_version_info(text.data(), &size, flags));
    EXPECT_EQ(size, text.size());
    text.pop_back(); // the terminating NUL
    return text;
}

TEST(VersionInfoLine, KeysAlignLeftAndValuesRight)
{
    std::string out;
    ovk::impl::version_info_line({"OVK", "", {{"Build", "Linux x86_64"}, {"Core Library", "1.5.0 abc"}}}, out);
    // Keys take the longest key plus two columns, values the longest value's.
    EXPECT_EQ(out, "OVK:\n"
                   "    Build:        Linux x86_64\n"
                   "    Core Library:    1.5.0 abc\n");
    ovk::impl::version_info_line({"Drivers", "No GenTL providers detected", {}}, out);
    EXPECT_EQ(out.substr(out.find("\nDrivers")), "\nDrivers:\nNo GenTL providers detected\n");
}

TEST(VersionReportNoLibrary, FailsBeforeInitialisation)
{
    size_t size = 0;
    EXPECT_FALSE(ovk_get_version_info(nullptr, &size, 0));
    EXPECT_EQ(last_error().code, 5);
}

class VersionReport : public DiscoveryTest {};

TEST_F(VersionReport, FlagsChooseTheText)
{
    use_folders({"none"});
    init();
    EXPECT_FALSE(ovk_get_version_info(nullptr, nullptr, 0));
    EXPECT_EQ(last_error().code, 7);
    EXPECT_EQ(last_message(), "size == NULL");

    EXPECT_EQ(report(0x10), ovk::impl::library_version_text());
    EXPECT_EQ(report(0x30), ovk::impl::library_version_text());
    EXPECT_EQ(report(0x20), ovk::impl::library_build_hash());
    size_t size = 99;
    char one = 'x';
    EXPECT_TRUE(ovk_get_version_info(&one, &size, 0x40));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(one, '\0');

    char small[4];
    size = sizeof small;
    EXPECT_FALSE(ovk_get_version_info(small, &size, 0x10));
    EXPECT_EQ(last_error().code, 50);
    EXPECT_EQ(size, std::string(ovk::impl::library_version_text()).size() + 1);
}

TEST_F(VersionReport, DefaultReportHasThreeSectionsInOrder)
{
    use_folders({"none"});
    init();
    const std::string text = report(0);
    EXPECT_EQ(text, report(1));
    const auto ovk = text.find("OVK:\n    Build:");
    const auto plugins = text.find("\n\nPlugins:\n");
    const auto drivers = text.find("\n\nDrivers:\nNo GenTL providers detected\n");
    ASSERT_EQ(ovk, 0u) << text;
    ASSERT_NE(plugins, std::string::npos) << text;
    ASSERT_NE(drivers, std::string::npos) << text;
    EXPECT_LT(plugins, drivers);
    const auto core = text.find("    Core Library: ");
    ASSERT_NE(core, std::string::npos) << text;
    EXPECT_NE(text.find(fmt::format(" {} {}\n", ovk::impl::library_version_text(), ovk::impl::library_build_hash()),
                        core),
              std::string::npos)
        << text;
    if (ovk::impl::load_plugins().empty()) {
        EXPECT_NE(text.find("Plugins:\nNo plugins detected.\n"), std::string::npos) << text;
    }
}

TEST_F(VersionReport, DriversListEachTransportLayerNameOnce)
{
    // Two copies of one producer under one name, each reporting its own version:
    // a producer reads its scenario when it is loaded, so the first copy is
    // loaded (and kept loaded by the held enumeration) before the scenario of
    // the second is set.
    auto world = small_world();
    world["transport_layer"] = {{"version", "1.0.0"}};
    set_scenario(world);
    add_producer("a");
    add_producer("b");
    use_folders({"a"});
    init();
    EnumHandle held;
    ASSERT_TRUE(ovk_devenum_create(held.out()));
    ASSERT_TRUE(ovk_devenum_update_interface_list(held.get()));
    EXPECT_EQ(report(0x4), "Drivers:\n    OVK Virtual Camera Producer: 1.0.0\n");

    world["transport_layer"] = {{"version", "2.0.0"}};
    set_scenario(world);
    use_folders({"a", "b"});
    const std::string both = report(0x4);
    EXPECT_EQ(both, "Drivers:\n    OVK Virtual Camera Producer: 1.0.0\n");
    // Both copies are listed, each with its own version.
    ASSERT_TRUE(ovk_devenum_update_interface_list(held.get()));
    std::set<std::string> versions;
    for (int i = 0; i < ovk_devenum_get_interface_count(held.get()); ++i) {
        ItfHandle itf;
        ASSERT_TRUE(ovk_devenum_get_devitf(held.get(), i, itf.out()));
        versions.insert(ovk_devitf_get_tl_version(itf.get()));
    }
    EXPECT_EQ(versions, (std::set<std::string>{"1.0.0", "2.0.0"}));
}

} // namespace
