// Tonemapping kernels, SSE4.1 members for 16-bit and float Bayer images:
// 8 (16-bit) or 4 (float) pixels per group, curve values gathered per lane,
// the quotient from a reciprocal estimate refined by one Newton-Raphson step,
// results rounded to nearest. The 16-bit member indexes its float table by
// (sum3 x 2730) >> 13, the float member rounds its index.

#include <smmintrin.h>

#include <cmath>

#include "kernels/sse41_fma.h"
#include "kernels/tonemap.h"
#include "kernels/tonemap_simd.h"

namespace img_filter {

namespace {

namespace f = img::fcc;

inline __m128i ldu(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// r' = 2r - r x r x d from the estimate of 1 / d.
inline __m128 refined_reciprocal(__m128 d) {
  const __m128 r = _mm_rcp_ps(d);
  return _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(_mm_mul_ps(r, r), d));
}

// A quotient that is not a number (0/0, or an infinite curve value) counts as
// 0, as in the plain members, so the offset still applies.
inline __m128 quotient_or_zero(__m128 q) { return _mm_and_ps(q, _mm_cmpord_ps(q, q)); }

struct ctx16 {
  const float* table;  // 65535 x C
  float gain65535, offset65535;
};

struct input16 {
  __m128i v, v1, q0, q1;
};

void row16(uint8_t* p, const uint8_t* q, int32_t w, bool a, const void* c) {
  const ctx16& k = *static_cast<const ctx16*>(c);
  const __m128 g = _mm_set1_ps(k.gain65535), o = _mm_set1_ps(k.offset65535), zero = _mm_setzero_ps();
  const __m128 top = _mm_set1_ps(65535.0f);
  const __m128i even = _mm_set_epi16(0, -1, 0, -1, 0, -1, 0, -1);
  auto load = [&](int32_t x) {
    return input16{ldu(p + 2 * x), ldu(p + 2 * x + 2), ldu(q + 2 * x), ldu(q + 2 * x + 2)};
  };
  auto half = [&](__m128i v16, __m128i sum3) {
    alignas(16) int32_t idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm_srli_epi32(_mm_mullo_epi32(sum3, _mm_set1_epi32(2730)), 13));
    const __m128 cv = _mm_setr_ps(k.table[idx[0]], k.table[idx[1]], k.table[idx[2]], k.table[idx[3]]);
    const __m128 v = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(v16));
    const __m128 r = refined_reciprocal(_mm_add_ps(v, cv));
    // Limited in float: the conversion would turn 2^31 and more into INT_MIN;
    // a NaN t (infinite gain times 0) gives 0.
    const __m128 t = _mm_add_ps(_mm_mul_ps(quotient_or_zero(_mm_mul_ps(v, r)), g), o);
    return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(t, zero), top));
  };
  auto compute = [&](const input16& in, int32_t x) {
    const __m128i mask = even_lanes_right(x, a) ? even : _mm_xor_si128(even, _mm_set1_epi32(-1));
    const __m128i qs = _mm_blendv_epi8(in.q0, in.q1, mask);
    const __m128i z = _mm_setzero_si128();
    auto sum = [&](auto unpack) {
      return _mm_add_epi32(_mm_add_epi32(unpack(in.v, z), unpack(in.v1, z)), unpack(qs, z));
    };
    const __m128i lo = half(in.v, sum([](__m128i s, __m128i zz) { return _mm_unpacklo_epi16(s, zz); }));
    const __m128i hi = half(_mm_srli_si128(in.v, 8), sum([](__m128i s, __m128i zz) { return _mm_unpackhi_epi16(s, zz); }));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * x), _mm_packus_epi32(lo, hi));
  };
  auto last = [&](uint16_t v, int32_t sum3) {
    const float t = tonemap_response(v, k.table[(sum3 * 2730) >> 13]) * k.gain65535 + k.offset65535;
    return static_cast<uint16_t>(trunc_clamp(std::nearbyint(t), 0, 65535));
  };
  tonemap_simd_row<uint16_t, 8>(p, q, w, a, load, compute, last);
}

struct ctxf {
  const float* curve;
  float gain, offset;
};

struct inputf {
  __m128 v, v1, q0, q1;
};

void rowf(uint8_t* p, const uint8_t* q, int32_t w, bool a, const void* c) {
  const ctxf& k = *static_cast<const ctxf*>(c);
  const __m128 g = _mm_set1_ps(k.gain), o = _mm_set1_ps(k.offset);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), top = _mm_set1_ps(65536.0f);
  auto ld = [](const uint8_t* r) { return _mm_loadu_ps(reinterpret_cast<const float*>(r)); };
  auto load = [&](int32_t x) { return inputf{ld(p + 4 * x), ld(p + 4 * x + 4), ld(q + 4 * x), ld(q + 4 * x + 4)}; };
  auto compute = [&](const inputf& in, int32_t x) {
    const __m128 mask = even_lanes_right(x, a) ? _mm_castsi128_ps(_mm_set_epi32(0, -1, 0, -1))
                                                : _mm_castsi128_ps(_mm_set_epi32(-1, 0, -1, 0));
    const __m128 sum3 = _mm_add_ps(_mm_add_ps(in.v, in.v1), _mm_blendv_ps(in.q0, in.q1, mask));
    // Index limited to the curve: NaN and negatives give 0.
    const __m128 pos = _mm_min_ps(_mm_max_ps(_mm_mul_ps(sum3, _mm_set1_ps(21845.0f)), zero), top);
    alignas(16) int32_t idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm_cvtps_epi32(pos));
    const __m128 cv = _mm_setr_ps(k.curve[idx[0]], k.curve[idx[1]], k.curve[idx[2]], k.curve[idx[3]]);
    const __m128 quo = quotient_or_zero(_mm_mul_ps(in.v, refined_reciprocal(_mm_add_ps(in.v, cv))));
    const __m128 r = _mm_max_ps(_mm_min_ps(one, fma_ps_sse41(quo, g, o)), zero);  // NaN gives 0
    _mm_storeu_ps(reinterpret_cast<float*>(p + 4 * x), r);
  };
  auto last = [&](float v, float sum3) {
    const float cv = k.curve[static_cast<int32_t>(std::nearbyint(std::min(std::max(sum3 * 21845.0f, 0.0f), 65536.0f)))];
    const float r = std::fma(tonemap_response(v, cv), k.gain, k.offset);
    return std::isnan(r) ? 0.0f : std::max(std::min(r, 1.0f), 0.0f);
  };
  tonemap_simd_row<float, 4>(p, q, w, a, load, compute, last);
}

}  // namespace

void tonemap_bayer16_sse41(const img::img_descriptor* image, const filter_params* params) {
  if (image->width < 9) return tonemap_bayer16_c(image, params);
  if (tonemap_line_scratch_size(*image) > static_cast<int32_t>(params->tonemap_scratch.size)) return;
  const tonemap_factors& fa = *params->tonemap;
  const ctx16 c{tonemap_float_table(params->lut->tonemap.curve, fa), 65535.0f * fa.gain, 65535.0f * fa.offset};
  tonemap_bayer_rows(*image, params->tonemap_scratch, row16, &c);
}

void tonemap_bayerf_sse41(const img::img_descriptor* image, const filter_params* params) {
  if (image->width < 5) return tonemap_bayerf_c(image, params);
  if (tonemap_line_scratch_size(*image) > static_cast<int32_t>(params->tonemap_scratch.size)) return;
  const tonemap_factors& fa = *params->tonemap;
  const ctxf c{get_tonemap_curve(params->lut->tonemap.curve, fa), fa.gain, fa.offset};
  tonemap_bayer_rows(*image, params->tonemap_scratch, rowf, &c);
}

img_pipe::filter_kernel find_tonemap_kernel_sse41(img::img_format image) {
  if (image.width < 16 || image.height < 2) return nullptr;
  switch (image.fourcc) {
    case f::BG16: case f::GB16: case f::BA16: case f::RG16: return tonemap_bayer16_sse41;
    case f::BGf0: case f::GBf0: case f::BAf0: case f::RGf0: return tonemap_bayerf_sse41;
    default: return nullptr;
  }
}

}  // namespace img_filter
