#pragma once

// 128-bit building blocks of the mono/RGB members, included by the SSE4.1 and
// the AVX2 files. Everything here has internal linkage: each file gets its own
// copy built for its own instruction set, so the linker can never hand an
// AVX2-built helper to the SSE4.1 code.

#include <smmintrin.h>

#include <cstdint>

#include "kernels/row_blocks.h"

namespace img_filter::rows {
namespace {

inline __m128i ld(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i ld8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void st(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void st8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// The high bytes of 16 words.
inline __m128i high_bytes16(__m128i a, __m128i b) {
  return _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
}

struct bgr_words {
  __m128i b, g, r;  // eight 16-bit lanes each
};

// Eight BGR3 pixels (24 bytes at p) to words.
inline bgr_words gather_bgr3(const uint8_t* p) {
  const __m128i lo = ld(p);
  const __m128i hi = ld8(p + 16);
  const char z = -128;
  auto pick = [&](int c) {
    const __m128i ml = _mm_setr_epi8(static_cast<char>(c), z, static_cast<char>(c + 3), z, static_cast<char>(c + 6), z,
                                     static_cast<char>(c + 9), z, static_cast<char>(c + 12), z,
                                     static_cast<char>(c + 15 <= 15 ? c + 15 : -128), z, z, z, z, z);
    const int h6 = c + 18 - 16, h7 = c + 21 - 16;
    const __m128i mh = _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, static_cast<char>(c + 15 > 15 ? c + 15 - 16 : -128),
                                     z, static_cast<char>(h6), z, static_cast<char>(h7), z);
    return _mm_or_si128(_mm_shuffle_epi8(lo, ml), _mm_shuffle_epi8(hi, mh));
  };
  return {pick(0), pick(1), pick(2)};
}

// Eight BGRA pixels in two vectors (4 pixels each) to words.
inline bgr_words gather_bgr4(__m128i p0, __m128i p1) {
  const __m128i tr = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i t0 = _mm_shuffle_epi8(p0, tr);  // B0-3 G0-3 R0-3 A0-3
  const __m128i t1 = _mm_shuffle_epi8(p1, tr);
  const __m128i bg = _mm_unpacklo_epi32(t0, t1);  // B0-3 B4-7 G0-3 G4-7
  const __m128i ra = _mm_unpackhi_epi32(t0, t1);
  return {_mm_cvtepu8_epi16(bg), _mm_cvtepu8_epi16(_mm_srli_si128(bg, 8)), _mm_cvtepu8_epi16(ra)};
}

// Eight RGB6 pixels (64 bytes at p) reduced to 8 bits per channel, as words.
inline bgr_words gather_rgb6_high(const uint8_t* p) {
  return gather_bgr4(high_bytes16(ld(p), ld(p + 16)), high_bytes16(ld(p + 32), ld(p + 48)));
}

inline __m128i luma_q15_words(const bgr_words& w) {
  const __m128i yb = _mm_mulhrs_epi16(w.b, _mm_set1_epi16(3735));
  const __m128i yg = _mm_mulhrs_epi16(w.g, _mm_set1_epi16(19234));
  const __m128i yr = _mm_mulhrs_epi16(w.r, _mm_set1_epi16(9797));
  return _mm_adds_epi16(_mm_adds_epi16(yb, yg), yr);
}

struct bgr_dwords {
  __m128i b, g, r;  // four 32-bit lanes each
};

// Four RGB6 pixels (32 bytes at p) to 32-bit lanes.
inline bgr_dwords gather_rgb6_4(const uint8_t* p) {
  const __m128i l0 = ld(p), l1 = ld(p + 16);
  const __m128i a = _mm_unpacklo_epi16(l0, l1);  // B0 B2 G0 G2 R0 R2 A0 A2
  const __m128i b = _mm_unpackhi_epi16(l0, l1);  // B1 B3 G1 G3 R1 R3 A1 A3
  const __m128i bg = _mm_unpacklo_epi16(a, b);   // B0 B1 B2 B3 G0 G1 G2 G3
  const __m128i ra = _mm_unpackhi_epi16(a, b);
  return {_mm_cvtepu16_epi32(bg), _mm_cvtepu16_epi32(_mm_srli_si128(bg, 8)), _mm_cvtepu16_epi32(ra)};
}

}  // namespace
}  // namespace img_filter::rows
