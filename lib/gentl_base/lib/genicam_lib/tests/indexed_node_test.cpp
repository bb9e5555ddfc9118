/*
 * Exercises nodes whose value is picked from a table by another node. Each test builds a document
 * from XML, moves the selector Sel through set_val, and reads or writes the indexed node to see
 * which entry, default or linked node answers. Engine messages are counted through log_capture
 * where bad entries are expected. The selector keeps its last value between checks, so the order
 * of the statements matters.
 */
#include "genicam_test_support.h"

#include "genicam_parser/node_interfaces.h"

using namespace genicam_test;
using namespace GenICam;

namespace {

TEST(IndexedNode, TableAndDefault)
{
    auto doc = make_doc(R"(
      <Integer Name="Sel"><Value>1</Value></Integer>
      <Integer Name="X"><pIndex>Sel</pIndex>
        <ValueIndexed Index="1">10</ValueIndexed><ValueIndexed Index="2">20</ValueIndexed>
        <ValueDefault>99</ValueDefault></Integer>)");
    auto* sel = find<IInteger>(*doc, "Sel");
    auto* x = find<IInteger>(*doc, "X");
    ASSERT_NE(x, nullptr);
    // Moves the selector and then reads through X, so each call also leaves Sel at the given index
    // for the statements that follow.
    auto at = [&](int64_t i) {
        sel->set_val(i, 0);
        return *x->get_val(0);
    };
    EXPECT_EQ(at(1), 10);
    EXPECT_EQ(at(2), 20);
    // The table has no entry for 7, so the default answers.
    EXPECT_EQ(at(7), 99);
    int calls = 0;
    x->set_callback([&](INode&) { ++calls; });
    // Sel is still 7 here, so the write lands in the default; repeating the same value is no
    // change and causes no second callback.
    EXPECT_FALSE(x->set_val(55, 0));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(x->set_val(55, 0));
    EXPECT_EQ(calls, 1);
    // Index 8 has no entry either and shares the default just written, while entry 1 keeps its 10.
    EXPECT_EQ(at(8), 55);
    EXPECT_EQ(at(1), 10);
    // A change of the index reaches the indexed node.
    EXPECT_GE(calls, 2);
    EXPECT_EQ(*x->get_inc(0), 1);
    EXPECT_EQ(x->get_representation(), IntRepresentation_t::PureNumber);
}

TEST(IndexedNode, EntryOrderAndParsing)
{
    // Created before the document so that messages from parsing are recorded too.
    log_capture log;
    auto doc = make_doc(R"(
      <Integer Name="Sel"><Value>2</Value></Integer>
      <Integer Name="A"><Value>111</Value><Representation>HexNumber</Representation><Unit>px</Unit></Integer>
      <Integer Name="X"><pIndex>Sel</pIndex>
        <ValueIndexed Index="2">7</ValueIndexed><pValueIndexed Index="2">A</pValueIndexed>
        <ValueIndexed Index="1">5</ValueIndexed><ValueIndexed Index="1">6</ValueIndexed>
        <ValueIndexed Index="0x10">16</ValueIndexed><ValueIndexed Index="abc">1</ValueIndexed><ValueIndexed Index="4">z</ValueIndexed>
        <ValueIndexed Index="3">1.5</ValueIndexed>
        <Representation>bogus</Representation>
        <pValueDefault>A</pValueDefault></Integer>
      <Float Name="F"><pIndex>Sel</pIndex><ValueIndexed Index="2">1.5</ValueIndexed><ValueDefault>0</ValueDefault>
        <Min>0.0</Min></Float>
      <Integer Name="NoDefault"><pIndex>Sel</pIndex><ValueIndexed Index="2">4</ValueIndexed></Integer>
      <Integer Name="BadIndex"><pIndex>Cat</pIndex><ValueDefault>1</ValueDefault></Integer>
      <Category Name="Cat"/>)");
    auto* sel = find<IInteger>(*doc, "Sel");
    auto* x = find<IInteger>(*doc, "X");
    EXPECT_EQ(*x->get_val(0), 111); // pValueIndexed beats the ValueIndexed of the same index
    EXPECT_EQ(x->get_representation(), IntRepresentation_t::HexNumber);
    EXPECT_EQ(x->get_unit(), "px");
    // The write goes through the selected link into A, which changes from 111 to 112.
    EXPECT_FALSE(x->set_val(112, 0));
    EXPECT_EQ(*find<IInteger>(*doc, "A")->get_val(0), 112);
    sel->set_val(1, 0);
    // Index 1 is listed twice, with 5 and then 6; the first entry wins.
    EXPECT_EQ(*x->get_val(0), 5);
    // Representation follows the selected entry: HexNumber came from A at index 2, while the
    // constant at index 1 has no such source and the unknown text "bogus" leaves PureNumber.
    EXPECT_EQ(x->get_representation(), IntRepresentation_t::PureNumber);
    sel->set_val(16, 0);
    EXPECT_EQ(*x->get_val(0), 16);
    // One message comes from the index "abc" and one from the value "z"; both entries are dropped
    // without harming the others.
    EXPECT_EQ(log.count_containing("Failed to parse 'Index' attribute of 'ValueIndexed' element."), 1u);
    EXPECT_EQ(log.count_containing("Failed to parse resolve contents of 'ValueIndexed' element."), 1u);
    // The integer reader stops at the first character that does not fit.
    sel->set_val(3, 0);
    EXPECT_EQ(*x->get_val(0), 1);

    sel->set_val(2, 0);
    auto* f = find<IFloat>(*doc, "F");
    EXPECT_EQ(*f->get_val(0), 1.5);
    // Float limits have a small tolerance: 0.000005 below the minimum of 0.0 is accepted, 0.0001
    // below it is refused as out of range.
    EXPECT_FALSE(f->set_val(-0.000005, 0));
    EXPECT_EQ(code(f->set_val(-0.0001, 0)), 0x80000110u);
    EXPECT_EQ(code(f->get_inc(0)), 0x80000004u);

    auto* nd = find<IInteger>(*doc, "NoDefault");
    // Sel is 2 and the entry for 2 holds 4, yet the expected read is 0 with one logged message,
    // because the node has no default.
    EXPECT_EQ(*nd->get_val(0), 0);
    EXPECT_EQ(log.count_containing("IInteger base"), 1u);
    auto* bad = find<IInteger>(*doc, "BadIndex");
    // A category cannot serve as an index, so the read fails even though a default exists; the
    // limits do not need the index and still answer.
    EXPECT_EQ(code(bad->get_val(0)), 0x80000004u);
    EXPECT_EQ(*bad->get_min(0), std::numeric_limits<int64_t>::min());
}

// Sel is unavailable because Av is 0. Both read and write of X return that error instead of
// falling back to the default 3, while minimum and maximum are still served.
TEST(IndexedNode, IndexReadErrorsPassThrough)
{
    auto doc = make_doc(R"(
      <Integer Name="Sel"><Value>1</Value><pIsAvailable>Av</pIsAvailable></Integer>
      <Integer Name="Av"><Value>0</Value></Integer>
      <Integer Name="X"><pIndex>Sel</pIndex><ValueDefault>3</ValueDefault><Min>-5</Min></Integer>)");
    auto* x = find<IInteger>(*doc, "X");
    EXPECT_EQ(code(x->get_val(0)), 0x80000113u);
    EXPECT_EQ(code(x->set_val(1, 0)), 0x80000113u);
    EXPECT_EQ(*x->get_min(0), -5);
    EXPECT_EQ(*x->get_max(0), std::numeric_limits<int64_t>::max());
}

} // namespace
