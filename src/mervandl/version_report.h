#pragma once
// The text of ovk_get_version_info: sections of aligned "key: value" lines.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ovk::impl {

struct VersionSection {
    std::string title;
    std::string empty_text; // shown when there are no lines
    std::vector<std::pair<std::string, std::string>> lines;
};

// Appends one section; sections are separated by a blank line.
void version_info_line(const VersionSection& section, std::string& out);

// The (name, version) pairs of the GenTL producers' transport layers, ordered
// by name; a name that repeats keeps the first version found.
std::vector<std::pair<std::string, std::string>> driver_report_lines();

// The whole text for the flags of ovk_get_version_info.
std::string build_version_report(uint32_t flags);

} // namespace ovk::impl
