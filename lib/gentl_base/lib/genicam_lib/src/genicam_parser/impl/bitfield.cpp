/*
 * Turns a bit range from the XML into a mask and a shift, then uses the pair to read or replace
 * that field in a register value. Big-endian ranges are converted to ordinary bit positions once,
 * at construction, so insert and extract need no byte-order case.
 */
#include "genicam_parser/impl/bitfield.h"

#include <bit>

#include "genicam_parser/impl/register_bytes.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

std::pair<uint64_t, uint64_t> get_element_bit_range(const pugi::xml_node& xml)
{
    // Bit takes precedence over LSB and MSB, and gives both ends the same number, hence a width of
    // 1.
    if (auto bit = parse_uint64(get_child_text(xml, "Bit")))
        return {*bit, *bit};
    auto msb = parse_uint64(get_child_text(xml, "MSB"));
    auto lsb = parse_uint64(get_child_text(xml, "LSB"));
    if (msb && lsb)
        return {*lsb, *msb};
    return {0, 0};
}

uint64_t bitfield_mask(bool big_endian, uint64_t register_length, uint64_t lsb, uint64_t msb)
{
    const uint64_t bits = register_length >= 8 ? 64 : 8 * register_length;
    uint64_t mask = 0;
    if (!big_endian) {
        for (uint64_t k = lsb; k <= msb && k < 64; ++k)
            mask |= uint64_t{1} << k;
        return mask;
    }
    // Big-endian bit 0 is the register's top bit. For 4 bytes with msb 0 and lsb 7, bits 31 to 24
    // are set, giving mask 0xFF000000 and shift 24.
    for (uint64_t k = msb; k <= lsb && k < bits; ++k)
        mask |= uint64_t{1} << (bits - 1 - k);
    return mask;
}

uint64_t bitfield_shift(bool big_endian, uint64_t register_length, uint64_t lsb)
{
    if (!big_endian)
        return lsb;
    const uint64_t bits = register_length >= 8 ? 64 : 8 * register_length;
    return lsb < bits ? bits - 1 - lsb : 0;
}

uint64_t bitfield_width(std::pair<uint64_t, uint64_t> range)
{
    auto [lsb, msb] = range;
    // Either end may be the larger one, depending on byte order.
    return (msb > lsb ? msb - lsb : lsb - msb) + 1;
}

bitfield::bitfield(const pugi::xml_node& xml, bool big_endian, uint64_t register_length)
    : bitfield(get_element_bit_range(xml), big_endian, register_length)
{
}

bitfield::bitfield(std::pair<uint64_t, uint64_t> range, bool big_endian, uint64_t register_length)
{
    const uint64_t bits = register_length >= 8 ? 64 : 8 * register_length;
    if (big_endian && range.first >= bits)
        return; // the field starts outside the register: no bits
    mask_ = bitfield_mask(big_endian, register_length, range.first, range.second);
    shift_ = bitfield_shift(big_endian, register_length, range.first);
    if (shift_ >= 64)
        mask_ = shift_ = 0;
}

uint64_t bitfield::insert(uint64_t value, uint64_t register_value) const
{
    const uint64_t shifted = shift_ < 64 ? value << shift_ : 0;
    // XOR merge: only bits under the mask change. With mask 0xF0 and shift 4, inserting 5 into
    // 0xABCD gives 0xAB5D.
    return ((register_value ^ shifted) & mask_) ^ register_value;
}

int64_t bitfield::extract(Sign_t sign, uint64_t register_value) const
{
    const uint64_t field = shift_ < 64 ? (register_value & mask_) >> shift_ : 0;
    if (sign == Sign_t::Signed)
        return sign_extend(field, static_cast<unsigned>(width()));
    return static_cast<int64_t>(field);
}

int bitfield::width() const
{
    return std::popcount(mask_);
}

} // namespace GenICam::impl
