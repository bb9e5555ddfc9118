// Formulas of the floating-point nodes (SwissKnife, Converter) compute "+ - *
// / **" in double precision, as real camera descriptions expect; the integer
// nodes (IntSwissKnife, IntConverter) keep integer arithmetic, and "%", the
// shifts and the bit operators keep exact 64-bit integer meaning everywhere.

#include "genicam_test_support.h"

#include <limits>
#include <optional>
#include <string>

#include "genicam_parser/node_interfaces.h"

using namespace genicam_test;
using GenICam::IFloat;
using GenICam::IInteger;

namespace {

struct formula_case {
    const char* formula;
    double floating; // the SwissKnife's value
    std::optional<int64_t> integer; // the IntSwissKnife's value of the same formula (none: the read fails)
};

TEST(FloatingFormulas, SwissKnifeDividesLikeTheCamerasMeanIt)
{
    constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();
    const formula_case cases[] = {
        // Gamma minimum and rescaler frequencies as cameras in the field write them.
        {"1/10", 0.1, 0},
        {"1000000000 / (1 * 30 * 1)", 1000000000.0 / 30.0, 33333333},
        {"1000000000 / (1 * 30 * 1) / (1 * 16)", 1000000000.0 / 30.0 / 16.0, 2083333},
        {"7 / 2", 3.5, 3},
        {"-7 / 2", -3.5, -3},
        {"2 ** -1", 0.5, 0},
        {"1 / 0", std::numeric_limits<double>::infinity(), std::nullopt},
        // No wrap-around in double precision.
        {"0x7FFFFFFFFFFFFFFF + 1", 9223372036854775808.0, int64_min},
        // Integer operators keep integer meaning, then divide exactly.
        {"7 % 4 / 2", 1.5, 1},
        {"(0xFF >> 4) / 2", 7.5, 7},
        {"(5 & 6) / 8", 0.5, 0},
        {"(3 > 2) / 4", 0.25, 0},
        // 2^53 + 1 stays exact inside the bit operators and "%".
        {"0x20000000000001 & 1", 1.0, 1},
        {"0x20000000000001 % 2", 1.0, 1},
    };
    for (const formula_case& c : cases) {
        SCOPED_TRACE(c.formula);
        auto doc = make_doc(std::string("<SwissKnife Name=\"F\"><Formula>") + c.formula +
                            "</Formula></SwissKnife><IntSwissKnife Name=\"I\"><Formula>" + c.formula +
                            "</Formula></IntSwissKnife>");
        ASSERT_TRUE(doc);
        auto* f = find<IFloat>(*doc, "F");
        auto* i = find<IInteger>(*doc, "I");
        ASSERT_TRUE(f && i);
        const auto fv = f->get_val(0);
        ASSERT_TRUE(fv);
        EXPECT_DOUBLE_EQ(*fv, c.floating);
        const auto iv = i->get_val(0);
        EXPECT_EQ(iv.has_value(), c.integer.has_value());
        if (iv && c.integer) {
            EXPECT_EQ(*iv, *c.integer);
        }
    }
}

// A trigger delay in units of 16 ns: raw = FROM * 62.5.
constexpr const char* trigger_delay = R"(
    <Integer Name="Raw"><Value>1000</Value></Integer>
    <Converter Name="DelayAbs"><FormulaTo>(FROM*(625/10))</FormulaTo><FormulaFrom>(TO/(625/10))</FormulaFrom>
      <pValue>Raw</pValue><Slope>Automatic</Slope></Converter>
    <IntConverter Name="DelayInt"><FormulaTo>(FROM*(625/10))</FormulaTo><FormulaFrom>(TO/(625/10))</FormulaFrom>
      <pValue>Raw</pValue><Slope>Automatic</Slope></IntConverter>)";

TEST(FloatingFormulas, ConverterScalesBothWaysExactly)
{
    auto doc = make_doc(trigger_delay);
    ASSERT_TRUE(doc);
    auto* abs = find<IFloat>(*doc, "DelayAbs");
    auto* raw = find<IInteger>(*doc, "Raw");
    ASSERT_TRUE(abs && raw);
    EXPECT_DOUBLE_EQ(abs->get_val(0).value(), 16.0);
    ASSERT_FALSE(abs->set_val(10.0, 0));
    EXPECT_EQ(raw->get_val(0).value(), 625);
    EXPECT_DOUBLE_EQ(abs->get_val(0).value(), 10.0);
}

TEST(FloatingFormulas, IntConverterKeepsIntegerDivision)
{
    auto doc = make_doc(trigger_delay);
    ASSERT_TRUE(doc);
    auto* c = find<IInteger>(*doc, "DelayInt");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->get_val(0).value(), 1000 / 62);
    ASSERT_FALSE(c->set_val(10, 0));
    EXPECT_EQ(find<IInteger>(*doc, "Raw")->get_val(0).value(), 620);
}

TEST(FloatingFormulas, ExpressionsTakeTheNodesArithmetic)
{
    auto doc = make_doc(R"(
        <SwissKnife Name="F"><Expression Name="QUARTER">1/4</Expression><Formula>QUARTER * 2</Formula></SwissKnife>
        <IntSwissKnife Name="I"><Expression Name="QUARTER">1/4</Expression><Formula>QUARTER * 2</Formula></IntSwissKnife>)");
    ASSERT_TRUE(doc);
    EXPECT_DOUBLE_EQ(find<IFloat>(*doc, "F")->get_val(0).value(), 0.5);
    EXPECT_EQ(find<IInteger>(*doc, "I")->get_val(0).value(), 0);
}

} // namespace
