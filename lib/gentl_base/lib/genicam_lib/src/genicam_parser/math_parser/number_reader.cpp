#include "genicam_parser/math_parser/number_reader.h"

#include <charconv>
#include <cstdint>

namespace GenICam::impl {
namespace {

constexpr bool is_space(char c) noexcept
{
    // The C library's isspace in the "C" locale, without its locale lookup.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr int hex_digit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits after the "0x" prefix at text[pos]; returns the index
// after the last digit, or 0 when the digits do not form a 64-bit number.
std::size_t read_hex(std::string_view text, std::size_t pos, uint64_t& value) noexcept
{
    bool any = false;
    while (pos < text.size() && text[pos] == '0') {
        ++pos;
        any = true;
    }
    uint64_t v = 0;
    int significant = 0;
    for (; pos < text.size(); ++pos) {
        const int d = hex_digit(text[pos]);
        if (d < 0)
            break;
        if (++significant > 16)
            return 0;
        v = (v << 4) | static_cast<uint64_t>(d);
        any = true;
    }
    if (!any)
        return 0;
    value = v;
    return pos;
}

// Decimal digits at text[pos]; returns the index after the last digit, or 0
// when the value does not fit into 64 unsigned bits.
std::size_t read_decimal(std::string_view text, std::size_t pos, uint64_t& value) noexcept
{
    uint64_t v = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
        if (__builtin_mul_overflow(v, uint64_t{10}, &v) ||
            __builtin_add_overflow(v, static_cast<uint64_t>(text[pos] - '0'), &v))
            return 0;
    }
    value = v;
    return pos;
}

} // namespace

std::size_t read_number(math_parser::tValue& out, std::string_view text) noexcept
{
    bool negate = false;
    std::size_t pos = 0;
    for (;; ++pos) {
        if (pos == text.size())
            return 0;
        const char c = text[pos];
        if (is_digit(c))
            break;
        if (c == '-')
            negate = !negate;
        else if (c != '+' && !is_space(c))
            return 0;
    }

    uint64_t magnitude = 0;
    std::size_t end;
    if (text.size() - pos > 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X'))
        end = read_hex(text, pos + 2, magnitude);
    else
        end = read_decimal(text, pos, magnitude);
    if (end == 0)
        return 0;

    if (end < text.size() && (text[end] == '.' || text[end] == 'e' || text[end] == 'E')) {
        // A fraction or an exponent: the whole prefix again, as a double. A
        // leading "+" or blank makes this fail, as the standard conversion does.
        double d = 0;
        const char* first = text.data();
        const auto [ptr, ec] = std::from_chars(first, first + text.size(), d, std::chars_format::general);
        if (ec != std::errc{})
            return 0;
        out = math_parser::tValue(d);
        return static_cast<std::size_t>(ptr - first);
    }

    // Two's complement negation; 0x8000000000000000 maps onto itself.
    if (negate)
        magnitude = uint64_t{0} - magnitude;
    out = math_parser::tValue(static_cast<int64_t>(magnitude));
    return end;
}

std::optional<math_parser::tValue> parse_tValue(std::string_view text) noexcept
{
    math_parser::tValue v;
    if (read_number(v, text) == 0)
        return std::nullopt;
    return v;
}

} // namespace GenICam::impl
