#pragma once
// Image types (pixel format, width, height) and the sizes they need.

#include <cstddef>
#include <cstdint>
#include <string>

#include "img/img_type_info.h"
#include "mervandl/internal_error.h"
#include "mervandl/pixel_format.h"

namespace ovk {

// The library's image type; the same three fields as OVK_IMAGE_TYPE.
struct ImageType
{
    uint32_t pixel_format = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    // The text of ovk_imagetype_tostring ("Mono8 (640x480)"); empty on failure.
    // Leaves the thread's last error alone, so it can build an error's message.
    std::string toString() const;

    friend constexpr bool operator==(const ImageType&, const ImageType&) = default;
};

} // namespace ovk

namespace ovk::impl {

// The text of an image type: the pixel format's name, or "Unknown PixelFormat
// (0x{:08x})", and " ({w}x{h})" when both sizes are set.
std::string image_type_text(const ovk::ImageType& type);

// The three planar 4:2:0 types ("I420", "YV12", "SGB6").
bool is_planar_420_fourcc(uint32_t fourcc) noexcept;

// Minimum bytes per line; 0 for a pixel format without FourCC. 64-bit arithmetic.
size_t image_type_stride(const ovk::ImageType& type) noexcept;

// Minimum buffer size: stride x height, or all three planes for planar 4:2:0.
size_t image_type_buffer_size(const ovk::ImageType& type) noexcept;

// The pipeline's view of an image type: {FourCC, width, height, size}. A size
// of 0 is computed from the type. No FourCC, or a type too large for the
// 32-bit fields, gives the all-zero format.
img::img_format img_format_of(const ovk::ImageType& type, size_t size) noexcept;

// Refuses (code 7) an image type whose line length or size does not fit the
// 32-bit fields of the pipeline's image descriptions.
InternalError check_image_type_size(const ovk::ImageType& type,
                                    const std::source_location& where = std::source_location::current());

} // namespace ovk::impl
