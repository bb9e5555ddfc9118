// Pixel fix, SSE4.1 member: the statistics and gains of the plain member,
// then 4 columns (two cells of one block) per step in every row, rounded to
// the nearest integer.

#include <smmintrin.h>

#include <cstring>

#include "kernels/pixel_fix.h"
#include "kernels/pixel_fix_rows.h"

namespace img_filter {

void pixel_fix_sse41(const img::img_descriptor* image, const filter_params* params) {
  run_pixel_fix(image, params, 4, [](const pixelfix_scratch& s, const img::img_descriptor& im, bool wide) {
    const __m128 limit = _mm_set1_ps(wide ? 65535.0f : 255.0f);
    for_each_correction(s, im, 4, [wide, limit](uint8_t* row, int32_t c, const float* g) {
      const __m128 gains = _mm_setr_ps(g[0], g[1], g[0], g[1]);
      __m128i px;
      if (wide) {
        px = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 2 * c)));
      } else {
        int32_t four;
        std::memcpy(&four, row + c, 4);
        px = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
      }
      const __m128 v = _mm_min_ps(_mm_mul_ps(_mm_cvtepi32_ps(px), gains), limit);
      const __m128i out = _mm_packus_epi32(_mm_cvtps_epi32(v), _mm_setzero_si128());
      if (wide) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 2 * c), out);
      } else {
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(out, out));
        std::memcpy(row + c, &bytes, 4);
      }
    });
  });
}

}  // namespace img_filter
