// Planar 8-bit YUV conversions, AVX2 members: the SSE4.1 members' vector
// arithmetic on 32 pixels per step (BGR4 and Bayer destinations) or on 16
// (BGR3, and I420 images narrower than 32 pixels), so every SIMD level gives
// the same bytes.

#include <immintrin.h>

#include "kernels/yuv_avx2.h"
#include "kernels/yuv_planar.h"
#include "kernels/yuv_planar_simd.h"

namespace img_filter {

namespace {

using namespace rows;

inline void yuv32(const uint8_t* y, const uint8_t* u, const uint8_t* v, bgr_bytes& a, bgr_bytes& b) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i Y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
  const __m256i U = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u));
  const __m256i V = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
  yuv32_to_bgr(_mm256_unpacklo_epi8(Y, z), _mm256_unpackhi_epi8(Y, z), _mm256_unpacklo_epi8(U, z),
               _mm256_unpackhi_epi8(U, z), _mm256_unpacklo_epi8(V, z), _mm256_unpackhi_epi8(V, z), a, b);
}

void yu8p_to_bgr4_32(const img::img_descriptor& dst, const img::img_descriptor& src) {
  yu8p_walk<4>(dst, src, 32, [](const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int) {
    bgr_bytes a, b;
    yuv32(y, u, v, a, b);
    store_bgr4_32(d, a, b);
  });
}

template <const bayer_pattern& P>
void yu8p_to_bayer(const img::img_descriptor& dst, const img::img_descriptor& src) {
  yu8p_walk<1>(dst, src, 32, [](const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int odd) {
    bgr_bytes a, b;
    yuv32(y, u, v, a, b);
    st(d, bayer_row_16(a, P.ch[odd]));
    st(d + 16, bayer_row_16(b, P.ch[odd]));
  });
}

// I420 to BGR4, 32 pixels a step: the chroma terms of the step's 16 chroma
// samples are made once and copied to the two pixels of the row each serves.
// The samples are ordered (0 1 4 5 8 9 12 13 | 2 3 6 7 10 11 14 15) and the
// luma dwords (0 2 4 6 | 1 3 5 7), so that the copies meet their luma and the
// packs give dword lanes. Same arithmetic as the other SIMD members. Each row
// is written whole before the next: streaming two rows block by block in turn
// was slower than ordinary stores.
void i420_to_bgr4_32(const img::img_descriptor& dst, const img::img_descriptor& src) {
  const bool nt = streams_output(dst, 32);
  const __m128i chroma_order = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  const __m256i luma_order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i z = _mm256_setzero_si256();
  for (int32_t r = 0; r + 1 < src.height; r += 2) {
    const uint8_t *u = src.line(r / 2, 1), *v = src.line(r / 2, 2);
    for (int32_t k = 0; k < 2; ++k) {
      const uint8_t* y = src.line(r + k, 0);
      bgr4_row_32(dst.line(r + k), src.width, nt, [&](int32_t x) {
        const __m256i U = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(ld(u + x / 2), chroma_order));
        const __m256i V = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(ld(v + x / 2), chroma_order));
        const chroma_words t = chroma_terms(U, V);
        const __m256i Y =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x)), luma_order);
        return pack_bgr(_mm256_unpacklo_epi8(Y, z), _mm256_unpackhi_epi8(Y, z), _mm256_unpacklo_epi16(t.b, t.b),
                        _mm256_unpackhi_epi16(t.b, t.b), _mm256_unpacklo_epi16(t.g, t.g),
                        _mm256_unpackhi_epi16(t.g, t.g), _mm256_unpacklo_epi16(t.r, t.r),
                        _mm256_unpackhi_epi16(t.r, t.r));
      });
    }
  }
  if (nt) _mm_sfence();
}

}  // namespace

void convert_yu8p_to_bgr4_avx2(img::img_descriptor dst, img::img_descriptor src) { yu8p_to_bgr4_32(dst, src); }
void convert_yu8p_to_bgr3_avx2(img::img_descriptor dst, img::img_descriptor src) { yu8p_to_bgr_16<3>(dst, src); }
void convert_i420_to_bgr4_avx2(img::img_descriptor dst, img::img_descriptor src) {
  if (src.width < 32)
    i420_to_bgr_16<4>(dst, src);
  else
    i420_to_bgr4_32(dst, src);
}
void convert_i420_to_bgr3_avx2(img::img_descriptor dst, img::img_descriptor src) { i420_to_bgr_16<3>(dst, src); }
void convert_yu8p_to_ba81_avx2(img::img_descriptor dst, img::img_descriptor src) {
  yu8p_to_bayer<bayer_ba81>(dst, src);
}
void convert_yu8p_to_gbrg_avx2(img::img_descriptor dst, img::img_descriptor src) {
  yu8p_to_bayer<bayer_gbrg>(dst, src);
}
void convert_yu8p_to_rggb_avx2(img::img_descriptor dst, img::img_descriptor src) {
  yu8p_to_bayer<bayer_rggb>(dst, src);
}
void convert_yu8p_to_grbg_avx2(img::img_descriptor dst, img::img_descriptor src) {
  yu8p_to_bayer<bayer_grbg>(dst, src);
}

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

constexpr fcc_transform_entry yu8p_to_bgr_avx2[] = {
    {f::BGR4, f::YU8p, 32, 1, 1, 1, convert_yu8p_to_bgr4_avx2},
    {f::BGR3, f::YU8p, 16, 1, 1, 1, convert_yu8p_to_bgr3_avx2},
};
constexpr fcc_transform_entry yu8p_to_bayer8_avx2[] = {
    {f::BA81, f::YU8p, 32, 1, 2, 1, convert_yu8p_to_ba81_avx2},
    {f::GBRG, f::YU8p, 32, 1, 2, 1, convert_yu8p_to_gbrg_avx2},
    {f::RGGB, f::YU8p, 32, 1, 2, 1, convert_yu8p_to_rggb_avx2},
    {f::GRBG, f::YU8p, 32, 1, 2, 1, convert_yu8p_to_grbg_avx2},
};
constexpr fcc_transform_entry i420_to_bgr_avx2[] = {
    {f::BGR4, f::I420, 16, 2, 2, 2, convert_i420_to_bgr4_avx2},
    {f::BGR3, f::I420, 16, 2, 2, 2, convert_i420_to_bgr3_avx2},
};

}  // namespace

#define OVK_TABLE(getter, rows) \
  img_pipe::fcc_transform_table getter() { return {rows, std::size(rows)}; }

OVK_TABLE(get_yu8p_to_bgr_table_avx2, yu8p_to_bgr_avx2)
OVK_TABLE(get_yu8p_to_bayer8_table_avx2, yu8p_to_bayer8_avx2)
OVK_TABLE(get_i420_to_bgr_table_avx2, i420_to_bgr_avx2)

#undef OVK_TABLE

}  // namespace img_filter
