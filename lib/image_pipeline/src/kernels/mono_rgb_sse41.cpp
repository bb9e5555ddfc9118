// Mono, RGB and HSV conversions, SSE4.1 members. Rows are processed in blocks
// (see for_blocks); the copy-like conversions give the plain member's bytes,
// colour to mono uses Q15 weights (8-bit luma) or a single-rounded float sum
// (16-bit luma), HSV rounds its products.

#include <smmintrin.h>

#include <cstring>

#include "kernels/kernel_rows.h"
#include "kernels/mono_rgb.h"
#include "kernels/mono_rgb_simd.h"
#include "kernels/row_kernels.h"

namespace img_filter::rows {

namespace {

// 16 grey bytes to 48 BGR3 bytes.
inline void grey16_to_bgr3(__m128i y, uint8_t* d) {
  // Output byte i takes grey byte i / 3, so pixels 5 and 10 straddle two stores: pixel 5 has one
  // byte in the first vector and two in the second, pixel 10 two in the second and one in the
  // third.
  const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  st(d, _mm_shuffle_epi8(y, m0));
  st(d + 16, _mm_shuffle_epi8(y, m1));
  st(d + 32, _mm_shuffle_epi8(y, m2));
}

// 16 grey bytes to 64 BGR4 bytes with alpha 255.
inline void grey16_to_bgr4(__m128i y, uint8_t* d) {
  const __m128i ff = _mm_set1_epi8(-1);
  // Pairing y with itself gives the B,G bytes and pairing it with ff gives R,A; interleaving those
  // pairs as 16-bit units then yields y y y 255 for each pixel in order.
  const __m128i yy_lo = _mm_unpacklo_epi8(y, y), yy_hi = _mm_unpackhi_epi8(y, y);
  const __m128i ya_lo = _mm_unpacklo_epi8(y, ff), ya_hi = _mm_unpackhi_epi8(y, ff);
  st(d, _mm_unpacklo_epi16(yy_lo, ya_lo));
  st(d + 16, _mm_unpackhi_epi16(yy_lo, ya_lo));
  st(d + 32, _mm_unpacklo_epi16(yy_hi, ya_hi));
  st(d + 48, _mm_unpackhi_epi16(yy_hi, ya_hi));
}

// 8 grey words to 8 RGB6 pixels (64 bytes) with alpha 65535.
inline void grey8w_to_rgb6(__m128i w, uint8_t* d) {
  // All bits set reads as 65535 in each word, so the byte-wise constant serves as the 16-bit
  // alpha. The unpacks follow grey16_to_bgr4 one element size up.
  const __m128i ff = _mm_set1_epi8(-1);
  const __m128i ww_lo = _mm_unpacklo_epi16(w, w), ww_hi = _mm_unpackhi_epi16(w, w);
  const __m128i wa_lo = _mm_unpacklo_epi16(w, ff), wa_hi = _mm_unpackhi_epi16(w, ff);
  st(d, _mm_unpacklo_epi32(ww_lo, wa_lo));
  st(d + 16, _mm_unpackhi_epi32(ww_lo, wa_lo));
  st(d + 32, _mm_unpacklo_epi32(ww_hi, wa_hi));
  st(d + 48, _mm_unpackhi_epi32(ww_hi, wa_hi));
}

// Four RGB6 pixels to four luma words in the low half: fma(B, 0.114, fma(R,
// 0.299, G x 0.587)) rounded to the nearest integer (ties to even). SSE4.1 has
// no fused multiply-add; the products and sums are exact in double precision
// for these operands (see fma_exact), so rounding each double sum to float
// once gives the fused result, equal to the AVX2 member's.
inline __m128i luma16_4(const uint8_t* p) {
  const bgr_dwords c = gather_rgb6_4(p);
  // The weights are widened from their float values. Writing 0.299 directly as a double would be a
  // slightly different number and could change the rounded sum.
  const __m128d wr = _mm_set1_pd(static_cast<double>(0.299f));
  const __m128d wb = _mm_set1_pd(static_cast<double>(0.114f));
  // The green product is the innermost term and is rounded to float by itself before the two fused
  // steps, so it must stay a single-precision multiply.
  const __m128 gw = _mm_mul_ps(_mm_cvtepi32_ps(c.g), _mm_set1_ps(0.587f));
  auto half = [&](__m128i r, __m128i b, __m128 g) {
    // s1 = fma(R, 0.299, G x 0.587), rounded to float, then s = fma(B, 0.114, s1).
    const __m128 s1 = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(r), wr), _mm_cvtps_pd(g)));
    return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(b), wb), _mm_cvtps_pd(s1)));
  };
  const __m128 lo = half(c.r, c.b, gw);
  // The conversions to double read only the two low lanes, so the upper pixel pair has to be moved
  // down first.
  const __m128 hi = half(_mm_srli_si128(c.r, 8), _mm_srli_si128(c.b, 8), _mm_movehl_ps(gw, gw));
  const __m128i y = _mm_cvtps_epi32(_mm_movelh_ps(lo, hi));
  return _mm_packus_epi32(y, y);
}

// HSV to BGR4, 8 pixels of H, S, V words.
inline void hsv8_to_bgr4(__m128i h8, __m128i s8, __m128i v8, uint8_t* d) {
  // Maps 0..255 to x * 128 + 63, that is 63..32703, which stays positive as a signed Q15 fraction.
  // This is what lets the signed compares and mulhrs below work on H, S and V.
  auto widen = [](__m128i x) { return _mm_add_epi16(_mm_slli_epi16(x, 7), _mm_set1_epi16(63)); };
  auto mr = [](__m128i a, __m128i b) { return _mm_mulhrs_epi16(a, b); };
  const __m128i H = widen(h8), S = widen(s8), V = widen(v8);
  const __m128i full = _mm_set1_epi16(32767);
  // Sector k = H / 5461 by counting the thresholds that H reaches.
  __m128i k = _mm_setzero_si128();
  // A true compare is -1 in its lane, so subtracting it adds one for each threshold reached. For h
  // = 100, H is 12863, which reaches 5461 and 10922 but not 16383, giving k = 2.
  for (int t = 1; t <= 5; ++t) k = _mm_sub_epi16(k, _mm_cmpgt_epi16(H, _mm_set1_epi16(static_cast<short>(5461 * t - 1))));
  // Position inside the sector, stretched to nearly the full Q15 range. The remainder is at most
  // 5460 and 5460 * 6 = 32760, so the 16-bit product cannot turn negative. With H = 12863 and k =
  // 2 the remainder is 1941 and f is 11646.
  const __m128i f = _mm_mullo_epi16(_mm_sub_epi16(H, _mm_mullo_epi16(k, _mm_set1_epi16(5461))), _mm_set1_epi16(6));
  // V times one minus S in Q15, then shifted by 7 to undo the scaling of widen. With s = v = 255
  // the factor is 32767 - 32703 = 64, the rounded product 64, and the shift gives 0. q and t work
  // the same way, with S first scaled by the falling or rising position in the sector.
  const __m128i p = _mm_srli_epi16(mr(V, _mm_sub_epi16(full, S)), 7);
  const __m128i q = _mm_srli_epi16(mr(V, _mm_sub_epi16(full, mr(S, f))), 7);
  const __m128i t = _mm_srli_epi16(mr(V, _mm_sub_epi16(full, mr(S, _mm_sub_epi16(full, f)))), 7);
  // The largest channel is taken from the input words, so it passes through exactly, without the
  // scaling and rounding that p, q and t undergo.
  const __m128i v = v8;
  // Sector table: 0 (v,t,p) 1 (q,v,p) 2 (p,v,t) 3 (p,q,v) 4 (t,p,v) 5 (v,p,q) as (R, G, B).
  __m128i r = v, g = t, b = p;
  // Overwrites r, g and b only in the lanes whose sector matches. Each compare mask fills a whole
  // word, so the byte-wise blend moves complete values. A lane matches at most one sector, which
  // makes the order of the calls irrelevant, and sector 0 keeps the initial values.
  auto sel = [&](int sector, __m128i rr, __m128i gg, __m128i bb) {
    const __m128i m = _mm_cmpeq_epi16(k, _mm_set1_epi16(static_cast<short>(sector)));
    r = _mm_blendv_epi8(r, rr, m);
    g = _mm_blendv_epi8(g, gg, m);
    b = _mm_blendv_epi8(b, bb, m);
  };
  sel(1, q, v, p);
  sel(2, p, v, t);
  sel(3, p, q, v);
  sel(4, t, p, v);
  sel(5, v, p, q);
  // The words are already within 0..255, so the saturating packs only narrow them.
  const __m128i bg = _mm_packus_epi16(b, g);                            // B0-7 G0-7
  const __m128i ra = _mm_packus_epi16(r, _mm_set1_epi16(255));          // R0-7 A0-7
  const __m128i bgl = _mm_unpacklo_epi8(bg, _mm_srli_si128(bg, 8));     // B0 G0 B1 G1 ...
  const __m128i ral = _mm_unpacklo_epi8(ra, _mm_srli_si128(ra, 8));     // R0 A0 R1 A1 ...
  st(d, _mm_unpacklo_epi16(bgl, ral));
  st(d + 16, _mm_unpackhi_epi16(bgl, ral));
}

// Converts exactly 8 pixels: reads 8 * src_bytes bytes and writes 32. Only the first three bytes
// of a pixel are used, so the fourth byte of HSV4 has no influence and alpha is always 255.
template <int src_bytes>
inline void hsv_block(const uint8_t* s, uint8_t* d) {
  alignas(16) uint8_t h[8], sa[8], va[8];
  for (int i = 0; i < 8; ++i) {
    h[i] = s[i * src_bytes];
    sa[i] = s[i * src_bytes + 1];
    va[i] = s[i * src_bytes + 2];
  }
  hsv8_to_bgr4(_mm_cvtepu8_epi16(ld8(h)), _mm_cvtepu8_epi16(ld8(sa)), _mm_cvtepu8_epi16(ld8(va)), d);
}

// Handles any positive width. With width 11, one block covers pixels 0 to 7 and the remaining 3 go
// through the local buffers, of which only 12 output bytes are copied back.
template <int src_bytes>
inline void hsv_row(const uint8_t* src, uint8_t* dst, int32_t width) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) hsv_block<src_bytes>(src + x * src_bytes, dst + x * 4);
  if (x < width) {
    // The rest of the row goes through a local block, so any width works
    // without touching bytes past the row.
    const int32_t n = width - x;
    // Zero filling gives the unused pixels of the block defined input; their results stay in d and
    // are dropped.
    uint8_t s[8 * src_bytes] = {};
    uint8_t d[32];
    std::memcpy(s, src + x * src_bytes, static_cast<size_t>(n) * src_bytes);
    hsv_block<src_bytes>(s, d);
    std::memcpy(dst + x * 4, d, static_cast<size_t>(n) * 4);
  }
}

}  // namespace

void hsv4_to_bgr4_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) { hsv_row<4>(src, dst, width); }
void hsv3_to_bgr4_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) { hsv_row<3>(src, dst, width); }

void y800_to_bgr3_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  for_blocks(width, 16, [&](int32_t x) { grey16_to_bgr3(ld(src + x), dst + x * 3); });
}
void y800_to_bgr4_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  for_blocks(width, 16, [&](int32_t x) { grey16_to_bgr4(ld(src + x), dst + x * 4); });
}
// The grey byte becomes the high byte of each word with a zero low byte, so 255 turns into 65280
// in the colour channels while alpha is 65535.
void y800_to_rgb6_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  const __m128i zero = _mm_setzero_si128();
  for_blocks(width, 16, [&](int32_t x) {
    const __m128i y = ld(src + x);
    grey8w_to_rgb6(_mm_unpacklo_epi8(zero, y), dst + x * 8);
    grey8w_to_rgb6(_mm_unpackhi_epi8(zero, y), dst + x * 8 + 64);
  });
}
// Keeps the high byte of each sample, which truncates: 0x12FF gives 0x12, not 0x13.
void y16_to_bgr3_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  for_blocks(width, 16, [&](int32_t x) { grey16_to_bgr3(high_bytes16(ld(src + x * 2), ld(src + x * 2 + 16)), dst + x * 3); });
}
void y16_to_bgr4_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  for_blocks(width, 16, [&](int32_t x) { grey16_to_bgr4(high_bytes16(ld(src + x * 2), ld(src + x * 2 + 16)), dst + x * 4); });
}
void y16_to_rgb6_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  for_blocks(width, 8, [&](int32_t x) { grey8w_to_rgb6(ld(src + x * 2), dst + x * 8); });
}
void rgb6_to_bgr3_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  // Drops every fourth byte (alpha) and gathers 12 colour bytes at the bottom. The -128 entries
  // clear the top four bytes, which the OR steps below rely on.
  const __m128i compact = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
  for_blocks(width, 16, [&](int32_t x) {
    const uint8_t* s = src + x * 8;
    const __m128i c0 = _mm_shuffle_epi8(high_bytes16(ld(s), ld(s + 16)), compact);
    const __m128i c1 = _mm_shuffle_epi8(high_bytes16(ld(s + 32), ld(s + 48)), compact);
    const __m128i c2 = _mm_shuffle_epi8(high_bytes16(ld(s + 64), ld(s + 80)), compact);
    const __m128i c3 = _mm_shuffle_epi8(high_bytes16(ld(s + 96), ld(s + 112)), compact);
    uint8_t* d = dst + x * 3;
    // Four 12-byte groups fill three 16-byte stores: c1 is split 4 + 8 bytes, c2 8 + 4, and c0 and
    // c3 stay whole.
    st(d, _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
    st(d + 16, _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
    st(d + 32, _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
  });
}
void rgb6_to_bgr4_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  auto block = [&](int32_t x) { st(dst + x * 4, high_bytes16(ld(src + x * 8), ld(src + x * 8 + 16))); };
  // A block covers 4 pixels, and the closing block starts at width - 4, which would lie before the
  // row for narrower images.
  if (width < 4) return;
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    block(x);
    block(x + 4);
    block(x + 8);
    block(x + 12);
  }
  // The strict comparison leaves 1 to 4 pixels for the closing block, which ends exactly at the
  // row's end. With width 10 the blocks start at 0, 4 and 6; pixels 6 and 7 are computed twice
  // with the same result.
  for (; x + 4 < width; x += 4) block(x);
  if (x < width) block(width - 4);
}

// Each product is rounded down to its own integer before the sum. White gives 29 + 150 + 76 = 255,
// so the weights just reach full scale. The block reads exactly 24 source bytes.
void bgr3_to_y800_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  for_blocks(width, 8, [&](int32_t x) {
    const __m128i y = luma_q15_words(gather_bgr3(src + x * 3));
    st8(dst + x, _mm_packus_epi16(y, y));
  });
}
void bgr4_to_y800_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  for_blocks(width, 8, [&](int32_t x) {
    const __m128i y = luma_q15_words(gather_bgr4(ld(src + x * 4), ld(src + x * 4 + 16)));
    st8(dst + x, _mm_packus_epi16(y, y));
  });
}
// The samples are cut to their high bytes before weighting, unlike luma_rgb6_to_8_c, which weights
// all 16 bits. Three channels of 255 therefore give 0 here and 1 there.
void rgb6_to_y800_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  for_blocks(width, 8, [&](int32_t x) {
    const __m128i y = luma_q15_words(gather_rgb6_high(src + x * 8));
    st8(dst + x, _mm_packus_epi16(y, y));
  });
}
void rgb6_to_y16_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  for_blocks(width, 8, [&](int32_t x) {
    // luma16_4 repeats its four words in both halves, so joining the low halves gives pixels 0 to
    // 7 in order.
    const __m128i y = _mm_unpacklo_epi64(luma16_4(src + x * 8), luma16_4(src + x * 8 + 32));
    st(dst + x * 2, y);
  });
}

}  // namespace img_filter::rows

namespace img_filter {

// Wraps a row function into the image-level function that the tables below point to; the row
// function is a template argument of run_rows. A new conversion needs its row function, a line
// here and a table entry.
#define OVK_IMAGE_KERNEL(name) \
  void name##_sse41(img::img_descriptor dst, img::img_descriptor src) { run_rows<rows::name##_row_sse41>(dst, src); }
OVK_IMAGE_KERNEL(hsv4_to_bgr4)
OVK_IMAGE_KERNEL(hsv3_to_bgr4)
OVK_IMAGE_KERNEL(y800_to_bgr3)
OVK_IMAGE_KERNEL(y800_to_bgr4)
OVK_IMAGE_KERNEL(y800_to_rgb6)
OVK_IMAGE_KERNEL(y16_to_bgr3)
OVK_IMAGE_KERNEL(y16_to_bgr4)
OVK_IMAGE_KERNEL(y16_to_rgb6)
OVK_IMAGE_KERNEL(rgb6_to_bgr3)
OVK_IMAGE_KERNEL(rgb6_to_bgr4)
OVK_IMAGE_KERNEL(bgr3_to_y800)
OVK_IMAGE_KERNEL(bgr4_to_y800)
OVK_IMAGE_KERNEL(rgb6_to_y800)
OVK_IMAGE_KERNEL(rgb6_to_y16)
#undef OVK_IMAGE_KERNEL

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

// Minimum widths keep every block inside the row.
constexpr fcc_transform_entry hsv_to_bgr4_sse41_rows[] = {
    {f::BGR4, f::HSV4, 1, 1, 1, 1, hsv4_to_bgr4_sse41},
    {f::BGR4, f::HSV3, 1, 1, 1, 1, hsv3_to_bgr4_sse41},
};
constexpr fcc_transform_entry y800_to_rgb_sse41_rows[] = {
    {f::BGR3, f::Y800, 16, 1, 1, 1, y800_to_bgr3_sse41},
    {f::BGR4, f::Y800, 16, 1, 1, 1, y800_to_bgr4_sse41},
    {f::RGB6, f::Y800, 16, 1, 1, 1, y800_to_rgb6_sse41},
};
constexpr fcc_transform_entry y16_to_rgb_sse41_rows[] = {
    {f::BGR3, f::Y16, 16, 1, 1, 1, y16_to_bgr3_sse41},
    {f::BGR4, f::Y16, 16, 1, 1, 1, y16_to_bgr4_sse41},
    {f::RGB6, f::Y16, 16, 1, 1, 1, y16_to_rgb6_sse41},
};
// The BGR4 minimum of 4 must match the width guard in rgb6_to_bgr4_row_sse41, which writes nothing
// below it.
constexpr fcc_transform_entry rgb6_to_bgr_sse41_rows[] = {
    {f::BGR3, f::RGB6, 16, 1, 1, 1, rgb6_to_bgr3_sse41},
    {f::BGR4, f::RGB6, 4, 1, 1, 1, rgb6_to_bgr4_sse41},
};
constexpr fcc_transform_entry rgb_to_y800_sse41_rows[] = {
    {f::Y800, f::BGR3, 8, 1, 1, 1, bgr3_to_y800_sse41},
    {f::Y800, f::BGR4, 8, 1, 1, 1, bgr4_to_y800_sse41},
    {f::Y800, f::RGB6, 8, 1, 1, 1, rgb6_to_y800_sse41},
};
constexpr fcc_transform_entry rgb6_to_y16_sse41_rows[] = {
    {f::Y16, f::RGB6, 8, 1, 1, 1, rgb6_to_y16_sse41},
};

}  // namespace

// The arrays have static storage duration, so their entries remain valid after this and the
// following getters return.
img_pipe::fcc_transform_table get_hsv_to_bgr4_table_sse41() { return {hsv_to_bgr4_sse41_rows, std::size(hsv_to_bgr4_sse41_rows)}; }
img_pipe::fcc_transform_table get_y800_to_rgb_table_sse41() { return {y800_to_rgb_sse41_rows, std::size(y800_to_rgb_sse41_rows)}; }
img_pipe::fcc_transform_table get_y16_to_rgb_table_sse41() { return {y16_to_rgb_sse41_rows, std::size(y16_to_rgb_sse41_rows)}; }
img_pipe::fcc_transform_table get_rgb6_to_bgr_table_sse41() { return {rgb6_to_bgr_sse41_rows, std::size(rgb6_to_bgr_sse41_rows)}; }
img_pipe::fcc_transform_table get_rgb_to_y800_table_sse41() { return {rgb_to_y800_sse41_rows, std::size(rgb_to_y800_sse41_rows)}; }
img_pipe::fcc_transform_table get_rgb6_to_y16_table_sse41() { return {rgb6_to_y16_sse41_rows, std::size(rgb6_to_y16_sse41_rows)}; }

}  // namespace img_filter
