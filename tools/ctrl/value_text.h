#pragma once
// Texts of property values and of the binding's codes, shared by the reports
// and the property command. Every read uses a local storing Error, so none
// of these throw on a failed read.

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include <ovkcore.hpp>

namespace ovkctrl {

const char* type_name(OVK_PROPERTY_TYPE code);
const char* visibility_name(OVK_PROPERTY_VISIBILITY code);
const char* int_representation_name(OVK_PROPERTY_INT_REPRESENTATION code);
const char* float_representation_name(OVK_PROPERTY_FLOAT_REPRESENTATION code);
const char* increment_mode_name(OVK_PROPERTY_INCREMENT_MODE code);
const char* display_notation_name(OVK_PROPERTY_DISPLAY_NOTATION code);

// A value by its integer representation (Boolean, hex, IPv4, MAC, decimal).
std::string represent_integer(int64_t value, OVK_PROPERTY_INT_REPRESENTATION representation);

// The value of an integer for reports: empty when the value or its representation cannot be read.
std::string integer_value_text(const ovk::PropInteger& property);

// An integer getter's value by representation: "n/a" (code 107), "err", "MIN_INT", "MAX_INT".
template <typename Getter>
std::string integer_text_with_representation(const ovk::PropInteger& property, Getter getter)
{
    ovk::Error err;
    const int64_t value = getter(err);
    if (err.code() != 0)
        return err.code() == 107 ? "n/a" : "err";
    if (value == INT64_MIN)
        return "MIN_INT";
    if (value == INT64_MAX)
        return "MAX_INT";
    ovk::Error rep_err;
    const auto representation = property.representation(rep_err);
    return represent_integer(value, rep_err.code() == 0 ? representation : OVK_PROPERTY_INTREP_LINEAR);
}

// "{}" of a getter's value, "'err'" on any failure.
template <typename Getter>
std::string plain_text(Getter getter)
{
    ovk::Error err;
    const auto value = getter(err);
    if (err.code() != 0)
        return "'err'";
    return fmt::format("{}", value);
}

} // namespace ovkctrl
