/*
 * Compares the table's own decimal conversion with std::to_chars, first on values at the edges of
 * its branches, then on enough numbers to make the buffer grow repeatedly. Both tests build the
 * expected text alongside and compare the whole at the end, so a misplaced character shows as well
 * as a wrong digit.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "table_text.h"

namespace {

std::string decimal_by_to_chars(int64_t v)
{
    // The longest value, the lowest 64-bit one, takes 20 characters.
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

TEST(TableText, DecimalsAsToCharsWritesThem)
{
    std::vector<int64_t> values = {0, 1, -1, 9, 10, -10, 99, 100, -100, 101, 4096, -32768,
                                   std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                                   std::numeric_limits<int64_t>::min() + 1};
    // Every length, at both ends of it.
    for (int64_t p = 10; p <= std::numeric_limits<int64_t>::max() / 10; p *= 10)
        for (int64_t v : {p - 1, p, p + 1, 2 * p - 1, 5 * p + 3})
            values.insert(values.end(), {v, -v});
    // The marker after each number exposes a wrong length, which the next number could otherwise
    // hide.
    for (const char marker : {'#', '@'}) {
        genicam_dump::table_text out;
        std::string expected;
        for (int64_t v : values) {
            out.put_decimal(v);
            out += marker;
            expected += decimal_by_to_chars(v);
            expected += marker;
        }
        EXPECT_EQ(out.take(), expected);
    }
}

TEST(TableText, GrowsPastItsFirstBuffer)
{
    // Numbers written across many doublings land where they belong.
    genicam_dump::table_text out;
    std::string expected;
    for (int64_t i = 0; i < 20000; ++i) {
        // Odd steps are negative, so 3 gives -3000009, and later values pass the 32-bit range.
        const int64_t v = (i % 2 ? -1 : 1) * i * 1000003;
        out.put_decimal(v);
        out += '\n';
        expected += decimal_by_to_chars(v) + '\n';
    }
    EXPECT_EQ(out.take(), expected);
}

} // namespace
