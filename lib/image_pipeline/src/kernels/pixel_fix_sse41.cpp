// Pixel fix, SSE4.1 member: the statistics and gains of the plain member,
// then 4 columns (two cells of one block) per step in every row, rounded to
// the nearest integer.

#include <smmintrin.h>

#include <cstring>

#include "kernels/pixel_fix.h"

namespace img_filter {

namespace {

template <bool wide>
void correct_sse41(const pixelfix_scratch& s, const img::img_descriptor& image) {
  const __m128 limit = _mm_set1_ps(wide ? 65535.0f : 255.0f);
  for (int32_t r = 0; r < image.height; r += 4) {
    const int32_t* levels = s.block_levels + static_cast<ptrdiff_t>(r / 8) * s.blocks_per_row;
    for (int k4 = 0; k4 < 4; ++k4) {
      uint8_t* row = image.line(r + k4);
      for (int32_t c = 0; c < image.width; c += 4) {
        const float* g = s.table[levels[c / 4]] + 2 * k4;
        const __m128 gains = _mm_setr_ps(g[0], g[1], g[0], g[1]);
        __m128i px;
        if constexpr (wide) {
          px = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 2 * c)));
        } else {
          int32_t four;
          std::memcpy(&four, row + c, 4);
          px = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
        }
        const __m128 v = _mm_min_ps(_mm_mul_ps(_mm_cvtepi32_ps(px), gains), limit);
        const __m128i out = _mm_packus_epi32(_mm_cvtps_epi32(v), _mm_setzero_si128());
        if constexpr (wide) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 2 * c), out);
        } else {
          const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(out, out));
          std::memcpy(row + c, &bytes, 4);
        }
      }
    }
  }
}

}  // namespace

void pixel_fix_sse41(const img::img_descriptor* image, const filter_params* params) {
  if ((image->width & 3) || (image->height & 3) || image->width <= 0 || image->height <= 0) return;
  const pixelfix_scratch* s = pixelfix_prepare(*image, *params);
  if (s == nullptr) return;
  if (image->type == img::fcc::Y800) correct_sse41<false>(*s, *image);
  else if (image->type == img::fcc::Y16) correct_sse41<true>(*s, *image);
}

}  // namespace img_filter
