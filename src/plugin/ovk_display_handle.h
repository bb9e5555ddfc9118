#pragma once
// The C handle of a display: owns the display object a plug-in made and the
// program's window-closed handlers.

#include <memory>

#include "common/callback_registry.h"
#include "mervandl/internal_error.h"
#include "mervandl/refcounted.h"
#include "ovkcore.h"
#include "plugin/ovk_display.h"

namespace ovk::c_interface {

struct OVK_DISPLAY final : ovk::impl::RefCounted {
    // Offers the display a window-closed function; a display that refuses it
    // leaves the handle without window-closed notifications.
    explicit OVK_DISPLAY(std::unique_ptr<ovk::display::IDisplay> display_object);
    // The remaining handlers' deleters run first, then the display is destroyed.
    ~OVK_DISPLAY() override = default;

    ovk::impl::InternalError event_add_window_closed(ovk_display_window_closed_handler handler, void* user_ptr,
                                                     ovk_display_window_closed_deleter deleter);
    ovk::impl::InternalError event_remove_window_closed(ovk_display_window_closed_handler handler, void* user_ptr);

    // Calls every registered handler with this handle.
    void notify_window_closed();

    // Declared before the registry so that it is destroyed after it.
    std::unique_ptr<ovk::display::IDisplay> display;
    ovk::impl::CallbackRegistry<OVK_DISPLAY*> window_closed;
    bool window_closed_supported = true;
};

} // namespace ovk::c_interface
