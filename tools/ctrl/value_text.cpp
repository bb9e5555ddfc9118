/*
 * Turns property codes into names through tables indexed by the code, and integers into text by
 * their representation. Reports call integer_value_text, which reads both value and representation
 * from the property and passes them to represent_integer.
 */
#include "value_text.h"

#include <fmt/format.h>

#include <array>
#include <span>

namespace ovkctrl {

namespace {

// The code is the index, checked at both ends: visibility 2 gives "Guru", while 4 or -1 gives an
// empty string, never null.
const char* name_of(std::span<const char* const> names, int32_t code)
{
    return code >= 0 && static_cast<size_t>(code) < names.size() ? names[static_cast<size_t>(code)] : "";
}

// The order of entries in these tables must follow the numeric values of the enums; an entry put
// in the middle would shift every name after it.
constexpr std::array type_names{"Invalid", "Integer", "Float",    "Enumeration", "Boolean",  "String",
                                "Command", "Category", "Register", "Port",        "EnumEntry"};
constexpr std::array visibility_names{"Beginner", "Expert", "Guru", "Invisible"};
constexpr std::array int_representation_names{"Linear",    "Logarithmic", "Boolean",   "PureNumber",
                                               "HexNumber", "IPV4Address", "MACAddress"};
constexpr std::array float_representation_names{"Linear", "Logarithmic", "PureNumber"};
constexpr std::array increment_mode_names{"Increment", "ValueSet", "None"};
constexpr std::array display_notation_names{"Automatic", "Fixed", "Scientific"};

} // namespace

const char* type_name(OVK_PROPERTY_TYPE code) { return name_of(type_names, code); }
const char* visibility_name(OVK_PROPERTY_VISIBILITY code) { return name_of(visibility_names, code); }
const char* int_representation_name(OVK_PROPERTY_INT_REPRESENTATION code)
{
    return name_of(int_representation_names, code);
}
const char* float_representation_name(OVK_PROPERTY_FLOAT_REPRESENTATION code)
{
    return name_of(float_representation_names, code);
}
const char* increment_mode_name(OVK_PROPERTY_INCREMENT_MODE code) { return name_of(increment_mode_names, code); }
const char* display_notation_name(OVK_PROPERTY_DISPLAY_NOTATION code) { return name_of(display_notation_names, code); }

std::string represent_integer(int64_t value, OVK_PROPERTY_INT_REPRESENTATION representation)
{
    // Unsigned, so that hex shows the bit pattern of a negative value: -1 becomes
    // 0xFFFFFFFFFFFFFFFF.
    const auto v = static_cast<uint64_t>(value);
    switch (representation) {
    case OVK_PROPERTY_INTREP_BOOLEAN: return value != 0 ? "1" : "0";
    case OVK_PROPERTY_INTREP_HEXNUMBER: return fmt::format("0x{:X}", v);
    case OVK_PROPERTY_INTREP_IPV4ADDRESS:
        // Only the low 32 bits are used, highest byte first.
        return fmt::format("{}.{}.{}.{}", (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    case OVK_PROPERTY_INTREP_MACADDRESS:
        // Takes the low 48 bits, with each byte padded to two digits.
        return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", (v >> 40) & 0xFF, (v >> 32) & 0xFF,
                           (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    // Linear, logarithmic, pure number and unknown codes all print as signed decimal.
    default: return fmt::format("{}", value);
    }
}

std::string integer_value_text(const ovk::PropInteger& property)
{
    // Both reads share this record, and the second runs only if the first succeeded. A value of 0
    // gives "0", so empty text means failure.
    ovk::Error err;
    const int64_t value = property.value(err);
    if (err.code() != 0)
        return {};
    const auto representation = property.representation(err);
    if (err.code() != 0)
        return {};
    return represent_integer(value, representation);
}

} // namespace ovkctrl
