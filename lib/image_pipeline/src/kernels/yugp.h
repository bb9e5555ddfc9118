#pragma once

// 16-bit planar YUV (YUGp, full-range BT.601 with 16-bit samples) to RGB6,
// BGR4 and BGR3. The levels use three arithmetics that may differ by a few
// units of the 16-bit value: single precision with truncation (plain, chroma
// centred at 32767.5), 14-bit fixed point (SSE4.1) and single precision with
// rounding to nearest (AVX2). BGR4 and BGR3 take the high byte of each
// 16-bit result.

#include "img/img_descriptor.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

#define OVK_DECLARE_YUGP_KERNEL(name)                                  \
  void name##_c(img::img_descriptor dst, img::img_descriptor src);     \
  void name##_sse41(img::img_descriptor dst, img::img_descriptor src); \
  void name##_avx2(img::img_descriptor dst, img::img_descriptor src);

OVK_DECLARE_YUGP_KERNEL(convert_yugp_to_rgb6)
OVK_DECLARE_YUGP_KERNEL(convert_yugp_to_bgr4)
OVK_DECLARE_YUGP_KERNEL(convert_yugp_to_bgr3)

#undef OVK_DECLARE_YUGP_KERNEL

// The rows of convert_yugp_to_bgr3_sse41.
void yugp_to_bgr3_rows_sse41(int32_t dst_width, int32_t dst_height, uint8_t* dst, int32_t dst_pitch, int32_t src_width,
                             const uint8_t* y, int32_t y_pitch, const uint8_t* u, int32_t u_pitch, const uint8_t* v,
                             int32_t v_pitch);

// B16, G16, R16 of one pixel by the plain members' arithmetic.
struct rgb16 {
  uint16_t b, g, r;
};
rgb16 yugp_pixel_c(uint16_t y, uint16_t u, uint16_t v);

img_pipe::fcc_transform_table get_yugp_to_rgb_table_c();
img_pipe::fcc_transform_table get_yugp_to_rgb_table_sse41();
img_pipe::fcc_transform_table get_yugp_to_rgb_table_avx2();

}  // namespace img_filter
