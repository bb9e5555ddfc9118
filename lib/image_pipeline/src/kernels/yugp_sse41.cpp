// YUGp to RGB, SSE4.1 members: 32-bit integers with 14 fractional bits, 16
// pixels per step (the last one placed against the row's end). Aligned BGR4
// and RGB6 destinations are written with non-temporal stores.

#include <smmintrin.h>

#include "kernels/row_blocks.h"
#include "kernels/yugp.h"
#include "kernels/yugp_simd.h"
#include "kernels/yuv_simd.h"

namespace img_filter {

namespace {

using namespace rows;

// Converts planar 16-bit YUV to B, G, R in fixed point, with two calls of convert8 for each
// 16-pixel step. For RGB6 and BGR4, yugp_rows walks the rows and chooses for each step between
// streaming and ordinary stores, passing the choice to the step as a template argument. BGR3 has
// its own row loop on raw pointers and pitches, without that choice. The table at the end offers
// the three converters under their format pairs.
struct bgr16x8 {
  __m128i b, g, r;
};

// Eight pixels from column x of the three planes.
inline bgr16x8 convert8(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t x) {
  // Four pixels per call, since a register holds four 32-bit lanes; h = 1 starts 8 bytes, or four
  // samples, further on.
  auto half = [&](int h) {
    const __m128i off = _mm_set1_epi32(32768);
    // Y gets the same 14 fractional bits as the factors. The largest sum, in blue, is 65535 x
    // 16384 + 32767 x 28999 = 2023935673, which still fits a signed 32-bit lane.
    const __m128i Y = _mm_slli_epi32(_mm_cvtepu16_epi32(ld8(y + 2 * x + 8 * h)), 14);
    const __m128i cb = _mm_sub_epi32(_mm_cvtepu16_epi32(ld8(u + 2 * x + 8 * h)), off);
    const __m128i cr = _mm_sub_epi32(_mm_cvtepu16_epi32(ld8(v + 2 * x + 8 * h)), off);
    // 28999 is 1.77 x 16384 cut to an integer. The arithmetic shift keeps the sign, so a negative
    // result is still negative when it reaches the pack below.
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(Y, _mm_mullo_epi32(cb, _mm_set1_epi32(28999))), 14);
    const __m128i r = _mm_srai_epi32(_mm_add_epi32(Y, _mm_mullo_epi32(cr, _mm_set1_epi32(22986))), 14);
    // With all samples 0 the sum is 32768 x (5636 + 11698), and the shift leaves 34668, as in the
    // plain member.
    const __m128i g = _mm_srai_epi32(_mm_sub_epi32(Y, _mm_add_epi32(_mm_mullo_epi32(cb, _mm_set1_epi32(5636)),
                                                                    _mm_mullo_epi32(cr, _mm_set1_epi32(11698)))),
                                     14);
    return bgr16x8{b, g, r};
  };
  const bgr16x8 lo = half(0), hi = half(1);
  // The unsigned saturating pack does the clamping: negative lanes become 0 and lanes above 65535
  // become 65535.
  return {_mm_packus_epi32(lo.b, hi.b), _mm_packus_epi32(lo.g, hi.g), _mm_packus_epi32(lo.r, hi.r)};
}

// Rows in 16-pixel steps; step<nt>(row pointers, x) writes one step.
template <int bpp, class Step>
void yugp_rows(const img::img_descriptor& dst, const img::img_descriptor& src, bool streaming, Step&& step) {
  // Base address and pitch are both checked, because the pitch decides whether later rows keep the
  // alignment of the first.
  const bool nt = streaming && stream_aligned(dst.planes[0].data, dst.planes[0].pitch, 16);
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t *y = src.line(r, 0), *u = src.line(r, 1), *v = src.line(r, 2);
    uint8_t* d = dst.line(r);
    const int32_t last = src.width - 16;
    for_blocks(src.width, 16, [&](int32_t x) {
      // The step at the row's end can start off a 16-byte boundary. With BGR4 and width 35 it
      // starts at pixel 19, byte 76, and so takes ordinary stores; with width 48 it starts at byte
      // 128 and can stream.
      const bool aligned_step = x != last || reinterpret_cast<uintptr_t>(d + x * bpp) % 16 == 0;
      if (nt && aligned_step)
        step.template operator()<true>(d + x * bpp, y, u, v, x);
      else
        step.template operator()<false>(d + x * bpp, y, u, v, x);
    });
  }
}

}  // namespace

void convert_yugp_to_rgb6_sse41(img::img_descriptor dst, img::img_descriptor src) {
  yugp_rows<8>(dst, src, true,
               []<bool nt>(uint8_t* d, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t x) {
                 const bgr16x8 a = convert8(y, u, v, x), b = convert8(y, u, v, x + 8);
                 store_rgb6_8<nt>(d, a.b, a.g, a.r);
                 // Eight RGB6 pixels fill 64 bytes, hence the offset of the second half.
                 store_rgb6_8<nt>(d + 64, b.b, b.g, b.r);
               });
}

void convert_yugp_to_bgr4_sse41(img::img_descriptor dst, img::img_descriptor src) {
  yugp_rows<4>(dst, src, true,
               []<bool nt>(uint8_t* d, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t x) {
                 const bgr16x8 a = convert8(y, u, v, x), b = convert8(y, u, v, x + 8);
                 store_bgr4_8<nt>(d, a.b, a.g, a.r);
                 store_bgr4_8<nt>(d + 32, b.b, b.g, b.r);
               });
}

// Rows are counted by dst_height and columns by src_width, while dst_width is ignored, so the
// caller must pass images of matching size.
void yugp_to_bgr3_rows_sse41(int32_t dst_width, int32_t dst_height, uint8_t* dst, int32_t dst_pitch, int32_t src_width,
                             const uint8_t* y, int32_t y_pitch, const uint8_t* u, int32_t u_pitch, const uint8_t* v,
                             int32_t v_pitch) {
  (void)dst_width;
  for (int32_t r = 0; r < dst_height; ++r) {
    // Widening r first keeps the product from overflowing 32 bits on large images where intptr_t
    // is 64 bits wide.
    const uint8_t* yr = y + static_cast<intptr_t>(r) * y_pitch;
    const uint8_t* ur = u + static_cast<intptr_t>(r) * u_pitch;
    const uint8_t* vr = v + static_cast<intptr_t>(r) * v_pitch;
    uint8_t* d = dst + static_cast<intptr_t>(r) * dst_pitch;
    for_blocks(src_width, 16, [&](int32_t x) {
      const bgr16x8 a = convert8(yr, ur, vr, x), b = convert8(yr, ur, vr, x + 8);
      // The shift must come before the pack, which reads words as signed: an unshifted word of
      // 32768 or more would become 0. Shifted words are at most 255 and pass unchanged.
      auto high = [](__m128i p, __m128i q) { return _mm_packus_epi16(_mm_srli_epi16(p, 8), _mm_srli_epi16(q, 8)); };
      store_bgr3_16(d + x * 3, bgr_bytes{high(a.b, b.b), high(a.g, b.g), high(a.r, b.r)});
    });
  }
}

void convert_yugp_to_bgr3_sse41(img::img_descriptor dst, img::img_descriptor src) {
  yugp_to_bgr3_rows_sse41(dst.width, dst.height, dst.planes[0].data, dst.planes[0].pitch, src.width, src.planes[0].data,
                          src.planes[0].pitch, src.planes[1].data, src.planes[1].pitch, src.planes[2].data,
                          src.planes[2].pitch);
}

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

// Destination format comes first, then source. The 16 equals the pixels in one step, where the
// plain table has 1.
constexpr fcc_transform_entry yugp_to_rgb_sse41[] = {
    {f::RGB6, f::YUGp, 16, 1, 1, 1, convert_yugp_to_rgb6_sse41},
    {f::BGR4, f::YUGp, 16, 1, 1, 1, convert_yugp_to_bgr4_sse41},
    {f::BGR3, f::YUGp, 16, 1, 1, 1, convert_yugp_to_bgr3_sse41},
};

}  // namespace

img_pipe::fcc_transform_table get_yugp_to_rgb_table_sse41() {
  return {yugp_to_rgb_sse41, std::size(yugp_to_rgb_sse41)};
}

}  // namespace img_filter
