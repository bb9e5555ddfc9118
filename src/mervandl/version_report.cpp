/*
 * Builds the version text by appending titled sections to one string, each padded to its own
 * widest key and value. The flags select the sections, or one bare library text that bypasses
 * them. Plug-in lines come from the loaded registry, driver lines from a fresh interface listing.
 */
#include "mervandl/version_report.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "mervandl/library_init.h"
#include "mervandl/plugin_loader.h"
#include "mervandl/video_capture_device_enum.h"

namespace ovk::impl {

void version_info_line(const VersionSection& section, std::string& out)
{
    if (!out.empty())
        out += '\n';
    out += section.title;
    out += ":\n";
    if (section.lines.empty()) {
        out += section.empty_text;
        out += '\n';
        return;
    }
    size_t key_width = 0;
    size_t value_width = 0;
    for (const auto& [key, value] : section.lines) {
        key_width = std::max(key_width, key.size());
        value_width = std::max(value_width, value.size());
    }
    // Room for the colon and one space: "Core Library" has 12 characters, so keys fill 14 columns
    // and values are right-aligned after them.
    key_width += 2;
    for (const auto& [key, value] : section.lines)
        out += fmt::format("    {:<{}}{:>{}}\n", key + ":", key_width, value, value_width);
}

std::vector<std::pair<std::string, std::string>> driver_report_lines()
{
    std::map<std::string, std::string> drivers;
    {
        // The block lets go of the enumerator before the lines are copied; a last holder starts
        // its teardown here.
        auto enumerator = VideoCaptureDeviceEnum::instance();
        for (const InterfaceInfo& itf : enumerator->enum_interfaces())
            drivers.emplace(itf.tl_name, itf.tl_version);
    }
    return {drivers.begin(), drivers.end()};
}

std::string build_version_report(uint32_t flags)
{
    // Bit 0x1 counts only alone: 3 gives just the first section, 1 gives all three.
    if (flags == 0 || flags == 1)
        flags = 0x2 | 0x4 | 0x8;
    // Tested first, so 0x10 wins over 0x20 and both over any section bits.
    if (flags & 0x10)
        return library_version_text();
    if (flags & 0x20)
        return library_build_hash();

    std::string text;
    text.reserve(512);
    if (flags & 0x2) {
        const PlatformInfo platform = get_platform_info();
        version_info_line({"OVK",
                           "",
                           {{"Build", platform.build},
                            {"Runtime", platform.runtime},
                            {"Core Library", fmt::format("{} {}", library_version_text(), library_build_hash())}}},
                          text);
    }
    if (flags & 0x8) {
        // A copy keeps the plug-in libraries referenced while the lines are read.
        const std::vector<PluginEntry> registry = load_plugins();
        version_info_line({"Plugins", "No plugins detected.", plugin_report_lines(registry)}, text);
    }
    if (flags & 0x4)
        version_info_line({"Drivers", "No GenTL providers detected", driver_report_lines()}, text);
    return text;
}

} // namespace ovk::impl
