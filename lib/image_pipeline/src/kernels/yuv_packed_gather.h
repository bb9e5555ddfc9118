#pragma once

// Spreading 16 packed YUV pixels into Y, U and V words (SSE4.1 and AVX2
// files). Internal linkage: each file builds its own copy.

#include <smmintrin.h>

#include "kernels/yuv_packed_layout.h"
#include "kernels/yuv_simd.h"

namespace img_filter::rows {
namespace {

// Words whose low bytes come from source bytes i[0..7] (high bytes 0).
inline __m128i wmask(const int (&i)[8], int add) {
  return _mm_setr_epi8(static_cast<char>(i[0] + add), -1, static_cast<char>(i[1] + add), -1,
                       static_cast<char>(i[2] + add), -1, static_cast<char>(i[3] + add), -1,
                       static_cast<char>(i[4] + add), -1, static_cast<char>(i[5] + add), -1,
                       static_cast<char>(i[6] + add), -1, static_cast<char>(i[7] + add), -1);
}

// Source byte of luma and chroma of pixels 0..7 of a block.
template <class L>
struct block_map {
  static constexpr int group_px = L::px;
  static constexpr int y_at(int p) { return (p / L::px) * L::bytes + L::y[p % L::px]; }
  static constexpr int u_at(int p) { return (p / L::px) * L::bytes + L::u; }
  static constexpr int v_at(int p) { return (p / L::px) * L::bytes + L::v; }
};

struct yuv_words16 {
  __m128i y0, y1, u0, u1, v0, v1;
};

// The 16 pixels at s. A 4:2:2 block is 32 bytes (loads at 0 and 16); a 4:1:1
// block is 24 bytes (loads at 0 and 8, so no byte past the block is read).
template <class L>
inline yuv_words16 gather16(const uint8_t* s) {
  using M = block_map<L>;
  constexpr int second = L::px == 2 ? 16 : 8;  // offset of the second load
  constexpr int shift = L::px == 2 ? 0 : 4;    // pixel 8 starts at byte 16 or 12
  static constexpr int yi[8] = {M::y_at(0), M::y_at(1), M::y_at(2), M::y_at(3),
                                M::y_at(4), M::y_at(5), M::y_at(6), M::y_at(7)};
  static constexpr int ui[8] = {M::u_at(0), M::u_at(1), M::u_at(2), M::u_at(3),
                                M::u_at(4), M::u_at(5), M::u_at(6), M::u_at(7)};
  static constexpr int vi[8] = {M::v_at(0), M::v_at(1), M::v_at(2), M::v_at(3),
                                M::v_at(4), M::v_at(5), M::v_at(6), M::v_at(7)};
  const __m128i a = ld(s), b = ld(s + second);
  return {_mm_shuffle_epi8(a, wmask(yi, 0)), _mm_shuffle_epi8(b, wmask(yi, shift)),
          _mm_shuffle_epi8(a, wmask(ui, 0)), _mm_shuffle_epi8(b, wmask(ui, shift)),
          _mm_shuffle_epi8(a, wmask(vi, 0)), _mm_shuffle_epi8(b, wmask(vi, shift))};
}

}  // namespace
}  // namespace img_filter::rows
