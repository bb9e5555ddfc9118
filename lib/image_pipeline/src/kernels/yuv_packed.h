#pragma once

// Packed YUV conversions: the 4:2:2 types YUY2 and UYVY and the 4:1:1 types
// Y411 and Y412 to and from BGR4, BGR3, Y800, YU8p and I420. Chroma of a pair
// or group belongs to all its pixels (repeated, never interpolated).
//
// Levels: BGR results follow the plain (1/64) or the vector (rounding high
// multiply) arithmetic of yuv_rules.h; the SSE4.1 members round the YU8p to
// YUY2 pair average and the I420 vertical average half up, the plain members
// down. Everything else is identical at every level.

#include "img/img_descriptor.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

#define OVK_DECLARE_YUV_KERNEL(name)                               \
  void name##_c(img::img_descriptor dst, img::img_descriptor src); \
  void name##_sse41(img::img_descriptor dst, img::img_descriptor src);

OVK_DECLARE_YUV_KERNEL(convert_yuy2_to_bgr4)
OVK_DECLARE_YUV_KERNEL(convert_uyvy_to_bgr4)
OVK_DECLARE_YUV_KERNEL(convert_yuy2_to_bgr3)
OVK_DECLARE_YUV_KERNEL(convert_uyvy_to_bgr3)
OVK_DECLARE_YUV_KERNEL(convert_y411_to_bgr4)
OVK_DECLARE_YUV_KERNEL(convert_y412_to_bgr4)
OVK_DECLARE_YUV_KERNEL(convert_y411_to_bgr3)
OVK_DECLARE_YUV_KERNEL(convert_y412_to_bgr3)
OVK_DECLARE_YUV_KERNEL(convert_yuy2_to_y800)
OVK_DECLARE_YUV_KERNEL(convert_uyvy_to_y800)
OVK_DECLARE_YUV_KERNEL(convert_y411_to_y800)
OVK_DECLARE_YUV_KERNEL(convert_y412_to_y800)
OVK_DECLARE_YUV_KERNEL(convert_yuy2_to_yu8p)
OVK_DECLARE_YUV_KERNEL(convert_y411_to_yu8p)
OVK_DECLARE_YUV_KERNEL(convert_y412_to_yu8p)
OVK_DECLARE_YUV_KERNEL(convert_yu8p_to_yuy2)
OVK_DECLARE_YUV_KERNEL(convert_yu8p_to_y411)
OVK_DECLARE_YUV_KERNEL(convert_yu8p_to_y412)
OVK_DECLARE_YUV_KERNEL(convert_yuy2_to_i420)
OVK_DECLARE_YUV_KERNEL(convert_y411_to_i420)
OVK_DECLARE_YUV_KERNEL(convert_y412_to_i420)

#undef OVK_DECLARE_YUV_KERNEL

void convert_yuy2_to_bgr4_avx2(img::img_descriptor dst, img::img_descriptor src);
void convert_uyvy_to_bgr4_avx2(img::img_descriptor dst, img::img_descriptor src);
void convert_yuy2_to_bgr3_avx2(img::img_descriptor dst, img::img_descriptor src);
void convert_uyvy_to_bgr3_avx2(img::img_descriptor dst, img::img_descriptor src);
void convert_y411_to_bgr4_avx2(img::img_descriptor dst, img::img_descriptor src);
void convert_y412_to_bgr4_avx2(img::img_descriptor dst, img::img_descriptor src);
void convert_y411_to_bgr3_avx2(img::img_descriptor dst, img::img_descriptor src);
void convert_y412_to_bgr3_avx2(img::img_descriptor dst, img::img_descriptor src);

// The 2x2 mean of one 8-bit plane (plane 0 of both views), rounded down:
// destination sample (x/2, y/2) from source rows y, y+1 and columns x, x+1;
// a last odd row or column of the source is ignored.
void reduce_plane_2x2(const img::img_descriptor& dst, const img::img_descriptor& src);

// Tables, one per group of conversions.
#define OVK_DECLARE_YUV_TABLES(level)                               \
  img_pipe::fcc_transform_table get_yuv422_to_bgr_table_##level();  \
  img_pipe::fcc_transform_table get_yuv422_to_y800_table_##level(); \
  img_pipe::fcc_transform_table get_yuy2_yu8p_table_##level();      \
  img_pipe::fcc_transform_table get_yuy2_to_i420_table_##level();   \
  img_pipe::fcc_transform_table get_yuv411_to_bgr_table_##level();  \
  img_pipe::fcc_transform_table get_yuv411_to_y800_table_##level(); \
  img_pipe::fcc_transform_table get_yuv411_yu8p_table_##level();    \
  img_pipe::fcc_transform_table get_yuv411_to_i420_table_##level();

OVK_DECLARE_YUV_TABLES(c)
OVK_DECLARE_YUV_TABLES(sse41)

#undef OVK_DECLARE_YUV_TABLES

img_pipe::fcc_transform_table get_yuv422_to_bgr_table_avx2();
img_pipe::fcc_transform_table get_yuv411_to_bgr_table_avx2();

}  // namespace img_filter
