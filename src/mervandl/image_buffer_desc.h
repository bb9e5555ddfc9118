// How the image pipeline sees an image buffer.
#pragma once

#include "img/img_descriptor.h"
#include "mervandl/image_buffer.h"

namespace ovk::impl {

// The pipeline's format of an image type {FourCC, width, height, size}; all
// zero when the pixel format has no FourCC or the size does not fit.
img::img_format image_format_of(const ovk::ImageType& type) noexcept;

// The pipeline's view of a buffer: the format of its image type, its memory
// and pitch; source marks the image an operation only reads.
img::img_descriptor make_img_descriptor(const ImageBuffer& buffer, bool source);

} // namespace ovk::impl
