#pragma once
// The number reader shared by the formula tokenizer and the element readers.

#include <cstddef>
#include <optional>
#include <string_view>

#include "genicam_parser/math_parser/tvalue.h"

namespace GenICam::impl {

// Reads one number from the start of the text and returns the number of
// characters it used (0: no number; out is then unchanged).
//
// Leading white space and "+" are skipped and every "-" toggles the sign;
// "0x" starts a hexadecimal integer, digits a decimal one. Values that need
// more than 64 bits fail. A "." or an exponent after the digits turns the
// number into a double, read again from the start of the text.
std::size_t read_number(math_parser::tValue& out, std::string_view text) noexcept;

// A whole element text as a number: an integer when it reads as one, else a
// double; characters after the number are ignored. No number: no value.
std::optional<math_parser::tValue> parse_tValue(std::string_view text) noexcept;

} // namespace GenICam::impl
