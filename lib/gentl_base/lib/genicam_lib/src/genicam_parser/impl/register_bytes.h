#pragma once
// Register bytes and numbers: byte order, sign extension, IEEE 754 patterns and
// the limits of bit fields. Every shift is defined for widths 0 to 64; byte
// counts above 8 are treated as 8.

#include <array>
#include <cstddef>
#include <cstdint>

namespace GenICam::impl {

// The n low bytes of value in register order (most significant first for big endian).
std::array<std::byte, 8> uint_to_bytes(bool big_endian, uint64_t value, size_t n);
// The reverse; sign-extended from 8n bits when is_signed.
int64_t bytes_to_int(bool big_endian, const std::byte* bytes, size_t n, bool is_signed);
// Sets every bit above bit (count - 1) when that bit is set.
int64_t sign_extend(uint64_t value, unsigned count);
// IEEE 754 patterns whose native-order bytes are the register's bytes.
uint32_t float_to_bits(bool big_endian, float value);
uint64_t double_to_bits(bool big_endian, double value);
// n = 4: a single widened to double; any other n: a double.
double bits_to_double(bool big_endian, const std::byte* bytes, size_t n);

int64_t bitfield_min(uint64_t bits, bool is_signed);
int64_t bitfield_max(uint64_t bits, bool is_signed);

} // namespace GenICam::impl
