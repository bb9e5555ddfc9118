#include "mervandl/image_buffer_desc.h"

#include <algorithm>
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
    // Natural pitches (every plane of a planar type); a buffer's own pitch
    // replaces that of a packed type. A pitch of 0 means the natural stride.
    img::img_descriptor d = img::make_img_descriptor_for_memory(format, buffer.ptr());
    const ptrdiff_t pitch = buffer.pitch();
    if (pitch != 0 && img::get_img_type_info(format.fourcc).plane_count == 1 && pitch >= INT32_MIN &&
        pitch <= INT32_MAX)
        d.planes[0].pitch = static_cast<int32_t>(pitch);
    // The bytes the buffer really holds, so that the pipeline refuses an
    // image its memory cannot cover.
    d.size = static_cast<int32_t>(std::min<size_t>(buffer.buffer_size(), size_t(INT32_MAX)));
    d.flags = source ? img::img_flag_readonly : 0u;
    return d;
}

} // namespace ovk::impl
