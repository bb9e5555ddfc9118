// Float to 8 bit, AVX2 member: 32 pixels per step, the last step of a row
// against its end; the same arithmetic as the SSE4.1 member.

#include <immintrin.h>

#include "kernels/float_to_8bit.h"
#include "kernels/row_blocks.h"

namespace img_filter {

namespace {

inline __m256i scale8(const uint8_t* p, __m256 g) {
  const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(p)), g);
  return _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
}

}  // namespace

void float_to_8bit_avx2(const img::img_descriptor* dst, const img::img_descriptor* src, const filter_params* params) {
  const __m256 g = _mm256_set1_ps(float_to_8bit_factor(params->dB));
  // The packs work within 128-bit lanes; this permutation puts the 32 bytes
  // back in pixel order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* s = src->line(y);
    uint8_t* d = dst->line(y);
    rows::for_blocks(src->width, 32, [&](int32_t x) {
      const uint8_t* p = s + x * 4;
      const __m256i a = _mm256_packus_epi32(scale8(p, g), scale8(p + 32, g));
      const __m256i b = _mm256_packus_epi32(scale8(p + 64, g), scale8(p + 96, g));
      const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), bytes);
    });
  }
}

}  // namespace img_filter
