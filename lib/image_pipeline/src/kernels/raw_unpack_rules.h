#pragma once

// Sample rules of the packed RAW layouts, shared by every processor level so
// that the SIMD members finish their rows with exactly the plain formula.
// Every rule returns the sample MSB-aligned in 16 bits; the 8-bit result is
// always its high byte.

#include <cstdint>
#include <cstring>

namespace img_filter::rows {

inline uint16_t load_u16(const uint8_t* p, int32_t i) {
  uint16_t v;
  std::memcpy(&v, p + static_cast<ptrdiff_t>(i) * 2, 2);
  return v;
}
inline void store_u16(uint8_t* p, int32_t i, uint16_t v) {
  std::memcpy(p + static_cast<ptrdiff_t>(i) * 2, &v, 2);
}

// Byte i of a row of n bytes; bytes past the row's end do not exist and read as 0.
inline uint8_t byte_or_zero(const uint8_t* row, int32_t i, int32_t n) { return i < n ? row[i] : 0; }

// Grouped 10-bit: sample k has its high byte at k and its low two bits in byte 4.
inline uint16_t raw10g_sample16(uint8_t high, uint8_t lows, int k) {
  return static_cast<uint16_t>(high << 8 | ((lows >> (2 * k)) & 0x3) << 6);
}

// 10-bit bit stream: sample k starts at bit 2k of byte k of its group.
inline uint16_t raw10p_sample16(uint8_t lo, uint8_t hi, int k) {
  const unsigned w = static_cast<unsigned>(hi) << 8 | lo;
  return static_cast<uint16_t>(((w >> (2 * k)) & 0x3FF) << 6);
}

struct raw12packed_kind {  // high byte, low nibbles, high byte
  static uint16_t even(uint8_t b0, uint8_t b1, uint8_t) { return static_cast<uint16_t>(b0 << 8 | (b1 & 0x0F) << 4); }
  static uint16_t odd(uint8_t, uint8_t b1, uint8_t b2) { return static_cast<uint16_t>(b2 << 8 | (b1 & 0xF0)); }
};
struct raw12g_kind {  // two high bytes, then the low nibbles
  static uint16_t even(uint8_t b0, uint8_t, uint8_t b2) { return static_cast<uint16_t>(b0 << 8 | (b2 & 0x0F) << 4); }
  static uint16_t odd(uint8_t, uint8_t b1, uint8_t b2) { return static_cast<uint16_t>(b1 << 8 | (b2 & 0xF0)); }
};
struct raw12p_kind {  // little-endian bit stream
  static uint16_t even(uint8_t b0, uint8_t b1, uint8_t) { return static_cast<uint16_t>((b0 | (b1 & 0x0F) << 8) << 4); }
  static uint16_t odd(uint8_t, uint8_t b1, uint8_t b2) { return static_cast<uint16_t>(b2 << 8 | (b1 & 0xF0)); }
};

}  // namespace img_filter::rows
