#pragma once
// The one numeric value of the engine: a signed 64-bit integer or a double.
//
// Formula operands and results, the kind-independent node access and the
// numeric element texts of a description all use it. An integer and a double
// of equal magnitude are different values: the kind decides how operators
// compute (integer division, wrapping arithmetic) and how a node is written.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace math_parser {

namespace detail {
// A whole double as int64; NaN and values outside the int64 range give
// INT64_MIN instead of relying on what the processor does.
inline int64_t whole_to_int64(double w) noexcept
{
    // 2^63 is exactly representable, and every whole double below it fits.
    constexpr double limit = 9223372036854775808.0;
    if (!(w >= -limit && w < limit)) // also catches NaN
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(w);
}
} // namespace detail

// Round half away from zero and convert (NaN, out of range: INT64_MIN).
inline int64_t round_to_int64(double v) noexcept { return detail::whole_to_int64(std::round(v)); }

// Truncate toward zero and convert (NaN, out of range: INT64_MIN).
inline int64_t truncate_to_int64(double v) noexcept { return detail::whole_to_int64(std::trunc(v)); }

struct tValue {
    union {
        int64_t int_value;
        double double_value;
    };
    bool is_integer;

    constexpr tValue() noexcept : int_value(0), is_integer(true) {}
    // Any integral argument makes an integer, any floating one a double, so
    // tValue(5) and tValue(2.5) never need a cast.
    template <std::integral I>
    constexpr tValue(I v) noexcept : int_value(static_cast<int64_t>(v)), is_integer(true) {}
    template <std::floating_point F>
    constexpr tValue(F v) noexcept : double_value(static_cast<double>(v)), is_integer(false) {}

    // The value as int64: a double is rounded half away from zero.
    int64_t to_int64() const noexcept
    {
        return is_integer ? int_value : round_to_int64(double_value);
    }
    constexpr double to_double() const noexcept
    {
        return is_integer ? static_cast<double>(int_value) : double_value;
    }
    // Conditions: an integer is true when not 0, a double when not equal to
    // 0.0, so NaN counts as true.
    constexpr bool is_true() const noexcept
    {
        return is_integer ? int_value != 0 : double_value != 0.0;
    }

    // Same kind and same value; NaN equals nothing.
    friend constexpr bool operator==(const tValue& a, const tValue& b) noexcept
    {
        if (a.is_integer != b.is_integer)
            return false;
        return a.is_integer ? a.int_value == b.int_value : a.double_value == b.double_value;
    }
};

static_assert(sizeof(tValue) == 16);

} // namespace math_parser
