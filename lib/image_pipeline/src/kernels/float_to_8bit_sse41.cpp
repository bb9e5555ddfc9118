// Float to 8 bit, SSE4.1 member: 16 pixels per step, the last step of a row
// against its end.

#include <smmintrin.h>

#include "kernels/float_to_8bit.h"
#include "kernels/row_blocks.h"

namespace img_filter {

namespace {

// Four floats x g, limited to 0..255 (max first, so NaN becomes 0), rounded
// to the nearest integer.
inline __m128i scale4(const uint8_t* p, __m128 g) {
  const __m128 v = _mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float*>(p)), g);
  return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}

}  // namespace

void float_to_8bit_sse41(const img::img_descriptor* dst, const img::img_descriptor* src,
                         const filter_params* params) {
  const __m128 g = _mm_set1_ps(float_to_8bit_factor(params->dB));
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* s = src->line(y);
    uint8_t* d = dst->line(y);
    rows::for_blocks(src->width, 16, [&](int32_t x) {
      const uint8_t* p = s + x * 4;
      const __m128i lo = _mm_packus_epi32(scale4(p, g), scale4(p + 16, g));
      const __m128i hi = _mm_packus_epi32(scale4(p + 32, g), scale4(p + 48, g));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    });
  }
}

}  // namespace img_filter
