// Plug-ins that break one rule each, built from this one file with different
// definitions (see CMakeLists.txt). Writer items answer creation with an error
// that names the fixture, so a test can see which item was taken.
#include <stdexcept>

#include "plugin/plugin_info.h"
#include "plugin_logging.h"

#ifndef FIXTURE_PLUGIN_API
#define FIXTURE_PLUGIN_API 3
#endif
#ifndef FIXTURE_TYPE
#define FIXTURE_TYPE 1
#endif
#ifndef FIXTURE_ITEMS
#define FIXTURE_ITEMS 1
#endif
#ifndef FIXTURE_ITEM_API
#define FIXTURE_ITEM_API (FIXTURE_TYPE == 1 ? 5 : 9)
#endif
#ifndef FIXTURE_NULL_ITEM
#define FIXTURE_NULL_ITEM (-1)
#endif
// 0 error, 1 success without an object, 2 empty factory, 3 throws
#ifndef FIXTURE_FACTORY
#define FIXTURE_FACTORY 0
#endif

namespace {

using ovk::impl::make_error;
using ovk::impl::unexpected;

ovk::impl::result<std::shared_ptr<ovk::vidwrite::IVideoWriter>> create_writer(OVK_VIDEO_WRITER_TYPE type)
{
    if (FIXTURE_FACTORY == 1)
        return std::shared_ptr<ovk::vidwrite::IVideoWriter>{};
    if (FIXTURE_FACTORY == 3)
        throw std::runtime_error("fixture factory threw");
    return unexpected(make_error(1, FIXTURE_NAME " writer " + std::to_string(type)));
}

ovk::impl::result<std::unique_ptr<ovk::display::IDisplay>> create_display()
{
    if (FIXTURE_FACTORY == 1)
        return std::unique_ptr<ovk::display::IDisplay>{};
    if (FIXTURE_FACTORY == 3)
        throw std::runtime_error("fixture factory threw");
    return unexpected(make_error(1, FIXTURE_NAME " display"));
}

VideoWriterInfo writer_items[2] = {
    {FIXTURE_ITEM_API, 0, FIXTURE_NAME " item 0", {}},
    {FIXTURE_ITEM_API, 1, FIXTURE_NAME " item 1", {}},
};
ExternalDisplayInfo display_item{FIXTURE_ITEM_API, FIXTURE_NAME " display", {}};

[[maybe_unused]] const void* get_item(int32_t index)
{
    if (index == FIXTURE_NULL_ITEM || index < 0 || index > 1)
        return nullptr;
    if (FIXTURE_TYPE == 2) {
        if (FIXTURE_FACTORY != 2)
            display_item.create = &create_display;
        return &display_item;
    }
    if (FIXTURE_FACTORY != 2)
        writer_items[index].create = &create_writer;
    return &writer_items[index];
}

[[maybe_unused]] PluginInfo plugin_info{FIXTURE_PLUGIN_API, OVK_TEST_PLUGIN_VERSION, FIXTURE_NAME, FIXTURE_TYPE, FIXTURE_ITEMS,
#ifdef FIXTURE_NULL_GETTER
                       nullptr
#else
                       &get_item
#endif
};

} // namespace

#ifndef FIXTURE_NO_EXPORT
OVK_PLUGIN_EXPORT const PluginInfo* ovk_plugin_get_info(const ovk::impl::LogConfig* host_config)
{
    ovk::test_plugin::adopt_host_logging(host_config);
#ifdef FIXTURE_NULL_INFO
    return nullptr;
#elif defined(FIXTURE_THROWS)
    throw std::runtime_error("fixture refuses to describe itself");
#else
    return &plugin_info;
#endif
}
#else
// Keeps the file's code alive without the export.
OVK_PLUGIN_EXPORT int fixture_without_export()
{
    return plugin_info.item_count;
}
#endif
