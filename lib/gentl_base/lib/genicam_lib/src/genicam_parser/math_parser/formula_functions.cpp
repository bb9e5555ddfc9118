/*
 * Implements the operators and functions that compiled instructions point to. Two integer operands
 * are mostly computed in 64-bit integer arithmetic that wraps, a mixed pair goes through double,
 * and the bit operations, shifts and % convert both sides to integers first. The functions hold no
 * state and report no errors, so operands without an integer quotient have to be caught beforehand
 * through division_operands_fault. The operator functions also serve as identities: floating_form
 * and the fault check recognise an operator by its address.
 */
#include "genicam_parser/math_parser/formula_functions.h"

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace math_parser::functions {
namespace {

// Its magnitude, 2^63, is one more than the largest int64_t, so dividing it by -1 has no
// representable result and is undefined in C++.
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

// Two's complement arithmetic without signed overflow.
constexpr int64_t wrap(uint64_t v) noexcept { return static_cast<int64_t>(v); }
// Unsigned arithmetic wraps by definition where signed overflow is undefined. Adding 1 to the
// largest int64_t through bits and wrap gives the smallest.
constexpr uint64_t bits(int64_t v) noexcept { return static_cast<uint64_t>(v); }

inline bool both_integers(tValue a, tValue b) noexcept { return a.is_integer && b.is_integer; }

// Truth values are integers, so the result of a comparison can go on into integer arithmetic.
inline tValue truth(bool b) noexcept { return tValue(int64_t{b ? 1 : 0}); }

// x / y and x % y have no 64-bit result.
inline bool no_quotient(int64_t x, int64_t y) noexcept { return y == 0 || (x == int64_min && y == -1); }

// The six comparisons: integers compared as integers, anything else as doubles.
template <class Compare>
inline tValue compare(tValue a, tValue b) noexcept
{
    constexpr Compare holds{};
    // Comparing integers as integers keeps large values apart: 2^53 and 2^53 + 1 would be equal as
    // doubles. With a NaN operand, not_equal gives 1 and the other five give 0.
    return truth(both_integers(a, b) ? holds(a.int_value, b.int_value) : holds(a.to_double(), b.to_double()));
}

} // namespace

tValue add(tValue a, tValue b)
{
    if (both_integers(a, b))
        return tValue(wrap(bits(a.int_value) + bits(b.int_value)));
    return tValue(a.to_double() + b.to_double());
}

tValue subtract(tValue a, tValue b)
{
    if (both_integers(a, b))
        return tValue(wrap(bits(a.int_value) - bits(b.int_value)));
    return tValue(a.to_double() - b.to_double());
}

tValue multiply(tValue a, tValue b)
{
    if (both_integers(a, b))
        return tValue(wrap(bits(a.int_value) * bits(b.int_value)));
    return tValue(a.to_double() * b.to_double());
}

tValue divide(tValue a, tValue b)
{
    if (both_integers(a, b)) {
        if (no_quotient(a.int_value, b.int_value))
            return tValue(int64_t{0}); // refused by the evaluator beforehand
        // Integer division drops the fraction towards zero: 7 / 2 gives 3 and -7 / 2 gives -3.
        return tValue(a.int_value / b.int_value);
    }
    return tValue(a.to_double() / b.to_double());
}

tValue modulo(tValue a, tValue b)
{
    // Doubles are converted before the check and the division, so the divisor tested is the one
    // used. The result takes the sign of the left operand: -7 % 2 gives -1.
    const int64_t x = a.to_int64();
    const int64_t y = b.to_int64();
    if (no_quotient(x, y))
        return tValue(int64_t{0}); // refused by the evaluator beforehand
    return tValue(x % y);
}

tValue power(tValue a, tValue b)
{
    // Integer powers also go through double, so results beyond 2^53 may be rounded. A negative
    // exponent loses its fraction: 2 ** -1 is 0.5 and becomes 0.
    const double r = std::pow(a.to_double(), b.to_double());
    if (both_integers(a, b))
        return tValue(truncate_to_int64(r));
    return tValue(r);
}

tValue add_floating(tValue a, tValue b) { return tValue(a.to_double() + b.to_double()); }
tValue subtract_floating(tValue a, tValue b) { return tValue(a.to_double() - b.to_double()); }
tValue multiply_floating(tValue a, tValue b) { return tValue(a.to_double() * b.to_double()); }
tValue divide_floating(tValue a, tValue b) { return tValue(a.to_double() / b.to_double()); }
tValue power_floating(tValue a, tValue b) { return tValue(std::pow(a.to_double(), b.to_double())); }

// A function not listed here comes back unchanged. That includes the floating forms themselves, so
// mapping a program twice has the same effect as mapping it once.
binary_function_t floating_form(binary_function_t f) noexcept
{
    if (f == &add)
        return &add_floating;
    if (f == &subtract)
        return &subtract_floating;
    if (f == &multiply)
        return &multiply_floating;
    if (f == &divide)
        return &divide_floating;
    if (f == &power)
        return &power_floating;
    return f;
}

tValue greater(tValue a, tValue b) { return compare<std::greater<>>(a, b); }
tValue greater_equal(tValue a, tValue b) { return compare<std::greater_equal<>>(a, b); }
tValue less(tValue a, tValue b) { return compare<std::less<>>(a, b); }
tValue less_equal(tValue a, tValue b) { return compare<std::less_equal<>>(a, b); }
tValue equal(tValue a, tValue b) { return compare<std::equal_to<>>(a, b); }
tValue not_equal(tValue a, tValue b) { return compare<std::not_equal_to<>>(a, b); }

// Both operands are already values here; the && skips only a truth test, not the evaluation of the
// right side.
tValue logical_and(tValue a, tValue b) { return truth(a.is_true() && b.is_true()); }
tValue logical_or(tValue a, tValue b) { return truth(a.is_true() || b.is_true()); }

tValue bit_and(tValue a, tValue b) { return tValue(a.to_int64() & b.to_int64()); }
tValue bit_or(tValue a, tValue b) { return tValue(a.to_int64() | b.to_int64()); }
tValue bit_xor(tValue a, tValue b) { return tValue(a.to_int64() ^ b.to_int64()); }

tValue shift_right(tValue a, tValue b)
{
    // Arithmetic (sign-filling) shift; the count is taken modulo 64.
    return tValue(a.to_int64() >> (b.to_int64() & 63));
}

tValue shift_left(tValue a, tValue b)
{
    // Shifting the unsigned form keeps bits that move into or past the sign defined. The mask
    // keeps the count within 0 to 63, so a count of 64 shifts by 0 and -1 shifts by 63.
    return tValue(wrap(bits(a.to_int64()) << (b.to_int64() & 63)));
}

tValue round_to(tValue x, tValue precision)
{
    const int64_t p = precision.to_int64();
    const double v = x.to_double();
    if (p == 0)
        return tValue(std::round(v));
    // Scales, rounds to a whole number with halves away from zero, and scales back: ROUND(2.718,
    // 2) goes 271.8, 272, 2.72. A negative precision rounds left of the point, so 1234 with -2
    // gives about 1200.
    const double scale = std::pow(10.0, static_cast<double>(p));
    return tValue(std::round(v * scale) / scale);
}

// Descriptions in the field write ROUND with the precision left out.
tValue round_whole(tValue x) { return round_to(x, tValue(int64_t{0})); }

tValue negate(tValue x)
{
    // Subtracting from zero in unsigned form lets INT64_MIN negate to itself instead of
    // overflowing.
    if (x.is_integer)
        return tValue(wrap(uint64_t{0} - bits(x.int_value)));
    // Flip the sign bit, also of zeros and NaNs.
    return tValue(std::bit_cast<double>(std::bit_cast<uint64_t>(x.double_value) ^ (uint64_t{1} << 63)));
}

tValue bit_not(tValue x) { return tValue(~x.to_int64()); }

tValue sgn(tValue x)
{
    if (x.is_integer)
        return tValue(int64_t{x.int_value > 0 ? 1 : (x.int_value < 0 ? -1 : 0)});
    const double d = x.double_value;
    if (d < 0.0)
        return tValue(-1.0);
    if (d > 0.0)
        return tValue(1.0);
    if (d == 0.0)
        return x; // keeps the sign of the zero
    return tValue(1.0); // NaN
}

tValue abs(tValue x) { return tValue(std::fabs(x.to_double())); }

// The detour through a 64-bit integer means -0.5 gives plain 0.0, where std::trunc would keep the
// minus sign.
tValue trunc(tValue x) { return tValue(static_cast<double>(truncate_to_int64(x.to_double()))); }

tValue floor(tValue x) { return tValue(std::floor(x.to_double())); }
tValue ceil(tValue x) { return tValue(std::ceil(x.to_double())); }
// From here to atan, arguments outside the domain raise no error: the square root of -1 gives NaN
// and the logarithm of 0 gives minus infinity, and the formula carries on with that.
tValue sqrt(tValue x) { return tValue(std::sqrt(x.to_double())); }
tValue exp(tValue x) { return tValue(std::exp(x.to_double())); }
tValue ln(tValue x) { return tValue(std::log(x.to_double())); }
tValue lg(tValue x) { return tValue(std::log10(x.to_double())); }
tValue sin(tValue x) { return tValue(std::sin(x.to_double())); }
tValue cos(tValue x) { return tValue(std::cos(x.to_double())); }
tValue tan(tValue x) { return tValue(std::tan(x.to_double())); }
tValue asin(tValue x) { return tValue(std::asin(x.to_double())); }
tValue acos(tValue x) { return tValue(std::acos(x.to_double())); }
tValue atan(tValue x) { return tValue(std::atan(x.to_double())); }

// Expects f to be divide or modulo, as integer_division_faults ensures. Only divide has a floating
// path; modulo is checked on converted operands, so 5 % 0.0 is a fault while 5 / 0.0 is not.
bool division_operands_fault(binary_function_t f, tValue a, tValue b) noexcept
{
    if (f == &divide && !both_integers(a, b))
        return false; // IEEE division
    return no_quotient(a.to_int64(), b.to_int64());
}

namespace {

struct function_row {
    std::string_view name;
    unary_function_t fn;
};

// Upper and lower case spellings only; mixed case matches nothing.
constexpr std::array<function_row, 33> unary_table{{
    {"ATAN", &atan}, {"COS", &cos},     {"SIN", &sin},     {"TAN", &tan},     {"ABS", &abs},
    {"EXP", &exp},   {"LN", &ln},       {"LG", &lg},       {"SQRT", &sqrt},   {"TRUNC", &trunc},
    {"FLOOR", &floor}, {"CEIL", &ceil}, {"ASIN", &asin},   {"ACOS", &acos},   {"SGN", &sgn},
    {"NEG", &negate}, {"ROUND", &round_whole},
    {"atan", &atan}, {"cos", &cos},     {"sin", &sin},     {"tan", &tan},     {"abs", &abs},
    {"exp", &exp},   {"ln", &ln},       {"lg", &lg},       {"sqrt", &sqrt},   {"trunc", &trunc},
    {"floor", &floor}, {"ceil", &ceil}, {"asin", &asin},   {"acos", &acos},   {"sgn", &sgn},
    {"neg", &negate},
}};

} // namespace

// Returns null for an unknown name. The declared table size must match its rows, since a spare row
// would hold an empty name and a null function.
unary_function_t find_unary_function(std::string_view name) noexcept
{
    for (const auto& row : unary_table)
        if (row.name == name)
            return row.fn;
    return nullptr;
}

binary_function_t find_binary_function(std::string_view name) noexcept
{
    // ROUND is also in unary_table, as round_whole for the form with one argument.
    return name == "ROUND" ? &round_to : nullptr;
}

} // namespace math_parser::functions
