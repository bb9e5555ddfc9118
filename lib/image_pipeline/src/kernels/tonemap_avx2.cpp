// Tonemapping kernel, AVX2 member for 16-bit Bayer images: 8 pixels per
// group, the curve gathered directly, the index (sum3 x 2730) >> 13 and the
// quotient from a refined reciprocal estimate as in the SSE4.1 member, with
// fused multiply-adds; results rounded to nearest.

#include <immintrin.h>

#include <cmath>

#include "kernels/tonemap.h"
#include "kernels/tonemap_simd.h"

namespace img_filter {

namespace {

namespace f = img::fcc;

struct ctx16 {
  const float* curve;
  float gain65535, offset65535;
};

struct input16 {
  __m128i v, v1, q0, q1;
};

inline __m128i ldu(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

void row16(uint8_t* p, const uint8_t* q, int32_t w, bool a, const void* c) {
  const ctx16& k = *static_cast<const ctx16*>(c);
  const __m256 g = _mm256_set1_ps(k.gain65535), o = _mm256_set1_ps(k.offset65535), zero = _mm256_setzero_ps();
  const __m256 top = _mm256_set1_ps(65535.0f);
  const __m256 norm = _mm256_set1_ps(1.5259022e-5f);
  const __m128i even = _mm_set_epi16(0, -1, 0, -1, 0, -1, 0, -1);
  auto load = [&](int32_t x) {
    return input16{ldu(p + 2 * x), ldu(p + 2 * x + 2), ldu(q + 2 * x), ldu(q + 2 * x + 2)};
  };
  auto compute = [&](const input16& in, int32_t x) {
    const __m128i mask = even_lanes_right(x, a) ? even : _mm_xor_si128(even, _mm_set1_epi32(-1));
    const __m256i v32 = _mm256_cvtepu16_epi32(in.v);
    const __m256i sum3 = _mm256_add_epi32(_mm256_add_epi32(v32, _mm256_cvtepu16_epi32(in.v1)),
                                          _mm256_cvtepu16_epi32(_mm_blendv_epi8(in.q0, in.q1, mask)));
    const __m256i idx = _mm256_srli_epi32(_mm256_mullo_epi32(sum3, _mm256_set1_epi32(2730)), 13);
    const __m256 cv = _mm256_i32gather_ps(k.curve, idx, 4);
    const __m256 i = _mm256_mul_ps(_mm256_cvtepi32_ps(v32), norm);
    const __m256 d = _mm256_add_ps(i, cv);
    const __m256 r0 = _mm256_rcp_ps(d);
    const __m256 r = _mm256_fnmadd_ps(_mm256_mul_ps(r0, r0), d, _mm256_add_ps(r0, r0));
    // A quotient that is not a number (0/0, or an infinite curve value) counts
    // as 0, as in the plain member, so the offset still applies.
    const __m256 quo = _mm256_mul_ps(i, r);
    const __m256 t = _mm256_fmadd_ps(_mm256_and_ps(quo, _mm256_cmp_ps(quo, quo, _CMP_ORD_Q)), g, o);
    // Limited in float: the conversion would turn 2^31 and more into INT_MIN;
    // a NaN t (infinite gain times 0) gives 0.
    const __m256i n = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(t, zero), top));
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(n), _mm256_extracti128_si256(n, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * x), packed);
  };
  auto last = [&](uint16_t v, int32_t sum3) {
    const float i = static_cast<float>(v) * 1.5259022e-5f;
    const float t = std::max(std::fma(tonemap_response(i, k.curve[(sum3 * 2730) >> 13]), k.gain65535, k.offset65535), 0.0f);
    return static_cast<uint16_t>(trunc_clamp(std::nearbyint(t), 0, 65535));
  };
  tonemap_simd_row<uint16_t, 8>(p, q, w, a, load, compute, last);
}

}  // namespace

void tonemap_bayer16_avx2(const img::img_descriptor* image, const filter_params* params) {
  if (image->width < 9) return tonemap_bayer16_c(image, params);
  if (tonemap_line_scratch_size(*image) > static_cast<int32_t>(params->tonemap_scratch.size)) return;
  const tonemap_factors& fa = *params->tonemap;
  const ctx16 c{get_tonemap_curve(params->lut->tonemap.curve, fa), 65535.0f * fa.gain, 65535.0f * fa.offset};
  tonemap_bayer_rows(*image, params->tonemap_scratch, row16, &c);
}

img_pipe::filter_kernel find_tonemap_kernel_avx2(img::img_format image) {
  if (image.width < 16 || image.height < 2) return nullptr;
  switch (image.fourcc) {
    case f::BG16: case f::GB16: case f::BA16: case f::RG16: return tonemap_bayer16_avx2;
    default: return nullptr;
  }
}

}  // namespace img_filter
