// Sharpness and denoise, SSE4.1 members. The 8-bit member works in 16-bit
// fixed point (rounding multiply-high), the 16-bit member in single precision
// with fused steps formed exactly in double precision and the result rounded
// to nearest. Window sums come from direct loads of the five rows at the five
// column offsets.

#include <smmintrin.h>

#include "kernels/sharpness_denoise.h"
#include "kernels/sharpness_denoise_blocks.h"
#include "kernels/sse41_fma.h"

namespace img_filter {

namespace {

// Widens eight bytes to 16-bit lanes, which hold the largest window sum, 25 x 255 = 6375, with
// room for signed arithmetic.
inline __m128i ld8_w(const uint8_t* p) { return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
// Reads four samples; 32-bit lanes are needed because 25 x 65535 does not fit in 16 bits.
inline __m128i ld4_d(const uint8_t* p) { return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }

// Window of 8 columns of 8-bit samples in 16-bit lanes.
struct window8 {
  __m128i sum, edge, centre;
  // Lane j holds the window of column x+j, and v[i][o] is row y+i-2 at column offset o-2. Direct
  // sums leave no state between blocks, so the last block may step back and overlap.
  window8(const uint8_t* const r[5], int32_t x) {
    __m128i v[5][5];
    for (int i = 0; i < 5; ++i)
      for (int o = 0; o < 5; ++o) v[i][o] = ld8_w(r[i] + x + o - 2);
    sum = _mm_setzero_si128();
    for (int i = 0; i < 5; ++i)
      for (int o = 0; o < 5; ++o) sum = _mm_add_epi16(sum, v[i][o]);
    const __m128i gx = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(v[1][3], v[2][3]), v[3][3]),
                                     _mm_add_epi16(_mm_add_epi16(v[1][1], v[2][1]), v[3][1]));
    const __m128i gy = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(v[3][1], v[3][2]), v[3][3]),
                                     _mm_add_epi16(_mm_add_epi16(v[1][1], v[1][2]), v[1][3]));
    // Before the clamp the value is at most 2 x (765 + 765) = 3060, so the signed 16-bit steps
    // cannot overflow.
    edge = _mm_min_epi16(_mm_slli_epi16(_mm_add_epi16(_mm_abs_epi16(gx), _mm_abs_epi16(gy)), 1), _mm_set1_epi16(255));
    centre = v[2][2];
  }
};

// Window of 4 columns of 16-bit samples in 32-bit lanes.
struct window16 {
  __m128i sum, edge, centre;
  // Same layout as the 8-bit window with byte offsets doubled; a block reads columns x-2..x+5.
  window16(const uint8_t* const r[5], int32_t x) {
    __m128i v[5][5];
    for (int i = 0; i < 5; ++i)
      for (int o = 0; o < 5; ++o) v[i][o] = ld4_d(r[i] + 2 * (x + o - 2));
    sum = _mm_setzero_si128();
    for (int i = 0; i < 5; ++i)
      for (int o = 0; o < 5; ++o) sum = _mm_add_epi32(sum, v[i][o]);
    const __m128i gx = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(v[1][3], v[2][3]), v[3][3]),
                                     _mm_add_epi32(_mm_add_epi32(v[1][1], v[2][1]), v[3][1]));
    const __m128i gy = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(v[3][1], v[3][2]), v[3][3]),
                                     _mm_add_epi32(_mm_add_epi32(v[1][1], v[1][2]), v[1][3]));
    edge = _mm_min_epi32(_mm_slli_epi32(_mm_add_epi32(_mm_abs_epi32(gx), _mm_abs_epi32(gy)), 1),
                         _mm_set1_epi32(65535));
    centre = v[2][2];
  }
};

struct coeffs8_ctx {
  sharpness_denoise_coeffs_8 k;
  bool denoise;
};

// Works in signed 16-bit lanes. The rounding multiply-high returns (a x b + 16384) >> 15, so the
// operands are shifted up beforehand to make the divisor 32768 come out as the scale wanted.
void row8_sse41(uint8_t* d, const uint8_t* const r[5], int32_t w, const void* ctx) {
  const auto& c = *static_cast<const coeffs8_ctx*>(ctx);
  const __m128i slope = _mm_set1_epi16(static_cast<int16_t>(c.k.denoise_slope));
  const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(c.k.denoise_offset));
  const __m128i cg = _mm_set1_epi16(static_cast<int16_t>(c.k.centre_gain));
  // The factor 8 turns 1/4096 into 1/32768. The largest table value gives 8 x 928 = 7424, and the
  // largest centre gain, 26912, also fits a signed 16-bit lane.
  const __m128i sg8 = _mm_set1_epi16(static_cast<int16_t>(8 * c.k.sum_gain));
  const __m128i c255 = _mm_set1_epi16(255), zero = _mm_setzero_si128();
  for_sd_blocks<8>(w, [&](int32_t x) {
    const window8 win(r, x);
    __m128i v = win.centre;
    if (c.denoise) {
      // The product stays in range: the slope is at most 96, and 255 x 96 = 24480.
      __m128i wt = _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, win.edge), slope), 6);
      wt = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(wt, offset), zero), c255);
      // 1310/32768 is just under 1/25 and the rounding makes up for it: a flat 128 gives the sum
      // 3200 and the mean 128, a flat 255 gives 255.
      const __m128i mean = _mm_mulhrs_epi16(win.sum, _mm_set1_epi16(1310));
      // The weight shifted by 7 is at most 32640 and acts as wt/256. For v = 100, mean 80 and wt =
      // 191 the step is -15 and v becomes 85.
      v = _mm_add_epi16(v, _mm_mulhrs_epi16(_mm_sub_epi16(mean, v), _mm_slli_epi16(wt, 7)));
    }
    if (c.k.centre_gain != 0) {
      // The centre is shifted by 3 instead of its gain, since 8 x 5125 would overflow the lane.
      // With sharpness 1, v = 100 and a sum of 2000 this is 125 - 20 = 105.
      __m128i t = _mm_sub_epi16(_mm_mulhrs_epi16(_mm_slli_epi16(v, 3), cg), _mm_mulhrs_epi16(win.sum, sg8));
      t = _mm_min_epi16(_mm_max_epi16(t, zero), c255);
      v = _mm_add_epi16(v, _mm_mulhrs_epi16(_mm_sub_epi16(t, v), _mm_slli_epi16(win.edge, 7)));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(v, v));
  });
}

struct coeffsf_ctx {
  sharpness_denoise_coeffs_float k;
  bool denoise;
};

// Computes 4 pixels a block in the order denoise, then sharpen, with the source sum used in both
// steps. The helper forms a x b + c, so subtractions are expressed by negating an operand.
void row16_sse41(uint8_t* d, const uint8_t* const r[5], int32_t w, const void* ctx) {
  const auto& c = *static_cast<const coeffsf_ctx*>(ctx);
  const __m128 inv = _mm_set1_ps(1.0f / 65535.0f);
  const __m128 neg_slope = _mm_set1_ps(-c.k.denoise_slope);
  const __m128 base = _mm_set1_ps(c.k.denoise_slope + c.k.denoise_offset);
  const __m128 cg = _mm_set1_ps(c.k.centre_gain), sg = _mm_set1_ps(c.k.sum_gain);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), top = _mm_set1_ps(65535.0f);
  const __m128 k004 = _mm_set1_ps(0.04f);
  for_sd_blocks<4>(w, [&](int32_t x) {
    const window16 win(r, x);
    const __m128 s = _mm_cvtepi32_ps(win.sum);
    const __m128 e = _mm_mul_ps(_mm_cvtepi32_ps(win.edge), inv);
    __m128 v = _mm_cvtepi32_ps(win.centre);
    if (c.denoise) {
      // base is slope + offset, so this is slope x (1 - e) + offset; the mask and the minimum then
      // hold it in 0..1.
      __m128 wt = fma_ps_sse41(neg_slope, e, base);
      wt = _mm_min_ps(_mm_and_ps(wt, _mm_cmpgt_ps(wt, zero)), one);
      const __m128 diff = fma_ps_sse41(k004, s, _mm_sub_ps(zero, v));
      v = fma_ps_sse41(wt, diff, v);
    }
    if (c.k.centre_gain != 0.0f) {
      __m128 t = fma_ps_sse41(cg, v, _mm_sub_ps(zero, _mm_mul_ps(sg, s)));
      t = _mm_min_ps(_mm_max_ps(t, zero), top);
      v = fma_ps_sse41(e, _mm_sub_ps(t, v), v);
    }
    // Rounds to nearest in the default rounding mode; the pack saturates to 16 bits, and only its
    // low four words are stored.
    const __m128i out = _mm_cvtps_epi32(v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 2 * x), _mm_packus_epi32(out, out));
  });
}

void box_row8_sse41(uint8_t* d, const uint8_t* const r[5], int32_t w, const void*) {
  for_sd_blocks<8>(w, [&](int32_t x) {
    // The same rounded mean as in the denoising step, so a neutral chroma plane of 128 stays 128.
    const __m128i mean = _mm_mulhrs_epi16(window8(r, x).sum, _mm_set1_epi16(1310));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(mean, mean));
  });
}

void box_row16_sse41(uint8_t* d, const uint8_t* const r[5], int32_t w, const void*) {
  for_sd_blocks<4>(w, [&](int32_t x) {
    const __m128i s = window16(r, x).sum;
    const __m128i s41 = _mm_mullo_epi32(s, _mm_set1_epi32(41));
    // Approximates s / 25 without a division and can come out one too high at the top: a flat
    // 65535 has the sum 1638375 and gives 65536. The saturating pack brings that back to 65535, so
    // a truncating pack would turn white into 0.
    const __m128i mean = _mm_srli_epi32(_mm_sub_epi32(_mm_sub_epi32(s41, _mm_srli_epi32(s, 5)), _mm_srli_epi32(s, 7)), 10);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 2 * x), _mm_packus_epi32(mean, mean));
  });
}

}  // namespace

void box_blur_5x5_8_sse41(const img::img_descriptor& dst, const img::img_descriptor& src) {
  // Blocks of 8 need 8 + 4 columns; on a narrower row the last block would start before column 2.
  if (src.width < 12) return box_blur_5x5_8_c(dst, src);
  sharpness_denoise_plane(dst, src, 1, box_row8_sse41, nullptr);
}
void box_blur_5x5_16_sse41(const img::img_descriptor& dst, const img::img_descriptor& src) {
  // Four-pixel blocks get by with 4 + 4 columns.
  if (src.width < 8) return box_blur_5x5_16_c(dst, src);
  sharpness_denoise_plane(dst, src, 2, box_row16_sse41, nullptr);
}
// No separate test for narrow images is needed: the box function falls back to the plain one, and
// the row walk copies views under 5 columns.
void blur_chroma_planes_8_sse41(const img::img_descriptor& dst, const img::img_descriptor& src) {
  blur_chroma_planes(dst, src, box_blur_5x5_8_sse41);
}
void blur_chroma_planes_16_sse41(const img::img_descriptor& dst, const img::img_descriptor& src) {
  blur_chroma_planes(dst, src, box_blur_5x5_16_sse41);
}

// Below the finder's minimum widths (direct calls only) the plain member runs.
void sharpness_denoise_8_sse41(const img::img_descriptor& dst, const img::img_descriptor& src,
                               const transform::transform_params& params) {
  if (src.width < 12) return sharpness_denoise_8_c(dst, src, params);
  // The denoise flag follows the clamped value, so a negative setting switches luma denoising off
  // just as it does for the chroma.
  const coeffs8_ctx c{get_sharpness_denoise_coeffs_8(params.denoise, params.sharpness),
                      sharpness_denoise_clamp_denoise(params.denoise) != 0};
  sharpness_denoise_plane(dst, src, 1, row8_sse41, &c);
  sharpness_denoise_chroma(dst, src, params.denoise, blur_chroma_planes_8_sse41);
}

void sharpness_denoise_16_sse41(const img::img_descriptor& dst, const img::img_descriptor& src,
                                const transform::transform_params& params) {
  // Returns after the plain member, which has then handled the chroma planes as well.
  if (src.width < 8) return sharpness_denoise_16_c(dst, src, params);
  const coeffsf_ctx c{get_sharpness_denoise_coeffs_float(params.denoise, params.sharpness),
                      sharpness_denoise_clamp_denoise(params.denoise) != 0};
  sharpness_denoise_plane(dst, src, 2, row16_sse41, &c);
  sharpness_denoise_chroma(dst, src, params.denoise, blur_chroma_planes_16_sse41);
}

// Returning nullptr means this level has no kernel for the pair. The 8-bit limit of 32 is above
// the 12 columns the kernel needs, while the 16-bit limit of 8 is exactly its minimum.
img_pipe::param_kernel find_sharpness_denoise_sse41(img::img_format dst, img::img_format src) {
  const img_pipe::param_kernel plain = find_sharpness_denoise_c(dst, src);
  if (plain == sharpness_denoise_8_c && src.width >= 32) return sharpness_denoise_8_sse41;
  if (plain == sharpness_denoise_16_c && src.width >= 8) return sharpness_denoise_16_sse41;
  return nullptr;
}

}  // namespace img_filter
