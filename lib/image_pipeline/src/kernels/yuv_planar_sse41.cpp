// Planar 8-bit YUV conversions, SSE4.1 members: 16 pixels per step (the last
// one placed against the row's end) with the vector arithmetic of yuv_rules.h.

#include <smmintrin.h>

#include "img/image_copy.h"
#include "kernels/yuv_planar.h"
#include "kernels/yuv_planar_simd.h"

namespace img_filter {

namespace {

using namespace rows;

// Converts one row step of 16 planar pixels into 16 Bayer bytes, one per pixel. The pattern is a
// template argument, so the four orders share this walk and the lambda can use P without capturing
// it. odd picks one of the two entries of P.ch, because a Bayer mosaic alternates between two
// kinds of row.
template <const bayer_pattern& P>
void yu8p_to_bayer(const img::img_descriptor& dst, const img::img_descriptor& src) {
  yu8p_walk<1>(dst, src, 16, [](const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int odd) {
    st(d, bayer_row_16(yuv16_bytes_to_bgr(ld(y), ld(u), ld(v)), P.ch[odd]));
  });
}

}  // namespace

// Halves a plane in both directions in two rounding steps, first vertically on bytes, then
// horizontally on words. Both steps round up, so the result can exceed the exact mean: rows 0,0
// and 1,0 give 1,0 and then 1, although the mean is 0.25.
void reduce_plane_2x2_sse41(int32_t half_width, int32_t half_height, uint8_t* dst, int32_t dst_pitch,
                            const uint8_t* src, int32_t src_pitch) {
  const __m128i lo = _mm_set1_epi16(0x00FF);
  // Splits each word into its even byte (mask) and odd byte (shift) and averages the two
  // neighbours. The result stays within 0..255, so the packus below never saturates.
  auto half = [&](__m128i m) { return _mm_avg_epu16(_mm_and_si128(m, lo), _mm_srli_epi16(m, 8)); };
  for (int32_t j = 0; j < half_height; ++j) {
    // Widening before the multiplication keeps the offset from overflowing 32 bits and keeps the
    // sign of a negative pitch.
    const uint8_t* a = src + static_cast<intptr_t>(2 * j) * src_pitch;
    const uint8_t* c = a + src_pitch;
    uint8_t* d = dst + static_cast<intptr_t>(j) * dst_pitch;
    // Each block reads 32 bytes from both source rows for 16 output bytes, hence the offsets of 2
    // * i.
    for_blocks(half_width, 16, [&](int32_t i) {
      const __m128i m0 = _mm_avg_epu8(ld(a + 2 * i), ld(c + 2 * i));
      const __m128i m1 = _mm_avg_epu8(ld(a + 2 * i + 16), ld(c + 2 * i + 16));
      st(d + i, _mm_packus_epi16(half(m0), half(m1)));
    });
  }
}

// Luma has the same resolution in both formats and is copied; planes 1 and 2 are halved, keeping
// their order.
void convert_yu8p_to_i420_sse41(img::img_descriptor dst, img::img_descriptor src) {
  img::copy_lines(dst.planes[0].data, dst.planes[0].pitch, src.planes[0].data, src.planes[0].pitch, src.height,
                  src.width);
  for (int p = 1; p <= 2; ++p)
    reduce_plane_2x2_sse41(src.width / 2, src.height / 2, dst.planes[p].data, dst.planes[p].pitch, src.planes[p].data,
                           src.planes[p].pitch);
}

void convert_yu8p_to_bgr4_sse41(img::img_descriptor dst, img::img_descriptor src) { yu8p_to_bgr_16<4>(dst, src); }
void convert_yu8p_to_bgr3_sse41(img::img_descriptor dst, img::img_descriptor src) { yu8p_to_bgr_16<3>(dst, src); }
void convert_i420_to_bgr4_sse41(img::img_descriptor dst, img::img_descriptor src) { i420_to_bgr_16<4>(dst, src); }
void convert_i420_to_bgr3_sse41(img::img_descriptor dst, img::img_descriptor src) { i420_to_bgr_16<3>(dst, src); }
void convert_yu8p_to_ba81_sse41(img::img_descriptor dst, img::img_descriptor src) {
  yu8p_to_bayer<bayer_ba81>(dst, src);
}
void convert_yu8p_to_gbrg_sse41(img::img_descriptor dst, img::img_descriptor src) {
  yu8p_to_bayer<bayer_gbrg>(dst, src);
}
void convert_yu8p_to_rggb_sse41(img::img_descriptor dst, img::img_descriptor src) {
  yu8p_to_bayer<bayer_rggb>(dst, src);
}
void convert_yu8p_to_grbg_sse41(img::img_descriptor dst, img::img_descriptor src) {
  yu8p_to_bayer<bayer_grbg>(dst, src);
}

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

// A width of 32 gives chroma rows of 16 bytes, exactly one block of reduce_plane_2x2_sse41.
constexpr fcc_transform_entry yu8p_to_i420_sse41[] = {
    {f::I420, f::YU8p, 32, 2, 2, 2, convert_yu8p_to_i420_sse41},
};
constexpr fcc_transform_entry yu8p_to_bgr_sse41[] = {
    {f::BGR4, f::YU8p, 16, 1, 1, 1, convert_yu8p_to_bgr4_sse41},
    {f::BGR3, f::YU8p, 16, 1, 1, 1, convert_yu8p_to_bgr3_sse41},
};
constexpr fcc_transform_entry yu8p_to_bayer8_sse41[] = {
    {f::BA81, f::YU8p, 16, 1, 2, 1, convert_yu8p_to_ba81_sse41},
    {f::GBRG, f::YU8p, 16, 1, 2, 1, convert_yu8p_to_gbrg_sse41},
    {f::RGGB, f::YU8p, 16, 1, 2, 1, convert_yu8p_to_rggb_sse41},
    {f::GRBG, f::YU8p, 16, 1, 2, 1, convert_yu8p_to_grbg_sse41},
};
constexpr fcc_transform_entry i420_to_bgr_sse41[] = {
    {f::BGR4, f::I420, 16, 2, 2, 2, convert_i420_to_bgr4_sse41},
    {f::BGR3, f::I420, 16, 2, 2, 2, convert_i420_to_bgr3_sse41},
};

}  // namespace

// The returned table refers to arrays with static storage, so it stays valid after the getter
// returns.
#define OVK_TABLE(getter, rows) \
  img_pipe::fcc_transform_table getter() { return {rows, std::size(rows)}; }

OVK_TABLE(get_yu8p_to_i420_table_sse41, yu8p_to_i420_sse41)
OVK_TABLE(get_yu8p_to_bgr_table_sse41, yu8p_to_bgr_sse41)
OVK_TABLE(get_yu8p_to_bayer8_table_sse41, yu8p_to_bayer8_sse41)
OVK_TABLE(get_i420_to_bgr_table_sse41, i420_to_bgr_sse41)

#undef OVK_TABLE

}  // namespace img_filter
