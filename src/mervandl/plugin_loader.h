#pragma once
// The plug-in registry: the display and video-writer items that the plug-in
// libraries beside libovkcore declare. Built once per process on first use and
// only read afterwards; the libraries it accepted stay loaded until the process
// ends, so objects and threads of a plug-in never outlive its code.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gentl_consumer/shared_library.h"
#include "plugin/plugin_info.h"

namespace ovk::impl {

struct PluginEntry {
    // Shared by all entries of one file.
    std::shared_ptr<GenTL::Util::SharedLibrary> library;
    // The plug-in's own record; read afresh on every use.
    const PluginInfo* info = nullptr;
    // Never null; the alternative index is the PluginType at load time.
    std::variant<const DisplayInfo*, const VideoWriterInfo*, const ExternalDisplayInfo*> detail;
};

// The registry (empty when no plug-in qualifies). Thread-safe; concurrent first
// callers wait for the one build.
const std::vector<PluginEntry>& load_plugins();

// One walk over a directory as load_plugins does it; every unusable file or item
// is logged and skipped.
std::vector<PluginEntry> build_plugin_registry(const std::filesystem::path& directory);

// The absolute directory of the core library (trailing separator kept), fixed
// when the library was loaded; empty when the loader does not tell.
const std::filesystem::path& plugin_directory();

// Whether a file name is a plug-in's ("libovkplugin*.so", any case).
bool is_plugin_file_name(const std::string& file_name);

// The first external OpenGL display item, or null.
const ExternalDisplayInfo* find_external_display();
// The first video-writer item of the type, or null.
const VideoWriterInfo* find_video_writer(OVK_VIDEO_WRITER_TYPE type);

// The lines of the version report's plug-in section: (item description, plug-in
// version) per usable entry, in registry order. Incomplete entries are left out
// with a warning.
std::vector<std::pair<std::string, std::string>> plugin_report_lines(const std::vector<PluginEntry>& registry);

} // namespace ovk::impl
