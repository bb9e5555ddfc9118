#pragma once

// Row kernels of the per-pixel conversions: one call converts one row of
// `width` pixels from `src` to `dst`. Every row kernel of one conversion gives
// the same bytes at every processor level unless its image kernel says
// otherwise. The SIMD members need the minimum widths that their table rows or
// finders ask for; below that only the plain members may be called.

#include <cstdint>

namespace img_filter::rows {

using row_fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t width);

#define OVK_DECLARE_ROW_KERNEL(name)                                                  \
  void name##_row_c(const uint8_t* src, uint8_t* dst, int32_t width);                \
  void name##_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width);

// Bit depth: 8 <-> 16 bit and the unpacking of 10- and 12-bit data.
OVK_DECLARE_ROW_KERNEL(convert_8_to_16)
OVK_DECLARE_ROW_KERNEL(convert_16_to_8)
OVK_DECLARE_ROW_KERNEL(raw10_to_16)
OVK_DECLARE_ROW_KERNEL(raw10_to_8)
OVK_DECLARE_ROW_KERNEL(raw12_to_16)
OVK_DECLARE_ROW_KERNEL(raw12_to_8)
OVK_DECLARE_ROW_KERNEL(raw10g_to_16)
OVK_DECLARE_ROW_KERNEL(raw10g_to_8)
OVK_DECLARE_ROW_KERNEL(raw10p_to_16)
OVK_DECLARE_ROW_KERNEL(raw10p_to_8)
OVK_DECLARE_ROW_KERNEL(raw12g_to_16)
OVK_DECLARE_ROW_KERNEL(raw12g_to_8)
OVK_DECLARE_ROW_KERNEL(raw12packed_to_16)
OVK_DECLARE_ROW_KERNEL(raw12packed_to_8)
OVK_DECLARE_ROW_KERNEL(raw12p_to_16)
OVK_DECLARE_ROW_KERNEL(raw12p_to_8)

// Mono and RGB.
OVK_DECLARE_ROW_KERNEL(hsv4_to_bgr4)
OVK_DECLARE_ROW_KERNEL(hsv3_to_bgr4)
OVK_DECLARE_ROW_KERNEL(y800_to_bgr3)
OVK_DECLARE_ROW_KERNEL(y800_to_bgr4)
OVK_DECLARE_ROW_KERNEL(y800_to_rgb6)
OVK_DECLARE_ROW_KERNEL(y16_to_bgr3)
OVK_DECLARE_ROW_KERNEL(y16_to_bgr4)
OVK_DECLARE_ROW_KERNEL(y16_to_rgb6)
OVK_DECLARE_ROW_KERNEL(rgb6_to_bgr3)
OVK_DECLARE_ROW_KERNEL(rgb6_to_bgr4)
OVK_DECLARE_ROW_KERNEL(bgr3_to_y800)
OVK_DECLARE_ROW_KERNEL(bgr4_to_y800)
OVK_DECLARE_ROW_KERNEL(rgb6_to_y800)
OVK_DECLARE_ROW_KERNEL(rgb6_to_y16)

#undef OVK_DECLARE_ROW_KERNEL

// The colour-to-mono conversions also have AVX2 members.
void bgr3_to_y800_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width);
void bgr4_to_y800_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width);
void rgb6_to_y800_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width);
void rgb6_to_y16_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width);

// A whole contiguous image as one run of `count` samples (16 -> 8 bit only;
// the run is converted like one long row).
void convert_16_to_8_run_sse41(const uint8_t* src, uint8_t* dst, int64_t count);

// Bytes of a packed row of `width` samples: the whole bytes that the samples
// start in, as the pipeline sizes rows (width x bits / 8, rounded down).
constexpr int32_t packed_row_bytes(int32_t width, int32_t bits) {
  return static_cast<int32_t>(static_cast<int64_t>(width) * bits / 8);
}

}  // namespace img_filter::rows
