#pragma once

// Stores of the YUGp members (SSE4.1 and AVX2 files): eight pixels of B, G, R
// words as RGB6 or as the high bytes in BGR4. Internal linkage.

#include <smmintrin.h>

#include <cstdint>

namespace img_filter::rows {
namespace {

// Ordinary or non-temporal 16-byte store (the latter needs a 16-byte aligned address).
template <bool nt>
inline void put16(uint8_t* p, __m128i v) {
  if constexpr (nt)
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <bool nt>
inline void store_rgb6_8(uint8_t* d, __m128i b, __m128i g, __m128i r) {
  const __m128i ff = _mm_set1_epi16(-1);
  const __m128i bg_lo = _mm_unpacklo_epi16(b, g), bg_hi = _mm_unpackhi_epi16(b, g);
  const __m128i ra_lo = _mm_unpacklo_epi16(r, ff), ra_hi = _mm_unpackhi_epi16(r, ff);
  put16<nt>(d, _mm_unpacklo_epi32(bg_lo, ra_lo));
  put16<nt>(d + 16, _mm_unpackhi_epi32(bg_lo, ra_lo));
  put16<nt>(d + 32, _mm_unpacklo_epi32(bg_hi, ra_hi));
  put16<nt>(d + 48, _mm_unpackhi_epi32(bg_hi, ra_hi));
}

// High bytes of eight B, G, R words and alpha 255: 32 bytes of BGR4.
template <bool nt>
inline void store_bgr4_8(uint8_t* d, __m128i b, __m128i g, __m128i r) {
  const __m128i bg = _mm_or_si128(_mm_srli_epi16(b, 8), _mm_and_si128(g, _mm_set1_epi16(static_cast<short>(0xFF00))));
  const __m128i ra = _mm_or_si128(_mm_srli_epi16(r, 8), _mm_set1_epi16(static_cast<short>(0xFF00)));
  put16<nt>(d, _mm_unpacklo_epi16(bg, ra));
  put16<nt>(d + 16, _mm_unpackhi_epi16(bg, ra));
}

// Destinations whose start and pitch are multiples of `align` bytes.
inline bool stream_aligned(const uint8_t* p, int32_t pitch, int align) {
  const auto a = static_cast<uintptr_t>(align);
  const auto ap = static_cast<uintptr_t>(pitch < 0 ? -static_cast<int64_t>(pitch) : pitch);
  return reinterpret_cast<uintptr_t>(p) % a == 0 && ap % a == 0;
}

}  // namespace
}  // namespace img_filter::rows
