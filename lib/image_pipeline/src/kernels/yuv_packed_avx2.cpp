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

}  // namespace

void convert_yuy2_to_bgr4_avx2(img::img_descriptor dst, img::img_descriptor src) { to_bgr<yuy2_layout, 4>(dst, src); }
void convert_uyvy_to_bgr4_avx2(img::img_descriptor dst, img::img_descriptor src) { to_bgr<uyvy_layout, 4>(dst, src); }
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
