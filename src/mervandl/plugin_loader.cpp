// Finding and binding the plug-ins beside libovkcore.
#include "mervandl/plugin_loader.h"

#include <exception>
#include <regex>
#include <system_error>

#include "gentl_consumer/gentl_util.h"
#include "mervandl/logging.h"

namespace ovk::impl {

namespace fs = std::filesystem;

namespace {

// The directory is taken when the library is loaded: a relative loader path is
// only meaningful against the working directory of that moment, and a later
// chdir must never turn the working directory into a plug-in directory.
fs::path directory_of_own_library() noexcept
{
    try {
        fs::path path = GenTL::Util::own_library_path();
        if (path.empty())
            return {};
        if (!path.has_root_directory()) {
            std::error_code ec;
            path = fs::absolute(path, ec);
            if (ec)
                return {};
        }
        return path.lexically_normal().remove_filename();
    } catch (...) {
        return {};
    }
}

const fs::path own_directory_at_load = directory_of_own_library();

// Plug-in texts may be null; formatting a null C string would throw.
const char* text_of(const char* text) noexcept
{
    return text ? text : "";
}

const char* exception_text(const std::exception_ptr& e) noexcept
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Appends the accepted items of one plug-in record.
void add_items(const std::shared_ptr<GenTL::Util::SharedLibrary>& library, const PluginInfo* info,
               std::vector<PluginEntry>& registry)
{
    for (int32_t index = 0; index < info->item_count; ++index) {
        const uint32_t type = info->type;
        if (type > PluginType_ExternalDisplay) {
            OVK_LOG_WARN("Skipping plugin with unknown type {}", type);
            continue;
        }
        const void* item = info->get_item(index);
        switch (type) {
        case PluginType_Display: {
            const auto* display = static_cast<const DisplayInfo*>(item);
            if (!display) {
                OVK_LOG_DEBUG("Display info is null");
            } else if (display->display_api_version < display_api_version_min) {
                OVK_LOG_WARN("Plugin display API is {}, expected {}", display->display_api_version,
                             display_api_version_min);
            } else {
                registry.push_back({library, info, display});
            }
            break;
        }
        case PluginType_VideoWriter: {
            const auto* writer = static_cast<const VideoWriterInfo*>(item);
            if (!writer) {
                OVK_LOG_WARN("Video writer info is null");
            } else if (writer->vidwrite_api_version < vidwrite_api_version_min) {
                OVK_LOG_WARN("Plugin vidwrite API is {}, expected {}", writer->vidwrite_api_version,
                             vidwrite_api_version_min);
            } else if (!writer->create) {
                OVK_LOG_WARN("Plugin '{}': video writer item {} has no factory", text_of(info->name), index);
            } else {
                registry.push_back({library, info, writer});
            }
            break;
        }
        default: {
            const auto* display = static_cast<const ExternalDisplayInfo*>(item);
            if (!display) {
                OVK_LOG_DEBUG("External display info is null");
            } else if (display->display_api_version < display_api_version_min) {
                OVK_LOG_WARN("Plugin display API is {}, expected {}", display->display_api_version,
                             display_api_version_min);
            } else if (!display->create) {
                OVK_LOG_WARN("Plugin '{}': display item {} has no factory", text_of(info->name), index);
            } else {
                registry.push_back({library, info, display});
            }
            break;
        }
        }
    }
}

// Loads one matching directory entry and appends its items; the library is
// closed again when none was accepted.
void load_plugin_file(const fs::path& path, std::vector<PluginEntry>& registry)
{
    auto library = std::make_shared<GenTL::Util::SharedLibrary>();
    if (std::error_code ec = library->open(path)) {
        OVK_LOG_WARN("Failed to load library {}: {}", path.string(), ec.message());
        return;
    }
    auto get_info = reinterpret_cast<ovk_plugin_get_info_fn>(library->symbol(plugin_get_info_symbol));
    if (!get_info) {
        OVK_LOG_WARN("Missing function ovk_plugin_get_info in {}", path.string());
        return;
    }
    const size_t first_new = registry.size();
    try {
        const PluginInfo* info = get_info(get_log_config());
        if (!info) {
            OVK_LOG_WARN("ovk_plugin_get_info returned NULL in {}", path.string());
            return;
        }
        if (info->plugin_api_version < plugin_api_version_min) {
            OVK_LOG_WARN("Plugin API version is {}, expected {}. Ignoring plugin '{}'", info->plugin_api_version,
                         plugin_api_version_min, text_of(info->name));
            return;
        }
        if (info->item_count <= 0) {
            OVK_LOG_WARN("Plugin declares {} items. Ignoring plugin '{}'", info->item_count, text_of(info->name));
            return;
        }
        if (!info->get_item) {
            OVK_LOG_WARN("Plugin has no item getter. Ignoring plugin '{}'", text_of(info->name));
            return;
        }
        add_items(library, info, registry);
    } catch (...) {
        // A plug-in that throws while describing itself is left out whole.
        registry.erase(registry.begin() + static_cast<std::ptrdiff_t>(first_new), registry.end());
        OVK_LOG_WARN("Plugin {} failed while describing itself: {}", path.string(),
                     exception_text(std::current_exception()));
    }
}

} // namespace

const fs::path& plugin_directory()
{
    return own_directory_at_load;
}

bool is_plugin_file_name(const std::string& file_name)
{
    static const std::regex pattern("libovkplugin.*\\.so", std::regex::ECMAScript | std::regex::icase);
    return std::regex_match(file_name, pattern);
}

std::vector<PluginEntry> build_plugin_registry(const fs::path& directory)
{
    std::vector<PluginEntry> registry;
    OVK_LOG_DEBUG("Looking for plugins in {}", directory.string());

    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    const fs::directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (is_plugin_file_name(path.filename().string()))
            load_plugin_file(path, registry);
    }
    if (ec) {
        OVK_LOG_WARN("Failed to list the plugin directory {}: {}. No plugins are loaded", directory.string(),
                     ec.message());
        registry.clear();
    }
    return registry;
}

const std::vector<PluginEntry>& load_plugins()
{
    // Never destroyed: accepted plug-ins stay loaded until the process ends, so
    // no exit-time teardown can unmap code that a live object still runs.
    static const std::vector<PluginEntry>* const registry = [] {
        if (plugin_directory().empty()) {
            OVK_LOG_WARN("Unable to determine the directory of the core library. No plugins are loaded");
            return new std::vector<PluginEntry>();
        }
        return new std::vector<PluginEntry>(build_plugin_registry(plugin_directory()));
    }();
    return *registry;
}

const ExternalDisplayInfo* find_external_display()
{
    for (const PluginEntry& entry : load_plugins()) {
        if (entry.info->type != PluginType_ExternalDisplay)
            continue;
        if (const auto* item = std::get_if<const ExternalDisplayInfo*>(&entry.detail))
            return *item;
        OVK_LOG_ERROR("Internal error: Plugin detail variant mismatch");
    }
    return nullptr;
}

const VideoWriterInfo* find_video_writer(OVK_VIDEO_WRITER_TYPE type)
{
    for (const PluginEntry& entry : load_plugins()) {
        if (entry.info->type != PluginType_VideoWriter)
            continue;
        const auto* item = std::get_if<const VideoWriterInfo*>(&entry.detail);
        if (!item) {
            OVK_LOG_ERROR("Internal error: Plugin detail variant mismatch");
            continue;
        }
        if ((*item)->writer_type == type)
            return *item;
    }
    return nullptr;
}

std::vector<std::pair<std::string, std::string>> plugin_report_lines(const std::vector<PluginEntry>& registry)
{
    std::vector<std::pair<std::string, std::string>> lines;
    for (const PluginEntry& entry : registry) {
        const PluginInfo& info = *entry.info;
        if (!info.name)
            continue;
        if (!info.version) {
            OVK_LOG_WARN("Plugin '{}' version invalid", info.name);
            continue;
        }
        const char* description = nullptr;
        switch (info.type) {
        case PluginType_Display:
            if (const auto* item = std::get_if<const DisplayInfo*>(&entry.detail))
                description = (*item)->description;
            break;
        case PluginType_VideoWriter:
            if (const auto* item = std::get_if<const VideoWriterInfo*>(&entry.detail))
                description = (*item)->description;
            break;
        case PluginType_ExternalDisplay:
            if (const auto* item = std::get_if<const ExternalDisplayInfo*>(&entry.detail))
                description = (*item)->description;
            break;
        default:
            break;
        }
        if (!description) {
            OVK_LOG_WARN("Plugin '{}', description invalid", info.name);
            continue;
        }
        lines.emplace_back(description, info.version);
    }
    return lines;
}

} // namespace ovk::impl
