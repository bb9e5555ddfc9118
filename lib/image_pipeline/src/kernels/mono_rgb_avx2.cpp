// Colour to mono, AVX2 members: 16 pixels per block, the same arithmetic (and
// so the same bytes) as the SSE4.1 members.

#include <immintrin.h>

#include "kernels/kernel_rows.h"
#include "kernels/mono_rgb.h"
#include "kernels/mono_rgb_simd.h"
#include "kernels/row_kernels.h"

namespace img_filter::rows {

namespace {

// The cast leaves the upper half undefined; the insert then fills it, so lo ends up in lanes 0-7
// of words and hi in 8-15.
inline __m256i join(__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }

// Luma of 16 pixels, a holding the first eight and b the last. Words must be on the 8-bit scale.
// The weights are 0.114, 0.587 and 0.299 times 32768, cut to integers, and each product is rounded
// on its own: white gives 29 + 150 + 76 = 255.
inline __m128i luma_q15_16(const bgr_words& a, const bgr_words& b) {
  const __m256i yb = _mm256_mulhrs_epi16(join(a.b, b.b), _mm256_set1_epi16(3735));
  const __m256i yg = _mm256_mulhrs_epi16(join(a.g, b.g), _mm256_set1_epi16(19234));
  const __m256i yr = _mm256_mulhrs_epi16(join(a.r, b.r), _mm256_set1_epi16(9797));
  const __m256i y = _mm256_adds_epi16(_mm256_adds_epi16(yb, yg), yr);
  // Packing the two 128-bit halves keeps pixel order; a 256-bit pack works within each half and
  // would interleave them.
  return _mm_packus_epi16(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
}

// Eight RGB6 pixels to eight luma words: fma(B, 0.114, fma(R, 0.299, G x 0.587)),
// nearest integer, saturated.
inline __m128i luma16_8(const uint8_t* p) {
  // Four pixels of 8 bytes each take 32 bytes, hence the second offset.
  const bgr_dwords a = gather_rgb6_4(p), b = gather_rgb6_4(p + 32);
  const __m256 B = _mm256_cvtepi32_ps(join(a.b, b.b));
  const __m256 G = _mm256_cvtepi32_ps(join(a.g, b.g));
  const __m256 R = _mm256_cvtepi32_ps(join(a.r, b.r));
  // The nesting order is part of the result: each fused step rounds once, so regrouping the terms
  // can change the last bit and with it a rounded word.
  const __m256 s1 = _mm256_fmadd_ps(R, _mm256_set1_ps(0.299f), _mm256_mul_ps(G, _mm256_set1_ps(0.587f)));
  const __m256 s = _mm256_fmadd_ps(B, _mm256_set1_ps(0.114f), s1);
  const __m256i y = _mm256_cvtps_epi32(s);
  return _mm_packus_epi32(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
}

}  // namespace

// The lambda keeps no state between calls, so a block may start at any column. Eight BGR3 pixels
// are 24 bytes, which is where the second half begins.
void bgr3_to_y800_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width) {
  for_blocks(width, 16, [&](int32_t x) {
    const uint8_t* s = src + x * 3;
    st(dst + x, luma_q15_16(gather_bgr3(s), gather_bgr3(s + 24)));
  });
}
void bgr4_to_y800_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width) {
  for_blocks(width, 16, [&](int32_t x) {
    const uint8_t* s = src + x * 4;
    st(dst + x, luma_q15_16(gather_bgr4(ld(s), ld(s + 16)), gather_bgr4(ld(s + 32), ld(s + 48))));
  });
}
void rgb6_to_y800_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width) {
  for_blocks(width, 16, [&](int32_t x) {
    const uint8_t* s = src + x * 8;
    st(dst + x, luma_q15_16(gather_rgb6_high(s), gather_rgb6_high(s + 64)));
  });
}
void rgb6_to_y16_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width) {
  for_blocks(width, 16, [&](int32_t x) {
    const uint8_t* s = src + x * 8;
    // Sixteen output words need two stores; the second starts 8 pixels on, 64 source bytes and 16
    // destination bytes later.
    st(dst + x * 2, luma16_8(s));
    st(dst + x * 2 + 16, luma16_8(s + 64));
  });
}

}  // namespace img_filter::rows

namespace img_filter {

void bgr3_to_y800_avx2(img::img_descriptor dst, img::img_descriptor src) { run_rows<rows::bgr3_to_y800_row_avx2>(dst, src); }
void bgr4_to_y800_avx2(img::img_descriptor dst, img::img_descriptor src) { run_rows<rows::bgr4_to_y800_row_avx2>(dst, src); }
void rgb6_to_y800_avx2(img::img_descriptor dst, img::img_descriptor src) { run_rows<rows::rgb6_to_y800_row_avx2>(dst, src); }
void rgb6_to_y16_avx2(img::img_descriptor dst, img::img_descriptor src) { run_rows<rows::rgb6_to_y16_row_avx2>(dst, src); }

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

// The 16 matches the block size of the row functions, where the plain rows have 1.
constexpr fcc_transform_entry rgb_to_y800_avx2_rows[] = {
    {f::Y800, f::BGR3, 16, 1, 1, 1, bgr3_to_y800_avx2},
    {f::Y800, f::BGR4, 16, 1, 1, 1, bgr4_to_y800_avx2},
    {f::Y800, f::RGB6, 16, 1, 1, 1, rgb6_to_y800_avx2},
};
constexpr fcc_transform_entry rgb6_to_y16_avx2_rows[] = {
    {f::Y16, f::RGB6, 16, 1, 1, 1, rgb6_to_y16_avx2},
};

}  // namespace

img_pipe::fcc_transform_table get_rgb_to_y800_table_avx2() { return {rgb_to_y800_avx2_rows, std::size(rgb_to_y800_avx2_rows)}; }
img_pipe::fcc_transform_table get_rgb6_to_y16_table_avx2() { return {rgb6_to_y16_avx2_rows, std::size(rgb6_to_y16_avx2_rows)}; }

}  // namespace img_filter
