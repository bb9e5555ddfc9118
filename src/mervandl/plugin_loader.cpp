// Finding and binding the plug-ins beside libovkcore.
#include "mervandl/plugin_loader.h"

#include <exception>
#include <regex>
#include <system_error>
#include <type_traits>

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
    // The function is noexcept, so an exception leaving it would end the process. The handler
    // turns a failure into an empty path, which load_plugins takes as an unknown directory.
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
        // Normalising works on the text alone and does not follow symbolic links. For example,
        // /opt/app/../lib/libovkcore.so becomes /opt/lib/libovkcore.so, and removing the file name
        // leaves /opt/lib/ with its separator.
        return path.lexically_normal().remove_filename();
    } catch (...) {
        return {};
    }
}

// Initialised dynamically, so a static initialiser in another source file must not rely on it: the
// order between the two is unspecified.
const fs::path own_directory_at_load = directory_of_own_library();

// Plug-in texts may be null; formatting a null C string would throw.
const char* text_of(const char* text) noexcept
{
    return text ? text : "";
}

std::string exception_text(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Appends one item record unless it is null, too old or cannot create objects.
template <class Item>
void add_item(const void* record, const char* kind, int null_level,
              const std::shared_ptr<GenTL::Util::SharedLibrary>& library,
              const PluginInfo* info, int32_t index, std::vector<PluginEntry>& registry)
{
    // The cast is unchecked: Item has to be the record type that belongs to the PluginType the
    // caller switched on.
    const auto* item = static_cast<const Item*>(record);
    if (!item) {
        OVK_LOG_INTERNAL(null_level, "{} info is null", kind);
        return;
    }
    constexpr bool is_writer = std::is_same_v<Item, VideoWriterInfo>;
    int32_t version = 0;
    if constexpr (is_writer)
        version = item->vidwrite_api_version;
    else
        version = item->display_api_version;
    const int32_t minimum = is_writer ? vidwrite_api_version_min : display_api_version_min;
    if (version < minimum) {
        OVK_LOG_WARN("Plugin {} API is {}, expected {}", is_writer ? "vidwrite" : "display", version, minimum);
        return;
    }
    // Listed-only displays never create anything; the others must be able to.
    if constexpr (!std::is_same_v<Item, DisplayInfo>) {
        if (!item->create) {
            OVK_LOG_WARN("Plugin '{}': {} item {} has no factory", text_of(info->name),
                         is_writer ? "video writer" : "display", index);
            return;
        }
    }
    // The static type of item selects the variant alternative that the find functions later ask
    // for. Copying library into the entry is what keeps the plug-in loaded after load_plugin_file
    // returns.
    registry.push_back({library, info, item});
}

// Appends the accepted items of one plug-in record.
void add_items(const std::shared_ptr<GenTL::Util::SharedLibrary>& library, const PluginInfo* info,
               std::vector<PluginEntry>& registry)
{
    for (int32_t index = 0; index < info->item_count; ++index) {
        // Read afresh for every item: the record belongs to the plug-in.
        const uint32_t type = info->type;
        switch (type) {
        case PluginType_Display:
            add_item<DisplayInfo>(info->get_item(index), "Display", spdlog::level::debug, library, info, index,
                                  registry);
            break;
        case PluginType_VideoWriter:
            add_item<VideoWriterInfo>(info->get_item(index), "Video writer", spdlog::level::warn, library, info,
                                      index, registry);
            break;
        case PluginType_ExternalDisplay:
            add_item<ExternalDisplayInfo>(info->get_item(index), "External display", spdlog::level::debug, library,
                                          info, index, registry);
            break;
        // The switch sits inside the item loop, so an unknown type is reported once per item: a
        // record with three such items gives three warnings.
        default:
            OVK_LOG_WARN("Skipping plugin with unknown type {}", type);
            break;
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
    // Marks where this file's entries begin, for the rollback in the handler. With 4 entries from
    // earlier files and 2 added before an exception, erasing from index 4 leaves exactly the
    // earlier 4.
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
        // library is declared outside the try block, so the plug-in is still loaded while the
        // exception, whose code may live in it, is read and destroyed. exception_text returns its
        // own copy of the message.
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
    // Compiled once, on the first call. regex_match has to cover the whole name: libovkplugin.so
    // and LIBOVKPLUGIN_X.SO match, while libovkplugin_x.so.1 does not because text follows the
    // suffix.
    static const std::regex pattern("libovkplugin.*\\.so", std::regex::ECMAScript | std::regex::icase);
    return std::regex_match(file_name, pattern);
}

std::vector<PluginEntry> build_plugin_registry(const fs::path& directory)
{
    std::vector<PluginEntry> registry;
    OVK_LOG_DEBUG("Looking for plugins in {}", directory.string());

    std::error_code ec;
    // The error_code overloads report failure through ec instead of throwing. If opening fails,
    // the loop body never runs; if a later increment fails, !ec ends the walk. Iteration order is
    // unspecified, and it decides the registry order that the find functions search in.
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
        // An interrupted walk yields an empty registry rather than a partial one. Dropping the
        // entries also releases the libraries they share.
        registry.clear();
    }
    return registry;
}

const std::vector<PluginEntry>& load_plugins()
{
    // Never destroyed: accepted plug-ins stay loaded until the process ends, so
    // no exit-time teardown can unmap code that a live object still runs.
    static const std::vector<PluginEntry>* const registry = [] {
        // An unknown directory gives an empty registry that is kept for the rest of the process.
        // All this runs inside the initialiser of a static, so a plug-in's ovk_plugin_get_info or
        // get_item must not call back into load_plugins on the same thread: re-entering it is
        // undefined behaviour.
        if (plugin_directory().empty()) {
            OVK_LOG_WARN("Unable to determine the directory of the core library. No plugins are loaded");
            return new std::vector<PluginEntry>();
        }
        // If this throws, the static stays uninitialised and the next call builds again.
        return new std::vector<PluginEntry>(build_plugin_registry(plugin_directory()));
    }();
    return *registry;
}

const ExternalDisplayInfo* find_external_display()
{
    for (const PluginEntry& entry : load_plugins()) {
        // The type is read from the plug-in's live record, while the variant was fixed at load
        // time. The two can differ if the plug-in changes its record, so the result of get_if is
        // still tested.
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
        // get_if yields a pointer to the stored pointer, hence the double step. If two plug-ins
        // offer the same writer_type, the one earlier in the registry wins.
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
        // The name is tested first because both warnings below print it.
        if (!info.name)
            continue;
        if (!info.version) {
            OVK_LOG_WARN("Plugin '{}' version invalid", info.name);
            continue;
        }
        // Stays null when the type is unknown, the variant does not match the type or the item has
        // no description; the one test after the switch catches all three.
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
        // Both texts are copied into strings, so the lines do not depend on plug-in memory. A
        // plug-in with two described items gives two lines with the same version.
        lines.emplace_back(description, info.version);
    }
    return lines;
}

} // namespace ovk::impl
