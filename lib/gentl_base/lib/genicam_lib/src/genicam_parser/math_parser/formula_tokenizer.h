#pragma once
// The tokenizer of the formula language: operators, numbers, identifiers,
// function names and punctuation, one token at a time.

#include <cstdint>
#include <string_view>

#include "genicam_parser/math_parser/tvalue.h"

namespace math_parser {

// The numbers of the operator kinds key the binary-operator table.
enum class token_kind : uint8_t {
    bit_not = 0, // "~"
    plus = 2,
    minus = 3,
    multiply = 4,
    divide = 5,
    modulo = 6,
    power = 7, // "**"
    greater = 8,
    greater_equal = 9,
    less = 10,
    less_equal = 11,
    equal = 12,     // "="
    not_equal = 13, // "<>"
    logical_and = 14,
    logical_or = 15,
    bit_and = 16,
    bit_or = 17,
    bit_xor = 18,
    shift_right = 19,
    shift_left = 20,
    number = 21,
    identifier = 22,
    function_name = 23, // an identifier followed by "(", which the token includes
    open_paren = 24,
    close_paren = 25,
    question = 26,
    colon = 27,
    comma = 28,
    end = 29, // end of text or an invalid token, told apart by end_kind
};

enum class token_end_kind : uint8_t {
    none = 0,
    end_of_text = 1,
    invalid_token = 2,
};

struct token {
    token_kind kind = token_kind::end;
    token_end_kind end_kind = token_end_kind::end_of_text;
    // The token's own text; for an identifier or function name the bare name.
    std::string_view text;
    tValue number; // for kind number
    // The text after the token.
    std::string_view rest;

    bool is_end_of_text() const noexcept
    {
        return kind == token_kind::end && end_kind == token_end_kind::end_of_text;
    }
    bool is_invalid() const noexcept
    {
        return kind == token_kind::end && end_kind == token_end_kind::invalid_token;
    }
};

// The token at the start of the text (after white space).
token next_token(std::string_view text) noexcept;

} // namespace math_parser
