/*
 * Specifies the number reader behind formulas and element texts, and the tValue type it fills. A
 * parameterised table feeds read_number and checks the count of characters consumed, the kind of
 * number and its value; 0 consumed means that no number was read and the output is untouched.
 * parse_tValue is then tested as the variant that returns an optional, followed by equality,
 * conversion and truth of tValue itself.
 */
#include "genicam_parser/math_parser/number_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

using GenICam::impl::parse_tValue;
using GenICam::impl::read_number;
using math_parser::tValue;

namespace {

constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

// One input text with its expected length and value. Rows that consume 0 leave the value empty
// because it is not looked at.
struct read_case {
    std::string_view text;
    std::size_t consumed; // 0: no number
    tValue value;
};

// GoogleTest finds this overload by argument type and prints the text of a failing row instead of
// the bytes of the struct.
void PrintTo(const read_case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ReadNumber : public ::testing::TestWithParam<read_case> {};

TEST_P(ReadNumber, ReadsValueAndLength)
{
    const auto& c = GetParam();
    // A marker that no row expects as its result, so a failed read that touched the output would
    // be noticed.
    tValue out(int64_t{-12345});
    const std::size_t n = read_number(out, c.text);
    EXPECT_EQ(n, c.consumed) << "text: '" << c.text << "'";
    if (c.consumed == 0) {
        EXPECT_EQ(out, tValue(int64_t{-12345})) << "a failed read must leave the output alone";
        return;
    }
    // Integer or double is settled first, because it decides which of the two value fields is
    // meaningful.
    EXPECT_EQ(out.is_integer, c.value.is_integer) << "text: '" << c.text << "'";
    if (out.is_integer)
        EXPECT_EQ(out.int_value, c.value.int_value) << "text: '" << c.text << "'";
    else
        EXPECT_DOUBLE_EQ(out.double_value, c.value.double_value) << "text: '" << c.text << "'";
}

// Length and value can be traced by hand: "- +\t-3" consumes six characters, and its two minus
// signs cancel to 3. Integers are gathered as unsigned 64-bit and then wrapped, so 2^64 - 1 gives
// -1 and 2^64 fails. Leading zeros do not count towards the limit of 16 hexadecimal digits. Since
// a double is read again from the start of the text, " 1.5" and "+1.5" fail although " 15" and
// "+7" succeed. "1e" consumes only the 1 but still yields a double.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadNumber,
    ::testing::Values(
        // decimal integers and their length
        read_case{"42", 2, tValue(42)}, read_case{"0", 1, tValue(0)}, read_case{"007", 3, tValue(7)},
        read_case{"12abc", 2, tValue(12)}, read_case{"12 ", 2, tValue(12)},
        // signs and white space before the digits are part of the number
        read_case{" 15", 3, tValue(15)}, read_case{"+7", 2, tValue(7)}, read_case{"-7", 2, tValue(-7)},
        read_case{"--7", 3, tValue(7)}, read_case{"- +\t-3", 6, tValue(3)},
        // 64-bit limits: the unsigned range wraps into int64, one more fails
        read_case{"18446744073709551615", 20, tValue(-1)},
        read_case{"18446744073709551616", 0, {}},
        read_case{"99999999999999999999", 0, {}},
        read_case{"9223372036854775808", 19, tValue(int64_min)},
        read_case{"-9223372036854775808", 20, tValue(int64_min)},
        read_case{"9223372036854775807", 19, tValue(std::numeric_limits<int64_t>::max())},
        // hexadecimal
        read_case{"0x1F", 4, tValue(31)}, read_case{"0X1f", 4, tValue(31)}, read_case{"0x00", 4, tValue(0)},
        read_case{"-0x10", 5, tValue(-16)}, read_case{"0xFFFFFFFFFFFFFFFF", 18, tValue(-1)},
        read_case{"0x0000000000000000001", 21, tValue(1)},
        read_case{"0x10000000000000000", 0, {}}, // 17 significant digits
        read_case{"0xg", 0, {}}, read_case{"0x1g", 3, tValue(1)},
        // "0x" with nothing after it is not a prefix: the 0 alone
        read_case{"0x", 1, tValue(0)},
        // doubles are read again from the start of the text
        read_case{"1.5", 3, tValue(1.5)}, read_case{"2.5x", 3, tValue(2.5)}, read_case{"1e3", 3, tValue(1000.0)},
        read_case{"1E-2", 4, tValue(0.01)}, read_case{"-1.5", 4, tValue(-1.5)}, read_case{"1.", 2, tValue(1.0)},
        read_case{"1e", 1, tValue(1.0)}, read_case{"1e400", 0, {}},
        read_case{" 1.5", 0, {}}, read_case{"+1.5", 0, {}}, read_case{"--1.5", 0, {}},
        // no digit first
        read_case{"", 0, {}}, read_case{"abc", 0, {}}, read_case{".5", 0, {}}, read_case{"-", 0, {}},
        read_case{"  ", 0, {}}, read_case{"x1", 0, {}}));

TEST(ParseTValue, WholeElementTexts)
{
    EXPECT_EQ(parse_tValue("42"), std::optional(tValue(42)));
    EXPECT_EQ(parse_tValue("-0x10"), std::optional(tValue(-16)));
    EXPECT_EQ(parse_tValue("1.5"), std::optional(tValue(1.5)));
    // Text after the number is ignored, so a result does not prove that the whole text was
    // numeric; only a text with no readable number gives nullopt.
    EXPECT_EQ(parse_tValue("12abc"), std::optional(tValue(12)));
    EXPECT_EQ(parse_tValue("abc"), std::nullopt);
    EXPECT_EQ(parse_tValue(" 1.5"), std::nullopt);
    EXPECT_EQ(parse_tValue(" 15"), std::optional(tValue(15)));
    EXPECT_EQ(parse_tValue("18446744073709551616"), std::nullopt);
    EXPECT_EQ(parse_tValue("0x10000000000000000"), std::nullopt);
}

TEST(TValue, KindDecidesEquality)
{
    // An integer 3 and a double 3.0 differ because the kind is part of the comparison. Two doubles
    // compare by the usual rules, so NaN is unequal to itself.
    EXPECT_NE(tValue(3), tValue(3.0));
    EXPECT_EQ(tValue(3.0), tValue(3.0));
    EXPECT_NE(tValue(NAN), tValue(NAN));
    EXPECT_TRUE(tValue(uint8_t{200}).is_integer);
    EXPECT_FALSE(tValue(1.0f).is_integer);
}

TEST(TValue, ConversionsAndTruth)
{
    // to_int64 rounds halves away from zero, whereas truncate_to_int64 below drops the fraction:
    // -2.5 becomes -3, but -2.7 becomes -2.
    EXPECT_EQ(tValue(2.5).to_int64(), 3);
    EXPECT_EQ(tValue(-2.5).to_int64(), -3);
    // Values that do not fit, and NaN, all give the smallest int64. That result is therefore
    // ambiguous, since -2^63 converts to it legitimately.
    EXPECT_EQ(tValue(1e300).to_int64(), int64_min);
    EXPECT_EQ(tValue(NAN).to_int64(), int64_min);
    EXPECT_EQ(tValue(-9223372036854775808.0).to_int64(), int64_min);
    // A double cannot hold 2^63 - 1; the literal rounds up to 2^63, which is one too large.
    EXPECT_EQ(tValue(9223372036854775807.0).to_int64(), int64_min) << "2^63 does not fit";
    EXPECT_EQ(math_parser::truncate_to_int64(-2.7), -2);
    EXPECT_EQ(math_parser::truncate_to_int64(INFINITY), int64_min);
    EXPECT_DOUBLE_EQ(tValue(7).to_double(), 7.0);
    // Truth means "not equal to zero": NaN is unequal to everything and counts as true, while -0.0
    // equals zero and is false.
    EXPECT_TRUE(tValue(NAN).is_true());
    EXPECT_FALSE(tValue(-0.0).is_true());
    EXPECT_FALSE(tValue(0).is_true());
    EXPECT_TRUE(tValue(-1).is_true());
}

} // namespace
