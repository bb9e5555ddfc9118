// C API of image buffers: reading them and wrapping program memory.
#include <cstdlib>

#include <new>

#include <fmt/format.h>

#include "mervandl/image_buffer.h"
#include "mervandl/image_type.h"
#include "mervandl/impl_c/imagebuffer_errors.h"
#include "mervandl/last_error.h"
#include "ovkcore.h"

using ovk::c_interface::OVK_IMAGE_BUFFER;
using namespace ovk::impl;

namespace ovk::c_interface {

extern "C" {

// Gives C programs counted handles to image buffers, lets them query a buffer, and wraps memory
// they already own as a new one. A handle holds the inner buffer that answers the queries, so the
// functions here mostly check pointers and forward. Wrapping validates pitch and size against the
// image type before it creates anything, then hands back a handle that the program gives up
// through the unref call.
OVK_API OVK_IMAGE_BUFFER* ovk_imagebuffer_ref(OVK_IMAGE_BUFFER* buffer)
{
    if (buffer)
        buffer->ref();
    return buffer;
}

OVK_API void ovk_imagebuffer_unref(OVK_IMAGE_BUFFER* buffer)
{
    if (buffer)
        buffer->unref();
}

OVK_API bool ovk_imagebuffer_get_image_type(const OVK_IMAGE_BUFFER* buffer, OVK_IMAGE_TYPE* image_type)
{
    // A null argument is reported by the return value alone; unlike the other queries, this one
    // leaves the last error as it was.
    if (!buffer || !image_type)
        return false;
    const ovk::ImageType& t = buffer->buffer->image_type();
    *image_type = OVK_IMAGE_TYPE{t.pixel_format, t.width, t.height};
    return true;
}

OVK_API void* ovk_imagebuffer_get_ptr(const OVK_IMAGE_BUFFER* buffer)
{
    // NULL is the error value here. Success does not clear the last error, so an older error may
    // still be set after a valid pointer is returned.
    if (!buffer) {
        fail_param("pImageBuffer == NULL");
        return nullptr;
    }
    return buffer->buffer->ptr();
}

OVK_API ptrdiff_t ovk_imagebuffer_get_pitch(const OVK_IMAGE_BUFFER* buffer)
{
    // Zero marks the error. A valid pitch can be negative, since wrapping accepts one, so callers
    // must not test for values below zero to detect failure.
    if (!buffer) {
        fail_param("pImageBuffer == NULL");
        return 0;
    }
    return buffer->buffer->pitch();
}

OVK_API size_t ovk_imagebuffer_get_buffer_size(const OVK_IMAGE_BUFFER* buffer)
{
    if (!buffer) {
        fail_param("pImageBuffer == NULL");
        return 0;
    }
    return buffer->buffer->buffer_size();
}

OVK_API bool ovk_imagebuffer_get_metadata(const OVK_IMAGE_BUFFER* buffer, OVK_FRAME_METADATA* metadata)
{
    if (!buffer)
        return fail_param("pImageBuffer == NULL");
    if (!metadata)
        return fail_param("metadata == NULL");
    *metadata = buffer->buffer->metadata();
    clear_last_error();
    return true;
}

OVK_API bool ovk_imagebuffer_is_writable(const OVK_IMAGE_BUFFER* buffer)
{
    if (!buffer)
        return fail_param("buffer == NULL");
    // False has two meanings that only the last error tells apart: it is cleared for a buffer that
    // is not writable and set to code 7 for a null handle.
    clear_last_error();
    return buffer->buffer->is_writable();
}

OVK_API bool ovk_imagebuffer_wrap_memory(OVK_IMAGE_BUFFER** buffer, void* data, size_t buffer_size, ptrdiff_t pitch,
                                         const OVK_IMAGE_TYPE* image_type, ovk_imagebuffer_memory_release on_release,
                                         void* on_release_user_ptr)
{
    try {
        if (!buffer)
            return fail_param("ppBuffer == NULL");
        if (!data)
            return fail_param("data == NULL");
        if (!image_type)
            return fail_param("image_type == NULL");

        const ovk::ImageType type{image_type->pixel_format, image_type->width, image_type->height};
        const size_t min_pitch = image_type_stride(type);
        // The magnitude is formed in unsigned arithmetic because negating the most negative
        // ptrdiff_t would overflow. A pitch of -640 gives 640, which passes for a 640-byte row and
        // fails for a 1920-byte one.
        const size_t abs_pitch = pitch < 0 ? size_t(0) - size_t(pitch) : size_t(pitch);
        // A minimum of 0 means there is no row length to compare with, so any pitch is let
        // through.
        if (min_pitch != 0 && abs_pitch < min_pitch)
            return set_last_error(
                7, fmt::format("Specified pitch {} is less than minimum value for the given image type ({})", pitch, min_pitch),
                std::source_location::current(), log_level_error);
        const size_t min_size = image_type_buffer_size(type);
        if (buffer_size < min_size)
            return set_last_error(7,
                                  fmt::format("Specified buffer size {} is less than minimum value for the given image "
                                              "type ({})",
                                              buffer_size, min_size),
                                  std::source_location::current(), log_level_error);

        auto wrapped = make_refcounted<WrappedImageBuffer>(data, buffer_size, type, pitch);
        // The callback and its user pointer are captured by value, so they outlive this call. The
        // address and size it receives are read from the buffer at release time. Without a
        // callback no action is installed, and the program has to track the memory's lifetime
        // itself.
        if (on_release)
            wrapped->set_release_action([on_release, on_release_user_ptr](ImageBuffer& b) {
                on_release(b.ptr(), b.buffer_size(), on_release_user_ptr);
            });
        // *buffer is written only after every check has passed and the handle exists, so a failed
        // call leaves the caller's variable untouched.
        wrapped->set_lock_count(1);
        *buffer = new OVK_IMAGE_BUFFER(std::move(wrapped));
        clear_last_error();
        return true;
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
}

} // extern "C"

} // namespace ovk::c_interface
