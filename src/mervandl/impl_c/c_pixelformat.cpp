// C API: pixel formats and image types.
#include <ovkcore.h>

#include <new>
#include <vector>

#include <fmt/format.h>

#include "img_pipe/pipe_table.h"
#include "mervandl/image_type.h"
#include "mervandl/last_error.h"
#include "mervandl/pixel_format.h"
#include "mervandl/util/c_buffer_param.h"

namespace ovk::c_interface {

namespace {

// Answers queries about pixel formats and image types: names, bits per pixel, descriptive text and
// possible transformations. The transformation queries convert the public format codes to FOURCC,
// ask img_pipe, and for a list convert the targets back. Texts and lists reach the caller's
// buffers through write_c_string_param and write_arr_param. Steps that build strings or lists
// catch std::bad_alloc and report error 4, and this helper keeps raw containers out of the list.
bool is_raw_container(uint32_t fourcc) noexcept
{
    using ovk::impl::make_fourcc;
    return fourcc == make_fourcc('R', 'A', 'W', '1') || fourcc == make_fourcc('R', 'A', 'W', '2') ||
           fourcc == make_fourcc('R', 'A', 'W', '3') || fourcc == make_fourcc('R', 'A', 'W', '4') ||
           fourcc == make_fourcc('R', 'A', 'W', 'f');
}

} // namespace

extern "C" {

// An unknown format gives NULL and error 7, so callers must test the result before using it as a
// string.
OVK_API const char* ovk_pixelformat_tostring(OVK_PIXEL_FORMAT pixel_format)
{
    const char* name = ovk::impl::pixel_format_name(pixel_format);
    if (name == nullptr) {
        // Building the message can run out of memory, which must not leave the C boundary.
        try {
            ovk::impl::set_last_error(7, fmt::format("Unexpected pixel_format {:#8X}", pixel_format));
        } catch (const std::bad_alloc&) {
            ovk::impl::set_last_error(4, "Out of memory");
        }
        return nullptr;
    }
    ovk::impl::clear_last_error();
    return name;
}

// Zero and pixel_format_invalid give 0 together with error 7. Other values clear the last error
// and return whatever pixel_format_bits reports, so the last error tells a refused format from a
// plain result.
OVK_API size_t ovk_pixelformat_bpp(OVK_PIXEL_FORMAT pixel_format)
{
    if (pixel_format == 0 || pixel_format == ovk::impl::pixel_format_invalid) {
        try {
            ovk::impl::set_last_error(7, fmt::format("Invalid pixel format {:#8X}", pixel_format));
        } catch (const std::bad_alloc&) {
            ovk::impl::set_last_error(4, "Out of memory");
        }
        return 0;
    }
    ovk::impl::clear_last_error();
    return ovk::impl::pixel_format_bits(pixel_format);
}

// Only buffer_size must be non-null here; buffer, null included, is left to write_c_string_param.
OVK_API bool ovk_imagetype_tostring(const OVK_IMAGE_TYPE* image_type, char* buffer, size_t* buffer_size)
{
    OVK_CHECK_ARG_NOT_NULL(image_type, false);
    OVK_CHECK_ARG_NOT_NULL(buffer_size, false);
    try {
        const std::string text = ovk::impl::image_type_text(
            ovk::ImageType{image_type->pixel_format, image_type->width, image_type->height});
        return ovk::impl::set_last_error_from(ovk::impl::write_c_string_param(text, buffer, buffer_size));
    } catch (const std::bad_alloc&) {
        return ovk::impl::set_last_error(4, "Out of memory");
    }
}

// A false result is usually an answer, not a failure: a format without a FOURCC gives false with
// the last error cleared. Only running out of memory records an error.
OVK_API bool ovk_pixelformat_can_transform(OVK_PIXEL_FORMAT source, OVK_PIXEL_FORMAT destination)
{
    const uint32_t source_fourcc = ovk::impl::pfnc_to_fourcc(source);
    const uint32_t destination_fourcc = ovk::impl::pfnc_to_fourcc(destination);
    bool possible = false;
    if (source_fourcc != 0 && destination_fourcc != 0) {
        try {
            // img_pipe takes the destination first and the source second, the reverse of this
            // function's parameters. Swapping them would answer for the opposite direction.
            possible = img_pipe::can_transform(destination_fourcc, source_fourcc).found;
        } catch (const std::bad_alloc&) {
            return ovk::impl::set_last_error(4, "Out of memory");
        }
    }
    ovk::impl::clear_last_error();
    return possible;
}

OVK_API bool ovk_pixelformat_enum_transforms(OVK_PIXEL_FORMAT source, OVK_PIXEL_FORMAT* destinations,
                                             size_t* dest_length)
{
    const uint32_t source_fourcc = ovk::impl::pfnc_to_fourcc(source);
    // Unlike ovk_pixelformat_can_transform, a source without a FOURCC is an error here. It is
    // tested before dest_length, so it is the error reported when both are bad.
    if (source_fourcc == 0)
        return ovk::impl::set_last_error(7, "The source pixel format is not eligible for transformations");
    OVK_CHECK_ARG_NOT_NULL(dest_length, false);
    try {
        std::vector<OVK_PIXEL_FORMAT> formats;
        for (const uint32_t fourcc : img_pipe::enum_transform_targets(source_fourcc)) {
            // The raw containers have rows of their own but are no transform targets.
            if (is_raw_container(fourcc))
                continue;
            // Targets without a public format code convert to 0 and are dropped. With five
            // targets, one of them raw and one without a code, the caller is offered three.
            if (const uint32_t pixel_format = ovk::impl::fourcc_to_pfnc(fourcc); pixel_format != 0)
                formats.push_back(pixel_format);
        }
        return ovk::impl::set_last_error_from(ovk::impl::write_arr_param(formats, destinations, dest_length));
    } catch (const std::bad_alloc&) {
        return ovk::impl::set_last_error(4, "Out of memory");
    }
}

} // extern "C"

} // namespace ovk::c_interface
