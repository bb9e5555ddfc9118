#pragma once

// Luma formulas of the colour-to-mono conversions.

#include <cstdint>

namespace img_filter::rows {

inline constexpr float luma_wb = 0.114f;
inline constexpr float luma_wg = 0.587f;
inline constexpr float luma_wr = 0.299f;

// a x b + c with one rounding. For the operands of these formulas (integers
// below 2^16 times single-precision weights, plus single-precision terms of
// similar size) the double-precision product and sum are exact, so rounding
// the double once gives the same value as a fused multiply-add, without the
// library call that fmaf costs on the x86-64 baseline.
inline float fma_exact(float a, float b, float c) {
  return static_cast<float>(static_cast<double>(a) * static_cast<double>(b) + static_cast<double>(c));
}

// Truncation toward zero into 0..hi, clamped in floating point first so that
// out-of-range and NaN values have a defined result (NaN gives 0).
inline int32_t trunc_clamp(float v, float hi) {
  if (!(v > 0.0f)) return 0;
  if (v >= hi) return static_cast<int32_t>(hi);
  return static_cast<int32_t>(v);
}

// Plain BGR luma: trunc(fma(G, 0.587, B x 0.114) + fma(R, 0.299, 0.5)), clamped.
inline int32_t luma_bgr_c(float b, float g, float r, float hi) {
  const float t1 = fma_exact(g, luma_wg, b * luma_wb);
  const float t2 = fma_exact(r, luma_wr, 0.5f);
  return trunc_clamp(t1 + t2, hi);
}

// Plain 16-bit RGB to 8-bit luma: the weighted sum / 256, rounded half up.
inline int32_t luma_rgb6_to_8_c(float b, float g, float r) {
  const float s = fma_exact(b, luma_wb, fma_exact(r, luma_wr, g * luma_wg));
  return trunc_clamp(fma_exact(s, 0.00390625f, 0.5f), 255.0f);
}

// SIMD levels, 8-bit luma: Q15 weights, each product rounded by itself.
inline int32_t luma_q15(int32_t b, int32_t g, int32_t r) {
  const int32_t y = ((b * 3735 + 16384) >> 15) + ((g * 19234 + 16384) >> 15) + ((r * 9797 + 16384) >> 15);
  return y < 0 ? 0 : (y > 255 ? 255 : y);
}

}  // namespace img_filter::rows
