// Demosaic by colour matrix, SSE4.1 members: four-lane float sums with the
// weights of a row's two sites arranged in alternating lanes, rounded to the
// nearest integer (ties to even) and saturated.

#include <smmintrin.h>

#include "kernels/matrix_debayer.h"
#include "kernels/matrix_debayer_walk.h"
#include "kernels/matrix_debayer_simd.h"
#include "kernels/mono_rgb_simd.h"

namespace img_filter {

namespace {

using rows::ld;
using rows::ld8;
using rows::st;
using rows::st8;

// Per row phase, per channel: six weight vectors and the offset vector; lanes
// 0 and 2 hold the phase's own site (even columns), lanes 1 and 3 its partner.
struct lane_table {
  __m128 v[4][21];
};

inline void build_lanes(lane_table& t, const debayer_color_matrix& m) {
  for (int r = 0; r < 4; ++r) {
    for (int ch = 0; ch < 3; ++ch) {
      for (int k = 0; k < 7; ++k) {
        const int i = k < 6 ? ch * 6 + k : 18 + ch;
        const float a = m.site[r][i], b = m.site[r ^ 1][i];
        t.v[r][ch * 7 + k] = _mm_setr_ps(a, b, a, b);
      }
    }
  }
}

struct sums4 {
  __m128 s[6];
};

// Limits a channel to at most hi before the conversion: cvtps turns a value at
// or above 2^31 into INT_MIN, which would pack to 0. The lower end needs no
// limit: negative values saturate to 0 when packed, and NaN (min returns its
// second operand) converts to INT_MIN and so gives 0, as at the plain level.
inline __m128 limit(__m128 v, __m128 hi) { return _mm_min_ps(hi, v); }

// Channel ch of four pixels.
inline __m128 apply(const sums4& s, const __m128* c, int ch) {
  const __m128* w = c + ch * 7;
  __m128 v = _mm_mul_ps(s.s[0], w[0]);
  v = _mm_add_ps(v, _mm_mul_ps(s.s[1], w[1]));
  v = _mm_add_ps(v, _mm_mul_ps(s.s[2], w[2]));
  v = _mm_add_ps(v, _mm_mul_ps(s.s[3], w[3]));
  v = _mm_add_ps(v, _mm_mul_ps(s.s[4], w[4]));
  v = _mm_add_ps(v, _mm_mul_ps(s.s[5], w[5]));
  return _mm_add_ps(v, w[6]);
}

// 16 pixels of 8-bit samples from column x: three channels, 16 bytes each.
inline void block8(const matrix_row_set& r, int32_t x, const __m128* c, __m128i out[3]) {
  const uint8_t* U2 = r.src[0] + x;
  const uint8_t* U1 = r.src[1] + x;
  const uint8_t* C = r.src[2] + x;
  const uint8_t* D1 = r.src[3] + x;
  const uint8_t* D2 = r.src[4] + x;
  const __m128i z = _mm_setzero_si128();
  auto lo = [&](__m128i v) { return _mm_unpacklo_epi8(v, z); };
  auto hi = [&](__m128i v) { return _mm_unpackhi_epi8(v, z); };
  __m128i raw[6] = {ld(C), ld(C - 1), ld(C + 1), ld(C - 2), ld(C + 2), z};
  __m128i w16[2][6];
  for (int h = 0; h < 2; ++h) {
    auto wide = [&](__m128i v) { return h == 0 ? lo(v) : hi(v); };
    const __m128i u1m = wide(ld(U1 - 1)), u1p = wide(ld(U1 + 1)), d1m = wide(ld(D1 - 1)), d1p = wide(ld(D1 + 1));
    w16[h][0] = wide(raw[0]);
    w16[h][1] = _mm_add_epi16(wide(raw[1]), wide(raw[2]));
    w16[h][2] = _mm_add_epi16(wide(raw[3]), wide(raw[4]));
    w16[h][3] = _mm_add_epi16(wide(ld(U1)), wide(ld(D1)));
    w16[h][4] = _mm_add_epi16(_mm_add_epi16(u1m, u1p), _mm_add_epi16(d1m, d1p));
    w16[h][5] = _mm_add_epi16(wide(ld(U2)), wide(ld(D2)));
  }
  const __m128 top = _mm_set1_ps(255.0f);
  __m128i q[3][4];
  for (int g = 0; g < 4; ++g) {
    sums4 s;
    for (int k = 0; k < 6; ++k) {
      const __m128i w = w16[g >> 1][k];
      s.s[k] = _mm_cvtepi32_ps((g & 1) ? _mm_unpackhi_epi16(w, z) : _mm_unpacklo_epi16(w, z));
    }
    for (int ch = 0; ch < 3; ++ch) q[ch][g] = _mm_cvtps_epi32(limit(apply(s, c, ch), top));
  }
  for (int ch = 0; ch < 3; ++ch)
    out[ch] = _mm_packus_epi16(_mm_packs_epi32(q[ch][0], q[ch][1]), _mm_packs_epi32(q[ch][2], q[ch][3]));
}

// 8 pixels of 16-bit samples from column x: three channels, 8 words each.
inline void block16(const matrix_row_set& r, int32_t x, const __m128* c, __m128i out[3]) {
  auto row = [&](int i) { return r.src[i] + 2 * static_cast<intptr_t>(x); };
  const uint8_t *U2 = row(0), *U1 = row(1), *C = row(2), *D1 = row(3), *D2 = row(4);
  const __m128 hi = _mm_set1_ps(65535.0f);
  __m128i q[3][2];
  for (int g = 0; g < 2; ++g) {
    auto f = [&](const uint8_t* p, int dx) {
      const __m128i v = ld8(p + dx * 2 + g * 8);
      return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(v));
    };
    sums4 s;
    s.s[0] = f(C, 0);
    s.s[1] = _mm_add_ps(f(C, -1), f(C, 1));
    s.s[2] = _mm_add_ps(f(C, -2), f(C, 2));
    s.s[3] = _mm_add_ps(f(U1, 0), f(D1, 0));
    s.s[4] = _mm_add_ps(_mm_add_ps(f(U1, -1), f(U1, 1)), _mm_add_ps(f(D1, -1), f(D1, 1)));
    s.s[5] = _mm_add_ps(f(U2, 0), f(D2, 0));
    for (int ch = 0; ch < 3; ++ch) q[ch][g] = _mm_cvtps_epi32(limit(apply(s, c, ch), hi));
  }
  for (int ch = 0; ch < 3; ++ch) out[ch] = _mm_packus_epi32(q[ch][0], q[ch][1]);
}

// Every row of the band in blocks of n pixels; put(y, x, channels) stores a
// block, then the border pixels of every written plane are copied.
template <int n, class Block, class Put>
void walk(const img::img_descriptor& dst, const img::img_descriptor& src, const lane_table& t, int bpp, int planes,
          Block&& block, Put&& put) {
  const int32_t w = src.width;
  matrix_walk_rows(src, [&](int32_t y, int phase, const matrix_row_set& r) {
    for_matrix_blocks(w, n, [&](int32_t x) {
      __m128i ch[3];
      block(r, x, t.v[phase], ch);
      put(y, x, ch);
    });
    for (int p = 0; p < planes; ++p) matrix_copy_border(dst.line(y, p), w, bpp);
  });
}

void matrix_rows8(const img::img_descriptor& dst, const img::img_descriptor& src, const lane_table& t) {
  matrix_store8(dst, [&](int bpp, int planes, auto&& put) { walk<16>(dst, src, t, bpp, planes, block8, put); });
}

void matrix_rows16(const img::img_descriptor& dst, const img::img_descriptor& src, const lane_table& t) {
  matrix_store16(dst, [&](int bpp, int planes, auto&& put) { walk<8>(dst, src, t, bpp, planes, block16, put); });
}

}  // namespace

void matrix_debayer8_sse41(const img::img_descriptor& dst, const img::img_descriptor& src,
                           const transform::transform_params& params) {
  debayer_color_matrix m;
  setup_color_matrix(m, params, dst.type, 255.0f);
  lane_table t;
  build_lanes(t, m);
  matrix_rows8(dst, src, t);
}

void matrix_debayer16_sse41(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform::transform_params& params) {
  debayer_color_matrix m;
  setup_color_matrix(m, params, dst.type, 65535.0f);
  lane_table t;
  build_lanes(t, m);
  matrix_rows16(dst, src, t);
}

// Both rows of a pair in one pass, so the 2x2 chroma sums stay in registers:
// U = (u00 + u01 + u10 + u11) >> 2 of the rounded 8-bit results.
void matrix_debayer8_i420_sse41(const img::img_descriptor& dst, const img::img_descriptor& src,
                                const transform::transform_params& params) {
  debayer_color_matrix m;
  setup_color_matrix(m, params, dst.type, 255.0f);
  lane_table t;
  build_lanes(t, m);
  const int32_t w = src.width;
  const __m128i ones = _mm_set1_epi8(1);
  matrix_walk_i420(dst, src, [&](const matrix_i420_pair& p, int even, int odd) {
    for_matrix_blocks(w, 16, [&](int32_t x) {
      __m128i a[3], b[3];
      block8(p.r0, x, t.v[even], a);
      block8(p.r1, x, t.v[odd], b);
      st(p.y0 + x, a[0]);
      st(p.y1 + x, b[0]);
      auto mean = [&](__m128i l, __m128i r) {
        const __m128i s = _mm_add_epi16(_mm_maddubs_epi16(l, ones), _mm_maddubs_epi16(r, ones));
        const __m128i s4 = _mm_srli_epi16(s, 2);
        return _mm_packus_epi16(s4, s4);
      };
      st8(p.u + x / 2, mean(a[1], b[1]));
      st8(p.v + x / 2, mean(a[2], b[2]));
    });
  });
}

namespace {

using img_pipe::fcc_param_transform_entry;
namespace f = img::fcc;

constexpr fcc_param_transform_entry matrix16_table_sse41[] = {
    OVK_MATRIX_ROWS(YUGp, 16, matrix_debayer16_sse41, BG16, GB16, RG16, BA16),
    OVK_MATRIX_ROWS(RGB6, 16, matrix_debayer16_sse41, BG16, GB16, RG16, BA16),
    OVK_MATRIX_ROWS(Y16, 16, matrix_debayer16_sse41, BG16, GB16, RG16, BA16),
};
constexpr fcc_param_transform_entry matrix8_table_sse41[] = {
    OVK_MATRIX_ROWS(YU8p, 32, matrix_debayer8_sse41, BA81, GBRG, RGGB, GRBG),
    OVK_MATRIX_ROWS(BGR4, 32, matrix_debayer8_sse41, BA81, GBRG, RGGB, GRBG),
    OVK_MATRIX_ROWS(BGR3, 32, matrix_debayer8_sse41, BA81, GBRG, RGGB, GRBG),
};
constexpr fcc_param_transform_entry matrix_i420_table_sse41[] = {
    OVK_MATRIX_ROWS(I420, 36, matrix_debayer8_i420_sse41, BA81, GBRG, RGGB, GRBG),
};

constexpr img_pipe::param_table_getter matrix_tables_sse41[] = {
    get_matrix_debayer16_table_sse41, get_matrix_debayer8_table_sse41, get_matrix_debayer_i420_table_sse41};

}  // namespace

img_pipe::fcc_param_transform_table get_matrix_debayer16_table_sse41() {
  return {matrix16_table_sse41, std::size(matrix16_table_sse41)};
}
img_pipe::fcc_param_transform_table get_matrix_debayer8_table_sse41() {
  return {matrix8_table_sse41, std::size(matrix8_table_sse41)};
}
img_pipe::fcc_param_transform_table get_matrix_debayer_i420_table_sse41() {
  return {matrix_i420_table_sse41, std::size(matrix_i420_table_sse41)};
}

img_pipe::param_kernel find_matrix_debayer_sse41(img::img_format dst, img::img_format src) {
  return matrix_find(matrix_tables_sse41, dst, src);
}

}  // namespace img_filter
