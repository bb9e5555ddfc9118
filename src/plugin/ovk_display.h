#pragma once
// The display interface: what the core asks of a display object that a display
// plug-in creates. Frames arrive on a stream's event thread while the
// application renders on its own, so an implementation guards its pending frame.

#include <cstddef>
#include <functional>

#include "mervandl/image_buffer.h"
#include "mervandl/image_type.h"
#include "mervandl/internal_error.h"
#include "mervandl/refcounted.h"
#include "ovkcore.h"

namespace ovk::display {

class IDisplay {
public:
    virtual ~IDisplay() = default;

    // True makes the display the supplier of a stream's buffers (streams with a
    // display and no sink).
    virtual bool can_create_buffers() = 0;
    // One display-owned stream buffer; flag is the camera's SoftwareTransformEnable.
    virtual ovk::impl::result<ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>>
    create_buffer(const ovk::ImageType& type, size_t buffer_size, int flag) = 0;
    // The caller has taken one lock on the buffer for the display; the display
    // gives it back when it no longer needs the frame, whatever the result. An
    // empty pointer clears the display.
    virtual ovk::impl::InternalError display_buffer(const ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>& buffer) = 0;
    virtual ovk::impl::InternalError get_stats(OVK_DISPLAY_STATS& stats) = 0;
    virtual ovk::impl::InternalError set_render_position(OVK_DISPLAY_RENDER_POSITION position, int x, int y, int width,
                                                         int height) = 0;
    // Gives back every lock the display still holds (the stream stops).
    virtual ovk::impl::InternalError release_buffers() = 0;

    // The display calls on_closed whenever it learns that its window was closed.
    virtual ovk::impl::InternalError register_window_closed(std::function<void()> /*on_closed*/)
    {
        return ovk::impl::make_error(2, "Window-closed event is not implemented by this display");
    }
    // The three external OpenGL operations run on the application's thread with
    // its OpenGL context current.
    virtual ovk::impl::InternalError external_opengl_initialize() { return no_external_opengl(); }
    virtual ovk::impl::InternalError external_opengl_render(int /*width*/, int /*height*/)
    {
        return no_external_opengl();
    }
    virtual ovk::impl::InternalError external_opengl_notify_window_closed() { return no_external_opengl(); }

    // Success means the display can draw frames of this type.
    virtual ovk::impl::InternalError can_render(const ovk::ImageType& type) = 0;

private:
    static ovk::impl::InternalError no_external_opengl(
        const std::source_location& where = std::source_location::current())
    {
        return ovk::impl::make_error(2, "External OpenGL functions not implemented for this display",
                                     ovk::impl::log_level_error, where);
    }
};

} // namespace ovk::display
