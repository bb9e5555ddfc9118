#pragma once

// Row loops of the planar 8-bit YUV members on 16-pixel steps (SSE4.1 and
// AVX2 files). Internal linkage: each file builds its own copy.

#include <smmintrin.h>

#include "img/img_descriptor.h"
#include "kernels/row_blocks.h"
#include "kernels/yuv_simd.h"

namespace img_filter::rows {
namespace {

template <int bpp>
inline void yu8p_to_bgr_16(const img::img_descriptor& dst, const img::img_descriptor& src) {
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t *y = src.line(r, 0), *u = src.line(r, 1), *v = src.line(r, 2);
    uint8_t* d = dst.line(r);
    for_blocks(src.width, 16,
               [&](int32_t x) { store_bgr_16<bpp>(d + x * bpp, yuv16_bytes_to_bgr(ld(y + x), ld(u + x), ld(v + x))); });
  }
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

// Channels (0 B, 1 G, 2 R) of a Bayer pattern by row and column parity.
struct bayer_channels {
  int ch[2][2];
};

inline __m128i pick(const bgr_bytes& c, int ch) { return ch == 0 ? c.b : (ch == 1 ? c.g : c.r); }

// 16 pixels of one row of a Bayer destination: even columns from one channel,
// odd columns from another.
inline __m128i bayer_row_16(const bgr_bytes& c, const int (&ch)[2]) {
  const __m128i odd = _mm_set1_epi16(static_cast<short>(0xFF00));
  return _mm_blendv_epi8(pick(c, ch[0]), pick(c, ch[1]), odd);
}

// Row parity counts from the first row of the call.
template <class Block>
inline void yu8p_to_bayer_rows(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t n,
                               Block&& block) {
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t *y = src.line(r, 0), *u = src.line(r, 1), *v = src.line(r, 2);
    uint8_t* d = dst.line(r);
    for_blocks(src.width, n, [&](int32_t x) { block(y + x, u + x, v + x, d + x, r & 1); });
  }
}

}  // namespace
}  // namespace img_filter::rows
