#pragma once

// The destination stores of the SIMD by-matrix members (SSE4.1 and AVX2
// files): a block delivers three channels of 16 bytes (8-bit sources) or 8
// words (16-bit sources). Internal linkage: each file builds its own copy.

#include <smmintrin.h>

#include "img/img_descriptor.h"
#include "kernels/yugp_simd.h"
#include "kernels/yuv_simd.h"

namespace img_filter {
namespace {

// Calls walk(bytes per pixel, planes, put) with the store of dst's type;
// another type writes nothing.
template <class Walk>
inline void matrix_store8(const img::img_descriptor& dst, Walk&& walk) {
  switch (dst.type) {
    case img::fcc::BGR4:
      walk(4, 1, [&](int32_t y, int32_t x, const __m128i* ch) {
        rows::store_bgr4_16(dst.line(y) + x * 4, {ch[2], ch[1], ch[0]});
      });
      break;
    case img::fcc::BGR3:
      walk(3, 1, [&](int32_t y, int32_t x, const __m128i* ch) {
        rows::store_bgr3_16(dst.line(y) + x * 3, {ch[2], ch[1], ch[0]});
      });
      break;
    case img::fcc::YU8p:
      walk(1, 3, [&](int32_t y, int32_t x, const __m128i* ch) {
        for (int p = 0; p < 3; ++p) rows::st(dst.line(y, p) + x, ch[p]);
      });
      break;
    default: break;
  }
}

template <class Walk>
inline void matrix_store16(const img::img_descriptor& dst, Walk&& walk) {
  switch (dst.type) {
    case img::fcc::RGB6:
      walk(8, 1, [&](int32_t y, int32_t x, const __m128i* ch) {
        rows::store_rgb6_8<false>(dst.line(y) + x * 8, ch[2], ch[1], ch[0]);
      });
      break;
    case img::fcc::Y16:
      walk(2, 1, [&](int32_t y, int32_t x, const __m128i* ch) { rows::st(dst.line(y) + x * 2, ch[0]); });
      break;
    case img::fcc::YUGp:
      walk(2, 3, [&](int32_t y, int32_t x, const __m128i* ch) {
        for (int p = 0; p < 3; ++p) rows::st(dst.line(y, p) + x * 2, ch[p]);
      });
      break;
    default: break;
  }
}

}  // namespace
}  // namespace img_filter
