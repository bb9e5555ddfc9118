/*
 * Converts register bytes to integers and floating-point values and back, and computes bit field
 * limits. Integer conversions work by shifting and so give the same result on any host, whereas
 * the floating-point ones copy native bytes and swap them for big endian, which presumes a
 * little-endian host.
 */
#include "genicam_parser/impl/register_bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace GenICam::impl {

std::array<std::byte, 8> uint_to_bytes(bool big_endian, uint64_t value, size_t n)
{
    n = std::min<size_t>(n, 8);
    std::array<std::byte, 8> out{};
    for (size_t i = 0; i < n; ++i) {
        // For 0x0102 with n = 2, big endian puts 02 at index 1 and 01 at index 0; little endian
        // does the opposite.
        size_t byte_index = big_endian ? n - 1 - i : i; // i counts from the least significant byte
        out[byte_index] = static_cast<std::byte>((value >> (8 * i)) & 0xff);
    }
    return out;
}

int64_t bytes_to_int(bool big_endian, const std::byte* bytes, size_t n, bool is_signed)
{
    n = std::min<size_t>(n, 8);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        size_t byte_index = big_endian ? n - 1 - i : i;
        v |= static_cast<uint64_t>(bytes[byte_index]) << (8 * i);
    }
    return is_signed ? sign_extend(v, static_cast<unsigned>(8 * n)) : static_cast<int64_t>(v);
}

int64_t sign_extend(uint64_t value, unsigned count)
{
    // Both ends need their own return, since count - 1 would wrap at 0 and a shift by 64 is
    // undefined.
    if (count == 0)
        return 0;
    if (count >= 64)
        return static_cast<int64_t>(value);
    const uint64_t sign = uint64_t{1} << (count - 1);
    const uint64_t low = (uint64_t{1} << count) - 1;
    value &= low;
    // Flipping the sign bit and subtracting it extends the sign without a branch: for count = 8,
    // 0xff becomes 0x7f, minus 0x80 gives -1, while 0x7f becomes 0xff, minus 0x80 gives 127.
    return static_cast<int64_t>((value ^ sign) - sign);
}

uint32_t float_to_bits(bool big_endian, float value)
{
    uint32_t bits = std::bit_cast<uint32_t>(value);
    return big_endian ? __builtin_bswap32(bits) : bits;
}

uint64_t double_to_bits(bool big_endian, double value)
{
    uint64_t bits = std::bit_cast<uint64_t>(value);
    return big_endian ? __builtin_bswap64(bits) : bits;
}

double bits_to_double(bool big_endian, const std::byte* bytes, size_t n)
{
    if (n == 4) {
        uint32_t bits;
        std::memcpy(&bits, bytes, 4);
        if (big_endian)
            bits = __builtin_bswap32(bits);
        return static_cast<double>(std::bit_cast<float>(bits));
    }
    uint64_t bits = 0;
    std::memcpy(&bits, bytes, std::min<size_t>(n, 8));
    if (big_endian)
        bits = __builtin_bswap64(bits);
    return std::bit_cast<double>(bits);
}

int64_t bitfield_min(uint64_t bits, bool is_signed)
{
    if (!is_signed || bits == 0)
        return 0;
    // Returned directly because negating the 64-bit minimum would overflow; for 8 bits the line
    // below gives -128.
    if (bits >= 64)
        return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(uint64_t{1} << (bits - 1));
}

int64_t bitfield_max(uint64_t bits, bool is_signed)
{
    if (bits == 0)
        return 0;
    // Capped at the int64_t maximum even when unsigned, as the result type holds no more. With 8
    // bits the results below are 127 signed and 255 unsigned.
    if (bits >= 64)
        return std::numeric_limits<int64_t>::max();
    if (is_signed)
        return static_cast<int64_t>((uint64_t{1} << (bits - 1)) - 1);
    return static_cast<int64_t>((uint64_t{1} << bits) - 1);
}

} // namespace GenICam::impl
