/*
 * Pins down how an Integer node reads, checks and stores values, from a plain constant to chains
 * of linked nodes. Each test parses a small XML document, looks nodes up by name, and drives them
 * through set_val and get_val with flag bits that switch off single checks. Results are compared
 * as raw codes, and callbacks record which nodes changed and in what order. Links to other nodes
 * carry values, limits, access mode, lock and availability, and the last tests make sure that
 * circular links end in an error.
 */
#include "genicam_test_support.h"

#include <limits>

#include "genicam_parser/node_interfaces.h"

using namespace genicam_test;
using GenICam::IInteger;

namespace {

// Raw values in the form the code() helper returns; that helper gives 0 for success.
constexpr uint32_t out_of_range = 0x80000110;
constexpr uint32_t not_multiple = 0x80000115;
constexpr uint32_t not_in_set = 0x80000114;
constexpr uint32_t access_denied = 0x80000005;

TEST(IntegerNode, FloatingWithoutLimitsAcceptsEverything)
{
    auto doc = make_doc(R"(<Integer Name="A"><Value>5</Value></Integer>)");
    auto* a = find<IInteger>(*doc, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*a->get_val(0), 5);
    EXPECT_EQ(*a->get_min(0), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(*a->get_max(0), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(*a->get_inc(0), 1);
    for (int64_t v : {std::numeric_limits<int64_t>::min(), int64_t{-7}, int64_t{0}, std::numeric_limits<int64_t>::max()}) {
        // set_val returns an error code, so false means the write succeeded.
        EXPECT_FALSE(a->set_val(v, 0));
        EXPECT_EQ(*a->get_val(0), v);
    }
    EXPECT_EQ(a->get_representation(), GenICam::IntRepresentation_t::PureNumber);
    EXPECT_EQ(a->get_access_mode(), GenICam::Access_t::RW);
}

// One write against one set of limits: the XML fragment put into the node, the value written and
// the expected code, 0 for success.
struct inc_case {
    const char* limits;
    int64_t value;
    uint32_t expected;
};

// Steps are counted from the minimum. With Min 1 and Inc 2, 3 is accepted (3 - 1 = 2) and 4 is
// refused (4 - 1 = 3); with Min -3 and Inc 4, 5 is accepted because the distance is 8. Without a
// Min the count starts at 0, so 9 and -9 both fit Inc 3. The sign of the increment does not
// matter, and an increment of 0 disables the step check.
TEST(IntegerNode, IncrementCountsFromMinimum)
{
    log_capture log;
    // The extreme rows need a distance wider than int64: from -9223372036854775807 to
    // 9223372036854775807 it is 2^64 - 2, which is even and so fits Inc 2. Fractional limits round
    // half away from zero: 2.5 acts as 3 and -2.5 as -3. The value -9223372036854775807 - 1 is
    // written as a subtraction because the positive literal would not fit int64.
    const inc_case cases[] = {
        {"<Min>1</Min><Inc>2</Inc>", 3, 0},
        {"<Min>1</Min><Inc>2</Inc>", 5, 0},
        {"<Min>1</Min><Inc>2</Inc>", 4, not_multiple},
        {"<Min>1</Min><Inc>2</Inc>", 0, out_of_range},
        {"<Min>-3</Min><Inc>4</Inc>", 5, 0},
        {"<Min>-3</Min><Inc>4</Inc>", 4, not_multiple},
        {"<Inc>-4</Inc>", -8, 0},
        {"<Inc>-4</Inc>", 6, not_multiple},
        {"<Inc>0</Inc>", 7, 0},
        {"<Min>-9223372036854775807</Min><Inc>2</Inc>", 9223372036854775807, 0},
        {"<Min>-9223372036854775807</Min><Inc>2</Inc>", 9223372036854775806, not_multiple},
        {"<Inc>3</Inc>", 9, 0},
        {"<Inc>3</Inc>", -9, 0},
        {"<Inc>-9223372036854775808</Inc>", -9223372036854775807 - 1, 0},
        {"<Inc>-9223372036854775808</Inc>", 1, not_multiple},
        {"<Max>10</Max>", 11, out_of_range},
        {"<Min>2.5</Min>", 2, out_of_range},
        {"<Min>2.5</Min>", 3, 0},
        {"<Min>-2.5</Min>", -3, 0},
        {"<Min>-2.5</Min>", -4, out_of_range},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.limits) + " value " + std::to_string(c.value));
        // A new document for each row keeps earlier writes from mattering. The stored 0 may lie
        // outside the limits; the row with Min 1 writes 0 again and still gets the range error, so
        // an unchanged value is checked as well.
        auto doc = make_doc(std::string("<Integer Name=\"A\"><Value>0</Value>") + c.limits + "</Integer>");
        auto* a = find<IInteger>(*doc, "A");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(code(a->set_val(c.value, 0)), c.expected);
    }
}

TEST(IntegerNode, WriteNotifiesOnlyOnChange)
{
    auto doc = make_doc(R"(<Integer Name="A"><Value>5</Value></Integer>
                           <Integer Name="B"><pValue>A</pValue></Integer>)");
    auto* a = find<IInteger>(*doc, "A");
    auto* b = find<IInteger>(*doc, "B");
    int a_calls = 0, b_calls = 0;
    a->set_callback([&](GenICam::INode&) { ++a_calls; });
    b->set_callback([&](GenICam::INode&) { ++b_calls; });
    // Writing the stored 5 again succeeds without a callback.
    EXPECT_FALSE(a->set_val(5, 0));
    EXPECT_EQ(a_calls, 0);
    // B only forwards to A, so one write through B changes A and notifies each of the two nodes
    // once.
    EXPECT_FALSE(b->set_val(6, 0));
    EXPECT_EQ(a_calls, 1);
    EXPECT_EQ(b_calls, 1);
    EXPECT_EQ(*b->get_val(0), 6);
}

TEST(IntegerNode, ConstantRefusesWritesWhateverTheFlags)
{
    auto doc = make_doc(R"(<Integer Name="C"><ImposedAccessMode>RO</ImposedAccessMode><Value>9</Value>
                              <pIsAvailable>Avail</pIsAvailable></Integer>
                           <Integer Name="Avail"><Value>1</Value></Integer>)");
    auto* c = find<IInteger>(*doc, "C");
    ASSERT_NE(c, nullptr);
    // The value equals the stored one and the flags turn off the value, availability and lock
    // checks, yet the read-only mode still refuses the write.
    EXPECT_EQ(code(c->set_val(9, 0x400 | 0x800 | 0x2000)), access_denied);
    EXPECT_EQ(*c->get_val(0), 9);
    // Avail is an ordinary node, so writing 0 to it makes C unavailable at run time; flag 0x800
    // lets the read through regardless.
    find<IInteger>(*doc, "Avail")->set_val(0, 0);
    EXPECT_EQ(code(c->get_val(0)), 0x80000113u);
    EXPECT_EQ(*c->get_val(0x800), 9);
}

TEST(IntegerNode, LockedNodeRefusesWritesUnlessIgnored)
{
    auto doc = make_doc(R"(<Integer Name="A"><Value>1</Value><pIsLocked>L</pIsLocked></Integer>
                           <Integer Name="L"><Value>1</Value></Integer>)");
    auto* a = find<IInteger>(*doc, "A");
    // A lock does not show in the access mode: the node still reports RW while is_locked() is
    // true.
    EXPECT_EQ(a->get_access_mode(), GenICam::Access_t::RW);
    EXPECT_TRUE(a->is_locked());
    EXPECT_EQ(code(a->set_val(2, 0)), 0x80000112u);
    EXPECT_EQ(*a->get_val(0), 1);
    // Flag 0x2000 skips the lock check; once L is 0, the plain write below works without it.
    EXPECT_FALSE(a->set_val(2, 0x2000));
    EXPECT_EQ(*a->get_val(0), 2);
    find<IInteger>(*doc, "L")->set_val(0, 0);
    EXPECT_FALSE(a->set_val(3, 0));
}

// The set comes out sorted: "3;1;2" gives 1, 2, 3. An empty part between separators is logged once
// and skipped, a trailing separator is accepted silently, and hexadecimal parts are read too.
TEST(IntegerNode, ValidValueSetParsing)
{
    struct vvs_case {
        const char* text;
        std::vector<int64_t> values;
        std::size_t messages;
    };
    const vvs_case cases[] = {
        {"3;1;2", {1, 2, 3}, 0},
        {"1;;2", {1, 2}, 1},
        {"5;", {5}, 0},
        {"x", {}, 2},
        {"0x10;-1", {-1, 16}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Constructed anew for each case, which empties the shared line list, so the message count
        // belongs to this text alone.
        log_capture log;
        auto doc = make_doc(std::string("<Integer Name=\"A\"><Value>0</Value><ValidValueSet>") + c.text +
                            "</ValidValueSet></Integer>");
        auto* a = find<IInteger>(*doc, "A");
        EXPECT_EQ(log.count_containing("ValidValueSet"), c.messages);
        // When no part can be read, as with "x", the node behaves as if it had no set, and asking
        // for one gives "not implemented".
        EXPECT_EQ(a->has_valid_value_set(), !c.values.empty());
        auto set = a->get_valid_value_set(0);
        if (c.values.empty())
            EXPECT_EQ(code(set), 0x80000004u);
        else
            EXPECT_EQ(*set, c.values);
    }
}

TEST(IntegerNode, ValidValueSetComesBeforeRange)
{
    log_capture log;
    auto doc = make_doc(R"(<Integer Name="A"><Value>5</Value><ValidValueSet>1;5;9</ValidValueSet>
                              <Min>2</Min><Max>8</Max></Integer>
                           <Integer Name="B"><Value>0</Value><ValidValueSet>20;30</ValidValueSet>
                              <Max>10</Max></Integer>)");
    auto* a = find<IInteger>(*doc, "A");
    // The reported set is cut down to the range: of 1, 5 and 9 only 5 lies within 2 to 8.
    EXPECT_EQ(*a->get_valid_value_set(0), std::vector<int64_t>{5});
    // 1 is below Min as well, but the set is checked first and determines the error.
    EXPECT_EQ(code(a->set_val(1, 0)), not_in_set);
    EXPECT_EQ(code(a->set_val(9, 0)), not_in_set);
    EXPECT_FALSE(a->set_val(5, 0));
    auto* b = find<IInteger>(*doc, "B");
    // Neither 20 nor 30 is within Max 10. The set becomes empty but still applies, so even 5,
    // which is in range, is refused.
    EXPECT_TRUE(b->get_valid_value_set(0)->empty());
    EXPECT_EQ(code(b->set_val(20, 0)), not_in_set);
    EXPECT_EQ(code(b->set_val(5, 0)), not_in_set);
    // No value checks at all with 0x400, but still the access check.
    EXPECT_FALSE(b->set_val(5, 0x400));
}

TEST(IntegerNode, PValueFollowsItsTarget)
{
    log_capture log;
    auto doc = make_doc(R"(<Integer Name="T"><Value>3</Value><Min>0</Min><Max>10</Max><Inc>1</Inc>
                              <ImposedAccessMode>RW</ImposedAccessMode></Integer>
                           <Integer Name="P"><pValue>T</pValue></Integer>
                           <Integer Name="Q"><pValue>T</pValue><Max>5</Max></Integer>
                           <Integer Name="Broken"><pValue>Nowhere</pValue></Integer>)");
    auto* p = find<IInteger>(*doc, "P");
    auto* q = find<IInteger>(*doc, "Q");
    // P has no limits of its own and takes the target's maximum of 10, while Q's own Max of 5
    // replaces it for Q.
    EXPECT_EQ(*p->get_val(0), 3);
    EXPECT_EQ(*p->get_max(0), 10);
    EXPECT_EQ(*q->get_max(0), 5);
    EXPECT_EQ(code(q->set_val(7, 0)), out_of_range);
    EXPECT_EQ(code(p->set_val(11, 0)), out_of_range);
    EXPECT_FALSE(p->set_val(7, 0));
    // Q's maximum of 5 restricts writes through Q, not reads: after P stores 7 in T, Q returns 7.
    EXPECT_EQ(*q->get_val(0), 7);
    // An unresolved link is reported at load time, but the document is still built and the node
    // can be found.
    EXPECT_EQ(log.count_containing("Integer ('Broken'). Failed to parse or resolve 'pValue' ('Nowhere') xml element."), 1u);
    auto* broken = find<IInteger>(*doc, "Broken");
    // Value, write and minimum all fail with "not implemented" when the link has no target; the
    // access mode still has an answer, RW.
    EXPECT_EQ(code(broken->get_val(0)), 0x80000004u);
    EXPECT_EQ(code(broken->set_val(1, 0)), 0x80000004u);
    EXPECT_EQ(code(broken->get_min(0)), 0x80000004u);
    EXPECT_EQ(broken->get_access_mode(), GenICam::Access_t::RW);
}

TEST(IntegerNode, AccessModeComesFromTheValueSource)
{
    auto doc = make_doc(R"(<Integer Name="W"><ImposedAccessMode>WO</ImposedAccessMode><Value>1</Value></Integer>
                           <Integer Name="P"><pValue>W</pValue></Integer>)");
    auto* p = find<IInteger>(*doc, "P");
    // P declares no mode, so the target's WO applies: reading through P is denied and writing
    // works.
    EXPECT_EQ(p->get_access_mode(), GenICam::Access_t::WO);
    EXPECT_EQ(code(p->get_val(0)), access_denied);
    EXPECT_FALSE(p->set_val(4, 0));
}

TEST(IntegerNode, ValueCopyWritesInDocumentOrder)
{
    auto doc = make_doc(R"(<Integer Name="X"><pValueCopy>A</pValueCopy><pValue>P</pValue>
                              <pValueCopy>B</pValueCopy></Integer>
                           <Integer Name="A"><Value>0</Value><Min>0</Min><Max>100</Max></Integer>
                           <Integer Name="P"><Value>0</Value><Min>10</Min><Max>200</Max></Integer>
                           <Integer Name="B"><Value>0</Value><Min>-5</Min><Max>50</Max></Integer>)");
    auto* x = find<IInteger>(*doc, "X");
    ASSERT_NE(x, nullptr);
    // The limits are the intersection of the three targets: the largest minimum of 0, 10 and -5 is
    // 10, and the smallest maximum of 100, 200 and 50 is 50.
    EXPECT_EQ(*x->get_min(0), 10);
    EXPECT_EQ(*x->get_max(0), 50);
    // Each target adds its name when its value changes, so the list shows the order of the writes.
    // The value 20 must differ from the stored 0, or no callback would fire.
    std::vector<std::string> order;
    for (const char* n : {"A", "P", "B"})
        find<IInteger>(*doc, n)->set_callback([&order, n](GenICam::INode&) { order.push_back(n); });
    EXPECT_FALSE(x->set_val(20, 0));
    EXPECT_EQ(order, (std::vector<std::string>{"A", "P", "B"}));
}

TEST(IntegerNode, ValueCopyStopsAtTheFirstRefusal)
{
    log_capture log;
    auto doc = make_doc(R"(<Integer Name="X"><pValueCopy>A</pValueCopy><pValue>P</pValue>
                              <pValueCopy>B</pValueCopy><Max>100</Max></Integer>
                           <Integer Name="A"><Value>0</Value></Integer>
                           <Integer Name="P"><Value>0</Value></Integer>
                           <Integer Name="B"><Value>0</Value><Max>50</Max></Integer>)");
    auto* x = find<IInteger>(*doc, "X");
    // X's own Max of 100 lets 70 through, and then B refuses it with its Max of 50. The targets
    // written before B keep 70: a failed write is not rolled back.
    EXPECT_EQ(code(x->set_val(70, 0)), out_of_range);
    EXPECT_EQ(*find<IInteger>(*doc, "A")->get_val(0), 70);
    EXPECT_EQ(*find<IInteger>(*doc, "P")->get_val(0), 70);
    EXPECT_EQ(*find<IInteger>(*doc, "B")->get_val(0), 0);
}

TEST(IntegerNode, ValueCopyWithTwoPValuesStaysInItsList)
{
    auto doc = make_doc(R"(<Integer Name="X"><pValue>P</pValue><pValue>P</pValue><pValue>A</pValue>
                              <pValueCopy>A</pValueCopy></Integer>
                           <Integer Name="A"><Value>0</Value></Integer>
                           <Integer Name="P"><Value>0</Value></Integer>)");
    auto* x = find<IInteger>(*doc, "X");
    ASSERT_NE(x, nullptr);
    int p_calls = 0;
    find<IInteger>(*doc, "P")->set_callback([&](GenICam::INode&) { ++p_calls; });
    EXPECT_FALSE(x->set_val(4, 0));
    // Callbacks fire only on a change, so P, although listed twice, notifies once for the value 4.
    EXPECT_EQ(p_calls, 1);
    EXPECT_EQ(*find<IInteger>(*doc, "A")->get_val(0), 4);
}

TEST(IntegerNode, CallbacksMayReadTheNodeBeingWritten)
{
    auto doc = make_doc(R"(<Integer Name="T"><Value>0</Value></Integer>
                           <Integer Name="A"><pValue>T</pValue></Integer>)");
    auto* a = find<IInteger>(*doc, "A");
    std::vector<int64_t> seen;
    // value_or(-1) turns a failed read into a visible -1, so a read wrongly refused while the
    // write is still running would show up in the list.
    a->set_callback([&](GenICam::INode&) { seen.push_back(a->get_val(0).value_or(-1)); });
    find<IInteger>(*doc, "T")->set_callback([&](GenICam::INode&) { seen.push_back(a->get_val(0).value_or(-1)); });
    EXPECT_FALSE(a->set_val(5, 0));
    // Both callbacks see 5, so the new value is stored before either of them runs, and a read from
    // inside a callback is not mistaken for a link cycle.
    EXPECT_EQ(seen, (std::vector<int64_t>{5, 5}));
}

TEST(IntegerNode, CyclesThroughStateLinksEndQuickly)
{
    // Each read of B asks A twice (value and availability); without cycle
    // detection the work grows exponentially with the depth limit.
    auto doc = make_doc(R"(<Integer Name="A"><pValue>B</pValue></Integer>
                           <Integer Name="B"><pValue>A</pValue><pIsAvailable>A</pIsAvailable></Integer>
                           <Float Name="F"><pValue>F</pValue></Float>)");
    // get_val returns an expected, so the negation is true when the read failed. F covers the
    // shortest cycle, a node linked to itself.
    EXPECT_TRUE(!find<IInteger>(*doc, "B")->get_val(0));
    EXPECT_TRUE(!find<GenICam::IFloat>(*doc, "F")->get_val(0));
    (void)find<IInteger>(*doc, "A")->set_val(1, 0);
}

TEST(IntegerNode, LinkCycleFailsInsteadOfRecursing)
{
    auto doc = make_doc(R"(<Integer Name="A"><pValue>B</pValue></Integer>
                           <Integer Name="B"><pValue>A</pValue></Integer>)");
    auto* a = find<IInteger>(*doc, "A");
    EXPECT_TRUE(!a->get_val(0));
    // The sense is reversed for set_val: it returns an error code, which is true on failure. The
    // access mode call after it only has to return; its result is left open.
    EXPECT_TRUE(a->set_val(1, 0));
    (void)a->get_access_mode();
    EXPECT_TRUE(!a->get_min(0));
}

} // namespace
