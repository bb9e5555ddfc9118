/*
 * Declares whole-image pixel converters and, for each instruction level, the getters of the tables
 * that list them. A caller can take a table, pick the row of its destination and source type, and
 * call the kernel stored there with two descriptors passed by value. At the AVX2 level only the
 * conversions to mono are declared; the HSV, mono-to-colour and RGB6-to-BGR groups end at SSE4.1.
 * The getters keep the same conversion groups at each level.
 */
#pragma once

// Conversions between the mono types (Y800, Y16), 8-bit BGR (BGR3, BGR4),
// 16-bit RGB6 and, one way, HSV (HSV3, HSV4 to BGR4), through conversion tables.

#include "img/img_descriptor.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

// One name yields the plain and the SSE4.1 declaration with the same signature, so both fit the
// same kind of table row. AVX2 members are declared by hand below.
#define OVK_DECLARE_IMAGE_KERNEL(name)                                   \
  void name##_c(img::img_descriptor dst, img::img_descriptor src);       \
  void name##_sse41(img::img_descriptor dst, img::img_descriptor src);

OVK_DECLARE_IMAGE_KERNEL(hsv4_to_bgr4)
OVK_DECLARE_IMAGE_KERNEL(hsv3_to_bgr4)
OVK_DECLARE_IMAGE_KERNEL(y800_to_bgr3)
OVK_DECLARE_IMAGE_KERNEL(y800_to_bgr4)
OVK_DECLARE_IMAGE_KERNEL(y800_to_rgb6)
OVK_DECLARE_IMAGE_KERNEL(y16_to_bgr3)
OVK_DECLARE_IMAGE_KERNEL(y16_to_bgr4)
OVK_DECLARE_IMAGE_KERNEL(y16_to_rgb6)
OVK_DECLARE_IMAGE_KERNEL(rgb6_to_bgr3)
OVK_DECLARE_IMAGE_KERNEL(rgb6_to_bgr4)
OVK_DECLARE_IMAGE_KERNEL(bgr3_to_y800)
OVK_DECLARE_IMAGE_KERNEL(bgr4_to_y800)
OVK_DECLARE_IMAGE_KERNEL(rgb6_to_y800)
OVK_DECLARE_IMAGE_KERNEL(rgb6_to_y16)

#undef OVK_DECLARE_IMAGE_KERNEL

void bgr3_to_y800_avx2(img::img_descriptor dst, img::img_descriptor src);
void bgr4_to_y800_avx2(img::img_descriptor dst, img::img_descriptor src);
void rgb6_to_y800_avx2(img::img_descriptor dst, img::img_descriptor src);
void rgb6_to_y16_avx2(img::img_descriptor dst, img::img_descriptor src);

// HSV pixel to B (bits 0-7), G (8-15), R (16-23): the plain members' formula.
uint32_t hsv_to_bgr_pixel(uint8_t h, uint8_t s, uint8_t v);

img_pipe::fcc_transform_table get_hsv_to_bgr4_table_c();
img_pipe::fcc_transform_table get_y800_to_rgb_table_c();
img_pipe::fcc_transform_table get_y16_to_rgb_table_c();
img_pipe::fcc_transform_table get_rgb6_to_bgr_table_c();
img_pipe::fcc_transform_table get_rgb_to_y800_table_c();
img_pipe::fcc_transform_table get_rgb6_to_y16_table_c();

img_pipe::fcc_transform_table get_hsv_to_bgr4_table_sse41();
img_pipe::fcc_transform_table get_y800_to_rgb_table_sse41();
img_pipe::fcc_transform_table get_y16_to_rgb_table_sse41();
img_pipe::fcc_transform_table get_rgb6_to_bgr_table_sse41();
img_pipe::fcc_transform_table get_rgb_to_y800_table_sse41();
img_pipe::fcc_transform_table get_rgb6_to_y16_table_sse41();

// Both groups convert to mono, the only conversions with AVX2 members here.
img_pipe::fcc_transform_table get_rgb_to_y800_table_avx2();
img_pipe::fcc_transform_table get_rgb6_to_y16_table_avx2();

}  // namespace img_filter
