/*
 * Cuts formula text into operator, number, identifier and function-name tokens, one per call. It
 * keeps no state between calls: each token carries the unread text in its rest member, and the
 * caller passes that to next_token again to move on. The spelling tables are folded at compile
 * time into a table indexed by first character, which decides whether the pair list needs scanning
 * at all.
 */
#include "genicam_parser/math_parser/formula_tokenizer.h"

#include <array>

#include "genicam_parser/math_parser/number_reader.h"

namespace math_parser {
namespace {

struct spelling {
    char first;
    char second; // 0 for a one-character operator
    token_kind kind;
};

// Pairs are compared before single characters, so "<=" is never "<" "=".
constexpr std::array<spelling, 8> pair_spellings{{
    {'*', '*', token_kind::power},
    {'>', '>', token_kind::shift_right},
    {'<', '<', token_kind::shift_left},
    {'>', '=', token_kind::greater_equal},
    {'<', '=', token_kind::less_equal},
    {'<', '>', token_kind::not_equal},
    {'&', '&', token_kind::logical_and},
    {'|', '|', token_kind::logical_or},
}};

constexpr std::array<spelling, 17> single_spellings{{
    {'(', 0, token_kind::open_paren},  {')', 0, token_kind::close_paren}, {'>', 0, token_kind::greater},
    {'<', 0, token_kind::less},        {'=', 0, token_kind::equal},       {'%', 0, token_kind::modulo},
    {'*', 0, token_kind::multiply},    {'/', 0, token_kind::divide},      {'+', 0, token_kind::plus},
    {'-', 0, token_kind::minus},       {'&', 0, token_kind::bit_and},     {'|', 0, token_kind::bit_or},
    {'^', 0, token_kind::bit_xor},     {'~', 0, token_kind::bit_not},     {'?', 0, token_kind::question},
    {':', 0, token_kind::colon},       {',', 0, token_kind::comma},
}};

// Per first character: the single-character operator it spells, and whether
// some pair starts with it (so a token costs one look-up, not a scan).
struct first_char_table {
    token_kind single[256];
    // Needed beside single because token_kind::bit_not is 0: a zero-filled slot of single would
    // otherwise read as "~" for every character that spells no operator.
    bool has_single[256];
    bool starts_pair[256];
};

constexpr first_char_table make_first_char_table() noexcept
{
    first_char_table t{};
    for (const auto& s : single_spellings) {
        t.single[static_cast<unsigned char>(s.first)] = s.kind;
        t.has_single[static_cast<unsigned char>(s.first)] = true;
    }
    for (const auto& s : pair_spellings)
        t.starts_pair[static_cast<unsigned char>(s.first)] = true;
    return t;
}

constexpr first_char_table first_chars = make_first_char_table();

constexpr bool is_space(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The dot belongs to the set so that a dotted name such as "Mode.Entry.On" stays one identifier;
// ":" does not, so "a:b" gives three tokens.
constexpr bool is_identifier_char(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

token make(token_kind kind, std::string_view text, std::size_t length) noexcept
{
    token t;
    t.kind = kind;
    t.end_kind = token_end_kind::none;
    t.text = text.substr(0, length);
    t.rest = text.substr(length);
    return t;
}

} // namespace

token next_token(std::string_view text) noexcept
{
    std::size_t pos = 0;
    while (pos < text.size() && is_space(text[pos]))
        ++pos;
    text.remove_prefix(pos);

    if (text.empty()) {
        token t;
        t.kind = token_kind::end;
        t.end_kind = token_end_kind::end_of_text;
        t.text = text;
        t.rest = text;
        return t;
    }

    // Plain char may be signed, and a byte of 0x80 or above would then give a negative table
    // index.
    const auto c0 = static_cast<unsigned char>(text[0]);
    if (text.size() >= 2 && first_chars.starts_pair[c0])
        for (const auto& s : pair_spellings)
            if (text[0] == s.first && text[1] == s.second)
                return make(s.kind, text, 2);
    if (first_chars.has_single[c0])
        return make(first_chars.single[c0], text, 1);

    // White space and the signs are behind us, so only a digit can start a
    // number here.
    if (text[0] >= '0' && text[0] <= '9') {
        tValue number;
        // Digits that form no 64-bit number, such as 99999999999999999999 or "0xg", give n == 0
        // and fall through to the invalid token below. A sign never reaches this point: "-5" is a
        // minus token followed by the number 5.
        if (const std::size_t n = GenICam::impl::read_number(number, text); n > 0) {
            token t = make(token_kind::number, text, n);
            t.number = number;
            return t;
        }
    } else {
        std::size_t len = 0;
        while (len < text.size() && is_identifier_char(text[len]))
            ++len;
        if (len > 0) {
            token t = make(token_kind::identifier, text, len);
            // Looks past white space for "(" without consuming it unless found. "SIN (x)" gives
            // the text "SIN" and the rest "x)", so the parser must not expect a separate
            // open_paren; "a + b" gives "a" and the rest " + b".
            std::size_t after = len;
            while (after < text.size() && is_space(text[after]))
                ++after;
            if (after < text.size() && text[after] == '(') {
                t.kind = token_kind::function_name;
                t.rest = text.substr(after + 1);
            }
            return t;
        }
    }

    token t;
    t.kind = token_kind::end;
    t.end_kind = token_end_kind::invalid_token;
    t.text = text.substr(0, 1);
    // The rest still starts at the offending character, so calling again yields the same invalid
    // token; a caller loop has to stop on it.
    t.rest = text;
    return t;
}

} // namespace math_parser
