#pragma once
// The arithmetic of formulas: every operator and function over tValue.
//
// Integers stay integers where the operation allows it (+ - * / ** wrap or
// truncate in 64 bits), bitwise operations and % always give integers, and
// the functions give doubles except SGN and NEG of an integer.

#include <cstdint>
#include <string_view>

#include "genicam_parser/math_parser/compiled_formula_data.h"
#include "genicam_parser/math_parser/tvalue.h"

namespace math_parser::functions {

tValue add(tValue a, tValue b);
tValue subtract(tValue a, tValue b);
tValue multiply(tValue a, tValue b);
// Integer division by zero and INT64_MIN / -1 have no integer result; the
// evaluator refuses them before it calls divide or modulo (see
// integer_division_faults), so both functions assume a valid divisor.
tValue divide(tValue a, tValue b);
tValue modulo(tValue a, tValue b);
tValue power(tValue a, tValue b);
tValue greater(tValue a, tValue b);
tValue greater_equal(tValue a, tValue b);
tValue less(tValue a, tValue b);
tValue less_equal(tValue a, tValue b);
tValue equal(tValue a, tValue b);
tValue not_equal(tValue a, tValue b);
tValue logical_and(tValue a, tValue b);
tValue logical_or(tValue a, tValue b);
tValue bit_and(tValue a, tValue b);
tValue bit_or(tValue a, tValue b);
tValue bit_xor(tValue a, tValue b);
tValue shift_right(tValue a, tValue b);
tValue shift_left(tValue a, tValue b);
tValue round_to(tValue x, tValue precision); // ROUND(x, p)
tValue round_whole(tValue x);                  // ROUND(x): ROUND(x, 0)

tValue negate(tValue x); // prefix "-" and NEG
tValue bit_not(tValue x); // prefix "~"
tValue sgn(tValue x);
tValue abs(tValue x);
tValue trunc(tValue x);
tValue floor(tValue x);
tValue ceil(tValue x);
tValue sqrt(tValue x);
tValue exp(tValue x);
tValue ln(tValue x);
tValue lg(tValue x);
tValue sin(tValue x);
tValue cos(tValue x);
tValue tan(tValue x);
tValue asin(tValue x);
tValue acos(tValue x);
tValue atan(tValue x);

// The arithmetic of the floating-point nodes (SwissKnife, Converter): integer
// operands take part as doubles, so "/" is the IEEE division there.
tValue add_floating(tValue a, tValue b);
tValue subtract_floating(tValue a, tValue b);
tValue multiply_floating(tValue a, tValue b);
tValue divide_floating(tValue a, tValue b);
tValue power_floating(tValue a, tValue b);
// The form an operator takes in a floating-point formula: "+", "-", "*", "/"
// and "**" compute in double precision; "%", the shifts, the bit and logical
// operators and the comparisons keep their meaning (and their exact 64-bit
// integer operands).
binary_function_t floating_form(binary_function_t f) noexcept;

// True when f is the integer "/" or "%" and the operands (after the rounding
// that "%" applies to doubles) have no 64-bit integer quotient.
bool division_operands_fault(binary_function_t f, tValue a, tValue b) noexcept;
inline bool integer_division_faults(binary_function_t f, tValue a, tValue b) noexcept
{
    // Every other operator has a result for all operands; keep their path short.
    return (f == &divide || f == &modulo) && division_operands_fault(f, a, b);
}

// The one-argument functions by exact name (upper or lower case spelling).
unary_function_t find_unary_function(std::string_view name) noexcept;
// The only two-argument function is ROUND (upper case only).
binary_function_t find_binary_function(std::string_view name) noexcept;

} // namespace math_parser::functions
