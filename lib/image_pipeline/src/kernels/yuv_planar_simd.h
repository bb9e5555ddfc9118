#pragma once

// Row loops of the planar 8-bit YUV members on 16-pixel steps (SSE4.1 and
// AVX2 files). Internal linkage: each file builds its own copy.

#include <smmintrin.h>

#include "img/img_descriptor.h"
#include "kernels/row_blocks.h"
#include "kernels/yuv_simd.h"

namespace img_filter::rows {
namespace {

// The row walk of the YU8p members: block(y, u, v, d, odd) for every step of
// n pixels (the last one placed against the row's end), with the three source
// planes at the step's column, the destination of dst_bpp bytes per pixel at
// its pixel, and the row's parity counted from the first row of the call.
template <int dst_bpp, class Block>
inline void yu8p_walk(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t n, Block&& block) {
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t *y = src.line(r, 0), *u = src.line(r, 1), *v = src.line(r, 2);
    uint8_t* d = dst.line(r);
    for_blocks(src.width, n, [&](int32_t x) { block(y + x, u + x, v + x, d + x * dst_bpp, r & 1); });
  }
}

template <int bpp>
inline void yu8p_to_bgr_16(const img::img_descriptor& dst, const img::img_descriptor& src) {
  yu8p_walk<bpp>(dst, src, 16, [](const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int) {
    store_bgr_16<bpp>(d, yuv16_bytes_to_bgr(ld(y), ld(u), ld(v)));
  });
}

// Rows in pairs; each chroma byte serves two columns of both rows.
template <int bpp>
inline void i420_to_bgr_16(const img::img_descriptor& dst, const img::img_descriptor& src) {
  for (int32_t r = 0; r + 1 < src.height; r += 2) {
    const uint8_t *u = src.line(r / 2, 1), *v = src.line(r / 2, 2);
    const uint8_t *y0 = src.line(r, 0), *y1 = src.line(r + 1, 0);
    uint8_t *d0 = dst.line(r), *d1 = dst.line(r + 1);
    for_blocks(src.width, 16, [&](int32_t x) {
      const __m128i uc = ld8(u + x / 2), vc = ld8(v + x / 2);
      const __m128i uu = _mm_unpacklo_epi8(uc, uc), vv = _mm_unpacklo_epi8(vc, vc);
      store_bgr_16<bpp>(d0 + x * bpp, yuv16_bytes_to_bgr(ld(y0 + x), uu, vv));
      store_bgr_16<bpp>(d1 + x * bpp, yuv16_bytes_to_bgr(ld(y1 + x), uu, vv));
    });
  }
}

inline __m128i pick(const bgr_bytes& c, int ch) { return ch == 0 ? c.b : (ch == 1 ? c.g : c.r); }

// 16 pixels of one row of a Bayer destination: even columns from one channel,
// odd columns from another.
inline __m128i bayer_row_16(const bgr_bytes& c, const int (&ch)[2]) {
  const __m128i odd = _mm_set1_epi16(static_cast<short>(0xFF00));
  return _mm_blendv_epi8(pick(c, ch[0]), pick(c, ch[1]), odd);
}

}  // namespace
}  // namespace img_filter::rows
