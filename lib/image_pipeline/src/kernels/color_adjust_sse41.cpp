// Brightness, contrast, saturation and hue, SSE4.1 members. Brightness and
// contrast give the plain values. Saturation and hue shift each product by
// itself (8-bit) or the sum (16-bit) arithmetically, rounding toward minus
// infinity where the plain member truncates: up to 2 (8-bit) or 1 (16-bit)
// below the plain result. The last step of a row is placed against the row's
// end and loaded before the row's first step is written.

#include <smmintrin.h>

#include "kernels/color_adjust.h"

namespace img_filter {

namespace {

// Rows and tail steps may start at any address, so loads and stores are the unaligned kind.
inline __m128i ld(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void st(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Runs `step` over `width` elements of `n` per step; the tail step's input is
// loaded first and its result stored last.
template <int N, typename T, typename Step>
inline void plane_row(T* p, int32_t width, Step step) {
  // Needs width >= N, or the tail would start before the row; the find functions below ensure this
  // by refusing widths under 16.
  const int32_t last = width - N;
  // At width 20 with N 16, the loop writes elements 0 to 15 and the tail covers 4 to 19. Loaded
  // after the loop, elements 4 to 15 would be adjusted twice; loaded first, they are simply
  // written again with the same results. At width 16 the loop does not run and the tail does the
  // whole row.
  const __m128i tail = ld(p + last);
  for (int32_t x = 0; x < last; x += N) st(p + x, step(ld(p + x)));
  st(p + last, step(tail));
}

// The two-plane form of plane_row, with the same width rule. Each step computes both outputs
// before storing either, because each depends on both inputs.
template <int N, typename T, typename Step>
inline void chroma_row(T* u, T* v, int32_t width, Step step) {
  const int32_t last = width - N;
  const __m128i tu = ld(u + last), tv = ld(v + last);
  __m128i ou, ov;
  for (int32_t x = 0; x < last; x += N) {
    step(ld(u + x), ld(v + x), ou, ov);
    st(u + x, ou);
    st(v + x, ov);
  }
  step(tu, tv, ou, ov);
  st(u + last, ou);
  st(v + last, ov);
}

}  // namespace

void brightness_contrast_8_sse41(const img::img_descriptor* image, const filter_params* params) {
  if (brightness_contrast_neutral(params)) return;
  const brightness_contrast_int k = brightness_contrast_int_coeffs(params->brightness, params->contrast, false);
  const __m128i scale = _mm_set1_epi16(static_cast<int16_t>(k.scale));  // 0..192: k x Y fits 16 bits unsigned
  const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(k.offset));
  const __m128i zero = _mm_setzero_si128();
  auto step = [&](__m128i v) {
    // The product can reach 192 x 255 = 48960, which is negative as a signed 16-bit number, so the
    // shift must be the logical one. It gives 765 here, small enough for the signed addition of
    // the offset and the signed input of the pack.
    const __m128i lo = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), scale), 6), offset);
    const __m128i hi = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), scale), 6), offset);
    // The pack clamps to 0..255, which replaces the plain member's std::clamp, and puts the low
    // and high halves back in their original order.
    return _mm_packus_epi16(lo, hi);
  };
  for (int32_t y = 0; y < image->height; ++y) plane_row<16>(image->line(y), image->width, step);
}

void brightness_contrast_16_sse41(const img::img_descriptor* image, const filter_params* params) {
  if (brightness_contrast_neutral(params)) return;
  const brightness_contrast_int k = brightness_contrast_int_coeffs(params->brightness, params->contrast, true);
  const __m128i scale = _mm_set1_epi32(k.scale);
  const __m128i offset = _mm_set1_epi32(k.offset);
  const __m128i zero = _mm_setzero_si128();
  // A 16-bit sample times the scale needs up to 24 bits (192 x 65535 = 12582720), so the work is
  // done in 32-bit lanes, four samples per half. The final pack clamps to 0..65535.
  auto step = [&](__m128i v) {
    const __m128i lo = _mm_add_epi32(_mm_srli_epi32(_mm_mullo_epi32(_mm_unpacklo_epi16(v, zero), scale), 6), offset);
    const __m128i hi = _mm_add_epi32(_mm_srli_epi32(_mm_mullo_epi32(_mm_unpackhi_epi16(v, zero), scale), 6), offset);
    return _mm_packus_epi32(lo, hi);
  };
  for (int32_t y = 0; y < image->height; ++y)
    plane_row<8>(reinterpret_cast<uint16_t*>(image->line(y)), image->width, step);
}

void saturation_hue_8_sse41(const img::img_descriptor* image, const filter_params* params) {
  if (saturation_hue_neutral(params)) return;
  const saturation_hue_int k = saturation_hue_int_coeffs(params->saturation, params->hue, false);
  // |coefficient x sample| <= 128 x 255 fits signed 16 bits.
  const __m128i cs = _mm_set1_epi16(static_cast<int16_t>(k.cs)), sn = _mm_set1_epi16(static_cast<int16_t>(k.sn));
  const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(k.offset));
  const __m128i zero = _mm_setzero_si128();
  auto mix = [&](__m128i a, __m128i b) {
    // Each product is shifted before the addition because two of them together can exceed 16 bits:
    // 2 x 127 x 255 = 64770. The price is a lost carry: products 31 and 1 give 0 + 0 here, while
    // the plain member gets 32 / 32 = 1.
    const __m128i s = _mm_adds_epi16(_mm_srai_epi16(_mm_mullo_epi16(a, cs), 5), _mm_srai_epi16(_mm_mullo_epi16(b, sn), 5));
    return _mm_adds_epi16(s, offset);
  };
  auto step = [&](__m128i u, __m128i v, __m128i& ou, __m128i& ov) {
    const __m128i ul = _mm_unpacklo_epi8(u, zero), uh = _mm_unpackhi_epi8(u, zero);
    const __m128i vl = _mm_unpacklo_epi8(v, zero), vh = _mm_unpackhi_epi8(v, zero);
    ou = _mm_packus_epi16(mix(ul, vl), mix(uh, vh));
    // The mix is symmetric, so the new V comes from the same function with the arguments
    // exchanged. It uses the unpacked inputs and not ou, which already holds the new U.
    ov = _mm_packus_epi16(mix(vl, ul), mix(vh, uh));
  };
  for (int32_t y = 0; y < image->height; ++y) chroma_row<16>(image->line(y, 1), image->line(y, 2), image->width, step);
}

void saturation_hue_16_sse41(const img::img_descriptor* image, const filter_params* params) {
  if (saturation_hue_neutral(params)) return;
  const saturation_hue_int k = saturation_hue_int_coeffs(params->saturation, params->hue, true);
  const __m128i cs = _mm_set1_epi32(k.cs), sn = _mm_set1_epi32(k.sn), offset = _mm_set1_epi32(k.offset);
  const __m128i zero = _mm_setzero_si128();
  auto mix = [&](__m128i a, __m128i b) {
    // 32-bit lanes have room for the full sum, so it is shifted once and only one rounding differs
    // from the plain member: a sum of -65 gives -2 here and -1 there. Even two products of 255 x
    // 65535 add up to just 33422850.
    const __m128i s = _mm_add_epi32(_mm_mullo_epi32(a, cs), _mm_mullo_epi32(b, sn));
    return _mm_add_epi32(_mm_srai_epi32(s, 6), offset);
  };
  auto step = [&](__m128i u, __m128i v, __m128i& ou, __m128i& ov) {
    const __m128i ul = _mm_unpacklo_epi16(u, zero), uh = _mm_unpackhi_epi16(u, zero);
    const __m128i vl = _mm_unpacklo_epi16(v, zero), vh = _mm_unpackhi_epi16(v, zero);
    ou = _mm_packus_epi32(mix(ul, vl), mix(uh, vh));
    ov = _mm_packus_epi32(mix(vl, ul), mix(vh, uh));
  };
  for (int32_t y = 0; y < image->height; ++y)
    chroma_row<8>(reinterpret_cast<uint16_t*>(image->line(y, 1)), reinterpret_cast<uint16_t*>(image->line(y, 2)),
                  image->width, step);
}

img_pipe::filter_kernel find_brightness_contrast_sse41(img::img_format image) {
  if (image.width < 16) return nullptr;
  const img_pipe::filter_kernel plain = find_brightness_contrast_c(image);
  if (plain == brightness_contrast_8_c) return brightness_contrast_8_sse41;
  if (plain == brightness_contrast_16_c) return brightness_contrast_16_sse41;
  return nullptr;
}

img_pipe::filter_kernel find_saturation_hue_sse41(img::img_format image) {
  // This limit is what lets chroma_row place its tail at width - 16 without going below 0; the
  // 16-bit kernel, with 8 samples per step, is held to the same limit.
  if (image.width < 16) return nullptr;
  const img_pipe::filter_kernel plain = find_saturation_hue_c(image);
  if (plain == saturation_hue_8_c) return saturation_hue_8_sse41;
  if (plain == saturation_hue_16_c) return saturation_hue_16_sse41;
  return nullptr;
}

}  // namespace img_filter
