// SwissKnife, IntSwissKnife, Converter and IntConverter nodes in documents:
// their variables, constants and expressions, conversions both ways, limits
// by slope, and what they do when parts of them did not resolve.

#include "genicam_test_support.h"

#include <cmath>
#include <limits>
#include <string>

#include "genicam_parser/node_interfaces.h"

using namespace genicam_test;
using GenICam::IFloat;
using GenICam::IInteger;

namespace {

// The tests compare plain numbers, so renumbering an error in the library fails here. This one
// answers both an operation that the node kind does not have and a formula or reference that did
// not resolve while the document was built.
constexpr uint32_t not_implemented = 0x80000004;
// Comes from the node being read or written behind a formula, not from the formula node itself.
constexpr uint32_t access_denied = 0x80000005;
// In these tests it marks a formula that compiled but failed during evaluation, such as an integer
// division by zero. A formula that did not compile answers not_implemented.
constexpr uint32_t parse_error = 0x80000103;
constexpr uint32_t invalid_document = 0x80000104;
// Besides being the open lower limit, this is the result when a double has no int64 equivalent, as
// with NaN or 1e300.
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();

// ---- SwissKnife forms ----

TEST(SwissKnife, VariablesTakeTheFormsKind)
{
    // Both nodes have the same formula and the same variable, worth 7. The integer form reads it
    // as an integer and divides to 3, the float form reads it as a double and gets 3.5. Dividing
    // as doubles and rounding afterwards would give 4 in the integer form.
    auto doc = make_doc(integer("A", 7) +
                        R"(<IntSwissKnife Name="I"><pVariable Name="A">A</pVariable><Formula>A / 2</Formula></IntSwissKnife>
                           <SwissKnife Name="F"><pVariable Name="A">A</pVariable><Formula>A / 2</Formula></SwissKnife>)");
    ASSERT_TRUE(doc);
    auto* i = find<IInteger>(*doc, "I");
    auto* f = find<IFloat>(*doc, "F");
    ASSERT_TRUE(i && f);
    EXPECT_EQ(i->get_val(0).value(), 3);
    EXPECT_DOUBLE_EQ(f->get_val(0).value(), 3.5);
}

// An IntSwissKnife may still compute in doubles when its formula contains them, and the result is
// converted at the end. Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3.
TEST(SwissKnife, IntegerResultsRoundHalfAwayFromZero)
{
    // Values without an int64 equivalent give the smallest int64, even the positive 1e300. 0.0/0.0
    // is a division of doubles, so it yields NaN and not the error that an integer division by
    // zero gives.
    const std::pair<const char*, int64_t> cases[] = {
        {"2.5", 3}, {"-2.5", -3}, {"2.4", 2}, {"1e300", int64_min}, {"0.0/0.0", int64_min}, {"7", 7}};
    for (const auto& [formula, want] : cases) {
        auto doc = make_doc(std::string("<IntSwissKnife Name=\"I\"><Formula>") + formula + "</Formula></IntSwissKnife>");
        auto* i = find<IInteger>(*doc, "I");
        ASSERT_TRUE(i) << formula;
        EXPECT_EQ(i->get_val(0).value(), want) << formula;
    }
}

// A formula node has nothing to write to, so writing is answered as an operation it does not have.
// The limits are those of the number type and do not depend on what the formula can produce.
TEST(SwissKnife, IsReadOnlyWithFixedLimits)
{
    auto doc = make_doc(R"(<SwissKnife Name="F"><Formula>1.5</Formula><Unit>ms</Unit></SwissKnife>
                           <IntSwissKnife Name="I"><Formula>2</Formula><Representation>HexNumber</Representation></IntSwissKnife>)");
    auto* f = find<IFloat>(*doc, "F");
    auto* i = find<IInteger>(*doc, "I");
    ASSERT_TRUE(f && i);
    EXPECT_EQ(code(f->set_val(1.0, 0)), not_implemented);
    EXPECT_EQ(code(i->set_val(1, 0x800)), not_implemented) << "not access_denied, whatever the flags";
    EXPECT_EQ(f->get_access_mode(), GenICam::Access_t::RO);
    EXPECT_EQ(i->get_access_mode(), GenICam::Access_t::RO);
    // lowest() is the most negative double. numeric_limits<double>::min() would be the smallest
    // positive normal value and no lower limit at all.
    EXPECT_EQ(f->get_min(0).value(), std::numeric_limits<double>::lowest());
    EXPECT_EQ(f->get_max(0).value(), std::numeric_limits<double>::max());
    // The float form has no increment, while the integer form answers 1 without any element for it
    // in the document.
    EXPECT_EQ(code(f->get_inc(0)), not_implemented);
    EXPECT_EQ(i->get_min(0).value(), int64_min);
    EXPECT_EQ(i->get_max(0).value(), int64_max);
    EXPECT_EQ(i->get_inc(0).value(), 1);
    EXPECT_FALSE(f->has_valid_value_set());
    EXPECT_FALSE(i->has_valid_value_set());
    EXPECT_EQ(code(f->get_valid_value_set(0)), not_implemented);
    EXPECT_EQ(code(i->get_valid_value_set(0)), not_implemented);
    EXPECT_EQ(f->get_unit(), "ms");
    EXPECT_EQ(f->get_representation(), GenICam::FloatRepresentation_t::PureNumber);
    EXPECT_EQ(f->get_display_precision(), 6);
    EXPECT_EQ(i->get_representation(), GenICam::IntRepresentation_t::HexNumber);
}

TEST(SwissKnife, ImposedReadWriteIsLoggedAndReadOnlyStays)
{
    // The capture has to be in place before the document is built, because the message is written
    // then and not at the first access.
    log_capture log;
    auto doc = make_doc(R"(<SwissKnife Name="F"><ImposedAccessMode>RW</ImposedAccessMode><Formula>1</Formula></SwissKnife>)");
    auto* f = find<IFloat>(*doc, "F");
    ASSERT_TRUE(f);
    EXPECT_EQ(log.count_containing("Tried to change access mode"), 1u);
    // The imposed mode does not open a way to write: the answer is the same as for a formula node
    // without it.
    EXPECT_EQ(code(f->set_val(1.0, 0)), not_implemented);
}

// A formula that cannot be used costs only its own node. The document still loads and the node can
// still be found, but reading it fails. The compiler accepts blank text as an empty program, so
// the node has to report a missing formula itself, and an empty element and an absent one get the
// same message.
TEST(SwissKnife, BrokenFormulaStaysInTheDocument)
{
    log_capture log;
    auto doc = make_doc(R"(<SwissKnife Name="Bad"><Formula>1 +</Formula></SwissKnife>
                           <SwissKnife Name="Unknown"><Formula>Nobody * 2</Formula></SwissKnife>
                           <IntSwissKnife Name="Empty"><Formula></Formula></IntSwissKnife>
                           <IntSwissKnife Name="None"></IntSwissKnife>)");
    for (const char* name : {"Bad", "Unknown"}) {
        auto* f = find<IFloat>(*doc, name);
        ASSERT_TRUE(f) << name;
        EXPECT_EQ(code(f->get_val(0)), not_implemented) << name;
    }
    for (const char* name : {"Empty", "None"}) {
        auto* i = find<IInteger>(*doc, name);
        ASSERT_TRUE(i) << name;
        EXPECT_EQ(code(i->get_val(0)), not_implemented) << name;
    }
    // The messages are counted after the nodes have been read, so a read that logged the same
    // problem again would raise the count above 1.
    EXPECT_EQ(log.count_containing("SwissKnife ('Bad'). failed to evaluate '1 +'."), 1u);
    EXPECT_EQ(log.count_containing("Failed to map variable 'Nobody' to either a constant or a pValue."), 1u);
    EXPECT_EQ(log.count_containing("SwissKnife ('Empty'). Failed due to missing Formula member."), 1u);
    EXPECT_EQ(log.count_containing("SwissKnife ('None'). Failed due to missing Formula member."), 1u);
}

// These formulas compile, so the fault appears at the read and has its own code. A division that
// the processor would trap on has to come back as an error instead.
TEST(SwissKnife, RunTimeFaultsFailTheRead)
{
    // In Min the dividend has the bits of the smallest int64. Divided by -1 it would give 2 to the
    // power of 63, one more than an int64 can hold, so this is refused just as the zero divisor in
    // Div is.
    auto doc = make_doc(integer("Zero", 0) + R"(
        <IntSwissKnife Name="Div"><pVariable Name="Z">Zero</pVariable><Formula>10 / Z</Formula></IntSwissKnife>
        <IntSwissKnife Name="Min"><pVariable Name="Z">Zero</pVariable><Formula>(0x8000000000000000 + Z) / -1</Formula></IntSwissKnife>
        <SwissKnife Name="FDiv"><pVariable Name="Z">Zero</pVariable><Formula>10 / Z</Formula></SwissKnife>)");
    EXPECT_EQ(code(find<IInteger>(*doc, "Div")->get_val(0)), parse_error);
    EXPECT_EQ(code(find<IInteger>(*doc, "Min")->get_val(0)), parse_error);
    // In a SwissKnife the variable is a double, so this is IEEE division.
    EXPECT_EQ(find<IFloat>(*doc, "FDiv")->get_val(0).value(), std::numeric_limits<double>::infinity());
}

// The operator && does not spare its right side. W is read although the left side is already 0,
// and since W is write-only, its access error becomes the result of the whole formula.
TEST(SwissKnife, FailingVariableFailsTheWholeFormula)
{
    auto doc = make_doc(integer("W", 1, "<ImposedAccessMode>WO</ImposedAccessMode>") +
                        R"(<IntSwissKnife Name="I"><pVariable Name="W">W</pVariable><Formula>0 &amp;&amp; W</Formula></IntSwissKnife>)");
    EXPECT_EQ(code(find<IInteger>(*doc, "I")->get_val(0)), access_denied);
}

// Nodes repeat formula texts; each compiles for its own names: variables in
// another order, a constant or an expression under the same name, an
// expression of other content, a name one of them lacks.
TEST(SwissKnife, RepeatedFormulaTextsBindTheirOwnNames)
{
    // The capture covers the build of the document, where the one name that does not resolve is
    // reported.
    log_capture log;
    auto doc = make_doc(integer("X", 10) + integer("Y", 3) + R"(
        <IntSwissKnife Name="XY"><pVariable Name="P1">X</pVariable><pVariable Name="P2">Y</pVariable>
          <Formula>P1 - P2</Formula></IntSwissKnife>
        <IntSwissKnife Name="YX"><pVariable Name="P2">Y</pVariable><pVariable Name="P1">X</pVariable>
          <Formula>P1 - P2</Formula></IntSwissKnife>
        <IntSwissKnife Name="Var"><pVariable Name="P1">X</pVariable><Formula>P1 + 1</Formula></IntSwissKnife>
        <IntSwissKnife Name="Const"><Constant Name="P1">5</Constant><Formula>P1 + 1</Formula></IntSwissKnife>
        <IntSwissKnife Name="Expr"><Expression Name="P1">2 * 10</Expression><Formula>P1 + 1</Formula></IntSwissKnife>
        <IntSwissKnife Name="Expr3"><Expression Name="P1">2 * 30</Expression><Formula>P1 + 1</Formula></IntSwissKnife>
        <IntSwissKnife Name="Both"><pVariable Name="P1">X</pVariable><pVariable Name="Z">Y</pVariable>
          <Formula>P1 + Z</Formula></IntSwissKnife>
        <IntSwissKnife Name="NoZ"><pVariable Name="P1">X</pVariable><Formula>P1 + Z</Formula></IntSwissKnife>)");
    ASSERT_TRUE(doc);
    EXPECT_EQ(find<IInteger>(*doc, "XY")->get_val(0).value(), 7);
    // Binding goes by name and not by position. If the program of XY were reused with the
    // variables in this node's order, the result would be 3 - 10 = -7.
    EXPECT_EQ(find<IInteger>(*doc, "YX")->get_val(0).value(), 7);
    EXPECT_EQ(find<IInteger>(*doc, "Var")->get_val(0).value(), 11);
    // The text P1 + 1 occurs in Var, Const, Expr and Expr3 with four meanings of P1: 10, 5, 20 and
    // 60. Sharing a compiled program by text alone would give some of them the number of another.
    EXPECT_EQ(find<IInteger>(*doc, "Const")->get_val(0).value(), 6);
    EXPECT_EQ(find<IInteger>(*doc, "Expr")->get_val(0).value(), 21);
    EXPECT_EQ(find<IInteger>(*doc, "Expr3")->get_val(0).value(), 61);
    EXPECT_EQ(find<IInteger>(*doc, "Both")->get_val(0).value(), 13);
    // Z exists as a name in the node Both, but that must not help a node which does not declare
    // it.
    EXPECT_EQ(code(find<IInteger>(*doc, "NoZ")->get_val(0)), not_implemented);
    EXPECT_EQ(log.count_containing("Failed to map variable 'Z' to either a constant or a pValue."), 1u);
}

// Reading A reads B, which reads A again. The chain has to end with an error instead of running
// until the stack is used up, and a node that refers to itself is the shortest such chain. S is
// the name inside the formula, Self is the node behind it.
TEST(SwissKnife, CyclesEndInAnError)
{
    auto doc = make_doc(R"(<IntSwissKnife Name="A"><pVariable Name="B">B</pVariable><Formula>B + 1</Formula></IntSwissKnife>
                           <IntSwissKnife Name="B"><pVariable Name="A">A</pVariable><Formula>A + 1</Formula></IntSwissKnife>
                           <IntSwissKnife Name="Self"><pVariable Name="S">Self</pVariable><Formula>S</Formula></IntSwissKnife>)");
    EXPECT_EQ(code(find<IInteger>(*doc, "A")->get_val(0)), invalid_document);
    EXPECT_EQ(code(find<IInteger>(*doc, "Self")->get_val(0)), invalid_document);
}

// A write to a node notifies the nodes that depend on it, directly or through others: A reaches
// the formula, and the formula reaches Shown. Each callback runs once for the write, not once per
// path or per read.
TEST(SwissKnife, ChangesOfVariablesNotifyTheFormula)
{
    auto doc = make_doc(integer("A", 1) + integer("B", 2) +
                        R"(<IntSwissKnife Name="I"><pVariable Name="A">A</pVariable><Formula>A * 10</Formula></IntSwissKnife>
                           <Integer Name="Shown"><pValue>I</pValue></Integer>)");
    auto* a = find<IInteger>(*doc, "A");
    auto* b = find<IInteger>(*doc, "B");
    int formula_calls = 0, shown_calls = 0;
    doc->find_node("I")->set_callback([&](GenICam::INode&) { ++formula_calls; });
    doc->find_node("Shown")->set_callback([&](GenICam::INode&) { ++shown_calls; });
    // set_val returns an error value that tests false on success, which is why successful writes
    // are asserted with ASSERT_FALSE in these tests.
    ASSERT_FALSE(a->set_val(4, 0));
    EXPECT_EQ(formula_calls, 1);
    EXPECT_EQ(shown_calls, 1);
    // Shown gets its value through the formula, so after the write it has to give 4 * 10 and not
    // the earlier 10.
    EXPECT_EQ(find<IInteger>(*doc, "Shown")->get_val(0).value(), 40);
    ASSERT_FALSE(b->set_val(5, 0));
    EXPECT_EQ(formula_calls, 1) << "B is not a variable of the formula";
}

// ---- names: constants, variables, expressions ----

TEST(FormulaNames, ConstantsFollowTheFormsReaders)
{
    // Nodes with an unusable constant are part of the same document, and their messages are
    // written while it is built.
    log_capture log;
    auto doc = make_doc(R"(
        <IntSwissKnife Name="I1"><Constant Name="C">1.5</Constant><Formula>C</Formula></IntSwissKnife>
        <IntSwissKnife Name="I2"><Constant Name="C">0x10</Constant><Formula>C</Formula></IntSwissKnife>
        <SwissKnife Name="F1"><Constant Name="C">0x10</Constant><Formula>C</Formula></SwissKnife>
        <SwissKnife Name="F2"><Constant Name="C">2.5e1</Constant><Formula>C</Formula></SwissKnife>
        <IntSwissKnife Name="Bad"><Constant Name="C">abc</Constant><Formula>C</Formula></IntSwissKnife>
        <IntSwissKnife Name="NoName"><Constant>3</Constant><Formula>1</Formula></IntSwissKnife>
        <IntSwissKnife Name="Twice"><Constant Name="C">1</Constant><Constant Name="C">2</Constant><Formula>C</Formula></IntSwissKnife>)");
    // The integer form reads the text as an integer and stops at the point, so 1.5 becomes 1. This
    // differs from a formula result of 1.5, which would be rounded to 2.
    EXPECT_EQ(find<IInteger>(*doc, "I1")->get_val(0).value(), 1);
    EXPECT_EQ(find<IInteger>(*doc, "I2")->get_val(0).value(), 16);
    // The float form does not know hexadecimal text: it reads the 0 and stops at the x. The same
    // constant gives 16 in the integer form above.
    EXPECT_EQ(find<IFloat>(*doc, "F1")->get_val(0).value(), 0.0);
    EXPECT_EQ(find<IFloat>(*doc, "F2")->get_val(0).value(), 25.0);
    EXPECT_EQ(code(find<IInteger>(*doc, "Bad")->get_val(0)), not_implemented);
    // When a name is given twice, the first constant stays.
    EXPECT_EQ(find<IInteger>(*doc, "Twice")->get_val(0).value(), 1);
    // The constant without digits is dropped with a message, and the formula that needs it then
    // fails as if the name had not been declared.
    EXPECT_EQ(log.count_containing("build_formula_name_lookup, failed to parse Constant named='C' content='abc'."), 1u);
    EXPECT_EQ(log.count_containing("failed to parse Constant xml-node,because it has no 'Name' attribute content='3'."), 1u);
}

// The constant hides the variable completely. The result is 5 and not 100, and the node named by
// the hidden pVariable does not become a dependency, so writing to it must not cause
// notifications.
TEST(FormulaNames, ConstantWinsOverVariableOfTheSameName)
{
    auto doc = make_doc(integer("A", 100) + R"(
        <IntSwissKnife Name="I"><Constant Name="A">5</Constant><pVariable Name="A">A</pVariable><Formula>A</Formula></IntSwissKnife>)");
    EXPECT_EQ(find<IInteger>(*doc, "I")->get_val(0).value(), 5);
    int calls = 0;
    doc->find_node("I")->set_callback([&](GenICam::INode&) { ++calls; });
    ASSERT_FALSE(find<IInteger>(*doc, "A")->set_val(7, 0));
    EXPECT_EQ(calls, 0) << "the shadowed node is no dependency";
}

// A suffix on the variable name selects which property of the node is read: .Min, .Max, .Inc or
// .Value, while the plain name reads the value as well. The five names point to the same node, so
// only the suffix tells them apart.
TEST(FormulaNames, LimitSpecifiers)
{
    auto doc = make_doc(integer("W", 5, "<Min>-3</Min><Max>9</Max><Inc>2</Inc>") + R"(
        <IntSwissKnife Name="I"><pVariable Name="W.Min">W</pVariable><pVariable Name="W.Max">W</pVariable>
          <pVariable Name="W.Inc">W</pVariable><pVariable Name="W.Value">W</pVariable><pVariable Name="W">W</pVariable>
          <Formula>W.Min * 1000000 + W.Max * 10000 + W.Inc * 100 + W.Value * 10 + W</Formula></IntSwissKnife>)");
    // The factors put each property at its own decimal place. Two mixed-up suffixes would
    // therefore change the sum and could not cancel out.
    EXPECT_EQ(find<IInteger>(*doc, "I")->get_val(0).value(), -3000000 + 90000 + 200 + 50 + 5);
}

// An expression sees the names declared before it, not those after it. What does not resolve is
// logged and dropped, and that matters only to a formula that uses it.
TEST(FormulaNames, UnknownNodesAndLateNamesDoNotResolve)
{
    log_capture log;
    auto doc = make_doc(integer("A", 3) + R"(
        <IntSwissKnife Name="Missing"><pVariable Name="X">NoSuchNode</pVariable><Formula>X + 1</Formula></IntSwissKnife>
        <IntSwissKnife Name="Ordered"><pVariable Name="A">A</pVariable>
          <Expression Name="E1">A * 2</Expression><Expression Name="E2">E1 + 1</Expression><Formula>E2 * E1</Formula></IntSwissKnife>
        <IntSwissKnife Name="Backwards"><pVariable Name="A">A</pVariable>
          <Expression Name="E1">E2 + 1</Expression><Expression Name="E2">A</Expression><Formula>E1</Formula></IntSwissKnife>
        <IntSwissKnife Name="UsesLater"><Expression Name="E1">E2 + 1</Expression><Expression Name="E2">1</Expression><Formula>E2</Formula></IntSwissKnife>
        <IntSwissKnife Name="Unnamed"><pVariable>A</pVariable><Expression>1</Expression><Formula>2</Formula></IntSwissKnife>)");
    EXPECT_EQ(code(find<IInteger>(*doc, "Missing")->get_val(0)), not_implemented);
    EXPECT_EQ(log.count_containing("Failed to map variable 'X' to either a constant or a pValue."), 1u);
    // E1 is 3 * 2 = 6 and E2 is 6 + 1 = 7. E2 may use E1 because E1 comes first in the document.
    EXPECT_EQ(find<IInteger>(*doc, "Ordered")->get_val(0).value(), 7 * 6);
    EXPECT_EQ(code(find<IInteger>(*doc, "Backwards")->get_val(0)), not_implemented);
    // Two, because Backwards and UsesLater contain the same expression text. A failing expression
    // is reported for each node that holds it.
    EXPECT_EQ(log.count_containing("failed to compile Expression named='E1' content='E2 + 1'."), 2u);
    EXPECT_EQ(find<IInteger>(*doc, "UsesLater")->get_val(0).value(), 1) << "only users of the broken expression fail";
    EXPECT_EQ(find<IInteger>(*doc, "Unnamed")->get_val(0).value(), 2);
    // The unnamed variable is met twice, once while names are collected and once while references
    // are resolved, and each of these steps logs it under its own name. The unnamed expression is
    // checked here for the second step.
    EXPECT_EQ(log.count_containing("build_formula_name_lookup, failed to parse pVariable xml-node, because it has no 'Name' attribute."), 1u);
    EXPECT_EQ(log.count_containing("resolve_converter_references, failed to parse pVariable xml-node, because it has no 'Name' attribute."), 1u);
    EXPECT_EQ(log.count_containing("resolve_converter_references, failed to parse Expression xml-node, because it has no 'Name' attribute."), 1u);
}

// An expression is a piece of formula and not a value computed once. With A at 3 the sum is 9 + 9
// + 3 = 21, and after the write it is 16 + 16 + 4 = 36 without rebuilding anything.
TEST(FormulaNames, ExpressionsReadTheirVariablesAtEachUse)
{
    auto doc = make_doc(integer("A", 3) + R"(
        <IntSwissKnife Name="I"><pVariable Name="A">A</pVariable><Expression Name="Sq">A * A</Expression>
          <Formula>Sq + Sq + A</Formula></IntSwissKnife>)");
    auto* i = find<IInteger>(*doc, "I");
    EXPECT_EQ(i->get_val(0).value(), 21);
    ASSERT_FALSE(find<IInteger>(*doc, "A")->set_val(4, 0));
    EXPECT_EQ(i->get_val(0).value(), 36);
}

// In a SwissKnife, FROM is an ordinary name that has to be declared. In a converter, FROM and TO
// are reserved for the number being converted, and either may be used in either formula.
TEST(FormulaNames, FromAndToBelongToConverters)
{
    log_capture log;
    auto doc = make_doc(integer("V", 10) + integer("T", 99) + R"(
        <IntSwissKnife Name="S"><Formula>FROM + 1</Formula></IntSwissKnife>
        <IntSwissKnife Name="S2"><Constant Name="FROM">4</Constant><Formula>FROM + 1</Formula></IntSwissKnife>
        <IntConverter Name="C"><pVariable Name="TO">T</pVariable><pValue>V</pValue>
          <FormulaFrom>TO + 1</FormulaFrom><FormulaTo>FROM - 1</FormulaTo></IntConverter>)");
    EXPECT_EQ(code(find<IInteger>(*doc, "S")->get_val(0)), not_implemented);
    EXPECT_EQ(find<IInteger>(*doc, "S2")->get_val(0).value(), 5);
    // The value node holds 10, so TO + 1 gives 11. Had the variable T been used, the result would
    // be 100.
    EXPECT_EQ(find<IInteger>(*doc, "C")->get_val(0).value(), 11) << "TO is the input, not the variable T";
}

// ---- Converter forms ----

TEST(Converter, ReadsAndWritesThroughItsFormulas)
{
    // FormulaFrom leads from the value node to the converter and is used for reading. FormulaTo
    // leads the other way and is used for writing. Raw stores integers, so a written number may
    // change on its way.
    auto doc = make_doc(integer("Raw", 10) + R"(
        <Converter Name="C"><pValue>Raw</pValue><FormulaFrom>FROM * 0.5</FormulaFrom><FormulaTo>TO / 0.5</FormulaTo></Converter>)");
    auto* c = find<IFloat>(*doc, "C");
    auto* raw = find<IInteger>(*doc, "Raw");
    ASSERT_TRUE(c && raw);
    EXPECT_DOUBLE_EQ(c->get_val(0).value(), 5.0);
    ASSERT_FALSE(c->set_val(3.0, 0));
    EXPECT_EQ(raw->get_val(0).value(), 6);
    // 1.3 / 0.5 is 2.6, which the integer node stores as 3. Reading back gives 3 * 0.5 = 1.5, so a
    // write followed by a read does not have to return the number written.
    ASSERT_FALSE(c->set_val(1.3, 0));
    EXPECT_EQ(raw->get_val(0).value(), 3) << "2.6 rounds to 3";
    EXPECT_DOUBLE_EQ(c->get_val(0).value(), 1.5);
}

// The result of FormulaTo may be a double even in the integer form. 6 + 0.5 is 6.5 and is rounded
// to 7 when it goes to the integer node.
TEST(Converter, IntegerFormRoundsWhatItWrites)
{
    auto doc = make_doc(integer("Raw", 0) + R"(
        <IntConverter Name="C"><pValue>Raw</pValue><FormulaFrom>FROM / 2</FormulaFrom><FormulaTo>TO + 0.5</FormulaTo></IntConverter>)");
    auto* c = find<IInteger>(*doc, "C");
    ASSERT_FALSE(c->set_val(6, 0));
    EXPECT_EQ(find<IInteger>(*doc, "Raw")->get_val(0).value(), 7);
    // Raw now holds 7 and 7 / 2 is 3. A division of doubles followed by rounding would give 4.
    EXPECT_EQ(c->get_val(0).value(), 3) << "integer division in an IntConverter";
}

// The rule of the SwissKnife forms holds for converters too: the variable worth 7 is a double in a
// Converter and an integer in an IntConverter. FROM does not occur in FormulaFrom, so the value of
// Raw has no influence on the result.
TEST(Converter, VariablesTakeTheFormsKind)
{
    auto doc = make_doc(integer("Raw", 0) + integer("A", 7) + R"(
        <Converter Name="F"><pVariable Name="A">A</pVariable><pValue>Raw</pValue><FormulaFrom>A / 2</FormulaFrom><FormulaTo>TO</FormulaTo></Converter>
        <IntConverter Name="I"><pVariable Name="A">A</pVariable><pValue>Raw</pValue><FormulaFrom>A / 2</FormulaFrom><FormulaTo>TO</FormulaTo></IntConverter>)");
    EXPECT_DOUBLE_EQ(find<IFloat>(*doc, "F")->get_val(0).value(), 3.5);
    EXPECT_EQ(find<IInteger>(*doc, "I")->get_val(0).value(), 3);
}

// One slope setting and the limits that the converter has to report for it.
struct slope_case {
    const char* slope; // empty: no Slope element
    int64_t min;
    int64_t max;
};

// The limits of the value node, 0 and 100, go through FormulaFrom and become 0 and -100. The slope
// decides which of them is the minimum.
TEST(Converter, LimitsFollowTheSlope)
{
    // Increasing keeps the order of the ends, even though that puts the minimum at 0 above the
    // maximum at -100. Decreasing swaps them. Automatic takes the smaller one as minimum, and a
    // missing or unknown slope behaves the same way. Varying makes no statement about the ends and
    // opens the full range.
    const slope_case cases[] = {
        {"Decreasing", -100, 0}, {"Increasing", 0, -100}, {"Automatic", -100, 0}, {"", -100, 0}, {"Nonsense", -100, 0},
        {"Varying", int64_min, int64_max}};
    for (const auto& c : cases) {
        log_capture log;
        // Tests the first character of the text, so an empty string leaves the element out
        // altogether instead of writing an empty one.
        const std::string slope = *c.slope ? std::string("<Slope>") + c.slope + "</Slope>" : "";
        auto doc = make_doc(integer("Raw", 50, "<Min>0</Min><Max>100</Max>") + "<IntConverter Name=\"C\">" + slope +
                            "<pValue>Raw</pValue><FormulaFrom>0 - FROM</FormulaFrom><FormulaTo>0 - TO</FormulaTo></IntConverter>");
        auto* conv = find<IInteger>(*doc, "C");
        ASSERT_TRUE(conv) << c.slope;
        EXPECT_EQ(conv->get_min(0).value(), c.min) << c.slope;
        EXPECT_EQ(conv->get_max(0).value(), c.max) << c.slope;
    }
}

// Limits are derived from the value node, and they are refused when that node cannot be read,
// although its Min and Max are plain numbers in the document.
TEST(Converter, LimitsNeedAReadableValueNode)
{
    auto doc = make_doc(integer("Raw", 50, "<Min>0</Min><Max>100</Max><ImposedAccessMode>WO</ImposedAccessMode>") + R"(
        <Converter Name="C"><pValue>Raw</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></Converter>
        <Converter Name="V"><Slope>Varying</Slope><pValue>Raw</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></Converter>)");
    auto* c = find<IFloat>(*doc, "C");
    EXPECT_EQ(code(c->get_min(0)), access_denied);
    EXPECT_EQ(code(c->get_max(0)), access_denied);
    auto* v = find<IFloat>(*doc, "V");
    EXPECT_EQ(v->get_min(0).value(), std::numeric_limits<double>::lowest()) << "Varying reads nothing";
    EXPECT_EQ(v->get_max(0).value(), std::numeric_limits<double>::max());
}

// The increment is passed on only by a Converter that declares itself linear. Without that element
// the answer is the same as for an explicit No.
TEST(Converter, IncrementOnlyWhenLinear)
{
    auto doc = make_doc(integer("Raw", 8, "<Inc>4</Inc>") + R"(
        <Converter Name="Lin"><IsLinear>Yes</IsLinear><pValue>Raw</pValue><FormulaFrom>FROM * 0.5</FormulaFrom><FormulaTo>TO * 2</FormulaTo></Converter>
        <Converter Name="No"><IsLinear>No</IsLinear><pValue>Raw</pValue><FormulaFrom>FROM * 0.5</FormulaFrom><FormulaTo>TO * 2</FormulaTo></Converter>
        <Converter Name="Absent"><pValue>Raw</pValue><FormulaFrom>FROM * 0.5</FormulaFrom><FormulaTo>TO * 2</FormulaTo></Converter>
        <IntConverter Name="Int"><pValue>Raw</pValue><FormulaFrom>FROM * 3</FormulaFrom><FormulaTo>TO / 3</FormulaTo></IntConverter>)");
    // Raw counts in steps of 4. The step seen through the formula would be 4 * 0.5 = 2, but
    // callers get the 4 as it stands.
    EXPECT_EQ(find<IFloat>(*doc, "Lin")->get_inc(0).value(), 4.0) << "the value node's increment, not converted";
    EXPECT_EQ(code(find<IFloat>(*doc, "No")->get_inc(0)), not_implemented);
    EXPECT_EQ(code(find<IFloat>(*doc, "Absent")->get_inc(0)), not_implemented);
    // The integer form does not look at the value node for this: it answers 1 although Raw has an
    // increment of 4.
    EXPECT_EQ(find<IInteger>(*doc, "Int")->get_inc(0).value(), 1);
}

// The set is the value node's set with each member converted, in the same order. A converter over
// a node without such a set has none itself.
TEST(Converter, ValidValueSetGoesThroughFormulaFrom)
{
    auto doc = make_doc(integer("Raw", 1, "<ValidValueSet>1;2;3</ValidValueSet>") + integer("Plain", 1) + R"(
        <IntConverter Name="C"><pValue>Raw</pValue><FormulaFrom>FROM * 10</FormulaFrom><FormulaTo>TO / 10</FormulaTo></IntConverter>
        <Converter Name="F"><pValue>Raw</pValue><FormulaFrom>FROM / 4</FormulaFrom><FormulaTo>TO * 4</FormulaTo></Converter>
        <IntConverter Name="Faulty"><pValue>Raw</pValue><FormulaFrom>6 / (FROM - 2)</FormulaFrom><FormulaTo>TO</FormulaTo></IntConverter>
        <IntConverter Name="P"><pValue>Plain</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></IntConverter>)");
    auto* c = find<IInteger>(*doc, "C");
    EXPECT_TRUE(c->has_valid_value_set());
    EXPECT_EQ(c->get_valid_value_set(0).value(), (std::vector<int64_t>{10, 20, 30}));
    // The members enter the formula as doubles, so 1 / 4 gives 0.25. Integer division would turn
    // all three into 0.
    EXPECT_EQ(find<IFloat>(*doc, "F")->get_valid_value_set(0).value(), (std::vector<double>{0.25, 0.5, 0.75}));
    // For 1, 2 and 3 the formula gives 6 / -1 = -6, a division by zero and 6 / 1 = 6. The failing
    // member does not make the whole call fail.
    EXPECT_EQ(find<IInteger>(*doc, "Faulty")->get_valid_value_set(0).value(), (std::vector<int64_t>{-6, 6}))
        << "values whose conversion fails are left out";
    auto* p = find<IInteger>(*doc, "P");
    EXPECT_FALSE(p->has_valid_value_set());
    EXPECT_EQ(code(p->get_valid_value_set(0)), not_implemented);
}

// A converter has no access mode of its own by default and reports that of its value node. An
// ImposedAccessMode on the converter changes the mode it reports, while the node behind it stays
// read-only.
TEST(Converter, AccessModeAndWritesBelongToTheValueNode)
{
    auto doc = make_doc(integer("Ro", 4, "<ImposedAccessMode>RO</ImposedAccessMode>") + R"(
        <IntConverter Name="C"><pValue>Ro</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></IntConverter>
        <IntConverter Name="Imposed"><ImposedAccessMode>RW</ImposedAccessMode><pValue>Ro</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></IntConverter>)");
    auto* c = find<IInteger>(*doc, "C");
    EXPECT_EQ(c->get_access_mode(), GenICam::Access_t::RO);
    // A SwissKnife answers a write with not_implemented. Here the write is passed on, and the
    // value node is the one that refuses it.
    EXPECT_EQ(code(c->set_val(5, 0)), access_denied) << "the write error of the value node";
    EXPECT_EQ(find<IInteger>(*doc, "Imposed")->get_access_mode(), GenICam::Access_t::RW);
}

// The converter does not compare the number with its own limits. 2000 / 100 is 20, which lies
// above the Max of 10, and the value node refuses it.
TEST(Converter, RangeChecksAreTheValueNodes)
{
    auto doc = make_doc(integer("Raw", 4, "<Min>0</Min><Max>10</Max>") + R"(
        <IntConverter Name="C"><pValue>Raw</pValue><FormulaFrom>FROM * 100</FormulaFrom><FormulaTo>TO / 100</FormulaTo></IntConverter>)");
    auto* c = find<IInteger>(*doc, "C");
    EXPECT_EQ(code(c->set_val(2000, 0)), 0x80000110u);
    // The same write succeeds with this flag given. Raw then holds 20 despite its Max of 10, and
    // reading gives 20 * 100 = 2000.
    ASSERT_FALSE(c->set_val(2000, 0x400)) << "the flags reach the value node";
    EXPECT_EQ(c->get_val(0).value(), 2000);
}

// A converter needs its value node and both formulas before it can do anything, with one
// exception: a FormulaTo that is present but does not compile blocks writing only. A broken
// FormulaFrom blocks both directions.
TEST(Converter, UnresolvedPartsAnswerNotImplemented)
{
    log_capture log;
    auto doc = make_doc(integer("Raw", 4) + R"(
        <Converter Name="NoValue"><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></Converter>
        <Converter Name="Unknown"><pValue>Nowhere</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></Converter>
        <Converter Name="NoFrom"><pValue>Raw</pValue><FormulaTo>TO</FormulaTo></Converter>
        <Converter Name="NoTo"><pValue>Raw</pValue><FormulaFrom>FROM</FormulaFrom></Converter>
        <Converter Name="BadFrom"><pValue>Raw</pValue><FormulaFrom>FROM +</FormulaFrom><FormulaTo>TO</FormulaTo></Converter>
        <Converter Name="BadTo"><pValue>Raw</pValue><FormulaFrom>FROM * 2</FormulaFrom><FormulaTo>TO TO</FormulaTo></Converter>)");
    // The nodes are still found in the document, and the loop checks how they answer instead of
    // whether they exist.
    for (const char* name : {"NoValue", "Unknown", "NoFrom", "NoTo", "BadFrom", "BadTo"}) {
        auto* c = find<IFloat>(*doc, name);
        ASSERT_TRUE(c) << name;
        EXPECT_EQ(code(c->set_val(1.0, 0)), not_implemented) << name;
        // The conversion to string_view makes this a comparison of text. Comparing the two
        // pointers would depend on where the literals are stored.
        if (std::string_view(name) != "BadTo") {
            EXPECT_EQ(code(c->get_val(0)), not_implemented) << name;
            EXPECT_EQ(code(c->get_min(0)), not_implemented) << name;
        }
    }
    // Raw holds 4 and FROM * 2 gives 8. NoTo cannot be read, although its FormulaFrom is fine too:
    // a missing FormulaTo is treated more strictly than one that does not compile.
    EXPECT_DOUBLE_EQ(find<IFloat>(*doc, "BadTo")->get_val(0).value(), 8.0) << "FormulaFrom still works";
    // None of the six refused writes may have reached the value node, so it still has its initial
    // value.
    EXPECT_EQ(find<IInteger>(*doc, "Raw")->get_val(0).value(), 4);
    EXPECT_EQ(log.count_containing("Converter ('NoValue'). Failed due to missing pValue element."), 1u);
    // A pValue that names an unknown node is reported in the same words as a missing pValue, since
    // in both cases no node was found.
    EXPECT_EQ(log.count_containing("Converter ('Unknown'). Failed due to missing pValue element."), 1u);
    EXPECT_EQ(log.count_containing("Converter 'NoFrom'. Failed due to empty FormulaFrom expression."), 1u);
    EXPECT_EQ(log.count_containing("Converter 'NoTo'. Failed due to empty FormulaTo expression."), 1u);
    EXPECT_EQ(log.count_containing("Converter ('BadFrom'). failed to evaluate 'FROM +'."), 1u);
    EXPECT_EQ(log.count_containing("Converter ('BadTo'). failed to evaluate 'TO TO'."), 1u);
}

// The converter depends on its value node and on its variables, so a change of either notifies its
// listeners.
TEST(Converter, ValueNodeChangesNotifyTheConverter)
{
    auto doc = make_doc(integer("Raw", 4) + integer("K", 2) + R"(
        <IntConverter Name="C"><pVariable Name="K">K</pVariable><pValue>Raw</pValue><FormulaFrom>FROM * K</FormulaFrom><FormulaTo>TO / K</FormulaTo></IntConverter>)");
    int calls = 0;
    doc->find_node("C")->set_callback([&](GenICam::INode&) { ++calls; });
    auto* c = find<IInteger>(*doc, "C");
    ASSERT_FALSE(c->set_val(20, 0));
    // Writing through the converter changes Raw to 20 / 2 = 10, and that change notifies the
    // converter. It is one call, not one for the converter's own write and another for the node
    // behind it.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(find<IInteger>(*doc, "Raw")->get_val(0).value(), 10);
    ASSERT_FALSE(find<IInteger>(*doc, "K")->set_val(3, 0));
    EXPECT_EQ(calls, 2);
    // Raw still holds 10 and K is now 3. Changing a variable does not write to the value node, so
    // the converter's value moves from 20 to 30.
    EXPECT_EQ(c->get_val(0).value(), 30);
}

// The node reports itself as unavailable because Off is 0, yet reading and writing go through. A
// caller that cares about availability has to ask for it before using the node.
TEST(Converter, DoesNotCheckItsOwnAccess)
{
    auto doc = make_doc(integer("Raw", 4) + integer("Off", 0) + R"(
        <IntConverter Name="C"><pIsAvailable>Off</pIsAvailable><pValue>Raw</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></IntConverter>)");
    auto* c = find<IInteger>(*doc, "C");
    EXPECT_FALSE(c->is_available());
    EXPECT_EQ(c->get_val(0).value(), 4) << "the nodes it reads apply their checks";
    EXPECT_FALSE(c->set_val(5, 0));
}

// ---- with the other node kinds ----

const char* const mode_enum = R"(
    <Enumeration Name="M"><EnumEntry Name="Off"><Value>0</Value></EnumEntry>
      <EnumEntry Name="Continuous"><Value>7</Value><NumericValue>2.7</NumericValue></EnumEntry>
      <EnumEntry Name="Burst"><Value>3</Value></EnumEntry><Value>0</Value></Enumeration>)";

// A variable name with .Entry. and an entry name stands for the number of that entry, whatever
// entry is selected. NumericValue is used where it exists and Value otherwise.
TEST(FormulaNames, EntryConstantsComeFromTheEnumeration)
{
    log_capture log;
    auto doc = make_doc(std::string(mode_enum) + R"(
        <IntSwissKnife Name="I"><pVariable Name="M.Entry.Continuous">M</pVariable><pVariable Name="M.Entry.Burst">M</pVariable>
          <Formula>M.Entry.Continuous * 10 + M.Entry.Burst</Formula></IntSwissKnife>
        <SwissKnife Name="F"><pVariable Name="M.Entry.Continuous">M</pVariable><pVariable Name="M.Entry.Burst">M</pVariable>
          <Formula>M.Entry.Continuous * 10 + M.Entry.Burst</Formula></SwissKnife>)");
    // 2 * 10 + 3 is 23. The entry's number is cut and not rounded, unlike the value of a float
    // variable in the integer form. In the float form it stays 2.7, which gives 27 + 3 = 30.
    EXPECT_EQ(find<IInteger>(*doc, "I")->get_val(0).value(), 23) << "NumericValue 2.7 truncates to 2";
    EXPECT_DOUBLE_EQ(find<IFloat>(*doc, "F")->get_val(0).value(), 30.0);
    EXPECT_TRUE(log.get().empty());
    // Taken once while the document is built: no dependency on the enumeration.
    int calls = 0;
    doc->find_node("I")->set_callback([&](GenICam::INode&) { ++calls; });
    // Selects another entry, which would notify the formula if it depended on the enumeration.
    ASSERT_FALSE(find<GenICam::IEnumeration>(*doc, "M")->set_selected_entry(
        find<GenICam::IEnumeration>(*doc, "M")->find_entry("Burst"), 0));
    EXPECT_EQ(calls, 0);
}

// The specifier needs an enumeration and the name of one of its entries. A name that does not
// resolve is logged, and it harms the node only if the formula uses it, which is why Dot can still
// be read.
TEST(FormulaNames, EntryNamesThatNameNoEntry)
{
    log_capture log;
    auto doc = make_doc(std::string(mode_enum) + integer("Plain", 1) + R"(
        <IntSwissKnife Name="End"><pVariable Name="M.Entry">M</pVariable><Formula>M.Entry</Formula></IntSwissKnife>
        <IntSwissKnife Name="Dot"><pVariable Name="M.Entry.">M</pVariable><Formula>1</Formula></IntSwissKnife>
        <IntSwissKnife Name="Missing"><pVariable Name="M.Entry.Single">M</pVariable><Formula>M.Entry.Single</Formula></IntSwissKnife>
        <IntSwissKnife Name="NoEnum"><pVariable Name="P.Entry.Off">Plain</pVariable><Formula>1</Formula></IntSwissKnife>)");
    for (const char* name : {"End", "Missing"})
        EXPECT_EQ(code(find<IInteger>(*doc, name)->get_val(0)), not_implemented) << name;
    EXPECT_EQ(find<IInteger>(*doc, "Dot")->get_val(0).value(), 1);
    // Three nodes end here: no entry name at all, an empty one after the dot, and one that the
    // enumeration does not have.
    EXPECT_EQ(log.count_containing("did not find entry in enumeration for pVariable with '.Entry' specifier."), 3u);
    EXPECT_EQ(log.count_containing("did not find enumeration for pVariable with '.Entry' specifier."), 1u);
    // The closing quote belongs to the search text, so the message about M.Entry.Single in the
    // node Missing is not counted as well.
    EXPECT_EQ(log.count_containing("Failed to map variable 'M.Entry'"), 1u) << "the name is never a node variable";
}

// Limits exist for integer and float nodes, not for a Boolean. The refused names in J do not
// disturb its formula, because that uses the plain variable only.
TEST(FormulaNames, LimitSpecifierNeedsANumericNode)
{
    log_capture log;
    auto doc = make_doc(R"(<Boolean Name="B"><Value>true</Value></Boolean>
        <Float Name="F"><Value>1.5</Value><Min>-2.5</Min><Max>8</Max></Float>
        <IntSwissKnife Name="I"><pVariable Name="B.Min">B</pVariable><Formula>B.Min</Formula></IntSwissKnife>
        <IntSwissKnife Name="J"><pVariable Name="B.Max">B</pVariable><pVariable Name="B.Inc">B</pVariable><pVariable Name="B">B</pVariable><Formula>B</Formula></IntSwissKnife>
        <SwissKnife Name="K"><pVariable Name="F.Min">F</pVariable><pVariable Name="F.Max">F</pVariable><Formula>F.Min * F.Max</Formula></SwissKnife>
        <IntSwissKnife Name="L"><pVariable Name="F.Min">F</pVariable><Formula>F.Min</Formula></IntSwissKnife>)");
    EXPECT_EQ(code(find<IInteger>(*doc, "I")->get_val(0)), not_implemented);
    EXPECT_EQ(find<IInteger>(*doc, "J")->get_val(0).value(), 1) << "a Boolean variable reads as 1 or 0";
    EXPECT_EQ(log.count_containing("create_resulting_entry, invalid node type for pVariable with '.Min' specifier."), 1u);
    EXPECT_EQ(log.count_containing("invalid node type for pVariable with '.Max' specifier."), 1u);
    EXPECT_EQ(log.count_containing("create_resulting_entry, invalid node type for pVariable with '.Inc' specifier."), 1u);
    EXPECT_DOUBLE_EQ(find<IFloat>(*doc, "K")->get_val(0).value(), -20.0);
    // In the float form the same limit stays at -2.5, so K can compute -2.5 * 8 = -20. The integer
    // form converts the limit before the formula sees it.
    EXPECT_EQ(find<IInteger>(*doc, "L")->get_val(0).value(), -3) << "-2.5 rounds away from zero in integer mode";
}

// Float variables are rounded on their way into the formula, not afterwards: 2.5 becomes 3 and
// -2.5 becomes -3, so the result is 3 * 10 - 3 = 27. Rounding at the end would turn 22.5 into 23.
TEST(Converter, IntegerFormRoundsFloatVariables)
{
    auto doc = make_doc(integer("Raw", 0) + R"(<Float Name="P"><Value>2.5</Value></Float><Float Name="N"><Value>-2.5</Value></Float>
        <IntConverter Name="C"><pVariable Name="P">P</pVariable><pVariable Name="N">N</pVariable><pValue>Raw</pValue>
          <FormulaFrom>P * 10 + N</FormulaFrom><FormulaTo>TO</FormulaTo></IntConverter>)");
    EXPECT_EQ(find<IInteger>(*doc, "C")->get_val(0).value(), 27);
}

// The result of FormulaTo is converted to what the value node stores, and the kind of the
// converter does not matter for that. A float node takes the fraction, a Boolean takes zero or not
// zero, and an enumeration takes the entry with that value.
TEST(Converter, WritesTheValueNodesKind)
{
    auto doc = make_doc(std::string(mode_enum) + R"(<Float Name="F"><Value>0</Value></Float><Boolean Name="B"><Value>false</Value></Boolean>
        <IntConverter Name="ToFloat"><pValue>F</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO + 0.5</FormulaTo></IntConverter>
        <IntConverter Name="ToBool"><pValue>B</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO - 3</FormulaTo></IntConverter>
        <IntConverter Name="ToEnum"><pValue>M</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO * 7</FormulaTo></IntConverter>
        <Converter Name="ToEnumNearest"><pValue>M</pValue><FormulaFrom>FROM</FormulaFrom><FormulaTo>TO</FormulaTo></Converter>)");
    ASSERT_FALSE(find<IInteger>(*doc, "ToFloat")->set_val(6, 0));
    // An IntConverter writes 6.5 without rounding because the target is a float node. Reading the
    // converter then gives 7, since its own value is an integer.
    EXPECT_DOUBLE_EQ(find<IFloat>(*doc, "F")->get_val(0).value(), 6.5);
    EXPECT_EQ(find<IInteger>(*doc, "ToFloat")->get_val(0).value(), 7);
    // 4 - 3 is 1 and sets the Boolean, and the write of 3 further down gives 0 and clears it.
    ASSERT_FALSE(find<IInteger>(*doc, "ToBool")->set_val(4, 0));
    EXPECT_TRUE(find<GenICam::IBoolean>(*doc, "B")->get_val(0).value());
    ASSERT_FALSE(find<IInteger>(*doc, "ToBool")->set_val(3, 0));
    EXPECT_FALSE(find<GenICam::IBoolean>(*doc, "B")->get_val(0).value());
    auto* m = find<GenICam::IEnumeration>(*doc, "M");
    // 1 * 7 is the value of the entry Continuous. With 2 the formula gives 14, and the enumeration
    // refuses a number that belongs to no entry.
    ASSERT_FALSE(find<IInteger>(*doc, "ToEnum")->set_val(1, 0));
    EXPECT_EQ(m->get_int_val(0).value(), 7);
    EXPECT_EQ(code(find<IInteger>(*doc, "ToEnum")->set_val(2, 0)), 0x80000117u) << "no entry has the value 14";
    // 2.9 selects Burst, whose value is 3. Cutting the fraction would give 2, which is not the
    // value of any entry.
    ASSERT_FALSE(find<IFloat>(*doc, "ToEnumNearest")->set_val(2.9, 0));
    EXPECT_EQ(m->get_int_val(0).value(), 3);
}

// Automatic slope converts the two ends of the value node's range and sorts the results, which is
// exact only for a formula that rises or falls throughout.
TEST(Converter, FloatLimitsByAutomaticSlope)
{
    auto doc = make_doc(R"(<Float Name="F"><Value>1</Value><Min>-4</Min><Max>2</Max></Float>
        <Converter Name="Sq"><pValue>F</pValue><FormulaFrom>FROM * FROM</FormulaFrom><FormulaTo>SQRT(TO)</FormulaTo></Converter>
        <Converter Name="Neg"><pValue>F</pValue><FormulaFrom>-FROM</FormulaFrom><FormulaTo>-TO</FormulaTo></Converter>)");
    auto* sq = find<IFloat>(*doc, "Sq");
    // The ends -4 and 2 give 16 and 4, so the minimum is reported as 4. The formula itself would
    // reach 0 in the middle of the range.
    EXPECT_DOUBLE_EQ(sq->get_min(0).value(), 4.0) << "the converted ends only, not the curve";
    EXPECT_DOUBLE_EQ(sq->get_max(0).value(), 16.0);
    auto* neg = find<IFloat>(*doc, "Neg");
    // The order of the ends turns round: the upper end 2 gives the minimum -2, and the lower end
    // -4 gives the maximum 4.
    EXPECT_DOUBLE_EQ(neg->get_min(0).value(), -2.0);
    EXPECT_DOUBLE_EQ(neg->get_max(0).value(), 4.0);
}

} // namespace
