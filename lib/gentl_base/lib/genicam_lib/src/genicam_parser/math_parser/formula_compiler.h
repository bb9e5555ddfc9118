#pragma once
// The formula compiler: a formula text and a name lookup become a postfix
// program for the evaluator.
//
// Precedence, loosest to tightest: "? :" (right-associative), "||", "&&",
// "|", "^", "&", "=" "<>", "<" ">" "<=" ">=", "<<" ">>", "+" "-",
// "*" "/" "%", "**" (right-associative), then the prefix operators "-" "+"
// "~" and the factors (numbers, names, function calls, parentheses). A text
// that ends inside a construct or leaves anything after a complete formula
// is an error: a misspelled formula must not compute a shorter one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/math_parser/compiled_formula_data.h"
#include "genicam_parser/math_parser/tvalue.h"

namespace math_parser {

// What a name in a formula stands for.
struct identifier_binding {
    // Non-zero: a variable, read through the evaluator's getter with this id.
    uint64_t variable_id = 0;
    // Non-null (and no variable): a compiled expression, copied in place.
    const compiled_formula_data* expression = nullptr;
    // Otherwise: a constant.
    tValue constant;
};

struct compile_record;

// Maps a name to its binding; empty means the name is unknown.
using lookup_variable_id = std::function<std::optional<identifier_binding>(std::string_view)>;

enum class parse_result : uint8_t {
    ok,
    end_of_text, // the text ended where more was required
    invalid_token,
    unknown_variable,
    unknown_function,
    emit_failed,
    missing_close_or_comma,
    missing_colon,
    missing_close,
    missing_operand,
    missing_factor,
    trailing_text, // a complete formula followed by more text
    too_deep,      // nesting beyond what the compiler follows
};

std::string_view parse_result_message(parse_result r) noexcept;

// Limits that keep hostile texts from exhausting the stack or the heap:
// nesting of parentheses, prefix operators and right-associative chains, and
// the size of a program (spliced expressions can double it at each level).
inline constexpr unsigned max_formula_nesting = 512;
inline constexpr std::size_t max_formula_instructions = 65536;

// The compiler's state while it parses one text.
struct token_state_container {
    explicit token_state_container(const lookup_variable_id& l) noexcept : lookup(l) {}

    compiled_formula_data program;
    const lookup_variable_id& lookup;
    unsigned depth = 0;
    std::string_view error_view; // where parsing stopped, for the log
    // When set, takes every name bound, in order, with what it stood for.
    compile_record* record = nullptr;
};

// Compiles a whole text; failure logs the reason and gives 0x80000103. The
// empty text (or white space only) compiles to an empty program.
GenICam::expected<compiled_formula_data> compile_formula(std::string_view text,
                                                         const lookup_variable_id& lookup);

// Binds one name through the lookup and emits its instructions; false when
// the lookup does not know the name (logged) or the program cannot grow.
bool add_identifier_token(token_state_container& state, std::string_view name);

} // namespace math_parser
