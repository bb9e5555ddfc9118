// Demosaic by colour matrix, AVX2 members: eight-lane float sums, rounded to
// the nearest integer (ties to even) and saturated. The 8-bit members take
// every vertical pair of samples (a, b) as 2 x ((a + b + 1) >> 1), one
// byte-wise rounded average; the factor 2 is folded into those weights, which
// is exact.

#include <immintrin.h>

#include "kernels/matrix_debayer.h"
#include "kernels/matrix_debayer_walk.h"
#include "kernels/matrix_debayer_simd.h"
#include "kernels/mono_rgb_simd.h"

namespace img_filter {

namespace {

using rows::ld;
using rows::st;

struct lane_table {
  __m256 v[4][21];
};

// Per row phase, per channel: six weights and the offset, sites alternating
// by lane; vertical_scale multiplies the weights of the vertical sums.
inline void build_lanes(lane_table& t, const debayer_color_matrix& m, float vertical_scale) {
  for (int r = 0; r < 4; ++r) {
    for (int ch = 0; ch < 3; ++ch) {
      for (int k = 0; k < 7; ++k) {
        const int i = k < 6 ? ch * 6 + k : 18 + ch;
        const float scale = (k == tap_vertical || k == tap_diagonal || k == tap_vertical2) ? vertical_scale : 1.0f;
        const float a = m.site[r][i] * scale, b = m.site[r ^ 1][i] * scale;
        t.v[r][ch * 7 + k] = _mm256_setr_ps(a, b, a, b, a, b, a, b);
      }
    }
  }
}

// Fused multiply-adds from the offset up: one rounding per tap.
inline __attribute__((always_inline)) __m256 apply(const __m256 s[6], const __m256* c, int ch) {
  const __m256* w = c + ch * 7;
  __m256 v = _mm256_fmadd_ps(s[0], w[0], w[6]);
  for (int k = 1; k < 6; ++k) v = _mm256_fmadd_ps(s[k], w[k], v);
  return v;
}

// Limits a channel to at most hi before the conversion: cvtps turns a value at
// or above 2^31 into INT_MIN, which would pack to 0. The lower end needs no
// limit: negative values saturate to 0 when packed, and NaN (min returns its
// second operand) converts to INT_MIN and so gives 0, as at the plain level.
inline __m256 limit(__m256 v, __m256 hi) { return _mm256_min_ps(hi, v); }

inline __m256 f16(__m128i words) { return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(words)); }

// 16 pixels of 8-bit samples from column x: three channels, 16 bytes each.
// The sums are formed in 16-bit lanes (at most 4 x 255) and widened once by
// interleaving with zero, which takes pixels 0-3 and 8-11 into one vector and
// 4-7 and 12-15 into the other; the sites still alternate by lane, and the
// lane-wise pack puts the pixels back in order.
inline __attribute__((always_inline)) void block8(const matrix_row_set& r, int32_t x, const __m256* c,
                                                  __m128i out[3]) {
  const uint8_t* U2 = r.src[0] + x;
  const uint8_t* U1 = r.src[1] + x;
  const uint8_t* C = r.src[2] + x;
  const uint8_t* D1 = r.src[3] + x;
  const uint8_t* D2 = r.src[4] + x;
  auto w16 = [](__m128i v) { return _mm256_cvtepu8_epi16(v); };
  // Rounded means of the vertical pairs, columns x-1, x, x+1 and x (far pair).
  const __m256i mm = w16(_mm_avg_epu8(ld(U1 - 1), ld(D1 - 1)));
  const __m256i mp = w16(_mm_avg_epu8(ld(U1 + 1), ld(D1 + 1)));
  const __m256i sums[6] = {
      w16(ld(C)),
      _mm256_add_epi16(w16(ld(C - 1)), w16(ld(C + 1))),
      _mm256_add_epi16(w16(ld(C - 2)), w16(ld(C + 2))),
      w16(_mm_avg_epu8(ld(U1), ld(D1))),
      _mm256_add_epi16(mm, mp),
      w16(_mm_avg_epu8(ld(U2), ld(D2))),
  };
  const __m256 hi = _mm256_set1_ps(255.0f);
  const __m256i z = _mm256_setzero_si256();
  __m256 s[2][6];
  for (int k = 0; k < 6; ++k) {
    s[0][k] = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(sums[k], z));
    s[1][k] = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(sums[k], z));
  }
  for (int ch = 0; ch < 3; ++ch) {
    const __m256i q0 = _mm256_cvtps_epi32(limit(apply(s[0], c, ch), hi));
    const __m256i q1 = _mm256_cvtps_epi32(limit(apply(s[1], c, ch), hi));
    const __m256i w = _mm256_packs_epi32(q0, q1);  // pixels 0-7 | 8-15
    out[ch] = _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
  }
}

// 8 pixels of 16-bit samples from column x: three channels, 8 words each.
inline void block16(const matrix_row_set& r, int32_t x, const __m256* c, __m128i out[3]) {
  auto row = [&](int i) { return r.src[i] + 2 * static_cast<intptr_t>(x); };
  const uint8_t *U2 = row(0), *U1 = row(1), *C = row(2), *D1 = row(3), *D2 = row(4);
  auto f = [&](const uint8_t* p, int dx) { return f16(ld(p + dx * 2)); };
  __m256 s[6];
  s[0] = f(C, 0);
  s[1] = _mm256_add_ps(f(C, -1), f(C, 1));
  s[2] = _mm256_add_ps(f(C, -2), f(C, 2));
  s[3] = _mm256_add_ps(f(U1, 0), f(D1, 0));
  s[4] = _mm256_add_ps(_mm256_add_ps(f(U1, -1), f(U1, 1)), _mm256_add_ps(f(D1, -1), f(D1, 1)));
  s[5] = _mm256_add_ps(f(U2, 0), f(D2, 0));
  const __m256 hi = _mm256_set1_ps(65535.0f);
  for (int ch = 0; ch < 3; ++ch) {
    const __m256i v = _mm256_cvtps_epi32(limit(apply(s, c, ch), hi));
    out[ch] = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  }
}

template <int bits, class Put>
void walk(const img::img_descriptor& dst, const img::img_descriptor& src, const lane_table& t, int bpp, int planes,
          Put&& put) {
  const int32_t w = src.width;
  matrix_walk_rows(src, [&](int32_t y, int phase, const matrix_row_set& r) {
    const __m256* c = t.v[phase];
    for_matrix_blocks(w, bits == 8 ? 16 : 8, [&](int32_t x) {
      __m128i ch[3];
      if constexpr (bits == 8)
        block8(r, x, c, ch);
      else
        block16(r, x, c, ch);
      put(y, x, ch);
    });
    for (int p = 0; p < planes; ++p) matrix_copy_border(dst.line(y, p), w, bpp);
  });
}

}  // namespace

void matrix_debayer8_avx2(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform::transform_params& params) {
  debayer_color_matrix m;
  setup_color_matrix(m, params, dst.type, 255.0f);
  lane_table t;
  build_lanes(t, m, 2.0f);
  matrix_store8(dst, [&](int bpp, int planes, auto&& put) { walk<8>(dst, src, t, bpp, planes, put); });
}

void matrix_debayer16_avx2(const img::img_descriptor& dst, const img::img_descriptor& src,
                           const transform::transform_params& params) {
  debayer_color_matrix m;
  setup_color_matrix(m, params, dst.type, 65535.0f);
  lane_table t;
  build_lanes(t, m, 1.0f);
  matrix_store16(dst, [&](int bpp, int planes, auto&& put) { walk<16>(dst, src, t, bpp, planes, put); });
}

namespace {

using img_pipe::fcc_param_transform_entry;
namespace f = img::fcc;

constexpr fcc_param_transform_entry matrix16_table_avx2[] = {
    OVK_MATRIX_ROWS(YUGp, 32, matrix_debayer16_avx2, BG16, GB16, RG16, BA16),
    OVK_MATRIX_ROWS(RGB6, 32, matrix_debayer16_avx2, BG16, GB16, RG16, BA16),
    OVK_MATRIX_ROWS(Y16, 32, matrix_debayer16_avx2, BG16, GB16, RG16, BA16),
};
constexpr fcc_param_transform_entry matrix8_table_avx2[] = {
    OVK_MATRIX_ROWS(YU8p, 32, matrix_debayer8_avx2, BA81, GBRG, RGGB, GRBG),
    OVK_MATRIX_ROWS(BGR4, 32, matrix_debayer8_avx2, BA81, GBRG, RGGB, GRBG),
    OVK_MATRIX_ROWS(BGR3, 32, matrix_debayer8_avx2, BA81, GBRG, RGGB, GRBG),
};

constexpr img_pipe::param_table_getter matrix_tables_avx2[] = {get_matrix_debayer16_table_avx2,
                                                               get_matrix_debayer8_table_avx2};

}  // namespace

img_pipe::fcc_param_transform_table get_matrix_debayer16_table_avx2() {
  return {matrix16_table_avx2, std::size(matrix16_table_avx2)};
}
img_pipe::fcc_param_transform_table get_matrix_debayer8_table_avx2() {
  return {matrix8_table_avx2, std::size(matrix8_table_avx2)};
}

img_pipe::param_kernel find_matrix_debayer_avx2(img::img_format dst, img::img_format src) {
  return matrix_find(matrix_tables_avx2, dst, src);
}

}  // namespace img_filter
