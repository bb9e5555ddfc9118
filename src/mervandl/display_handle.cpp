// The display handle: window-closed registrations over the display object.
#include "plugin/ovk_display_handle.h"

#include <exception>
#include <string>

#include "mervandl/logging.h"

namespace ovk::c_interface {

using ovk::impl::InternalError;
using ovk::impl::make_error;
using ovk::impl::make_success;

namespace {

constexpr const char* not_supported_text = "Window-closed notification is not supported by this display";

} // namespace

// A display that refuses the registration, or throws from it, still gives a usable handle. Only
// window_closed_supported is cleared, which makes adding and removing handlers fail with error 3.
OVK_DISPLAY::OVK_DISPLAY(std::unique_ptr<ovk::display::IDisplay> display_object)
    : RefCounted("OVK_DISPLAY"), display(std::move(display_object))
{
    std::string refusal;
    try {
        InternalError registered = display->register_window_closed([this] { notify_window_closed(); });
        // Success leaves early; the failure paths all continue below with their reason in refusal.
        if (registered.is_success())
            return;
        refusal = registered.message();
    } catch (const std::exception& e) {
        refusal = e.what();
    } catch (...) {
        refusal = "unknown exception";
    }
    OVK_LOG_CORE(ovk::impl::log_level_error,
                 "Failed to register window-closed event for display. Window-closed notifications will not work. ({})",
                 refusal);
    window_closed_supported = false;
}

InternalError OVK_DISPLAY::event_add_window_closed(ovk_display_window_closed_handler handler, void* user_ptr,
                                                   ovk_display_window_closed_deleter deleter)
{
    if (!window_closed_supported)
        return make_error(3, not_supported_text);
    // A false result is reported as a duplicate registration, error 60.
    if (!window_closed.add(handler, user_ptr, deleter))
        return make_error(60, "The specified handler is already registered");
    return make_success();
}

// The handler and its user_ptr name the registration to remove, so the deleter is not needed
// again.
InternalError OVK_DISPLAY::event_remove_window_closed(ovk_display_window_closed_handler handler, void* user_ptr)
{
    if (!window_closed_supported)
        return make_error(3, not_supported_text);
    if (!window_closed.remove(handler, user_ptr))
        return make_error(61, "The specified handler is not registered");
    return make_success();
}

// Runs on whichever thread the display calls the registered callback from, and passes this handle
// to the handlers.
void OVK_DISPLAY::notify_window_closed()
{
    window_closed.dispatch(this);
}

} // namespace ovk::c_interface
