#pragma once

// Stores of the YUGp members (SSE4.1 and AVX2 files): eight pixels of B, G, R
// words as RGB6 or as the high bytes in BGR4. Internal linkage.

#include <smmintrin.h>

#include <cstdint>

#include "kernels/store_kind.h"
#include "kernels/stream_store.h"

namespace img_filter::rows {
namespace {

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

}  // namespace
}  // namespace img_filter::rows
