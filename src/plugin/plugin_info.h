#pragma once
// The records a plug-in hands the core. A plug-in is a shared library named
// libovkplugin*.so (any case) beside libovkcore; its one export,
// ovk_plugin_get_info (symbol version PLUGIN_VERSION_1.0), copies the host's
// log configuration and returns its PluginInfo. Every record lives in the
// plug-in's static storage: the core keeps the pointers and reads the fields
// again later. The records carry standard-library objects, so host and
// plug-ins are built with the same toolchain and these declarations.

#include <cstdint>
#include <functional>
#include <memory>

#include "mervandl/internal_error.h"
#include "mervandl/logging.h"
#include "ovkcore.h"
#include "plugin/ovk_display.h"
#include "plugin/ovk_videowriter.h"

// The kind of every item of one plug-in.
enum PluginType : uint32_t {
    PluginType_Display = 0,         // listed only; nothing creates objects from it
    PluginType_VideoWriter = 1,     // VideoWriterInfo
    PluginType_ExternalDisplay = 2, // ExternalDisplayInfo
};

// Oldest interface versions the core accepts; higher ones are accepted too.
inline constexpr int32_t plugin_api_version_min = 3;
inline constexpr int32_t display_api_version_min = 9;
inline constexpr int32_t vidwrite_api_version_min = 5;

struct PluginInfo {
    int32_t plugin_api_version;
    const char* version;
    const char* name;
    uint32_t type; // PluginType
    int32_t item_count;
    // The item record for an index below item_count (null: the core skips it).
    const void* (*get_item)(int32_t index);
};

struct VideoWriterInfo {
    int32_t vidwrite_api_version;
    OVK_VIDEO_WRITER_TYPE writer_type;
    const char* description;
    std::function<ovk::impl::result<std::shared_ptr<ovk::vidwrite::IVideoWriter>>(OVK_VIDEO_WRITER_TYPE)> create;
};

struct DisplayInfo {
    int32_t display_api_version;
    const char* description;
    std::function<ovk::impl::result<std::unique_ptr<ovk::display::IDisplay>>()> create;
};

struct ExternalDisplayInfo {
    int32_t display_api_version;
    const char* description;
    std::function<ovk::impl::result<std::unique_ptr<ovk::display::IDisplay>>()> create;
};

// The export's signature.
using ovk_plugin_get_info_fn = const PluginInfo* (*)(const ovk::impl::LogConfig* host_config);
inline constexpr const char* plugin_get_info_symbol = "ovk_plugin_get_info";
