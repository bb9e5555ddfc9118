/*
 * Checks enumeration nodes through the public node interfaces: how entries are parsed and looked
 * up, how a selection is checked and stored, and how a linked node takes part. Each test parses
 * enum_doc into its own document, so writes made in one test do not reach another. The pointers
 * obtained from a document are used only while that document is in scope. A setter returns an
 * error code, so EXPECT_FALSE on it means the write succeeded.
 */
#include "genicam_test_support.h"

#include "genicam_parser/impl/value_eval.h"
#include "genicam_parser/node_interfaces.h"

using namespace genicam_test;
using namespace GenICam;

namespace {

// Three and Also3 share the value 3 to test duplicates, Two has a NumericValue that differs from
// its Value, Gone depends on Avail, which starts at 0, and Bad has a Value that is no number.
constexpr const char* enum_doc = R"(
  <Enumeration Name="Mode"><Value>2</Value>
    <EnumEntry Name="Off"><Value>0</Value><Symbolic>OffText</Symbolic></EnumEntry>
    <EnumEntry Name="Two"><Value>2</Value><NumericValue>2.4</NumericValue></EnumEntry>
    <EnumEntry Name="Three"><Value>3</Value><IsSelfClearing>Yes</IsSelfClearing></EnumEntry>
    <EnumEntry Name="Also3"><Value>3</Value></EnumEntry>
    <EnumEntry Name="Gone"><Value>5</Value><pIsAvailable>Avail</pIsAvailable></EnumEntry>
    <EnumEntry Name="Bad"><Value>x</Value><IsSelfClearing>yes</IsSelfClearing></EnumEntry>
  </Enumeration>
  <Integer Name="Avail"><Value>0</Value></Integer>
  <Integer Name="Raw"><Value>7</Value></Integer>
  <Enumeration Name="Linked"><pValue>Raw</pValue>
    <EnumEntry Name="Seven"><Value>7</Value></EnumEntry>
    <EnumEntry Name="Eight"><Value>8</Value></EnumEntry>
  </Enumeration>
  <Enumeration Name="Empty"><Value>1</Value></Enumeration>
  <Enumeration Name="Dangling"><pValue>Nowhere</pValue><EnumEntry Name="A"><Value>1</Value></EnumEntry></Enumeration>
)";

TEST(EnumerationNode, EntriesAndLookups)
{
    log_capture log;
    auto doc = make_doc(enum_doc);
    auto* e = find<IEnumeration>(*doc, "Mode");
    ASSERT_NE(e, nullptr);
    auto entries = e->get_entries();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[1]->get_index(), 1u);
    EXPECT_EQ(entries[1]->get_numeric_value(), 2.4);
    EXPECT_EQ(entries[0]->get_symbolic(), "OffText");
    EXPECT_TRUE(entries[2]->is_self_clearing());
    // The flag is matched exactly: Bad says "yes" in lower case and does not count as
    // self-clearing.
    EXPECT_FALSE(entries[5]->is_self_clearing());
    // A Value that fails to parse does not drop the entry; it stays in the list with value 0, the
    // same as Off.
    EXPECT_EQ(entries[5]->get_value(), 0);
    EXPECT_EQ(log.count_containing("EnumEntry ('Bad'). Failed to parse 'Value' xml node."), 1u);
    EXPECT_EQ(entries[0]->get_node_type(), NodeType_t::EnumEntry);

    EXPECT_EQ(e->find_entry("Off"), entries[0]);
    EXPECT_EQ(e->find_entry("OffText"), nullptr);
    // With duplicate values the first entry in document order wins.
    EXPECT_EQ(e->find_entry_by_value(3), entries[2]);
    EXPECT_EQ(e->find_entry_by_value(99), nullptr);
    // Entry "Two" counts as 2.4.
    EXPECT_EQ(e->find_entry_nearest(2.5), entries[1]);
    // 2.8 lies 0.4 from Two (2.4) but only 0.2 from Three.
    EXPECT_EQ(e->find_entry_nearest(2.8), entries[2]);
    EXPECT_EQ(e->find_entry_nearest(std::numeric_limits<double>::quiet_NaN()), nullptr);
    // Entries are not in the document's name map.
    EXPECT_EQ(doc->find_node("Off"), nullptr);
}

TEST(EnumerationNode, SelectingEntries)
{
    log_capture log;
    auto doc = make_doc(enum_doc);
    auto* e = find<IEnumeration>(*doc, "Mode");
    auto entries = e->get_entries();
    // The selection is matched on the integer Value 2, not on the NumericValue 2.4.
    EXPECT_EQ(*e->get_selected_entry(0), entries[1]);
    int calls = 0;
    e->set_callback([&](INode&) { ++calls; });
    // Writing the entry that is already selected succeeds but is no change, so the callback stays
    // silent.
    EXPECT_FALSE(e->set_selected_entry(entries[1], 0));
    EXPECT_EQ(calls, 0);
    // The later of two equal values reads back as the earlier one.
    EXPECT_FALSE(e->set_selected_entry(entries[3], 0));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*e->get_selected_entry(0), entries[2]);
    EXPECT_EQ(code(e->set_selected_entry(nullptr, 0)), 0x80000117u);
    // Gone is unavailable while Avail is 0; the same write goes through once flag 0x800 is passed.
    EXPECT_EQ(code(e->set_selected_entry(entries[4], 0)), 0x80000113u);
    EXPECT_FALSE(e->set_selected_entry(entries[4], 0x800));
    EXPECT_EQ(*e->get_int_val(0), 5);
    // Through the kind-independent writer: nearest entry for a double.
    EXPECT_FALSE(impl::set_eval_val(*e, 1.4, 0));
    // 1.4 is 1.4 away from Off and 1.0 away from Two (2.4), so Two is chosen and its Value 2 is
    // stored.
    EXPECT_EQ(*e->get_int_val(0), 2);
    // An integer gets no nearest-entry search: without an entry of exactly that value the write
    // fails.
    EXPECT_EQ(code(impl::set_eval_val(*e, int64_t{42}, 0)), 0x80000117u);
}

TEST(EnumerationNode, ValueWithoutEntry)
{
    log_capture log;
    auto doc = make_doc(enum_doc);
    auto* empty = find<IEnumeration>(*doc, "Empty");
    EXPECT_TRUE(empty->get_entries().empty());
    // The raw integer stays readable without a matching entry; only the lookup of the selected
    // entry fails.
    EXPECT_EQ(*empty->get_int_val(0), 1);
    EXPECT_EQ(code(empty->get_selected_entry(0)), 0x80000117u);
    EXPECT_EQ(log.count_containing("Enumeration ('Empty'). Failed to find EnumEntry corresponding to current value=1."), 1u);
    EXPECT_EQ(empty->find_entry_nearest(1.0), nullptr);
}

TEST(EnumerationNode, LinkedForm)
{
    log_capture log;
    auto doc = make_doc(enum_doc);
    auto* e = find<IEnumeration>(*doc, "Linked");
    EXPECT_EQ((*e->get_selected_entry(0))->get_name(), "Seven");
    // Selecting an entry writes its value through pValue, so Raw itself changes from 7 to 8.
    EXPECT_FALSE(e->set_selected_entry(e->find_entry("Eight"), 0));
    EXPECT_EQ(*find<IInteger>(*doc, "Raw")->get_val(0), 8);
    auto* d = find<IEnumeration>(*doc, "Dangling");
    EXPECT_EQ(code(d->get_int_val(0)), 0x80000004u);
    EXPECT_EQ(code(d->get_selected_entry(0)), 0x80000004u);
    EXPECT_EQ(code(d->set_selected_entry(d->get_entries()[0], 0)), 0x80000004u);
    // Three calls have failed by now, yet the unresolved link is logged once.
    EXPECT_EQ(log.count_containing("Enumeration ('Dangling'). Failed to parse/resolve 'pValue' xml element."), 1u);
}

TEST(EnumerationNode, EntryAvailabilityChangeNotifiesTheEnumeration)
{
    auto doc = make_doc(enum_doc);
    auto* e = find<IEnumeration>(*doc, "Mode");
    int calls = 0;
    e->set_callback([&](INode&) { ++calls; });
    // The write goes to Avail, not to Mode; the callback on Mode must fire because its entry Gone
    // depends on Avail.
    EXPECT_FALSE(find<IInteger>(*doc, "Avail")->set_val(1, 0));
    EXPECT_EQ(calls, 1);
    // The same selection is refused with flags 0 while Avail is still 0.
    EXPECT_FALSE(e->set_selected_entry(e->find_entry("Gone"), 0));
}

} // namespace
