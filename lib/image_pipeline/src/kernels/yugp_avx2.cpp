// YUGp to RGB, AVX2 members: single precision in sample units with fused
// multiply-adds, rounded to nearest (ties to even). BGR3 in 16-pixel steps,
// BGR4 and RGB6 in 8-pixel steps, the last one placed against the row's end;
// aligned BGR4 and RGB6 destinations take non-temporal stores but for each
// row's last step.

#include <immintrin.h>

#include "kernels/row_blocks.h"
#include "kernels/stream_store.h"
#include "kernels/yugp.h"
#include "kernels/yugp_simd.h"
#include "kernels/yuv_simd.h"

namespace img_filter {

namespace {

using namespace rows;

// Turns planar 16-bit YUV into packed RGB, with one shared step that converts eight pixels to
// clamped 16-bit B, G and R words. The BGR4 and RGB6 members pass a packing step to a common row
// loop, which chooses between streaming and ordinary stores. The BGR3 member has its own loop and
// joins two conversions into each 16-pixel store.
struct bgr16x8 {
  __m128i b, g, r;
};

// Reads 16 bytes from each plane starting at sample x, so x + 8 must not pass the row's end.
inline bgr16x8 convert8(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t x) {
  auto f = [&](const uint8_t* p) { return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(ld(p + 2 * x))); };
  const __m256 c = _mm256_set1_ps(32768.0f);
  const __m256 Y = f(y), cb = _mm256_sub_ps(f(u), c), cr = _mm256_sub_ps(f(v), c);
  const __m256 r = _mm256_fmadd_ps(cr, _mm256_set1_ps(1.403f), Y);
  const __m256 g = _mm256_fmadd_ps(cb, _mm256_set1_ps(-0.344f), _mm256_fmadd_ps(cr, _mm256_set1_ps(-0.714f), Y));
  const __m256 b = _mm256_fmadd_ps(cb, _mm256_set1_ps(1.77f), Y);
  auto w = [](__m256 p) {
    const __m256i i = _mm256_cvtps_epi32(p);
    // The pack clamps to 0..65535: Y = V = 65535 gives a red near 111507, stored as 65535, and
    // negative results become 0. Packing the two 128-bit halves keeps pixels in order; a 256-bit
    // pack would work within each lane and interleave them.
    return _mm_packus_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
  };
  return {w(b), w(g), w(r)};
}

// Eight pixels as RGB6 (64 bytes) or BGR4 (32 bytes) with 32-byte stores.
template <bool nt>
inline void rgb6_8(uint8_t* d, const bgr16x8& p) {
  // Fills the fourth word of each pixel with 65535.
  const __m128i ff = _mm_set1_epi16(-1);
  const __m128i bg_lo = _mm_unpacklo_epi16(p.b, p.g), bg_hi = _mm_unpackhi_epi16(p.b, p.g);
  const __m128i ra_lo = _mm_unpacklo_epi16(p.r, ff), ra_hi = _mm_unpackhi_epi16(p.r, ff);
  auto j = [](__m128i a, __m128i b) { return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1); };
  // Pairing BG with RA words gives B, G, R, 65535 per pixel: pixels 0 to 3 in this store, 4 to 7
  // in the next.
  put32<nt>(d, j(_mm_unpacklo_epi32(bg_lo, ra_lo), _mm_unpackhi_epi32(bg_lo, ra_lo)));
  put32<nt>(d + 32, j(_mm_unpacklo_epi32(bg_hi, ra_hi), _mm_unpackhi_epi32(bg_hi, ra_hi)));
}
template <bool nt>
inline void bgr4_8(uint8_t* d, const bgr16x8& p) {
  // Each word holds B's high byte below G's, so B = 0x1234 and G = 0xABCD give 0xAB12, stored as
  // bytes 12 AB.
  const __m128i bg =
      _mm_or_si128(_mm_srli_epi16(p.b, 8), _mm_and_si128(p.g, _mm_set1_epi16(static_cast<short>(0xFF00))));
  const __m128i ra = _mm_or_si128(_mm_srli_epi16(p.r, 8), _mm_set1_epi16(static_cast<short>(0xFF00)));
  put32<nt>(d,
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(bg, ra)), _mm_unpackhi_epi16(bg, ra), 1));
}

// bpp is the destination's bytes per pixel; a step writes 8 x bpp bytes, 32 or 64, so steps from
// an aligned row start stay 32-byte aligned.
template <int bpp, class Step>
void rows8(const img::img_descriptor& dst, const img::img_descriptor& src, Step&& step) {
  // Base address and pitch are tested together because both decide where each row starts, so one
  // test serves the whole image.
  const bool nt = stream_aligned(dst.planes[0].data, dst.planes[0].pitch, 32);
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t *y = src.line(r, 0), *u = src.line(r, 1), *v = src.line(r, 2);
    uint8_t* d = dst.line(r);
    const int32_t last = src.width - 8;
    for_blocks(src.width, 8, [&](int32_t x) {
      const bgr16x8 p = convert8(y, u, v, x);
      // The last step starts at width - 8, which may be unaligned, and a streaming store there
      // would fault. For BGR4 at width 20 it starts at pixel 12, byte 48, and overlaps the step
      // before.
      if (nt && x != last)
        step.template operator()<true>(d + x * bpp, p);
      else
        step.template operator()<false>(d + x * bpp, p);
    });
  }
}

}  // namespace

void convert_yugp_to_rgb6_avx2(img::img_descriptor dst, img::img_descriptor src) {
  rows8<8>(dst, src, []<bool nt>(uint8_t* d, const bgr16x8& p) { rgb6_8<nt>(d, p); });
}

void convert_yugp_to_bgr4_avx2(img::img_descriptor dst, img::img_descriptor src) {
  rows8<4>(dst, src, []<bool nt>(uint8_t* d, const bgr16x8& p) { bgr4_8<nt>(d, p); });
}

void convert_yugp_to_bgr3_avx2(img::img_descriptor dst, img::img_descriptor src) {
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t *y = src.line(r, 0), *u = src.line(r, 1), *v = src.line(r, 2);
    uint8_t* d = dst.line(r);
    for_blocks(src.width, 16, [&](int32_t x) {
      const bgr16x8 a = convert8(y, u, v, x), b = convert8(y, u, v, x + 8);
      // After the shift each word is at most 255, so this pack only narrows and never clamps.
      auto high = [](__m128i p, __m128i q) { return _mm_packus_epi16(_mm_srli_epi16(p, 8), _mm_srli_epi16(q, 8)); };
      store_bgr3_16(d + x * 3, bgr_bytes{high(a.b, b.b), high(a.g, b.g), high(a.r, b.r)});
    });
  }
}

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

constexpr fcc_transform_entry yugp_to_rgb_avx2[] = {
    {f::BGR3, f::YUGp, 16, 1, 1, 1, convert_yugp_to_bgr3_avx2},
    {f::BGR4, f::YUGp, 16, 1, 1, 1, convert_yugp_to_bgr4_avx2},
    {f::RGB6, f::YUGp, 16, 1, 1, 1, convert_yugp_to_rgb6_avx2},
};

}  // namespace

img_pipe::fcc_transform_table get_yugp_to_rgb_table_avx2() { return {yugp_to_rgb_avx2, std::size(yugp_to_rgb_avx2)}; }

}  // namespace img_filter
