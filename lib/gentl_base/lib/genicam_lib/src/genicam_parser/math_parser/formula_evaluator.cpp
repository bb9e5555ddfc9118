/*
 * Runs a postfix program over a stack of values. Constants and variables push one value, operators
 * replace their operands with one result, and the value on top at the end is the answer. The loop
 * checks the depth each operator needs before it touches the stack, because the stack's own
 * accessors check nothing. Both evaluate overloads end in evaluate_with and differ only in where
 * variable values come from.
 */
#include "genicam_parser/math_parser/formula_evaluator.h"

#include <cstring>
#include <new>

#include "genicam_parser/math_parser/formula_functions.h"

namespace math_parser {
namespace {

using GenICam::impl::engine_error_code;
using GenICam::impl::make_unexpected;

// A variable instruction without a getter cannot be run.
constexpr auto no_variables = [](uint64_t) -> GenICam::expected<tValue> {
    return make_unexpected(engine_error_code::formula_parse_error);
};

// The evaluation stack. Values move in and out field by field: a 16-byte copy
// of a value that was just written in two narrower stores (as every function
// result is) stalls the processor's store forwarding, and the machine does
// little else but move values.
class eval_stack {
public:
    eval_stack() noexcept = default;
    ~eval_stack() { delete[] heap_; }
    // data_ may point at the object's own inline_ array and heap_ is owned, so a memberwise copy
    // would point into another object or free the same block twice.
    eval_stack(const eval_stack&) = delete;
    eval_stack& operator=(const eval_stack&) = delete;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // Returns false only when the stack is full and cannot grow; the stack is then unchanged.
    bool push(const tValue& v) noexcept
    {
        if (size_ == capacity_ && !grow())
            return false;
        slot& s = data_[size_++];
        // The eight bytes at int_value carry a double just as well as an integer; is_integer,
        // stored beside them, says how to read them back.
        std::memcpy(&s.bits, &v.int_value, sizeof s.bits);
        s.is_integer = v.is_integer;
        return true;
    }
    // from_top counts down from the newest value, 0 being the top. The caller must ensure from_top
    // < size(), since the unsigned index would otherwise wrap.
    tValue get(std::size_t from_top) const noexcept
    {
        const slot& s = data_[size_ - 1 - from_top];
        tValue v;
        std::memcpy(&v.int_value, &s.bits, sizeof s.bits);
        v.is_integer = s.is_integer;
        return v;
    }
    void set_top(const tValue& v) noexcept
    {
        slot& s = data_[size_ - 1];
        std::memcpy(&s.bits, &v.int_value, sizeof s.bits);
        s.is_integer = v.is_integer;
    }
    void drop(std::size_t n) noexcept { size_ -= n; }

private:
    struct slot {
        uint64_t bits;
        bool is_integer;
    };
    // The first 20 values need no allocation; after that grow() doubles the room to 40, 80 and so
    // on.
    static constexpr std::size_t inline_slots = 20;

    bool grow() noexcept
    {
        const std::size_t n = capacity_ * 2;
        slot* bigger = new (std::nothrow) slot[n];
        if (!bigger)
            return false;
        // Copy before freeing: from the second growth on, data_ is the very block that heap_
        // releases. On the first growth heap_ is null and the delete does nothing.
        std::memcpy(static_cast<void*>(bigger), data_, size_ * sizeof(slot));
        delete[] heap_;
        heap_ = bigger;
        data_ = bigger;
        capacity_ = n;
        return true;
    }

    slot inline_[inline_slots];
    slot* data_ = inline_;
    slot* heap_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = inline_slots;
};

} // namespace

GenICam::expected<tValue> evaluate_with(const compiled_formula_data& program, variable_source get_variable)
{
    // An empty program gets its own error code, so callers can tell it from a malformed one.
    if (program.empty())
        return make_unexpected(engine_error_code::not_implemented);

    eval_stack stack;
    for (const instruction& ins : program) {
        switch (ins.kind) {
        case instruction_kind::int_constant:
            if (!stack.push(tValue(ins.payload.int_value)))
                return make_unexpected(engine_error_code::out_of_memory);
            break;
        case instruction_kind::double_constant:
            if (!stack.push(tValue(ins.payload.double_value)))
                return make_unexpected(engine_error_code::out_of_memory);
            break;
        case instruction_kind::unary_function:
            if (stack.empty())
                return make_unexpected(engine_error_code::formula_parse_error);
            stack.set_top(ins.payload.unary(stack.get(0)));
            break;
        case instruction_kind::binary_function: {
            if (stack.size() < 2)
                return make_unexpected(engine_error_code::formula_parse_error);
            // The right operand was pushed last and so lies on top: 7 - 2 arrives as 7, 2 and
            // gives right = 2, left = 7.
            const tValue right = stack.get(0);
            const tValue left = stack.get(1);
            // Must come before the call, because divide and modulo return 0 for these operands
            // instead of reporting an error.
            if (functions::integer_division_faults(ins.payload.binary, left, right))
                return make_unexpected(engine_error_code::formula_parse_error);
            // Dropping one slot and overwriting the other leaves one value for two, so no growth
            // can be needed here.
            stack.drop(1);
            stack.set_top(ins.payload.binary(left, right));
            break;
        }
        case instruction_kind::ternary_select: {
            if (stack.size() < 3)
                return make_unexpected(engine_error_code::formula_parse_error);
            // The order on the stack is condition, value if true, value if false. Both values have
            // been computed by now, so an error in the one not chosen still fails the formula: 1 ?
            // 5 : 1/0 with integer division gives an error, not 5.
            const tValue chosen = stack.get(2).is_true() ? stack.get(1) : stack.get(0);
            stack.drop(2);
            stack.set_top(chosen);
            break;
        }
        case instruction_kind::variable: {
            const GenICam::expected<tValue> v = get_variable(ins.payload.variable_id);
            if (!v)
                return make_unexpected(v.error());
            if (!stack.push(*v))
                return make_unexpected(engine_error_code::out_of_memory);
            break;
        }
        default:
            return make_unexpected(engine_error_code::formula_parse_error);
        }
    }
    if (stack.empty())
        return make_unexpected(engine_error_code::formula_parse_error);
    return stack.get(0);
}

GenICam::expected<tValue> evaluate(const compiled_formula_data& program, const variable_getter& get_variable)
{
    // Calling an empty std::function would throw, so an empty getter is replaced by one that
    // returns an error when a variable is read.
    if (!get_variable)
        return evaluate_with(program, no_variables);
    return evaluate_with(program, get_variable);
}

GenICam::expected<tValue> evaluate(const compiled_formula_data& program)
{
    return evaluate_with(program, no_variables);
}

} // namespace math_parser
