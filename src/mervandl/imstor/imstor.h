// Image file writers. Each writes one image, described by an image-pipeline
// descriptor, into a file that the caller opened for writing and closes.
#pragma once

#include <cstdio>

#include "img/img_descriptor.h"
#include "mervandl/internal_error.h"

namespace ovk::imstor {

// Y800, BGR3 and BGR4 images as Windows bitmaps.
ovk::impl::InternalError write_bmp(const img::img_descriptor& image, FILE* file);
// Y800, Y16, BGR3, BGR4 and RGB6; compression_level 1..4, anything else is zlib's default.
ovk::impl::InternalError write_png(const img::img_descriptor& image, FILE* file, int compression_level);
// Y800, BGR3 and BGR4 (the fourth byte is ignored); quality in percent.
ovk::impl::InternalError write_jpeg(const img::img_descriptor& image, FILE* file, int quality);
// Y800, Y16, BGR3, BGR4 and RGB6, LZW-compressed, big-endian.
ovk::impl::InternalError write_tiff(const img::img_descriptor& image, FILE* file);

} // namespace ovk::imstor
