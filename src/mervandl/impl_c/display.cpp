// C API of displays: handles over the display objects of a display plug-in.
#include <memory>

#include <fmt/format.h>

#include "mervandl/image_buffer.h"
#include "mervandl/image_type.h"
#include "mervandl/impl_c/plugin_call.h"
#include "mervandl/last_error.h"
#include "mervandl/plugin_loader.h"
#include "ovkcore.h"
#include "plugin/ovk_display_handle.h"

using namespace ovk::impl;

namespace ovk::c_interface {

extern "C" {

// Forwards C calls to the IDisplay object held by a reference-counted OVK_DISPLAY handle, which is
// created from the external display that find_external_display returns. Most calls check their
// pointers, invoke the object and let finish_plugin_call turn the outcome into the last error and
// a bool. Window-closed handlers go to the handle itself instead of the inner object. Calls into
// the plug-in sit in catch-all blocks ending in fail_plugin_exception, since it may throw types
// unknown here and none may cross the C boundary.
OVK_API bool ovk_display_create_external_opengl(OVK_DISPLAY** ppDisplay)
{
    OVK_CHECK_LIBRARY_INITIALIZED(false);
    OVK_CHECK_ARG_NOT_NULL(ppDisplay, false);
    try {
        const ExternalDisplayInfo* item = find_external_display();
        if (!item)
            return set_last_error(7, "No external OpenGL display library loaded");
        // Creation can fail in two ways: with an error, which is passed on with context, or by
        // succeeding with a null pointer.
        result<std::unique_ptr<ovk::display::IDisplay>> created = item->create();
        if (!created)
            return set_last_error_with_context(created.error(), "Failed to create display");
        // Without this test a handle around a null display would be handed out, and later calls
        // would dereference it.
        if (!*created)
            return set_last_error(2, "Display returned NULL");
        *ppDisplay = new OVK_DISPLAY(std::move(*created));
        clear_last_error();
        return true;
    } catch (...) {
        return fail_plugin_exception("Failed to create display");
    }
}

// Returns its argument, so a caller can take a reference and store the pointer in one expression;
// NULL passes through. Each reference taken needs its own ovk_display_unref.
OVK_API OVK_DISPLAY* ovk_display_ref(OVK_DISPLAY* pDisplay)
{
    if (pDisplay)
        pDisplay->ref();
    return pDisplay;
}

OVK_API void ovk_display_unref(OVK_DISPLAY* pDisplay)
{
    if (pDisplay)
        pDisplay->unref();
}

// A NULL buffer is a valid request that clears the display, not an argument error.
OVK_API bool ovk_display_display_buffer(OVK_DISPLAY* pDisplay, const OVK_IMAGE_BUFFER* buffer)
{
    OVK_CHECK_ARG_NOT_NULL(pDisplay, false);
    // Chosen before the try block so that the error result and the exception handler report the
    // same operation.
    const char* context = buffer ? "Failed to display buffer" : "Failed to clear display";
    try {
        if (!buffer)
            return finish_plugin_call(pDisplay->display->display_buffer({}), context);
        // This lock belongs to the display from here on, whatever it answers.
        buffer->buffer->lock();
        // No path here unlocks the buffer again, neither after an error result nor after an
        // exception. An unlock added for the failure case would take away a lock that the display
        // already answers for.
        return finish_plugin_call(pDisplay->display->display_buffer(buffer->buffer), context);
    } catch (...) {
        return fail_plugin_exception(context);
    }
}

// The display fills the caller's struct directly, so what it holds after a failure depends on the
// display.
OVK_API bool ovk_display_get_stats(OVK_DISPLAY* pDisplay, OVK_DISPLAY_STATS* stats)
{
    OVK_CHECK_ARG_NOT_NULL(pDisplay, false);
    OVK_CHECK_ARG_NOT_NULL(stats, false);
    constexpr const char* context = "Failed to query display statistics";
    try {
        return finish_plugin_call(pDisplay->display->get_stats(*stats), context);
    } catch (...) {
        return fail_plugin_exception(context);
    }
}

// Position, offsets and size are forwarded without range checks; accepting or refusing negative or
// zero values is up to the display.
OVK_API bool ovk_display_set_render_position(OVK_DISPLAY* pDisplay, OVK_DISPLAY_RENDER_POSITION position, int x, int y,
                                             int width, int height)
{
    OVK_CHECK_ARG_NOT_NULL(pDisplay, false);
    constexpr const char* context = "Failed to set render position";
    try {
        return finish_plugin_call(pDisplay->display->set_render_position(position, x, y, width, height), context);
    } catch (...) {
        return fail_plugin_exception(context);
    }
}

// False can mean a null argument, a type the display refuses or an exception; only the last error
// tells them apart.
OVK_API bool ovk_display_can_render(OVK_DISPLAY* pDisplay, const OVK_IMAGE_TYPE* image_type)
{
    OVK_CHECK_ARG_NOT_NULL(pDisplay, false);
    OVK_CHECK_ARG_NOT_NULL(image_type, false);
    try {
        const ovk::ImageType type{image_type->pixel_format, image_type->width, image_type->height};
        InternalError outcome = pDisplay->display->can_render(type);
        if (outcome.is_success()) {
            clear_last_error();
            return true;
        }
        // A refusal is recorded with the image type in its text, so the caller can see which
        // format and size were turned down.
        return set_last_error_with_context(outcome, fmt::format("Unable to render image type {}", image_type_text(type)));
    } catch (...) {
        // This text is fixed because formatting the image type may be the very step that threw.
        return fail_plugin_exception("Unable to render image type");
    }
}

OVK_API bool ovk_display_external_opengl_initialize(OVK_DISPLAY* pDisplay)
{
    OVK_CHECK_ARG_NOT_NULL(pDisplay, false);
    try {
        // The context is empty here and in the two calls below, so a returned error goes on
        // without added text; only the exception path names the operation.
        return finish_plugin_call(pDisplay->display->external_opengl_initialize(), {});
    } catch (...) {
        return fail_plugin_exception("Failed to initialize the display");
    }
}

// The size is passed on as given, with no check for zero or negative values.
OVK_API bool ovk_display_external_opengl_render(OVK_DISPLAY* pDisplay, int width, int height)
{
    OVK_CHECK_ARG_NOT_NULL(pDisplay, false);
    try {
        return finish_plugin_call(pDisplay->display->external_opengl_render(width, height), {});
    } catch (...) {
        return fail_plugin_exception("Failed to render");
    }
}

OVK_API bool ovk_display_external_opengl_notify_window_closed(OVK_DISPLAY* pDisplay)
{
    OVK_CHECK_ARG_NOT_NULL(pDisplay, false);
    try {
        return finish_plugin_call(pDisplay->display->external_opengl_notify_window_closed(), {});
    } catch (...) {
        return fail_plugin_exception("Failed to notify the display");
    }
}

// handler is required, while user_ptr and deleter may be NULL as far as this check goes and are
// passed to the handle unchanged.
OVK_API bool ovk_display_event_add_window_closed(OVK_DISPLAY* pDisplay, ovk_display_window_closed_handler handler,
                                                 void* user_ptr, ovk_display_window_closed_deleter deleter)
{
    OVK_CHECK_ARG_NOT_NULL(pDisplay, false);
    OVK_CHECK_ARG_NOT_NULL(handler, false);
    constexpr const char* context = "Failed to register window-closed event";
    try {
        return finish_plugin_call(pDisplay->event_add_window_closed(handler, user_ptr, deleter), context);
    } catch (...) {
        return fail_plugin_exception(context);
    }
}

// No registration id exists: the handler is looked up with its user_ptr, so the caller must pass
// the same pair that was used to add it.
OVK_API bool ovk_display_event_remove_window_closed(OVK_DISPLAY* pDisplay, ovk_display_window_closed_handler handler,
                                                    void* user_ptr)
{
    OVK_CHECK_ARG_NOT_NULL(pDisplay, false);
    OVK_CHECK_ARG_NOT_NULL(handler, false);
    constexpr const char* context = "Failed to unregister window-closed event";
    try {
        return finish_plugin_call(pDisplay->event_remove_window_closed(handler, user_ptr), context);
    } catch (...) {
        return fail_plugin_exception(context);
    }
}

} // extern "C"

} // namespace ovk::c_interface
