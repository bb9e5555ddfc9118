// Formulas compiled and run: precedence, the arithmetic of every operator and
// function, and the evaluator's failures.

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "formula_test_support.h"
#include "genicam_parser/math_parser/formula_functions.h"

using formula_test::names;
using formula_test::parse_error;
using formula_test::run;
using math_parser::tValue;

namespace {

// Expected result wherever 64-bit arithmetic wraps to, or ends at, the lowest integer.
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();
const double inf = std::numeric_limits<double>::infinity();

// One row of a table: a formula and its result. The argument type picks the kind, so tValue(3)
// demands an integer and tValue(3.0) a double; mixing them up makes a row fail even when the
// numbers agree.
struct value_case {
    const char* formula;
    tValue expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the formula as the
// parameter instead of the raw bytes of the struct.
void PrintTo(const value_case& c, std::ostream* os) { *os << '"' << c.formula << '"'; }

// Compares kind first and value second. The ASSERT leaves only this helper, so a caller carries on
// with its next check after a failure.
void expect_value(std::string_view formula, const GenICam::expected<tValue>& got, tValue want)
{
    ASSERT_TRUE(got.has_value()) << formula << ": " << got.error().message();
    EXPECT_EQ(got->is_integer, want.is_integer) << formula << (want.is_integer ? ": want an integer" : ": want a double");
    // EXPECT_EQ does not stop the function; without this return the comparison below would read
    // the field that does not belong to the result's kind.
    if (got->is_integer != want.is_integer)
        return;
    if (want.is_integer) {
        EXPECT_EQ(got->int_value, want.int_value) << formula;
    } else if (std::isnan(want.double_value)) {
        // NaN is unequal to itself, so an equality check could not confirm it.
        EXPECT_TRUE(std::isnan(got->double_value)) << formula << " gave " << got->double_value;
    } else {
        EXPECT_DOUBLE_EQ(got->double_value, want.double_value) << formula;
        // EXPECT_DOUBLE_EQ treats 0.0 and -0.0 as equal; the sign bit tells them apart, which rows
        // such as CEIL(-0.5) need.
        EXPECT_EQ(std::signbit(got->double_value), std::signbit(want.double_value)) << formula << ": sign of zero";
    }
}

class Precedence : public ::testing::TestWithParam<value_case> {};

TEST_P(Precedence, GroupsAsTheStandardLevels)
{
    expect_value(GetParam().formula, run(GetParam().formula), GetParam().expected);
}

// The operands are chosen so that a wrong grouping changes most results. Power groups from the
// right, so 2 ** 3 ** 2 is 2 ** 9 = 512, and unary minus binds tighter than power, so -2 ** 2 is
// 4. Equality comes before the bit operators: 6 & 1 = 0 computes 1 = 0 first and gives 6 & 0 = 0,
// where the other grouping would give 1. The select is loosest of all, so 0 ? 2 : 3 + 4 yields 7.
INSTANTIATE_TEST_SUITE_P(
    Table, Precedence,
    ::testing::Values(
        value_case{"2 * 3 ** 2", tValue(18)}, value_case{"2 ** 3 ** 2", tValue(512)},
        value_case{"1 = 1 && 2 = 2", tValue(1)}, value_case{"6 & 1 = 0", tValue(0)},
        value_case{"-2 ** 2", tValue(4)}, value_case{"2 ** -1", tValue(0)}, value_case{"1 + 2 * 3", tValue(7)},
        value_case{"1 << 2 + 1", tValue(8)}, value_case{"2 + 3 << 1", tValue(10)},
        value_case{"1 || 0 && 0", tValue(1)},      // && binds tighter than ||
        value_case{"1 | 2 ^ 3 & 5", tValue(3)},    // & before ^ before |
        value_case{"3 & 1 | 4", tValue(5)}, value_case{"1 ^ 1 | 1", tValue(1)},
        value_case{"2 = 1 < 2", tValue(0)},        // relational before equality
        value_case{"1 < 2 = 1", tValue(1)}, value_case{"3 > 2 > 1", tValue(0)},
        value_case{"1 << 3 < 9", tValue(1)},       // shift before relational
        value_case{"10 - 2 - 3", tValue(5)}, value_case{"100 / 10 / 5", tValue(2)},
        value_case{"7 % 4 * 2", tValue(6)}, value_case{"2 * 7 % 4", tValue(2)},
        value_case{"1 ? 2 : 3 ? 4 : 5", tValue(2)}, value_case{"0 ? 2 : 0 ? 4 : 5", tValue(5)},
        value_case{"0 ? 2 : 1 ? 4 : 5", tValue(4)}, value_case{"1 ? 2 ? 3 : 4 : 5", tValue(3)},
        value_case{"0 ? 2 : 3 + 4", tValue(7)}, value_case{"1 + 1 ? 8 : 9", tValue(8)},
        value_case{"0 || 0 ? 8 : 9", tValue(9)}, value_case{"(1 + 2) * 3", tValue(9)},
        value_case{"--1", tValue(1)}, value_case{"-~0", tValue(1)}, value_case{"~-1", tValue(0)},
        value_case{"+5", tValue(5)}, value_case{"- 5", tValue(-5)}, value_case{"-(2 + 3) * 2", tValue(-10)},
        value_case{"1 - -1", tValue(2)}, value_case{"2**2**0", tValue(2)}));

// A plain TEST may share the name of the parameterized fixture because the instantiated suite is
// registered with its prefix, as Table/Precedence.
TEST(Precedence, RealDescriptionFormulas)
{
    names n;
    // A single = is a comparison here, and it binds tighter than ||. Only 1 and 3 give the integer
    // 1.
    for (int64_t v : {0, 1, 2, 3, 4}) {
        n.variables["VAR_IMAGEADJUSTMETHOD"] = tValue(v);
        const auto r = run("VAR_IMAGEADJUSTMETHOD = 3 || VAR_IMAGEADJUSTMETHOD = 1", n);
        expect_value("adjust method " + std::to_string(v), r, tValue(int64_t{v == 3 || v == 1}));
    }
    // All four combinations are run; only TO=2 together with ISNOTMONO12=1 selects 24000000.
    const char* clock = "(TO=2&&ISNOTMONO12=1)?24000000:20000000";
    for (int64_t to : {1, 2})
        for (int64_t mono : {0, 1}) {
            names m;
            m.variables["TO"] = tValue(to);
            m.variables["ISNOTMONO12"] = tValue(mono);
            expect_value(clock, run(clock, m), tValue(int64_t{to == 2 && mono == 1 ? 24000000 : 20000000}));
        }
}

// The Operators, Functions and Literals tables below all run through this one fixture and its
// single test body.
class Arithmetic : public ::testing::TestWithParam<value_case> {};

TEST_P(Arithmetic, KeepsKindsAndValues)
{
    expect_value(GetParam().formula, run(GetParam().formula), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Operators, Arithmetic,
    ::testing::Values(
        value_case{"7 / 2", tValue(3)}, value_case{"-7 / 2", tValue(-3)}, value_case{"7.0 / 2", tValue(3.5)},
        value_case{"1 / 0.0", tValue(inf)}, value_case{"-1 / 0.0", tValue(-inf)},
        value_case{"-7 % 3", tValue(-1)}, value_case{"7 % -3", tValue(1)}, value_case{"7.5 % 2", tValue(0)},
        value_case{"7.4 % 2", tValue(1)}, value_case{"5 % 0.6", tValue(0)},
        value_case{"2 ** 10", tValue(1024)}, value_case{"2.0 ** -1", tValue(0.5)},
        value_case{"2 ** 64", tValue(int64_min)}, value_case{"2 ** 0.5", tValue(std::sqrt(2.0))},
        value_case{"1 << 64", tValue(1)}, value_case{"1 << 63", tValue(int64_min)}, value_case{"-8 >> 1", tValue(-4)},
        value_case{"-1 >> 63", tValue(-1)}, value_case{"5.5 & 7", tValue(6)}, value_case{"2.5 | 0", tValue(3)},
        value_case{"6 ^ 3", tValue(5)}, value_case{"~0", tValue(-1)}, value_case{"~2.5", tValue(-4)},
        value_case{"1 + 2.0", tValue(3.0)}, value_case{"3 * 1.5", tValue(4.5)}, value_case{"5 - 0.5", tValue(4.5)},
        value_case{"9223372036854775807 + 1", tValue(int64_min)},
        value_case{"0x8000000000000000 * -1", tValue(int64_min)},
        value_case{"-0x8000000000000000", tValue(int64_min)},
        value_case{"4611686018427387904 * 4", tValue(0)},
        value_case{"1 = 1.0", tValue(1)}, value_case{"2 > 1.5", tValue(1)}, value_case{"-1 < 0", tValue(1)},
        value_case{"0xFFFFFFFFFFFFFFFF < 0", tValue(1)}, value_case{"3 >= 3", tValue(1)},
        value_case{"3 <= 2", tValue(0)}, value_case{"3 <> 3", tValue(0)},
        value_case{"0.0/0.0 = 0.0/0.0", tValue(0)}, value_case{"0.0/0.0 <> 0.0/0.0", tValue(1)},
        value_case{"0.0/0.0 < 1", tValue(0)}, value_case{"0.0/0.0 >= 1", tValue(0)},
        value_case{"2 && 0.5", tValue(1)}, value_case{"0.0 || 0", tValue(0)}, value_case{"0.0/0.0 && 1", tValue(1)},
        value_case{"0.0 ? 2 : 3", tValue(3)}, value_case{"-0.0 ? 2 : 3", tValue(3)},
        value_case{"0.0/0.0 ? 2 : 3", tValue(2)}, value_case{"1 ? 2.5 : 3", tValue(2.5)},
        value_case{"-0.0", tValue(-0.0)}, value_case{"-(0.0/0.0) <> 0", tValue(1)}));

// ABS returns a double even for an integer, so ABS(-7) / 2 is 3.5, whereas SGN and NEG keep the
// kind of their argument. TRUNC gives -9223372036854775808.0 for NaN and for 1e300, which FLOOR
// leaves unchanged. ROUND takes halves away from zero; its optional second argument counts decimal
// places and may be negative, so ROUND(1234, -2) is 1200. The row 4503599627370497.0 is 2^52 + 1,
// where adding 0.5 and flooring would land on the next even number.
INSTANTIATE_TEST_SUITE_P(
    Functions, Arithmetic,
    ::testing::Values(
        value_case{"ABS(-3)", tValue(3.0)}, value_case{"ABS(-7) / 2", tValue(3.5)}, value_case{"abs(2.5)", tValue(2.5)},
        value_case{"TRUNC(-2.7)", tValue(-2.0)}, value_case{"TRUNC(2)", tValue(2.0)},
        value_case{"TRUNC(1e300)", tValue(-9223372036854775808.0)}, value_case{"TRUNC(0.0/0.0)", tValue(-9223372036854775808.0)},
        value_case{"FLOOR(-2.5)", tValue(-3.0)}, value_case{"CEIL(-0.5)", tValue(-0.0)}, value_case{"FLOOR(1e300)", tValue(1e300)},
        value_case{"ceil(1)", tValue(1.0)},
        value_case{"SGN(-5)", tValue(-1)}, value_case{"SGN(0)", tValue(0)}, value_case{"SGN(7)", tValue(1)},
        value_case{"SGN(-0.0)", tValue(-0.0)}, value_case{"SGN(0.0)", tValue(0.0)}, value_case{"SGN(0.0/0.0)", tValue(1.0)},
        value_case{"SGN(-2.5)", tValue(-1.0)},
        value_case{"NEG(5)", tValue(-5)}, value_case{"neg(2.5)", tValue(-2.5)}, value_case{"NEG(-0.0)", tValue(0.0)},
        value_case{"NEG(0x8000000000000000)", tValue(int64_min)},
        value_case{"SQRT(16)", tValue(4.0)}, value_case{"SQRT(-1)", tValue(NAN)},
        value_case{"EXP(0)", tValue(1.0)}, value_case{"LN(E)", tValue(1.0)}, value_case{"LG(1000)", tValue(3.0)},
        value_case{"SIN(0)", tValue(0.0)}, value_case{"SIN (0)", tValue(0.0)}, value_case{"cos(0)", tValue(1.0)},
        value_case{"TAN(0)", tValue(0.0)}, value_case{"ASIN(1)", tValue(M_PI / 2)}, value_case{"acos(1)", tValue(0.0)},
        value_case{"ATAN(1) * 4", tValue(M_PI)}, value_case{"PI", tValue(M_PI)}, value_case{"E", tValue(M_E)},
        value_case{"ROUND(-2.3, 0)", tValue(-2.0)}, value_case{"ROUND(-2.7, 0)", tValue(-3.0)},
        value_case{"ROUND(-2.5, 0)", tValue(-3.0)}, value_case{"ROUND(2.5, 0)", tValue(3.0)},
        value_case{"ROUND(1.25, 1)", tValue(1.3)}, value_case{"ROUND(1234, -2)", tValue(1200.0)},
        value_case{"ROUND(1.5, 0.4)", tValue(2.0)}, value_case{"ROUND(7, 0)", tValue(7.0)},
        value_case{"ROUND(4503599627370497.0, 0)", tValue(4503599627370497.0)},
        value_case{"ROUND(1.5)", tValue(2.0)}, value_case{"ROUND(-2.5)", tValue(-3.0)},
        value_case{"ROUND(7)", tValue(7.0)}));

// Integer literals fill 64 bits and are then read as signed, so 18446744073709551615 becomes -1.
// An exponent alone makes a double: 1e3 is 1000.0, not 1000.
INSTANTIATE_TEST_SUITE_P(
    Literals, Arithmetic,
    ::testing::Values(value_case{"0x1F", tValue(31)}, value_case{"0x00", tValue(0)},
                      value_case{"18446744073709551615", tValue(-1)}, value_case{"1e3", tValue(1000.0)},
                      value_case{"2.5", tValue(2.5)}, value_case{"1", tValue(1)}, value_case{"  42  ", tValue(42)}));

class ArithmeticFaults : public ::testing::TestWithParam<const char*> {};

// Integer division without a 64-bit result is refused instead of trapping.
TEST_P(ArithmeticFaults, FailWithParseError)
{
    const auto r = run(GetParam());
    ASSERT_FALSE(r.has_value()) << GetParam() << " gave a value";
    // Faults found while computing carry the same error code as a parse error.
    EXPECT_EQ(r.error(), parse_error()) << GetParam();
}

// int64_min / -1 would be 2^63, one more than fits, and the matching remainder is refused as well
// although it would be 0. In 7.5 % 0.4 and 7 % 0.2 the divisor rounds to 0, so they fail as a
// remainder by zero.
INSTANTIATE_TEST_SUITE_P(Table, ArithmeticFaults,
                         ::testing::Values("1 / 0", "1 % 0", "0 / 0", "0x8000000000000000 / -1",
                                           "0x8000000000000000 % -1", "7.5 % 0.4", "7 % 0.2",
                                           "2 * (0x8000000000000000 / -1)",
                                           "1 ? 2 : 3 / 0")); // untaken branches are computed too

// One double operand is enough to leave the integer path: dividing by zero then gives infinity,
// and int64_min / -1.0 gives 2^63, which a double holds exactly.
TEST(ArithmeticFaults, DoubleDivisionNeverFails)
{
    expect_value("1.0 / 0", run("1.0 / 0"), tValue(inf));
    expect_value("0x8000000000000000 / -1.0", run("0x8000000000000000 / -1.0"), tValue(9223372036854775808.0));
}

// A variable brings its own kind into the formula: the integer 7 divides to 3, the double 7.0 to
// 3.5.
TEST(Evaluation, VariablesKeepTheirKind)
{
    names n;
    n.variables["A"] = tValue(7);
    n.variables["F"] = tValue(7.0);
    expect_value("A / 2", run("A / 2", n), tValue(3));
    expect_value("F / 2", run("F / 2", n), tValue(3.5));
}

TEST(Evaluation, EveryOperandIsReadInTextOrder)
{
    std::vector<uint64_t> reads;
    const names n;
    // The number in the binding is the id that evaluate later hands to the getter, which is how
    // the recorded reads identify X and Y.
    const math_parser::lookup_variable_id lookup = [](std::string_view name) -> std::optional<math_parser::identifier_binding> {
        if (name == "X")
            return math_parser::identifier_binding{1000, nullptr, {}};
        if (name == "Y")
            return math_parser::identifier_binding{1001, nullptr, {}};
        return std::nullopt;
    };
    // Groups as ((0 && X) || Y) ? X : (Y + X), which mentions X three times and Y twice.
    auto program = math_parser::compile_formula("0 && X || Y ? X : Y + X", lookup);
    ASSERT_TRUE(program);
    const auto r = math_parser::evaluate(*program, [&](uint64_t id) -> GenICam::expected<tValue> {
        reads.push_back(id);
        // Id 1000 gives X = 1 and id 1001 gives Y = 2.
        return tValue(int64_t(id - 999));
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, tValue(1)) << "Y is 2, so the select takes X (1)";
    // Five reads for five mentions: no operand is skipped by short-circuiting, neither branch of
    // the select is left out, and a repeated name is read again rather than remembered.
    EXPECT_EQ(reads, (std::vector<uint64_t>{1000, 1001, 1000, 1001, 1000}));
}

TEST(Evaluation, FailingReadFailsEvenOnTheUntakenSide)
{
    // Binds whatever name it is asked for to the same id, since the getter below fails regardless
    // of the id.
    const math_parser::lookup_variable_id lookup = [](std::string_view) -> std::optional<math_parser::identifier_binding> {
        return math_parser::identifier_binding{1000, nullptr, {}};
    };
    const std::error_code device_gone = std::make_error_code(std::errc::no_such_device);
    // In C++ these expressions would not touch X, because the left side or the condition already
    // settles the result. Here the failed read must still fail the whole formula.
    for (const char* f : {"0 && X", "1 || X", "1 ? 2 : X"}) {
        auto program = math_parser::compile_formula(f, lookup);
        ASSERT_TRUE(program) << f;
        const auto r = math_parser::evaluate(*program, [&](uint64_t) -> GenICam::expected<tValue> {
            return std::unexpected(device_gone);
        });
        ASSERT_FALSE(r) << f;
        EXPECT_EQ(r.error(), device_gone) << f << ": the read's own code passes through";
    }
}

TEST(Evaluation, EmptyProgramIsNotImplemented)
{
    // Text without any token is an error with a code of its own, neither 0 nor a parse error.
    for (const char* f : {"", "   \t\n"}) {
        const auto r = run(f);
        ASSERT_FALSE(r) << '"' << f << '"';
        EXPECT_EQ(r.error(), GenICam::impl::make_error_code(GenICam::impl::engine_error_code::not_implemented));
    }
}

// Programs built by hand reach the checks that compiled text never needs.
TEST(Evaluation, MalformedProgramsFailCleanly)
{
    using math_parser::instruction;
    const auto pe = parse_error();
    auto make = [](std::initializer_list<instruction> code) {
        math_parser::compiled_formula_data p;
        // push_back reports whether the instruction was taken; checking it here makes sure that a
        // later failure comes from evaluate and not from a shortened program.
        for (const auto& i : code)
            EXPECT_TRUE(p.push_back(i));
        return p;
    };
    const auto neg = instruction::make_unary(&math_parser::functions::negate);
    const auto add = instruction::make_binary(&math_parser::functions::add);
    const auto one = instruction::make_int(1);
    // The next three programs leave an instruction short of operands: negate finds none, add finds
    // one of two, and the select finds two of three.
    EXPECT_EQ(math_parser::evaluate(make({neg})).error(), pe);
    EXPECT_EQ(math_parser::evaluate(make({one, add})).error(), pe);
    EXPECT_EQ(math_parser::evaluate(make({one, one, instruction::make_select()})).error(), pe);
    EXPECT_EQ(math_parser::evaluate(make({instruction::make_variable(1000)})).error(), pe) << "no getter";
    // Values below the top are dropped.
    const auto two_left = math_parser::evaluate(make({one, instruction::make_int(2)}));
    ASSERT_TRUE(two_left);
    // The result is the value pushed last, so 2 is returned and the 1 beneath it is ignored.
    EXPECT_EQ(*two_left, tValue(2));
}

TEST(Evaluation, DeepStackMovesToTheHeap)
{
    // Each level leaves its left 1 waiting on the stack until the bracket closes, so 26 values are
    // held at the deepest point. Their sum is 26, so a value lost while the stack grows would
    // show.
    std::string f;
    for (int i = 0; i < 25; ++i)
        f += "1 + (";
    f += "1";
    f.append(25, ')');
    expect_value("25 nested sums", run(f), tValue(26));

    // The product 2^100 wraps to 0 in 64 bits, and adding 1 makes the condition true, so the
    // select takes 1 + 2 + 3 + 4 + 5 = 15. The second nested sum runs after the deep part has been
    // popped, which checks that the stack is still usable then.
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += "2 * (";
    deep += "1";
    deep.append(100, ')');
    deep += " + 1 ? 1 + (2 + (3 + (4 + 5))) : 0";
    expect_value("100 nested products", run(deep), tValue(15));
}

// The program is compiled once, before the threads start, and from then on the threads only
// evaluate it and read the variable table. Four threads make 2000 evaluations each.
TEST(Evaluation, ThreadsShareOneProgram)
{
    names n;
    n.variables["A"] = tValue(3);
    auto program = math_parser::compile_formula("A * A + SQRT(16) * 2", n.lookup());
    ASSERT_TRUE(program);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto r = math_parser::evaluate(*program, [&](uint64_t id) { return n.read(id); });
                // A * A is the integer 9 and SQRT(16) * 2 the double 8.0, so the sum must be the
                // double 17.0.
                if (!r || *r != tValue(17.0))
                    ++wrong;
            }
        });
    // The threads hold references to the locals of this test, so they must be joined before the
    // counter is checked and before those locals go out of scope.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
