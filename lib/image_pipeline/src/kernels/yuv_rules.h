#pragma once

// The per-pixel YUV to BGR arithmetic of the 8-bit YUV conversions: the plain
// form (1/64 fixed point on centred chroma) and the vector form (the rounding
// high multiply on uncentred chroma), as scalar code. The plain members use
// yuv_to_bgr_plain; the SIMD members compute yuv_to_bgr_vector in 16-bit lanes.

#include <cstdint>

namespace img_filter::rows {

struct bgr_pixel {
  uint8_t b, g, r;
};

inline uint8_t clamp_u8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline bgr_pixel yuv_to_bgr_plain(int32_t y, int32_t u, int32_t v) {
  const int32_t cb = u - 128, cr = v - 128;
  return {clamp_u8((64 * y + 111 * cb + 31) >> 6), clamp_u8((64 * y - 21 * cb - 45 * cr + 31) >> 6),
          clamp_u8((64 * y + 88 * cr + 31) >> 6)};
}

// (a x k + 16384) >> 15 on an exact product.
constexpr int32_t mulhrs(int32_t a, int32_t k) { return (a * k + 16384) >> 15; }

inline bgr_pixel yuv_to_bgr_vector(int32_t y, int32_t u, int32_t v) {
  return {clamp_u8(y + mulhrs(2 * u, 28384) - 221), clamp_u8(y + 131 - (mulhrs(u, 10752) + mulhrs(v, 22872))),
          clamp_u8(y + mulhrs(2 * v, 22457) - 175)};
}

}  // namespace img_filter::rows
