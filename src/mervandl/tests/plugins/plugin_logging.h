#pragma once
// What every test plug-in does in its export: copy the host's log
// configuration into its own loggers.

#include "mervandl/logging.h"
#include "plugin/plugin_info.h"

namespace ovk::test_plugin {

// spdlog's registry is shared with the host: the host's default logger stays
// in place, or it would point into this library once it is closed.
inline void adopt_host_logging(const ovk::impl::LogConfig* host_config)
{
    if (!host_config)
        return;
    std::shared_ptr<spdlog::logger> host_default = spdlog::default_logger();
    ovk::impl::setup_logging(*host_config);
    spdlog::set_default_logger(std::move(host_default));
}

// The body of every test plug-in's export.
inline const PluginInfo* describe(PluginInfo& info, const ovk::impl::LogConfig* host_config)
{
    adopt_host_logging(host_config);
    info.version = OVK_TEST_PLUGIN_VERSION;
    return &info;
}

// FNV-1a over the bytes of a frame: the records name frames by their content.
inline uint64_t checksum(const void* data, size_t size)
{
    uint64_t hash = 14695981039346656037ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

} // namespace ovk::test_plugin

#define OVK_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
