/*
 * Turns formula text into a postfix program with a recursive-descent parser that emits each
 * operator after its operands. compile_formula first asks this thread's cache. On a miss, select,
 * binary, unary and function_call call one another: each is given its first token and hands back
 * the first one it did not use. The program, the nesting depth, the record of names and the error
 * view sit in one shared state. A finished program is copied to its own size and offered to the
 * cache; a failure is logged and returned as formula_parse_error.
 */
#include "genicam_parser/math_parser/formula_compiler.h"

#include <bit>
#include <numbers>

#include "genicam_parser/math_parser/formula_compile_cache.h"
#include "genicam_parser/math_parser/formula_functions.h"
#include "genicam_parser/math_parser/formula_tokenizer.h"

namespace math_parser {
namespace {

namespace fn = functions;

// The parser works one token ahead: a caller looks at next to decide whether its own rule goes on.
struct step {
    parse_result result;
    token next; // first token not consumed (valid when result is ok)
};

// Binding strength of the binary operators; 0: not a binary operator.
constexpr int level_or = 1, level_and = 2, level_bit_or = 3, level_bit_xor = 4, level_bit_and = 5,
              level_equality = 6, level_relational = 7, level_shift = 8, level_additive = 9,
              level_multiplicative = 10, level_power = 11;

// Only the order of the levels counts. Tokens such as ")", ",", ":" and "?" give 0, which ends the
// operand in binary and leaves the token to the caller.
constexpr int binary_level(token_kind k) noexcept
{
    switch (k) {
    case token_kind::logical_or: return level_or;
    case token_kind::logical_and: return level_and;
    case token_kind::bit_or: return level_bit_or;
    case token_kind::bit_xor: return level_bit_xor;
    case token_kind::bit_and: return level_bit_and;
    case token_kind::equal:
    case token_kind::not_equal: return level_equality;
    case token_kind::less:
    case token_kind::greater:
    case token_kind::less_equal:
    case token_kind::greater_equal: return level_relational;
    case token_kind::shift_left:
    case token_kind::shift_right: return level_shift;
    case token_kind::plus:
    case token_kind::minus: return level_additive;
    case token_kind::multiply:
    case token_kind::divide:
    case token_kind::modulo: return level_multiplicative;
    case token_kind::power: return level_power;
    default: return 0;
    }
}

// The binary-operator table, keyed by token kind 2 to 20.
constexpr binary_function_t binary_table[19] = {
    &fn::add,       &fn::subtract,    &fn::multiply,    &fn::divide,      &fn::modulo,
    &fn::power,     &fn::greater,     &fn::greater_equal, &fn::less,      &fn::less_equal,
    &fn::equal,     &fn::not_equal,   &fn::logical_and, &fn::logical_or,  &fn::bit_and,
    &fn::bit_or,    &fn::bit_xor,     &fn::shift_right, &fn::shift_left,
};

// Has no range check: the kind must be one for which binary_level is not 0, as binary makes sure
// before it emits. The table order has to follow the order of the token kinds, with plus at index
// 0.
binary_function_t binary_function_for(token_kind k) noexcept
{
    return binary_table[static_cast<int>(k) - static_cast<int>(token_kind::plus)];
}

// Written as exact bits; the assertion stops the build if they differ from the standard library's
// constants.
constexpr double pi_value = std::bit_cast<double>(uint64_t{0x400921FB54442D18});
constexpr double e_value = std::bit_cast<double>(uint64_t{0x4005BF0A8B145769});
static_assert(pi_value == std::numbers::pi && e_value == std::numbers::e);

// Internal form of add_identifier_token that tells the two failures apart.
parse_result bind_identifier(token_state_container& state, std::string_view name)
{
    std::optional<identifier_binding> binding = state.lookup(name);
    if (!binding) {
        GENICAM_LOG_ERROR("Failed to map variable '{}' to either a constant or a pValue.", name);
        return parse_result::unknown_variable;
    }
    // Recorded in lookup order, which is the order in which the cache asks for the names again.
    if (state.record)
        state.record->add(name, *binding);
    compiled_formula_data& program = state.program;
    bool ok;
    // A nonzero variable_id wins over an expression, and the constant is used only when neither is
    // present. The cache compares bindings by the same order of precedence, so the two have to
    // change together.
    if (binding->variable_id != 0) {
        ok = program.size() < max_formula_instructions &&
             program.push_back(instruction::make_variable(binding->variable_id));
    } else if (binding->expression != nullptr) {
        // The expression's instructions are pasted in whole. "<=" here and "<" for a single
        // instruction set the same bound: both let the program reach exactly
        // max_formula_instructions.
        ok = program.size() + binding->expression->size() <= max_formula_instructions &&
             program.append(*binding->expression);
    } else {
        ok = program.size() < max_formula_instructions &&
             program.push_back(instruction::make_constant(binding->constant));
    }
    return ok ? parse_result::ok : parse_result::emit_failed;
}

class parser {
public:
    explicit parser(token_state_container& s) noexcept : state_(s) {}

    step select(const token& first);

private:
    step binary(const token& first, int min_level);
    step unary(const token& first);
    step function_call(const token& name);

    // The first view that is not empty stays, so an outer step that fails in turn does not hide
    // the place where the trouble began.
    step fail(parse_result r, std::string_view view) noexcept
    {
        if (state_.error_view.empty())
            state_.error_view = view;
        return {r, {}};
    }
    // The result for a token where a specific one was required.
    step unexpected(const token& t, parse_result otherwise) noexcept
    {
        // An invalid token is reported as such, whatever the caller was waiting for.
        return fail(t.is_invalid() ? parse_result::invalid_token : otherwise, t.rest);
    }
    // The size is tested before the push, so no single instruction takes the program past its
    // limit.
    bool emit(const instruction& i) noexcept
    {
        return state_.program.size() < max_formula_instructions && state_.program.push_back(i);
    }

    token_state_container& state_;
};

// Counts nesting for the life of one grammar step.
class depth_guard {
public:
    // All grammar steps share one counter. The destructor lowers it on each way out, early error
    // returns included, so the depth is right again for the next operand.
    explicit depth_guard(unsigned& depth) noexcept : depth_(depth) { ++depth_; }
    ~depth_guard() { --depth_; }
    depth_guard(const depth_guard&) = delete;
    depth_guard& operator=(const depth_guard&) = delete;
    bool too_deep() const noexcept { return depth_ > max_formula_nesting; }

private:
    unsigned& depth_;
};

// Emits a condition, then both branches, then the select: "a ? b : c" becomes a, b, c, select. No
// jump is emitted, so the instructions of both branches stand in the program one after the other.
step parser::select(const token& first)
{
    const depth_guard guard(state_.depth);
    if (guard.too_deep())
        return fail(parse_result::too_deep, first.rest);

    step cond = binary(first, level_or);
    if (cond.result != parse_result::ok)
        return cond;
    // The third operand takes any further "?" itself, so after a successful pass next is no longer
    // a question mark and the loop ends.
    while (cond.next.kind == token_kind::question) {
        step then_part = select(next_token(cond.next.rest));
        if (then_part.result != parse_result::ok)
            return then_part;
        // The middle operand is a whole select too, so a nested "?" takes its own ":" first and
        // the next one belongs here.
        if (then_part.next.kind != token_kind::colon)
            return unexpected(then_part.next, parse_result::missing_colon);
        // The third operand is a whole select: a ? b : c ? d : e is a ? b : (c ? d : e).
        step else_part = select(next_token(then_part.next.rest));
        if (else_part.result != parse_result::ok)
            return else_part;
        if (!emit(instruction::make_select()))
            return fail(parse_result::emit_failed, else_part.next.rest);
        cond.next = else_part.next;
    }
    return cond;
}

// Climbs by precedence. In "2 + 3 * 4" the "+" (9) asks for a right operand of at least 10, so "*"
// (10) joins that operand, giving 2, 3, 4, multiply, add. In "8 - 3 - 2" the second "-" (9) is too
// weak for the right operand and returns to this loop, giving (8 - 3) - 2 = 3.
step parser::binary(const token& first, int min_level)
{
    const depth_guard guard(state_.depth);
    if (guard.too_deep())
        return fail(parse_result::too_deep, first.rest);

    step left = unary(first);
    if (left.result != parse_result::ok)
        return left;
    for (;;) {
        const int level = binary_level(left.next.kind);
        // A weaker operator is not consumed: it stays in next for an outer call with a lower
        // min_level.
        if (level == 0 || level < min_level)
            return left;
        const token op = left.next;
        // "**" is right-associative: its right operand may hold another "**".
        const int right_min = level == level_power ? level : level + 1;
        // For "2 ** 3 ** 2" the minimum stays 11, so the right operand is 3 ** 2 and the result is
        // 2 ** 9 = 512.
        step right = binary(next_token(op.rest), right_min);
        if (right.result != parse_result::ok)
            return right;
        // Both operands are already in the program at this point, left one first, which is the
        // postfix order.
        if (!emit(instruction::make_binary(binary_function_for(op.kind))))
            return fail(parse_result::emit_failed, op.rest);
        left.next = right.next;
    }
}

// Signs bind tighter than any binary operator, "**" included: "-2 ** 2" emits 2, negate, 2, power
// and yields 4, not -4.
step parser::unary(const token& first)
{
    switch (first.kind) {
    case token_kind::number:
        if (!emit(instruction::make_constant(first.number)))
            return fail(parse_result::emit_failed, first.rest);
        return {parse_result::ok, next_token(first.rest)};

    case token_kind::identifier: {
        // PI and E are the compiler's own; no variable can take these names.
        if (first.text == "PI" || first.text == "E") {
            // Emitted without a lookup, so these names do not enter the record and the cache has
            // nothing to compare for them.
            if (!emit(instruction::make_double(first.text == "PI" ? pi_value : e_value)))
                return fail(parse_result::emit_failed, first.rest);
            return {parse_result::ok, next_token(first.rest)};
        }
        if (const parse_result bound = bind_identifier(state_, first.text); bound != parse_result::ok)
            return fail(bound, first.text);
        return {parse_result::ok, next_token(first.rest)};
    }

    case token_kind::function_name:
        return function_call(first);

    case token_kind::open_paren: {
        // Parentheses hold a whole formula, so parsing starts again at select. Each pair uses two
        // levels of nesting, one in select and one in binary.
        step inner = select(next_token(first.rest));
        // Text that runs out inside the parentheses is reported as a missing ")", both for "(" and
        // for "(2 +".
        if (inner.result == parse_result::end_of_text)
            return fail(parse_result::missing_close, {});
        if (inner.result != parse_result::ok)
            return inner;
        if (inner.next.kind != token_kind::close_paren)
            return unexpected(inner.next, parse_result::missing_close);
        return {parse_result::ok, next_token(inner.next.rest)};
    }

    case token_kind::minus:
    case token_kind::plus:
    case token_kind::bit_not: {
        const token operand = next_token(first.rest);
        if (operand.kind == token_kind::end)
            return fail(parse_result::missing_operand, first.rest);
        // A chain of signs calls unary directly, without passing through select or binary, so it
        // needs its own guard; otherwise a long run of "-" could recurse without limit.
        const depth_guard guard(state_.depth);
        if (guard.too_deep())
            return fail(parse_result::too_deep, first.rest);
        step inner = unary(operand);
        if (inner.result != parse_result::ok)
            return inner;
        // A plus sign emits nothing. The other two follow their operand, so "--3" becomes 3,
        // negate, negate.
        if (first.kind != token_kind::plus &&
            !emit(instruction::make_unary(first.kind == token_kind::minus ? &fn::negate : &fn::bit_not)))
            return fail(parse_result::emit_failed, first.rest);
        return inner;
    }

    case token_kind::end:
        // The end kind also covers an invalid token, so the two have to be told apart here.
        if (first.is_invalid())
            return fail(parse_result::invalid_token, first.rest);
        return fail(parse_result::end_of_text, {});

    default: {
        // An operator or punctuation where an operand belongs.
        const token following = next_token(first.rest);
        // "*" on its own is a missing operand, while "* 2" is a missing factor.
        if (following.kind == token_kind::end)
            return fail(parse_result::missing_operand, first.rest);
        return fail(parse_result::missing_factor, first.rest);
    }
    }
}

// Parsing starts with the first argument, as no "(" is looked for here. At least one argument is
// needed: a ")" in its place fails in unary. The arguments are emitted in order and the call last,
// so "f(a, b)" becomes a, b, f.
step parser::function_call(const token& name)
{
    int arguments = 0;
    token t = next_token(name.rest);
    for (;;) {
        step arg = select(t);
        if (arg.result == parse_result::end_of_text)
            return fail(parse_result::missing_close_or_comma, {});
        if (arg.result != parse_result::ok)
            return arg;
        ++arguments;
        if (arg.next.kind == token_kind::close_paren) {
            t = arg.next;
            break;
        }
        if (arg.next.kind != token_kind::comma)
            return unexpected(arg.next, parse_result::missing_close_or_comma);
        t = next_token(arg.next.rest);
    }

    // The name is checked only now, at the ")", against the argument count.
    instruction call{};
    // The count picks the table, so one name may exist with one and with two arguments. A call
    // with three or more finds no function and fails, even if the name is known.
    if (const unary_function_t f = arguments == 1 ? fn::find_unary_function(name.text) : nullptr)
        call = instruction::make_unary(f);
    else if (const binary_function_t g = arguments == 2 ? fn::find_binary_function(name.text) : nullptr)
        call = instruction::make_binary(g);
    else
        return fail(parse_result::unknown_function, name.text);
    if (!emit(call))
        return fail(parse_result::emit_failed, name.text);
    return {parse_result::ok, next_token(t.rest)};
}

// Programs are built in this thread's scratch program, which keeps its room
// from one compile to the next, and then copied into one of their own size:
// a longer program allocates once, without reading the text twice to count
// its tokens first.
thread_local compiled_formula_data t_scratch;
// One cache for each thread, so lookups and additions need no lock.
thread_local formula_compile_cache t_compiled;
constexpr std::size_t scratch_room_kept = 4096;

} // namespace

std::string_view parse_result_message(parse_result r) noexcept
{
    switch (r) {
    // Running out of text is the plain reading of both values; compile_formula asks for a message
    // only after a failure.
    case parse_result::ok:
    case parse_result::end_of_text: return "Unexpected end of the formula.";
    case parse_result::invalid_token: return "Invalid token found.";
    case parse_result::unknown_variable: return "Failed to map a variable name to a identifier_id";
    case parse_result::unknown_function: return "Failed to map a function identifier to a actual function.";
    case parse_result::emit_failed: return "Failed to add token to output.";
    case parse_result::missing_close_or_comma: return "Failed to find closing ')' or ','";
    case parse_result::missing_colon: return "expected colon for tri-nary operator.";
    case parse_result::missing_close: return "Failed to find a ')'.";
    case parse_result::missing_operand: return "Failed to find token after unary operator.";
    case parse_result::missing_factor: return "Failed to find terminal symbol for factor.";
    case parse_result::trailing_text: return "Unexpected text after the end of the formula.";
    case parse_result::too_deep: return "Formula is nested too deeply.";
    }
    return "Unknown parse result.";
}

bool add_identifier_token(token_state_container& state, std::string_view name)
{
    return bind_identifier(state, name) == parse_result::ok;
}

GenICam::expected<compiled_formula_data> compile_formula(std::string_view text, const lookup_variable_id& lookup)
{
    token_state_container state(lookup);
    const token first = next_token(text);
    // A text without any token is no error: it gives an empty program, which converter_impl treats
    // as having no formula.
    if (first.is_end_of_text())
        return std::move(state.program);
    // Asked before the scratch program is taken, so a hit neither parses nor touches it. Failed
    // compiles are not kept, so a bad formula is parsed and logged again each time.
    if (std::optional<compiled_formula_data> again = t_compiled.find(text, lookup))
        return std::move(*again);
    compile_record record;
    record.text = text;
    record.names.reserve(16);
    state.record = &record;

    // The scratch is taken for the compile and given back, so a compile that
    // starts inside this one (none does) would only build in a fresh program.
    state.program = std::move(t_scratch);
    // The scratch still holds the program of an earlier compile; only its room is wanted.
    state.program.clear();
    // Declared after state, so it is destroyed first and can still move the program out of it.
    // This happens on each way out from here on, failures included.
    struct give_back {
        compiled_formula_data& program;
        ~give_back()
        {
            // Room for the odd huge program is not kept.
            if (program.capacity() <= scratch_room_kept)
                t_scratch = std::move(program);
        }
    } scratch_back{state.program};

    parser p(state);
    step r = p.select(first);
    // A parse can succeed and leave text behind: "2 3" stops after the 2, because a number is no
    // binary operator.
    if (r.result == parse_result::ok && !r.next.is_end_of_text()) {
        if (r.next.is_invalid()) {
            r.result = parse_result::invalid_token;
            state.error_view = r.next.rest;
        } else {
            r.result = parse_result::trailing_text;
            const char* from = r.next.text.data();
            // Runs from the leftover token to the end of the text: for "2 3 4" the view is "3 4".
            state.error_view = std::string_view(from, static_cast<std::size_t>(text.data() + text.size() - from));
        }
    }
    if (r.result == parse_result::ok) {
        // The copy shares nothing with the scratch, which goes back to the thread on return. The
        // cache then takes a further copy, so the caller owns the program it gets.
        if (std::optional<compiled_formula_data> program = compiled_formula_data::exact_copy(state.program)) {
            t_compiled.add(std::move(record), *program);
            return std::move(*program);
        }
        // A copy that could not be made is reported like an instruction that could not be added.
        r.result = parse_result::emit_failed;
    }

    GENICAM_LOG_ERROR("km_parse_tree failed with result={}. Last token view: '{}'.",
                      parse_result_message(r.result), state.error_view);
    return GenICam::impl::make_unexpected(GenICam::impl::engine_error_code::formula_parse_error);
}

} // namespace math_parser
