// Pixel fix, SSE4.1 member: the statistics and gains of the plain member,
// then 16 columns (four blocks) per step in every row and one block at a
// time for the rest, rounded to the nearest integer.

#include <smmintrin.h>

#include <cstring>

#include "kernels/pixel_fix.h"
#include "kernels/pixel_fix_rows.h"

namespace img_filter {

namespace {

// Pixels x, x+1, x+2, x+3 of a row times their gains, limited and rounded, as 32-bit lanes.
inline __m128i scaled4(__m128i px, const float* gains, const int32_t* levels, int32_t x, __m128 limit) {
  // The two gains of the block, duplicated for its two cells.
  const __m128 g = _mm_castpd_ps(_mm_load1_pd(reinterpret_cast<const double*>(gains + levels[x / 4] * 8)));
  return _mm_cvtps_epi32(_mm_min_ps(_mm_mul_ps(_mm_cvtepi32_ps(px), g), limit));
}

template <bool wide>
void correct(const pixelfix_scratch& s, const img::img_descriptor& im) {
  const __m128 limit = _mm_set1_ps(wide ? 65535.0f : 255.0f);
  const int32_t w = im.width;
  for_each_correction_row(s, im, [&](uint8_t* row, const int32_t* levels, const float* gains) {
    int32_t x = 0;
    // 16 pixels (four blocks) per step, then one block at a time.
    for (; x + 16 <= w; x += 16) {
      if constexpr (wide) {
        for (int half = 0; half < 2; ++half) {
          uint8_t* p = row + 2 * (x + 8 * half);
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
          const __m128i lo = scaled4(_mm_cvtepu16_epi32(v), gains, levels, x + 8 * half, limit);
          const __m128i hi = scaled4(_mm_cvtepu16_epi32(_mm_srli_si128(v, 8)), gains, levels, x + 8 * half + 4, limit);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(lo, hi));
        }
      } else {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i q0 = scaled4(_mm_cvtepu8_epi32(v), gains, levels, x, limit);
        const __m128i q1 = scaled4(_mm_cvtepu8_epi32(_mm_srli_si128(v, 4)), gains, levels, x + 4, limit);
        const __m128i q2 = scaled4(_mm_cvtepu8_epi32(_mm_srli_si128(v, 8)), gains, levels, x + 8, limit);
        const __m128i q3 = scaled4(_mm_cvtepu8_epi32(_mm_srli_si128(v, 12)), gains, levels, x + 12, limit);
        const __m128i out = _mm_packus_epi16(_mm_packus_epi32(q0, q1), _mm_packus_epi32(q2, q3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), out);
      }
    }
    for (; x < w; x += 4) {
      if constexpr (wide) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 2 * x));
        const __m128i q = scaled4(_mm_cvtepu16_epi32(v), gains, levels, x, limit);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 2 * x), _mm_packus_epi32(q, q));
      } else {
        int32_t four;
        std::memcpy(&four, row + x, 4);
        const __m128i q = scaled4(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)), gains, levels, x, limit);
        four = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(q, q), q));
        std::memcpy(row + x, &four, 4);
      }
    }
  });
}

}  // namespace

void pixel_fix_sse41(const img::img_descriptor* image, const filter_params* params) {
  run_pixel_fix(image, params, 4, [](const pixelfix_scratch& s, const img::img_descriptor& im, bool wide) {
    if (wide) correct<true>(s, im);
    else correct<false>(s, im);
  });
}

}  // namespace img_filter
