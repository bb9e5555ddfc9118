#pragma once

// Planar 8-bit YUV conversions: YU8p (4:4:4) to BGR3, BGR4, Y800, I420 and the
// four 8-bit Bayer types; I420 (4:2:0) to BGR3, BGR4 and Y800; Y800 to I420.
// YV12 reaches the I420 kernels as I420 with its chroma planes exchanged.
//
// Levels: BGR and Bayer results follow the plain or the vector arithmetic of
// yuv_rules.h; the SSE4.1 2x2 chroma reduction is avg(avg(a, c), avg(b, d))
// with half-up averages, the plain one (a + b + c + d) >> 2.

#include "img/img_descriptor.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

#define OVK_DECLARE_PLANAR_KERNEL(name, level) void name##_##level(img::img_descriptor dst, img::img_descriptor src);
#define OVK_DECLARE_PLANAR_LEVELS(name)  \
  OVK_DECLARE_PLANAR_KERNEL(name, c)     \
  OVK_DECLARE_PLANAR_KERNEL(name, sse41) \
  OVK_DECLARE_PLANAR_KERNEL(name, avx2)

OVK_DECLARE_PLANAR_LEVELS(convert_yu8p_to_bgr4)
OVK_DECLARE_PLANAR_LEVELS(convert_yu8p_to_bgr3)
OVK_DECLARE_PLANAR_LEVELS(convert_yu8p_to_ba81)
OVK_DECLARE_PLANAR_LEVELS(convert_yu8p_to_gbrg)
OVK_DECLARE_PLANAR_LEVELS(convert_yu8p_to_rggb)
OVK_DECLARE_PLANAR_LEVELS(convert_yu8p_to_grbg)
OVK_DECLARE_PLANAR_LEVELS(convert_i420_to_bgr4)
OVK_DECLARE_PLANAR_LEVELS(convert_i420_to_bgr3)
OVK_DECLARE_PLANAR_KERNEL(convert_yu8p_to_i420, c)
OVK_DECLARE_PLANAR_KERNEL(convert_yu8p_to_i420, sse41)
OVK_DECLARE_PLANAR_KERNEL(copy_luma_plane, c)
OVK_DECLARE_PLANAR_KERNEL(convert_i420_to_y800, c)
OVK_DECLARE_PLANAR_KERNEL(convert_y800_to_i420, c)

#undef OVK_DECLARE_PLANAR_LEVELS
#undef OVK_DECLARE_PLANAR_KERNEL

// The channel (0 B, 1 G, 2 R) of each Bayer site by row and column parity
// (even row first, even column first); every level writes these.
struct bayer_pattern {
  int ch[2][2];
};
inline constexpr bayer_pattern bayer_ba81{{{0, 1}, {1, 2}}};
inline constexpr bayer_pattern bayer_gbrg{{{1, 0}, {2, 1}}};
inline constexpr bayer_pattern bayer_rggb{{{2, 1}, {1, 0}}};
inline constexpr bayer_pattern bayer_grbg{{{1, 2}, {0, 1}}};

// The SSE4.1 2x2 reduction of one 8-bit plane to half_width x half_height
// samples; half_width >= 16.
void reduce_plane_2x2_sse41(int32_t half_width, int32_t half_height, uint8_t* dst, int32_t dst_pitch,
                            const uint8_t* src, int32_t src_pitch);

img_pipe::fcc_transform_table get_yu8p_to_bayer8_table_c();
img_pipe::fcc_transform_table get_yu8p_to_i420_table_c();
img_pipe::fcc_transform_table get_yu8p_to_bgr_table_c();
img_pipe::fcc_transform_table get_yu8p_to_y800_table_c();
img_pipe::fcc_transform_table get_i420_to_bgr_table_c();
img_pipe::fcc_transform_table get_i420_y800_table_c();
img_pipe::fcc_transform_table get_yu8p_to_i420_table_sse41();
img_pipe::fcc_transform_table get_yu8p_to_bgr_table_sse41();
img_pipe::fcc_transform_table get_yu8p_to_bayer8_table_sse41();
img_pipe::fcc_transform_table get_i420_to_bgr_table_sse41();
img_pipe::fcc_transform_table get_yu8p_to_bgr_table_avx2();
img_pipe::fcc_transform_table get_yu8p_to_bayer8_table_avx2();
img_pipe::fcc_transform_table get_i420_to_bgr_table_avx2();

}  // namespace img_filter
