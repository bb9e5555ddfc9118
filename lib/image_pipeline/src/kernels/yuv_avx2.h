#pragma once

// The 8-bit YUV to BGR vector arithmetic on 32 pixels (AVX2 files only).
// Internal linkage.

#include <immintrin.h>

#include <cstring>

#include "kernels/store_kind.h"
#include "kernels/stream_store.h"
#include "kernels/yuv_simd.h"

namespace img_filter::rows {
namespace {

inline __m256i join128(__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }

// The chroma terms of 16 pixels: blue from U, green from both, red from V.
struct chroma_words {
  __m256i b, g, r;
};
inline chroma_words chroma_terms(__m256i u, __m256i v) {
  return {_mm256_sub_epi16(_mm256_mulhrs_epi16(_mm256_add_epi16(u, u), _mm256_set1_epi16(28384)), _mm256_set1_epi16(221)),
          _mm256_sub_epi16(_mm256_set1_epi16(131), _mm256_add_epi16(_mm256_mulhrs_epi16(u, _mm256_set1_epi16(10752)),
                                                                    _mm256_mulhrs_epi16(v, _mm256_set1_epi16(22872)))),
          _mm256_sub_epi16(_mm256_mulhrs_epi16(_mm256_add_epi16(v, v), _mm256_set1_epi16(22457)), _mm256_set1_epi16(175))};
}

// Words of pixels 0-7 | 16-23 (lo) and 8-15 | 24-31 (hi) to two blocks of 16 BGR pixels.
inline void yuv32_to_bgr(__m256i ylo, __m256i yhi, __m256i ulo, __m256i uhi, __m256i vlo, __m256i vhi, bgr_bytes& first,
                         bgr_bytes& second) {
  auto conv = [](__m256i y, __m256i u, __m256i v, __m256i& b, __m256i& g, __m256i& r) {
    const chroma_words t = chroma_terms(u, v);
    b = _mm256_add_epi16(y, t.b);
    g = _mm256_add_epi16(y, t.g);
    r = _mm256_add_epi16(y, t.r);
  };
  __m256i b0, g0, r0, b1, g1, r1;
  conv(ylo, ulo, vlo, b0, g0, r0);
  conv(yhi, uhi, vhi, b1, g1, r1);
  const __m256i b = _mm256_packus_epi16(b0, b1), g = _mm256_packus_epi16(g0, g1), r = _mm256_packus_epi16(r0, r1);
  first = {_mm256_castsi256_si128(b), _mm256_castsi256_si128(g), _mm256_castsi256_si128(r)};
  second = {_mm256_extracti128_si256(b, 1), _mm256_extracti128_si256(g, 1), _mm256_extracti128_si256(r, 1)};
}

// 32 BGR4 pixels from two blocks of 16, with 32-byte stores.
inline void store_bgr4_32(uint8_t* d, const bgr_bytes& a, const bgr_bytes& b) {
  const __m256i B = join128(a.b, b.b), G = join128(a.g, b.g), R = join128(a.r, b.r);
  const __m256i A = _mm256_set1_epi8(-1);
  const __m256i bg_lo = _mm256_unpacklo_epi8(B, G), bg_hi = _mm256_unpackhi_epi8(B, G);
  const __m256i ra_lo = _mm256_unpacklo_epi8(R, A), ra_hi = _mm256_unpackhi_epi8(R, A);
  // Per 128-bit lane: pixels 0-3, 4-7 (from lo) and 8-11, 12-15 (from hi) of its block.
  const __m256i p0 = _mm256_unpacklo_epi16(bg_lo, ra_lo), p1 = _mm256_unpackhi_epi16(bg_lo, ra_lo);
  const __m256i p2 = _mm256_unpacklo_epi16(bg_hi, ra_hi), p3 = _mm256_unpackhi_epi16(bg_hi, ra_hi);
  auto s = [&](int off, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + off), v); };
  s(0, _mm256_permute2x128_si256(p0, p1, 0x20));
  s(32, _mm256_permute2x128_si256(p2, p3, 0x20));
  s(64, _mm256_permute2x128_si256(p0, p1, 0x31));
  s(96, _mm256_permute2x128_si256(p2, p3, 0x31));
}

// B, G, R bytes of 32 pixels in dword lanes: lane 0 holds pixels 0-3, 8-11,
// 16-19 and 24-27, lane 1 pixels 4-7, 12-15, 20-23 and 28-31, so that the two
// in-lane interleaves give the BGR4 pixels in order.
struct bgr_lanes {
  __m256i b, g, r;
};

template <bool nt>
inline void store_bgr4_lanes(uint8_t* d, const bgr_lanes& c) {
  const __m256i a = _mm256_set1_epi8(-1);
  const __m256i bg_lo = _mm256_unpacklo_epi8(c.b, c.g), bg_hi = _mm256_unpackhi_epi8(c.b, c.g);
  const __m256i ra_lo = _mm256_unpacklo_epi8(c.r, a), ra_hi = _mm256_unpackhi_epi8(c.r, a);
  put32<nt>(d, _mm256_unpacklo_epi16(bg_lo, ra_lo));
  put32<nt>(d + 32, _mm256_unpackhi_epi16(bg_lo, ra_lo));
  put32<nt>(d + 64, _mm256_unpacklo_epi16(bg_hi, ra_hi));
  put32<nt>(d + 96, _mm256_unpackhi_epi16(bg_hi, ra_hi));
}

// A destination row of a BGR4 image, 32 pixels a step: block(x) gives the
// pixels x..x+31. Ordinary stores place the last step against the row's end.
// A streaming row streams every whole step from pixel 0; the final step then
// writes only its pixels past the last streamed one, with ordinary stores
// through a copy, so that no ordinary store meets a line being streamed.
// Needs width >= 32.
template <class Block>
inline void bgr4_row_32(uint8_t* d, int32_t width, bool nt, Block&& block) {
  if (!nt) {
    for_blocks(width, 32, [&](int32_t x) { store_bgr4_lanes<false>(d + 4 * x, block(x)); });
    return;
  }
  int32_t x = 0;
  for (; x + 32 <= width; x += 32) store_bgr4_lanes<true>(d + 4 * x, block(x));
  if (x == width) return;
  const int32_t f = width - 32;
  alignas(32) uint8_t tmp[128];
  store_bgr4_lanes<false>(tmp, block(f));
  std::memcpy(d + 4 * x, tmp + 4 * (x - f), static_cast<size_t>(4 * (width - x)));
}

// B, G and R bytes from the Y words and the chroma terms of each pixel.
inline bgr_lanes pack_bgr(__m256i y0, __m256i y1, __m256i b0, __m256i b1, __m256i g0, __m256i g1, __m256i r0,
                          __m256i r1) {
  return {_mm256_packus_epi16(_mm256_add_epi16(y0, b0), _mm256_add_epi16(y1, b1)),
          _mm256_packus_epi16(_mm256_add_epi16(y0, g0), _mm256_add_epi16(y1, g1)),
          _mm256_packus_epi16(_mm256_add_epi16(y0, r0), _mm256_add_epi16(y1, r1))};
}

template <int bpp>
inline void store_bgr_32(uint8_t* d, const bgr_bytes& a, const bgr_bytes& b) {
  if constexpr (bpp == 4) {
    store_bgr4_32(d, a, b);
  } else {
    store_bgr3_16(d, a);
    store_bgr3_16(d + 48, b);
  }
}

}  // namespace
}  // namespace img_filter::rows
