#include "genicam_parser/math_parser/formula_evaluator.h"

#include "genicam_parser/math_parser/formula_functions.h"
#include "genicam_parser/math_parser/inline_vector.h"

namespace math_parser {
namespace {

using GenICam::impl::engine_error_code;
using GenICam::impl::make_unexpected;

// Room for this many values before the stack moves to the heap.
constexpr std::size_t inline_stack_values = 20;

// A variable instruction without a getter cannot be run.
constexpr auto no_variables = [](uint64_t) -> GenICam::expected<tValue> {
    return make_unexpected(engine_error_code::formula_parse_error);
};

} // namespace

GenICam::expected<tValue> evaluate_with(const compiled_formula_data& program, variable_source get_variable)
{
    if (program.empty())
        return make_unexpected(engine_error_code::not_implemented);

    inline_vector<tValue, inline_stack_values> stack;
    for (const instruction& ins : program) {
        switch (ins.kind) {
        case instruction_kind::int_constant:
            if (!stack.push_back(tValue(ins.payload.int_value)))
                return make_unexpected(engine_error_code::out_of_memory);
            break;
        case instruction_kind::double_constant:
            if (!stack.push_back(tValue(ins.payload.double_value)))
                return make_unexpected(engine_error_code::out_of_memory);
            break;
        case instruction_kind::unary_function:
            if (stack.empty())
                return make_unexpected(engine_error_code::formula_parse_error);
            stack.back() = ins.payload.unary(stack.back());
            break;
        case instruction_kind::binary_function: {
            if (stack.size() < 2)
                return make_unexpected(engine_error_code::formula_parse_error);
            const tValue right = stack.back();
            stack.pop_back();
            tValue& left = stack.back();
            if (functions::integer_division_faults(ins.payload.binary, left, right))
                return make_unexpected(engine_error_code::formula_parse_error);
            left = ins.payload.binary(left, right);
            break;
        }
        case instruction_kind::ternary_select: {
            if (stack.size() < 3)
                return make_unexpected(engine_error_code::formula_parse_error);
            const std::size_t n = stack.size();
            const tValue chosen = stack[n - 3].is_true() ? stack[n - 2] : stack[n - 1];
            stack.shrink_by(2);
            stack.back() = chosen;
            break;
        }
        case instruction_kind::variable: {
            GenICam::expected<tValue> v = get_variable(ins.payload.variable_id);
            if (!v)
                return make_unexpected(v.error());
            if (!stack.push_back(*v))
                return make_unexpected(engine_error_code::out_of_memory);
            break;
        }
        default:
            return make_unexpected(engine_error_code::formula_parse_error);
        }
    }
    if (stack.empty())
        return make_unexpected(engine_error_code::formula_parse_error);
    return stack.back();
}

GenICam::expected<tValue> evaluate(const compiled_formula_data& program, const variable_getter& get_variable)
{
    if (!get_variable)
        return evaluate_with(program, no_variables);
    return evaluate_with(program, get_variable);
}

GenICam::expected<tValue> evaluate(const compiled_formula_data& program)
{
    return evaluate_with(program, no_variables);
}

} // namespace math_parser
