/*
 * Turns a pixel format, width and height into a text, a line length, a buffer size and the
 * pipeline's 32-bit format record. The public functions look up the FourCC and hand it to
 * stride_of and buffer_size_of, which calculate in 64 bits. img_format_of and
 * check_image_type_size compare those results with the int32 limit before anything is narrowed. A
 * pixel format without FourCC has size 0.
 */
#include "mervandl/image_type.h"

#include <cstdint>
#include <limits>
#include <new>

#include <fmt/format.h>

namespace ovk {

std::string ImageType::toString() const
{
    try {
        return impl::image_type_text(*this);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace ovk

namespace ovk::impl {

namespace {

// Bytes per line as the pipeline's type description gives them.
uint64_t line_bytes(uint32_t fourcc, uint32_t width) noexcept
{
    const img::img_type_info info = img::get_img_type_info(fourcc);
    if (info.bits_per_pixel <= 0)
        return 0;
    // Multiplying before dividing keeps formats with a fraction of a byte per pixel right: 640
    // pixels of 12 bits are 7680 bits, so 960 bytes.
    if (info.plane_count < 2)
        return uint64_t{width} * static_cast<uint64_t>(info.bits_per_pixel) / 8;
    // For a planar type the line is that of the first plane, with its own bit depth and horizontal
    // divisor. A divisor of 0 or less counts as 1, which avoids a division by zero.
    const auto& first = info.planes[0];
    const uint64_t divisor = first.x_divisor > 0 ? static_cast<uint64_t>(first.x_divisor) : 1;
    return uint64_t{width} * static_cast<uint64_t>(first.bits_per_pixel) / divisor / 8;
}

uint64_t plane_count(uint32_t fourcc) noexcept
{
    const int32_t planes = img::get_img_type_info(fourcc).plane_count;
    return planes > 1 ? static_cast<uint64_t>(planes) : 1;
}

uint64_t planar_420_size(const ovk::ImageType& type) noexcept
{
    // One full plane plus two quarter planes: 640x480 gives 307200 + 2 * 76800 = 460800 bytes.
    const uint64_t pixels = uint64_t{type.width} * type.height;
    return pixels + 2 * (pixels / 4);
}

// The sizes of a type whose FourCC is known (not 0), so that callers that need
// both look the pixel format up once.
uint64_t stride_of(uint32_t fourcc, const ovk::ImageType& type) noexcept
{
    if (is_planar_420_fourcc(fourcc))
        return type.width;
    return line_bytes(fourcc, type.width);
}

uint64_t buffer_size_of(uint32_t fourcc, const ovk::ImageType& type) noexcept
{
    if (is_planar_420_fourcc(fourcc))
        return planar_420_size(type);
    // Counts each plane as large as the first, which is why the planar 4:2:0 types, with their
    // smaller planes, are handled before this.
    return line_bytes(fourcc, type.width) * type.height * plane_count(fourcc);
}

} // namespace

std::string image_type_text(const ovk::ImageType& type)
{
    const char* name = pixel_format_name(type.pixel_format);
    std::string text = name != nullptr ? std::string{name}
                                       : fmt::format("Unknown PixelFormat (0x{:08x})", type.pixel_format);
    if (type.width != 0 && type.height != 0)
        text = fmt::format("{} ({}x{})", text, type.width, type.height);
    return text;
}

bool is_planar_420_fourcc(uint32_t fourcc) noexcept
{
    return fourcc == make_fourcc('I', '4', '2', '0') || fourcc == make_fourcc('Y', 'V', '1', '2') ||
           fourcc == make_fourcc('S', 'G', 'B', '6');
}

size_t image_type_stride(const ovk::ImageType& type) noexcept
{
    const uint32_t fourcc = pfnc_to_fourcc(type.pixel_format);
    return fourcc != 0 ? static_cast<size_t>(stride_of(fourcc, type)) : 0;
}

size_t image_type_buffer_size(const ovk::ImageType& type) noexcept
{
    const uint32_t fourcc = pfnc_to_fourcc(type.pixel_format);
    return fourcc != 0 ? static_cast<size_t>(buffer_size_of(fourcc, type)) : 0;
}

img::img_format img_format_of(const ovk::ImageType& type, size_t size) noexcept
{
    constexpr uint64_t limit = std::numeric_limits<int32_t>::max();
    const uint32_t fourcc = pfnc_to_fourcc(type.pixel_format);
    if (fourcc == 0 || type.width > limit || type.height > limit)
        return {};
    // A size from the caller replaces the computed one, but the line length is still checked
    // against the limit.
    const uint64_t bytes = size != 0 ? uint64_t{size} : buffer_size_of(fourcc, type);
    if (bytes > limit || stride_of(fourcc, type) > limit)
        return {}; // never a truncated size
    return {fourcc, static_cast<int32_t>(type.width), static_cast<int32_t>(type.height), static_cast<int32_t>(bytes)};
}

InternalError check_image_type_size(const ovk::ImageType& type, const std::source_location& where)
{
    constexpr uint64_t limit = std::numeric_limits<int32_t>::max();
    const uint32_t fourcc = pfnc_to_fourcc(type.pixel_format);
    // Sides that fit can still give a size that does not: 50000x50000 at one byte per pixel is
    // 2500000000 bytes, above 2147483647. Without a FourCC just the sides are checked.
    if (type.width > limit || type.height > limit ||
        (fourcc != 0 && (stride_of(fourcc, type) > limit || buffer_size_of(fourcc, type) > limit)))
        return make_error(7, fmt::format("Image type {}x{} is too large", type.width, type.height),
                          log_level_error, where);
    return make_success();
}

} // namespace ovk::impl
