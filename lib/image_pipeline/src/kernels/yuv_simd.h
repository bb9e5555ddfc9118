#pragma once

// 128-bit building blocks of the 8-bit YUV to BGR members (SSE4.1 and AVX2
// files). Internal linkage: each file builds its own copy for its own
// instruction set.

#include <smmintrin.h>

#include "kernels/mono_rgb_simd.h"

namespace img_filter::rows {
namespace {

struct bgr_bytes {
  __m128i b, g, r;  // 16 pixels each
};

// Eight pixels of Y, U, V words (0..255) to B, G, R words (unsaturated).
struct bgr_words8 {
  __m128i b, g, r;
};
inline bgr_words8 yuv_words_to_bgr(__m128i y, __m128i u, __m128i v) {
  const __m128i b = _mm_add_epi16(
      y, _mm_sub_epi16(_mm_mulhrs_epi16(_mm_add_epi16(u, u), _mm_set1_epi16(28384)), _mm_set1_epi16(221)));
  const __m128i g = _mm_sub_epi16(
      _mm_add_epi16(y, _mm_set1_epi16(131)),
      _mm_add_epi16(_mm_mulhrs_epi16(u, _mm_set1_epi16(10752)), _mm_mulhrs_epi16(v, _mm_set1_epi16(22872))));
  const __m128i r = _mm_add_epi16(
      y, _mm_sub_epi16(_mm_mulhrs_epi16(_mm_add_epi16(v, v), _mm_set1_epi16(22457)), _mm_set1_epi16(175)));
  return {b, g, r};
}

// Sixteen pixels: Y, U, V each as two halves of eight words.
inline bgr_bytes yuv16_to_bgr(__m128i y0, __m128i y1, __m128i u0, __m128i u1, __m128i v0, __m128i v1) {
  const bgr_words8 a = yuv_words_to_bgr(y0, u0, v0), b = yuv_words_to_bgr(y1, u1, v1);
  return {_mm_packus_epi16(a.b, b.b), _mm_packus_epi16(a.g, b.g), _mm_packus_epi16(a.r, b.r)};
}

// Sixteen pixels of Y, U, V bytes.
inline bgr_bytes yuv16_bytes_to_bgr(__m128i y, __m128i u, __m128i v) {
  const __m128i z = _mm_setzero_si128();
  return yuv16_to_bgr(_mm_unpacklo_epi8(y, z), _mm_unpackhi_epi8(y, z), _mm_unpacklo_epi8(u, z),
                      _mm_unpackhi_epi8(u, z), _mm_unpacklo_epi8(v, z), _mm_unpackhi_epi8(v, z));
}

inline void store_bgr4_16(uint8_t* d, const bgr_bytes& c) {
  const __m128i ff = _mm_set1_epi8(-1);
  const __m128i bg_lo = _mm_unpacklo_epi8(c.b, c.g), bg_hi = _mm_unpackhi_epi8(c.b, c.g);
  const __m128i ra_lo = _mm_unpacklo_epi8(c.r, ff), ra_hi = _mm_unpackhi_epi8(c.r, ff);
  st(d, _mm_unpacklo_epi16(bg_lo, ra_lo));
  st(d + 16, _mm_unpackhi_epi16(bg_lo, ra_lo));
  st(d + 32, _mm_unpacklo_epi16(bg_hi, ra_hi));
  st(d + 48, _mm_unpackhi_epi16(bg_hi, ra_hi));
}

inline void store_bgr3_16(uint8_t* d, const bgr_bytes& c) {
  const __m128i z = _mm_setzero_si128();
  const __m128i bg_lo = _mm_unpacklo_epi8(c.b, c.g), bg_hi = _mm_unpackhi_epi8(c.b, c.g);
  const __m128i r_lo = _mm_unpacklo_epi8(c.r, z), r_hi = _mm_unpackhi_epi8(c.r, z);
  const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i p0 = _mm_shuffle_epi8(_mm_unpacklo_epi16(bg_lo, r_lo), drop);
  const __m128i p1 = _mm_shuffle_epi8(_mm_unpackhi_epi16(bg_lo, r_lo), drop);
  const __m128i p2 = _mm_shuffle_epi8(_mm_unpacklo_epi16(bg_hi, r_hi), drop);
  const __m128i p3 = _mm_shuffle_epi8(_mm_unpackhi_epi16(bg_hi, r_hi), drop);
  st(d, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
  st(d + 16, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
  st(d + 32, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
}

template <int bpp>
inline void store_bgr_16(uint8_t* d, const bgr_bytes& c) {
  if constexpr (bpp == 4)
    store_bgr4_16(d, c);
  else
    store_bgr3_16(d, c);
}

}  // namespace
}  // namespace img_filter::rows
