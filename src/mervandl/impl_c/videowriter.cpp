// C API of video writers: handles over the writer objects of a video-writer plug-in.
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "common/property_map.h"
#include "mervandl/image_buffer.h"
#include "mervandl/impl_c/plugin_call.h"
#include "mervandl/last_error.h"
#include "mervandl/plugin_loader.h"
#include "ovkcore.h"
#include "plugin/ovk_videowriter_handle.h"

using namespace ovk::impl;

namespace ovk::c_interface {

extern "C" {

// The type is looked up before the output pointer is tested, so a type without a loaded library is
// reported even when ppVideoWriter is null.
OVK_API bool ovk_videowriter_create(OVK_VIDEO_WRITER_TYPE type, OVK_VIDEO_WRITER** ppVideoWriter)
{
    OVK_CHECK_LIBRARY_INITIALIZED(false);
    constexpr const char* context = "Failed to create video writer";
    // Plug-in code may throw anything. Each function here that calls into a writer ends in a
    // catch-all, so that no exception crosses the C boundary.
    try {
        const VideoWriterInfo* item = find_video_writer(type);
        if (!item)
            return set_last_error(7, fmt::format("No video writer library loaded for type {}", type));
        OVK_CHECK_ARG_NOT_NULL(ppVideoWriter, false);
        result<std::shared_ptr<ovk::vidwrite::IVideoWriter>> created = item->create(type);
        // Two outcomes need separate tests: the plug-in reported an error, or it reported success
        // but delivered a null writer. The second would otherwise end up in a handle whose later
        // calls dereference null.
        if (!created)
            return set_last_error_with_context(created.error(), context);
        if (!*created)
            return set_last_error(2, "Video writer returned NULL");
        *ppVideoWriter = new OVK_VIDEO_WRITER(std::move(*created));
        clear_last_error();
        return true;
    } catch (...) {
        return fail_plugin_exception(context);
    }
}

// Null is returned as it came, and the last error does not change.
OVK_API OVK_VIDEO_WRITER* ovk_videowriter_ref(OVK_VIDEO_WRITER* pVideoWriter)
{
    if (pVideoWriter)
        pVideoWriter->ref();
    return pVideoWriter;
}

OVK_API void ovk_videowriter_unref(OVK_VIDEO_WRITER* pVideoWriter)
{
    if (pVideoWriter)
        pVideoWriter->unref();
}

OVK_API bool ovk_videowriter_begin_file(OVK_VIDEO_WRITER* pVideoWriter, const char* file_name,
                                        const OVK_IMAGE_TYPE* image_type, double frame_rate)
{
    OVK_CHECK_ARG_NOT_NULL(pVideoWriter, false);
    OVK_CHECK_ARG_NOT_NULL(file_name, false);
    OVK_CHECK_ARG_NOT_NULL(image_type, false);
    // NaN and infinity would pass a plain "<= 0" test.
    OVK_CHECK_ARG(std::isfinite(frame_rate) && frame_rate > 0, "Invalid frame rate", false);
    constexpr const char* context = "Failed to begin video file";
    try {
        // Building the path allocates and can throw, which is why it happens inside the try block.
        const std::filesystem::path path{std::string(file_name)};
        const ovk::ImageType type{image_type->pixel_format, image_type->width, image_type->height};
        // finish_plugin_call turns the writer's outcome into both the last error and the return
        // value, with the context text for failures.
        return finish_plugin_call(pVideoWriter->writer->begin_file(path, type, frame_rate), context);
    } catch (...) {
        return fail_plugin_exception(context);
    }
}

// The writer is called whether or not a file was begun; what that means is left to the plug-in,
// whose outcome is reported as is.
OVK_API bool ovk_videowriter_finish_file(OVK_VIDEO_WRITER* pVideoWriter)
{
    OVK_CHECK_ARG_NOT_NULL(pVideoWriter, false);
    constexpr const char* context = "Failed to finish video file";
    try {
        return finish_plugin_call(pVideoWriter->writer->finish_file(), context);
    } catch (...) {
        return fail_plugin_exception(context);
    }
}

OVK_API bool ovk_videowriter_add_frame(OVK_VIDEO_WRITER* pVideoWriter, OVK_IMAGE_BUFFER* buffer)
{
    OVK_CHECK_ARG_NOT_NULL(pVideoWriter, false);
    OVK_CHECK_ARG_NOT_NULL(buffer, false);
    constexpr const char* context = "Failed to add frame";
    // The writer gives this lock back when it returns, also when it refuses the
    // frame; a writer that throws leaves it here, so it goes back here.
    buffer->buffer->lock();
    // Separates two sources of an exception. If add_frame threw, the lock is still held; if
    // finish_plugin_call threw afterwards, the writer has already given it back.
    bool writer_returned = false;
    try {
        const InternalError outcome = pVideoWriter->writer->add_frame(buffer->buffer);
        writer_returned = true;
        return finish_plugin_call(outcome, context);
    } catch (...) {
        // Unlocking without this test could give the same lock back twice and upset the buffer's
        // lock count.
        if (!writer_returned)
            buffer->buffer->unlock();
        return fail_plugin_exception(context);
    }
}

// The writer gets the frame as a const reference and no lock is taken for it here, unlike in
// ovk_videowriter_add_frame.
OVK_API bool ovk_videowriter_add_frame_copy(OVK_VIDEO_WRITER* pVideoWriter, const OVK_IMAGE_BUFFER* buffer)
{
    OVK_CHECK_ARG_NOT_NULL(pVideoWriter, false);
    OVK_CHECK_ARG_NOT_NULL(buffer, false);
    constexpr const char* context = "Failed to add frame";
    try {
        return finish_plugin_call(pVideoWriter->writer->add_frame_copy(*buffer->buffer), context);
    } catch (...) {
        return fail_plugin_exception(context);
    }
}

OVK_API bool ovk_videowriter_get_property_map(OVK_VIDEO_WRITER* pVideoWriter, OVK_PROPERTY_MAP** ppPropertyMap)
{
    OVK_CHECK_ARG_NOT_NULL(pVideoWriter, false);
    OVK_CHECK_ARG_NOT_NULL(ppPropertyMap, false);
    try {
        // The handle holds only a weak reference and so does not keep the map alive. Once the map
        // is gone, locking the handle fails, and the program must expect that from later property
        // calls.
        std::weak_ptr<IPropertyMap> map = pVideoWriter->writer->get_property_map();
        *ppPropertyMap = new OVK_PROPERTY_MAP(std::move(map));
        clear_last_error();
        return true;
    } catch (...) {
        return fail_plugin_exception("Failed to query the video writer's property map");
    }
}

} // extern "C"

} // namespace ovk::c_interface
