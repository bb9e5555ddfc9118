#pragma once
// A bit field inside a register value (MaskedIntReg, StructEntry).

#include <cstdint>
#include <utility>

#include <pugixml.hpp>

#include "genicam_parser/genicam_types.h"

namespace GenICam::impl {

// (lsb, msb) from Bit, or from LSB and MSB; (0, 0) when neither is complete.
std::pair<uint64_t, uint64_t> get_element_bit_range(const pugi::xml_node& xml);
// Little endian counts bits from the least significant bit (lsb <= msb); big
// endian from the most significant bit of the n-byte register (msb <= lsb).
uint64_t bitfield_mask(bool big_endian, uint64_t register_length, uint64_t lsb, uint64_t msb);
uint64_t bitfield_shift(bool big_endian, uint64_t register_length, uint64_t lsb);
uint64_t bitfield_width(std::pair<uint64_t, uint64_t> range);

class bitfield {
public:
    bitfield() = default;
    bitfield(const pugi::xml_node& xml, bool big_endian, uint64_t register_length);
    bitfield(std::pair<uint64_t, uint64_t> range, bool big_endian, uint64_t register_length);

    // The register with the field's bits replaced by the value's low bits.
    uint64_t insert(uint64_t value, uint64_t register_value) const;
    int64_t extract(Sign_t sign, uint64_t register_value) const;
    // Number of bits in the field.
    int width() const;
    uint64_t mask() const noexcept { return mask_; }
    uint64_t shift() const noexcept { return shift_; }

private:
    uint64_t mask_ = 0;
    uint64_t shift_ = 0;
};

} // namespace GenICam::impl
