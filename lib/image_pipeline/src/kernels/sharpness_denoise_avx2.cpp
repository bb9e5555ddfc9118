// Sharpness and denoise, AVX2 member for 16-bit samples (Y16, YUGp): the
// SSE4.1 16-bit arithmetic on 8 pixels at a time with hardware fused
// multiply-adds. Its chroma box mean uses the SSE4.1 member's corrected
// division by 25, so neutral chroma stays neutral on every processor.

#include <immintrin.h>

#include "kernels/sharpness_denoise.h"
#include "kernels/sharpness_denoise_blocks.h"

namespace img_filter {

namespace {

// Loads 16 bytes, eight samples, and zero-extends them to 32 bits, because a window sum can reach
// 25 x 65535 = 1638375.
inline __m256i ld8_d(const uint8_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Window of 8 columns of 16-bit samples in 32-bit lanes.
struct window16 {
  __m256i sum, edge, centre;
  // Element v[i][o] holds row y+i-2 at column offset o-2, so lane j of each register belongs to
  // the window centred on column x+j. The 25 unaligned loads read columns x-2..x+9, which the
  // block walk keeps inside the row.
  window16(const uint8_t* const r[5], int32_t x) {
    __m256i v[5][5];
    for (int i = 0; i < 5; ++i)
      for (int o = 0; o < 5; ++o) v[i][o] = ld8_d(r[i] + 2 * (x + o - 2));
    sum = _mm256_setzero_si256();
    for (int i = 0; i < 5; ++i)
      for (int o = 0; o < 5; ++o) sum = _mm256_add_epi32(sum, v[i][o]);
    const __m256i gx = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(v[1][3], v[2][3]), v[3][3]),
                                        _mm256_add_epi32(_mm256_add_epi32(v[1][1], v[2][1]), v[3][1]));
    const __m256i gy = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(v[3][1], v[3][2]), v[3][3]),
                                        _mm256_add_epi32(_mm256_add_epi32(v[1][1], v[1][2]), v[1][3]));
    // Twice |gx| + |gy| exceeds 16 bits on strong edges, so the clamp to 65535 happens in 32-bit
    // lanes. It keeps the scaled edge strength at 1 or below.
    edge = _mm256_min_epi32(_mm256_slli_epi32(_mm256_add_epi32(_mm256_abs_epi32(gx), _mm256_abs_epi32(gy)), 1),
                            _mm256_set1_epi32(65535));
    centre = v[2][2];
  }
};

// 8 dwords, saturated to 0..65535, stored as 8 words.
inline void store8_u16(uint8_t* d, __m256i v) {
  // Packing the two 128-bit halves keeps the pixels in order; a 256-bit pack would work per lane
  // and interleave them.
  const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), packed);
}

struct coeffsf_ctx {
  sharpness_denoise_coeffs_float k;
  bool denoise;
};

// Lerp form of the filter: each step adds weight x (target - v) to v. The sharpening step takes
// the denoised v, but the window sum stays that of the source.
void row16_avx2(uint8_t* d, const uint8_t* const r[5], int32_t w, const void* ctx) {
  const auto& c = *static_cast<const coeffsf_ctx*>(ctx);
  const __m256 inv = _mm256_set1_ps(1.0f / 65535.0f);
  const __m256 slope = _mm256_set1_ps(c.k.denoise_slope);
  const __m256 base = _mm256_set1_ps(c.k.denoise_slope + c.k.denoise_offset);
  const __m256 cg = _mm256_set1_ps(c.k.centre_gain), sg = _mm256_set1_ps(c.k.sum_gain);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), top = _mm256_set1_ps(65535.0f);
  const __m256 k004 = _mm256_set1_ps(0.04f);
  for_sd_blocks<8>(w, [&](int32_t x) {
    const window16 win(r, x);
    const __m256 s = _mm256_cvtepi32_ps(win.sum);
    const __m256 e = _mm256_mul_ps(_mm256_cvtepi32_ps(win.edge), inv);
    __m256 v = _mm256_cvtepi32_ps(win.centre);
    if (c.denoise) {
      // Equals slope x (1 - e) + offset with one fused step, since base already holds slope +
      // offset. The mask then turns negative weights into 0.
      __m256 wt = _mm256_fnmadd_ps(slope, e, base);
      wt = _mm256_min_ps(_mm256_and_ps(wt, _mm256_cmp_ps(wt, zero, _CMP_GT_OQ)), one);
      v = _mm256_fmadd_ps(wt, _mm256_fmsub_ps(k004, s, v), v);
    }
    if (c.k.centre_gain != 0.0f) {
      __m256 t = _mm256_fmsub_ps(cg, v, _mm256_mul_ps(sg, s));
      t = _mm256_min_ps(_mm256_max_ps(t, zero), top);
      v = _mm256_fmadd_ps(e, _mm256_sub_ps(t, v), v);
    }
    // The conversion rounds to nearest under the default rounding mode, and the pack saturates.
    store8_u16(d + 2 * x, _mm256_cvtps_epi32(v));
  });
}

void box_row16_avx2(uint8_t* d, const uint8_t* const r[5], int32_t w, const void*) {
  for_sd_blocks<8>(w, [&](int32_t x) {
    const __m256i s = window16(r, x).sum;
    const __m256i s41 = _mm256_mullo_epi32(s, _mm256_set1_epi32(41));
    const __m256i mean =
        _mm256_srli_epi32(_mm256_sub_epi32(_mm256_sub_epi32(s41, _mm256_srli_epi32(s, 5)), _mm256_srli_epi32(s, 7)), 10);
    store8_u16(d + 2 * x, mean);
  });
}

}  // namespace

void box_blur_5x5_16_avx2(const img::img_descriptor& dst, const img::img_descriptor& src) {
  // Blocks of 8 need 12 columns. The test is on the chroma view's own width, which is smaller than
  // the image's when the plane is subsampled.
  if (src.width < 12) return box_blur_5x5_16_c(dst, src);
  sharpness_denoise_plane(dst, src, 2, box_row16_avx2, nullptr);
}
void blur_chroma_planes_16_avx2(const img::img_descriptor& dst, const img::img_descriptor& src) {
  blur_chroma_planes(dst, src, box_blur_5x5_16_avx2);
}

void sharpness_denoise_16_avx2(const img::img_descriptor& dst, const img::img_descriptor& src,
                               const transform::transform_params& params) {
  // The plain member takes over the whole job here, chroma included.
  if (src.width < 12) return sharpness_denoise_16_c(dst, src, params);
  const coeffsf_ctx c{get_sharpness_denoise_coeffs_float(params.denoise, params.sharpness),
                      sharpness_denoise_clamp_denoise(params.denoise) != 0};
  sharpness_denoise_plane(dst, src, 2, row16_avx2, &c);
  sharpness_denoise_chroma(dst, src, params.denoise, blur_chroma_planes_16_avx2);
}

img_pipe::param_kernel find_sharpness_denoise_avx2(img::img_format dst, img::img_format src) {
  // The plain finder decides on formats and equal sizes; this one only adds the width limit, which
  // is stricter than the 12 columns the kernel itself needs.
  if (find_sharpness_denoise_c(dst, src) == sharpness_denoise_16_c && src.width >= 16) return sharpness_denoise_16_avx2;
  return nullptr;
}

}  // namespace img_filter
