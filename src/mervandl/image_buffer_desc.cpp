#include "mervandl/image_buffer_desc.h"

#include <climits>

namespace ovk::impl {

img::img_format image_format_of(const ovk::ImageType& type) noexcept
{
    const uint32_t fourcc = pixel_format_to_fourcc(type.pixel_format);
    const size_t size = image_type_buffer_size(type);
    if (fourcc == 0 || type.width > uint32_t(INT32_MAX) || type.height > uint32_t(INT32_MAX) ||
        size > size_t(INT32_MAX))
        return {};
    return {fourcc, int32_t(type.width), int32_t(type.height), int32_t(size)};
}

img::img_descriptor make_img_descriptor(const ImageBuffer& buffer, bool source)
{
    const img::img_format format = image_format_of(buffer.image_type());
    img::img_descriptor d{};
    d.type = format.fourcc;
    d.width = format.width;
    d.height = format.height;
    d.size = format.size;
    d.flags = source ? img::img_flag_readonly : 0u;
    d.planes[0].data = static_cast<uint8_t*>(buffer.ptr());
    d.planes[0].pitch = static_cast<int32_t>(buffer.pitch());
    return d;
}

} // namespace ovk::impl
