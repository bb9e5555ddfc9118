// White balance, SSE4.1 members: the plain members' values, 16 (8-bit) or 8
// (16-bit) sites per step. The last step of a row is placed against the row's
// end; it is loaded before the row's first step is written and stored last, so
// the sites it shares with the step before come out the same.

#include <smmintrin.h>

#include "kernels/white_balance.h"

namespace img_filter {

namespace {

inline __m128i ld(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void st(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Gain words for a step that starts on an even column (even, odd, ...).
inline __m128i gain_pair16(int32_t even, int32_t odd) {
  return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(odd) << 16) | static_cast<uint32_t>(even)));
}

// 16 bytes times the gain words, >> 6, saturated.
inline __m128i wb16x8(__m128i v, __m128i g) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), g), 6);
  const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), g), 6);
  return _mm_packus_epi16(lo, hi);
}

// 8 words times the gain words (products up to 24 bits), >> 6, saturated.
inline __m128i wb8x16(__m128i v, __m128i g) {
  const __m128i lo16 = _mm_mullo_epi16(v, g), hi16 = _mm_mulhi_epu16(v, g);
  const __m128i lo = _mm_srli_epi32(_mm_unpacklo_epi16(lo16, hi16), 6);
  const __m128i hi = _mm_srli_epi32(_mm_unpackhi_epi16(lo16, hi16), 6);
  return _mm_packus_epi32(lo, hi);
}

template <int N, typename T, typename Step>
inline void wb_row(T* row, int32_t width, int32_t even, int32_t odd, Step step) {
  const __m128i g = gain_pair16(even, odd);
  const int32_t last = width - N;
  const __m128i tail = ld(row + last);
  const __m128i tail_g = (last & 1) != 0 ? gain_pair16(odd, even) : g;
  for (int32_t x = 0; x < last; x += N) st(row + x, step(ld(row + x), g));
  st(row + last, step(tail, tail_g));
}

}  // namespace

void white_balance_row8_sse41(uint8_t* row, int32_t width, int32_t even, int32_t odd) {
  wb_row<16>(row, width, even, odd, wb16x8);
}
void white_balance_row16_sse41(uint8_t* row, int32_t width, int32_t even, int32_t odd) {
  wb_row<8>(reinterpret_cast<uint16_t*>(row), width, even, odd, wb8x16);
}

void white_balance_bayer8_sse41(const img::img_descriptor* image, const filter_params* params) {
  int32_t g[4];
  if (white_balance_integer_gains(image, params, g)) white_balance_frame(image, g, white_balance_row8_sse41);
}

void white_balance_bayer16_sse41(const img::img_descriptor* image, const filter_params* params) {
  int32_t g[4];
  if (white_balance_integer_gains(image, params, g)) white_balance_frame(image, g, white_balance_row16_sse41);
}

img_pipe::filter_kernel find_white_balance_sse41(img::img_format image) {
  if (image.width < 16) return nullptr;
  const img_pipe::filter_kernel plain = find_white_balance_c(image);
  if (plain == white_balance_bayer8_c) return white_balance_bayer8_sse41;
  if (plain == white_balance_bayer16_c) return white_balance_bayer16_sse41;
  return nullptr;
}

}  // namespace img_filter
