#include "mervandl/image_type.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <ovkcore.h>

namespace ovk {

std::string ImageType::toString() const
{
    const OVK_IMAGE_TYPE c_type{pixel_format, width, height};
    std::vector<char> buffer(128);
    size_t length = buffer.size();
    if (!ovk_imagetype_tostring(&c_type, buffer.data(), &length)) {
        if (length <= buffer.size())
            return {};
        buffer.resize(length);
        if (!ovk_imagetype_tostring(&c_type, buffer.data(), &length))
            return {};
    }
    return std::string(buffer.data());
}

} // namespace ovk

namespace ovk::impl {

namespace {

// Bits per pixel of a single-plane type. The FourCC table pairs each pixel
// format with a pipeline type of the same depth, so the code's depth field is
// the pipeline's bits per pixel.
uint64_t bits_per_pixel(const ovk::ImageType& type) noexcept
{
    return pixel_format_bits(type.pixel_format);
}

uint64_t planar_420_size(const ovk::ImageType& type) noexcept
{
    const uint64_t pixels = uint64_t{type.width} * type.height;
    return pixels + 2 * (pixels / 4);
}

} // namespace

bool is_planar_420_fourcc(uint32_t fourcc) noexcept
{
    return fourcc == make_fourcc('I', '4', '2', '0') || fourcc == make_fourcc('Y', 'V', '1', '2') ||
           fourcc == make_fourcc('S', 'G', 'B', '6');
}

size_t image_type_stride(const ovk::ImageType& type) noexcept
{
    const uint32_t fourcc = pfnc_to_fourcc(type.pixel_format);
    if (fourcc == 0)
        return 0;
    if (is_planar_420_fourcc(fourcc))
        return type.width;
    return static_cast<size_t>(uint64_t{type.width} * bits_per_pixel(type) / 8);
}

size_t image_type_buffer_size(const ovk::ImageType& type) noexcept
{
    const uint32_t fourcc = pfnc_to_fourcc(type.pixel_format);
    if (fourcc == 0)
        return 0;
    if (is_planar_420_fourcc(fourcc))
        return static_cast<size_t>(planar_420_size(type));
    return static_cast<size_t>(uint64_t{image_type_stride(type)} * type.height);
}

InternalError check_image_type_size(const ovk::ImageType& type, const std::source_location& where)
{
    constexpr uint64_t limit = std::numeric_limits<int32_t>::max();
    if (type.width > limit || type.height > limit || image_type_stride(type) > limit ||
        image_type_buffer_size(type) > limit)
        return make_error(7, fmt::format("Image type {}x{} is too large", type.width, type.height),
                          log_level_error, where);
    return make_success();
}

} // namespace ovk::impl
