// Bayer mosaics from BGR3 and BGR4, SSE4.1 members: 16 sites of one row per
// step from 48 or 64 source bytes, gathered by one byte shuffle per 16-byte
// load; the last step of a row ends at its last site (widths are even, so the
// overlapping step keeps the column parity).

#include <smmintrin.h>

#include "kernels/bayer_mosaic.h"
#include "kernels/bayer_sites.h"
#include "kernels/row_blocks.h"

namespace img_filter {

namespace {

// Shuffles of the `bpp` loads of one step for one row kind: output byte i
// comes from source byte bpp x i + channel of i's column parity.
template <int bpp>
struct row_shuffles {
  __m128i m[bpp];
  explicit row_shuffles(row_channels c) {
    for (int load = 0; load < bpp; ++load) {
      alignas(16) int8_t b[16];
      for (int i = 0; i < 16; ++i) {
        const int at = bpp * i + ((i & 1) ? c.odd : c.even);
        b[i] = at / 16 == load ? static_cast<int8_t>(at % 16) : static_cast<int8_t>(-128);
      }
      m[load] = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    }
  }
};

template <int phase, int bpp>
void mosaic8(const img::img_descriptor& d, const img::img_descriptor& s) {
  const row_shuffles<bpp> kinds[2] = {row_shuffles<bpp>(bayer_row_channels(phase, 0)),
                                      row_shuffles<bpp>(bayer_row_channels(phase, 1))};
  for (int32_t y = 0; y < d.height; ++y) {
    const row_shuffles<bpp>& k = kinds[y & 1];
    const uint8_t* src = s.line(y);
    uint8_t* dst = d.line(y);
    rows::for_blocks(d.width, 16, [&](int32_t x) {
      const uint8_t* p = src + x * bpp;
      __m128i out = _mm_setzero_si128();
      for (int load = 0; load < bpp; ++load) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * load));
        out = _mm_or_si128(out, _mm_shuffle_epi8(v, k.m[load]));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), out);
    });
  }
}

}  // namespace

#define OVK_MOSAIC8(src, dst, phase, bpp) \
  void mosaic_##src##_to_##dst##_sse41(img::img_descriptor d, img::img_descriptor s) { mosaic8<phase, bpp>(d, s); }
OVK_MOSAIC8(bgr3, ba81, 0, 3)
OVK_MOSAIC8(bgr3, gbrg, 1, 3)
OVK_MOSAIC8(bgr3, grbg, 2, 3)
OVK_MOSAIC8(bgr3, rggb, 3, 3)
OVK_MOSAIC8(bgr4, ba81, 0, 4)
OVK_MOSAIC8(bgr4, gbrg, 1, 4)
OVK_MOSAIC8(bgr4, grbg, 2, 4)
OVK_MOSAIC8(bgr4, rggb, 3, 4)
#undef OVK_MOSAIC8

namespace {

namespace f = img::fcc;
using img_pipe::fcc_transform_entry;

constexpr fcc_transform_entry bayer8_sse41_rows[] = {
    {f::BA81, f::BGR3, 16, 1, 2, 1, mosaic_bgr3_to_ba81_sse41},
    {f::GBRG, f::BGR3, 16, 1, 2, 1, mosaic_bgr3_to_gbrg_sse41},
    {f::GRBG, f::BGR3, 16, 1, 2, 1, mosaic_bgr3_to_grbg_sse41},
    {f::RGGB, f::BGR3, 16, 1, 2, 1, mosaic_bgr3_to_rggb_sse41},
    {f::BA81, f::BGR4, 16, 1, 2, 1, mosaic_bgr4_to_ba81_sse41},
    {f::GBRG, f::BGR4, 16, 1, 2, 1, mosaic_bgr4_to_gbrg_sse41},
    {f::GRBG, f::BGR4, 16, 1, 2, 1, mosaic_bgr4_to_grbg_sse41},
    {f::RGGB, f::BGR4, 16, 1, 2, 1, mosaic_bgr4_to_rggb_sse41},
};

}  // namespace

img_pipe::fcc_transform_table get_mosaic_bayer8_table_sse41() {
  return {bayer8_sse41_rows, std::size(bayer8_sse41_rows)};
}

}  // namespace img_filter
