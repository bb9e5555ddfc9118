#pragma once

// Packing rules of the 10- and 12-bit layouts and the sample readers of the
// packing kernels, shared by every processor level so that the SIMD members
// finish their rows with exactly the plain formula. Every source sample is a
// full 16-bit value; the packed value keeps its top 10 or 12 bits.

#include <cstdint>

#include "kernels/bayer_sites.h"
#include "kernels/raw_unpack_rules.h"

namespace img_filter::rows {

// 12 bits, two samples in three bytes, written as bit fields of the 16-bit samples.
struct pack12packed_kind {  // high byte, low nibbles, high byte
  static void group(uint16_t s0, uint16_t s1, uint8_t* b) {
    b[0] = static_cast<uint8_t>(s0 >> 8);
    b[1] = static_cast<uint8_t>(((s0 >> 4) & 0x0F) | (s1 & 0xF0));
    b[2] = static_cast<uint8_t>(s1 >> 8);
  }
};
struct pack12p_kind {  // little-endian bit stream
  static void group(uint16_t s0, uint16_t s1, uint8_t* b) {
    b[0] = static_cast<uint8_t>(s0 >> 4);
    b[1] = static_cast<uint8_t>((s0 >> 12) | (s1 & 0xF0));
    b[2] = static_cast<uint8_t>(s1 >> 8);
  }
};
struct pack12g_kind {  // two high bytes, then the low nibbles
  static void group(uint16_t s0, uint16_t s1, uint8_t* b) {
    b[0] = static_cast<uint8_t>(s0 >> 8);
    b[1] = static_cast<uint8_t>(s1 >> 8);
    b[2] = static_cast<uint8_t>(((s0 >> 4) & 0x0F) | (s1 & 0xF0));
  }
};

// 10 bits, four samples in five bytes.
struct pack10p_kind {  // 40-bit little-endian word q0 | q1 << 10 | q2 << 20 | q3 << 30
  static void group(const uint16_t* s, uint8_t* b) {
    uint64_t w = 0;
    for (int k = 0; k < 4; ++k) w |= static_cast<uint64_t>(s[k] >> 6) << (10 * k);
    for (int k = 0; k < 5; ++k) b[k] = static_cast<uint8_t>(w >> (8 * k));
  }
};
struct pack10g_kind {  // four high bytes, then the four low bit pairs
  static void group(const uint16_t* s, uint8_t* b) {
    uint8_t lows = 0;
    for (int k = 0; k < 4; ++k) {
      b[k] = static_cast<uint8_t>(s[k] >> 8);
      lows = static_cast<uint8_t>(lows | ((s[k] >> 6) & 0x3) << (2 * k));
    }
    b[4] = lows;
  }
};

// Samples of a Y16 row.
struct y16_samples {
  const uint8_t* row;
  uint16_t operator()(int32_t x) const { return load_u16(row, x); }
};
// Samples of an RGB6 row: the channel that the Bayer row gives each column.
struct rgb6_samples {
  const uint8_t* row;
  row_channels c;
  uint16_t operator()(int32_t x) const { return load_u16(row, x * 4 + ((x & 1) ? c.odd : c.even)); }
};

// Whole groups of samples [first, width) of a row into `dst` (the row's
// packed bytes); `first` is a multiple of the group size.
template <typename Kind, typename Samples>
inline void pack12_groups(const Samples& s, uint8_t* dst, int32_t first, int32_t width) {
  for (int32_t x = first; x + 2 <= width; x += 2) Kind::group(s(x), s(x + 1), dst + x / 2 * 3);
}
template <typename Kind, typename Samples>
inline void pack10_groups(const Samples& s, uint8_t* dst, int32_t first, int32_t width) {
  for (int32_t x = first; x + 4 <= width; x += 4) {
    const uint16_t g[4] = {s(x), s(x + 1), s(x + 2), s(x + 3)};
    Kind::group(g, dst + x / 4 * 5);
  }
}

}  // namespace img_filter::rows
