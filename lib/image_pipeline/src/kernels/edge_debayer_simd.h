#pragma once

// The BGR3 interleave of the edge-directed demosaic's SSE4.1 and AVX2 members
// (16 pixels per call, 128-bit shuffles). Internal linkage on purpose: each
// level's file builds its own copy for its own instruction set.

#include <smmintrin.h>

#include <array>
#include <cstdint>

namespace img_filter {
namespace {

constexpr std::array<std::array<int8_t, 16>, 9> make_bgr3_masks() {
  // masks[part * 3 + channel]: output part 0..2 of 16 bytes, channel B, G, R.
  std::array<std::array<int8_t, 16>, 9> m{};
  for (int part = 0; part < 3; ++part)
    for (int ch = 0; ch < 3; ++ch)
      for (int j = 0; j < 16; ++j) {
        const int byte = part * 16 + j;
        m[part * 3 + ch][j] = static_cast<int8_t>(byte % 3 == ch ? byte / 3 : -128);
      }
  return m;
}
alignas(16) constexpr auto bgr3_masks = make_bgr3_masks();

inline __m128i bgr3_mask(int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(bgr3_masks[i].data())); }

// 16 pixels of B, G, R bytes as 48 bytes of BGR3.
inline void store_bgr3_16(uint8_t* d, __m128i B, __m128i G, __m128i R) {
  for (int part = 0; part < 3; ++part) {
    const __m128i v = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(B, bgr3_mask(part * 3)), _mm_shuffle_epi8(G, bgr3_mask(part * 3 + 1))),
        _mm_shuffle_epi8(R, bgr3_mask(part * 3 + 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + part * 16), v);
  }
}

}  // namespace
}  // namespace img_filter
