// Packed YUV to BGR, AVX2 members: blocks of 32 pixels (the last one placed
// against the row's end), the vector arithmetic of the SSE4.1 members on
// 256-bit lanes, so both give the same bytes.

#include <immintrin.h>

#include "kernels/row_blocks.h"
#include "kernels/yuv_avx2.h"
#include "kernels/yuv_packed.h"
#include "kernels/yuv_packed_gather.h"

namespace img_filter {

namespace {

using namespace rows;

template <class L, int bpp>
void to_bgr(const img::img_descriptor& dst, const img::img_descriptor& src) {
  constexpr int32_t block_bytes = 16 / L::px * L::bytes;
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t* s = src.line(r);
    uint8_t* d = dst.line(r);
    for_blocks(src.width, 32, [&](int32_t x) {
      const uint8_t* p = s + x / L::px * L::bytes;
      const yuv_words16 a = gather16<L>(p), b = gather16<L>(p + block_bytes);
      bgr_bytes first, second;
      yuv32_to_bgr(join128(a.y0, b.y0), join128(a.y1, b.y1), join128(a.u0, b.u0), join128(a.u1, b.u1),
                   join128(a.v0, b.v0), join128(a.v1, b.v1), first, second);
      store_bgr_32<bpp>(d + x * bpp, first, second);
    });
  }
}

// 4:2:2 to BGR4 without spreading the chroma first. The words of 16 pixels
// hold luma in one byte and U (even pixels) or V (odd pixels) in the other, so
// one pass of the arithmetic over the chroma words gives the blue term at U
// and the red term at V; each term is then copied to both pixels of its pair.
// The 64-bit quarters of each load go to lanes as 0, 2 | 1, 3, so that the pack
// of two loads gives dword lanes. Same arithmetic as the other SIMD members.
template <class L>
inline void words_422(__m256i v, __m256i& b, __m256i& g, __m256i& r) {
  static_assert(L::px == 2 && L::bytes == 4 && L::u + 2 == L::v && L::y[1] == L::y[0] + 2);
  v = _mm256_permute4x64_epi64(v, 0xD8);
  const __m256i low = _mm256_set1_epi16(0x00FF);
  const __m256i y = L::y[0] == 0 ? _mm256_and_si256(v, low) : _mm256_srli_epi16(v, 8);
  const __m256i c = L::y[0] == 0 ? _mm256_srli_epi16(v, 8) : _mm256_and_si256(v, low);
  // U words: 2U x 28384 - 221 (blue); V words: 2V x 22457 - 175 (red).
  const __m256i br = _mm256_sub_epi16(_mm256_mulhrs_epi16(_mm256_add_epi16(c, c), _mm256_set1_epi32(22457 << 16 | 28384)),
                                      _mm256_set1_epi32(175 << 16 | 221));
  // U x 10752 and V x 22872, summed at U: 131 minus the sum (green). The sum
  // by a multiply-add (its low word is the 16-bit sum) keeps it off the
  // shuffle pipes, which the shuffles and packs below keep busiest.
  const __m256i gp = _mm256_mulhrs_epi16(c, _mm256_set1_epi32(22872 << 16 | 10752));
  const __m256i gt = _mm256_sub_epi16(_mm256_set1_epi16(131), _mm256_madd_epi16(gp, _mm256_set1_epi16(1)));
  const __m256i at_u = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5, 4, 5, 8,
                                        9, 8, 9, 12, 13, 12, 13);
  const __m256i at_v = _mm256_add_epi8(at_u, _mm256_set1_epi8(2));
  b = _mm256_add_epi16(y, _mm256_shuffle_epi8(br, at_u));
  g = _mm256_add_epi16(y, _mm256_shuffle_epi8(gt, at_u));
  r = _mm256_add_epi16(y, _mm256_shuffle_epi8(br, at_v));
}

template <class L>
void yuv422_to_bgr4(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (src.width < 32) return;
  const bool nt = streams_output(dst, 32);
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t* s = src.line(r);
    // The row address by value: behind a reference the stores made the
    // compiler load it again for every block.
    bgr4_row_32(dst.line(r), src.width, nt, [s](int32_t x) {
      const uint8_t* p = s + 2 * x;
      __m256i b0, g0, r0, b1, g1, r1;
      words_422<L>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), b0, g0, r0);
      words_422<L>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), b1, g1, r1);
      return bgr_lanes{_mm256_packus_epi16(b0, b1), _mm256_packus_epi16(g0, g1), _mm256_packus_epi16(r0, r1)};
    });
  }
  if (nt) _mm_sfence();
}

}  // namespace

void convert_yuy2_to_bgr4_avx2(img::img_descriptor dst, img::img_descriptor src) { yuv422_to_bgr4<yuy2_layout>(dst, src); }
void convert_uyvy_to_bgr4_avx2(img::img_descriptor dst, img::img_descriptor src) { yuv422_to_bgr4<uyvy_layout>(dst, src); }
void convert_yuy2_to_bgr3_avx2(img::img_descriptor dst, img::img_descriptor src) { to_bgr<yuy2_layout, 3>(dst, src); }
void convert_uyvy_to_bgr3_avx2(img::img_descriptor dst, img::img_descriptor src) { to_bgr<uyvy_layout, 3>(dst, src); }
void convert_y411_to_bgr4_avx2(img::img_descriptor dst, img::img_descriptor src) { to_bgr<y411_layout, 4>(dst, src); }
void convert_y412_to_bgr4_avx2(img::img_descriptor dst, img::img_descriptor src) { to_bgr<y412_layout, 4>(dst, src); }
void convert_y411_to_bgr3_avx2(img::img_descriptor dst, img::img_descriptor src) { to_bgr<y411_layout, 3>(dst, src); }
void convert_y412_to_bgr3_avx2(img::img_descriptor dst, img::img_descriptor src) { to_bgr<y412_layout, 3>(dst, src); }

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

constexpr fcc_transform_entry yuv422_to_bgr_avx2[] = {
    {f::BGR4, f::YUY2, 32, 1, 2, 1, convert_yuy2_to_bgr4_avx2},
    {f::BGR4, f::UYVY, 32, 1, 2, 1, convert_uyvy_to_bgr4_avx2},
    {f::BGR3, f::YUY2, 32, 1, 2, 1, convert_yuy2_to_bgr3_avx2},
    {f::BGR3, f::UYVY, 32, 1, 2, 1, convert_uyvy_to_bgr3_avx2},
};
constexpr fcc_transform_entry yuv411_to_bgr_avx2[] = {
    {f::BGR4, f::Y411, 32, 1, 4, 1, convert_y411_to_bgr4_avx2},
    {f::BGR4, f::Y412, 32, 1, 4, 1, convert_y412_to_bgr4_avx2},
    {f::BGR3, f::Y411, 32, 1, 4, 1, convert_y411_to_bgr3_avx2},
    {f::BGR3, f::Y412, 32, 1, 4, 1, convert_y412_to_bgr3_avx2},
};

}  // namespace

img_pipe::fcc_transform_table get_yuv422_to_bgr_table_avx2() {
  return {yuv422_to_bgr_avx2, std::size(yuv422_to_bgr_avx2)};
}
img_pipe::fcc_transform_table get_yuv411_to_bgr_table_avx2() {
  return {yuv411_to_bgr_avx2, std::size(yuv411_to_bgr_avx2)};
}

}  // namespace img_filter
