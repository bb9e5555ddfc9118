#pragma once

// Bayer mosaics from colour images: each site takes, from the source pixel at
// its position, the channel that the pattern puts there; nothing is
// interpolated. BGR3 and BGR4 give the four 8-bit Bayer types; RGB6 gives the
// 16-bit types as they are and the 10- and 12-bit types (16-bit containers)
// with the low 6 or 4 bits dropped. An odd last row takes the even-row
// colours, an odd last column the even-column colours.

#include "img/img_descriptor.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

#define OVK_DECLARE_MOSAIC(src, dst) void mosaic_##src##_to_##dst##_c(img::img_descriptor d, img::img_descriptor s);
#define OVK_DECLARE_MOSAIC8(src, dst) \
  OVK_DECLARE_MOSAIC(src, dst)        \
  void mosaic_##src##_to_##dst##_sse41(img::img_descriptor d, img::img_descriptor s);
OVK_DECLARE_MOSAIC8(bgr3, ba81)
OVK_DECLARE_MOSAIC8(bgr3, gbrg)
OVK_DECLARE_MOSAIC8(bgr3, grbg)
OVK_DECLARE_MOSAIC8(bgr3, rggb)
OVK_DECLARE_MOSAIC8(bgr4, ba81)
OVK_DECLARE_MOSAIC8(bgr4, gbrg)
OVK_DECLARE_MOSAIC8(bgr4, grbg)
OVK_DECLARE_MOSAIC8(bgr4, rggb)
OVK_DECLARE_MOSAIC(rgb6, bg16)
OVK_DECLARE_MOSAIC(rgb6, gb16)
OVK_DECLARE_MOSAIC(rgb6, ba16)
OVK_DECLARE_MOSAIC(rgb6, rg16)
OVK_DECLARE_MOSAIC(rgb6, bg10)
OVK_DECLARE_MOSAIC(rgb6, gb10)
OVK_DECLARE_MOSAIC(rgb6, ba10)
OVK_DECLARE_MOSAIC(rgb6, rg10)
OVK_DECLARE_MOSAIC(rgb6, bg12)
OVK_DECLARE_MOSAIC(rgb6, gb12)
OVK_DECLARE_MOSAIC(rgb6, ba12)
OVK_DECLARE_MOSAIC(rgb6, rg12)
#undef OVK_DECLARE_MOSAIC8
#undef OVK_DECLARE_MOSAIC

img_pipe::fcc_transform_table get_mosaic_bayer8_table_c();
img_pipe::fcc_transform_table get_mosaic_bayer16_table_c();
img_pipe::fcc_transform_table get_mosaic_bayer10_table_c();
img_pipe::fcc_transform_table get_mosaic_bayer12_table_c();
// 8-bit destinations, width even and at least 16.
img_pipe::fcc_transform_table get_mosaic_bayer8_table_sse41();

}  // namespace img_filter
