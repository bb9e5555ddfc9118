#pragma once
// Library initialisation and exit, and the build and platform texts that the
// start-up banner and the version report show.

#include <string>

#include <ovkcore.h>

namespace ovk::impl {

// Counted set-up and tear-down behind ovk_init_library / ovk_exit_library.
// The 0->1 and 1->0 transitions are serialised; an exit without a matching
// init does nothing.
void init_library_common(const OVK_INIT_CONFIG& config);
void exit_library_common();

// Set by OVK_INIT_LOCAL_PRODUCERS_ONLY, never cleared: device discovery then
// looks for GenTL producers only in the core library's own directory.
bool local_producer_flag() noexcept;

struct PlatformInfo
{
    std::string build;   // "Linux x86_64"
    std::string runtime; // "{sysname}, {release}, {machine}" of uname, or empty
};
PlatformInfo get_platform_info();

// Fixed at build time: the dotted version and the short revision hash.
const char* library_version_text() noexcept;
const char* library_build_hash() noexcept;

} // namespace ovk::impl
