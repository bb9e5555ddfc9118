/*
 * Checks float nodes built from small XML texts: default limits, the range check and its
 * tolerance, change callbacks, constants, and values forwarded to another node by pValue. A write
 * passes the range check before it is stored and reported, so a refused one leaves value and
 * callback count alone. Setters return an error code, and EXPECT_FALSE therefore means success.
 * Flag 0x400 turns the range check off.
 */
#include "genicam_test_support.h"

#include <cmath>
#include <limits>

#include "genicam_parser/node_interfaces.h"

using namespace genicam_test;
using GenICam::IFloat;
using GenICam::IInteger;

namespace {

TEST(FloatNode, FloatingDefaults)
{
    auto doc = make_doc(R"(<Float Name="F"><Value>1.5</Value></Float>)");
    auto* f = find<IFloat>(*doc, "F");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(*f->get_val(0), 1.5);
    // Without Min and Max the limits are the lowest and highest finite doubles, while a missing
    // increment is an error, not 0.
    EXPECT_EQ(*f->get_min(0), -1.7976931348623157e308);
    EXPECT_EQ(*f->get_max(0), 1.7976931348623157e308);
    EXPECT_EQ(code(f->get_inc(0)), 0x80000004u);
    EXPECT_EQ(code(f->get_valid_value_set(0)), 0x80000004u);
    EXPECT_FALSE(f->has_valid_value_set());
    EXPECT_EQ(f->get_display_precision(), 6);
    EXPECT_EQ(f->get_display_notation(), GenICam::DisplayNotation_t::Automatic);
    EXPECT_FALSE(f->set_val(-1e300, 0));
    EXPECT_EQ(*f->get_val(0), -1e300);
}

TEST(FloatNode, RangeToleranceIsAbsolute)
{
    log_capture log;
    auto doc = make_doc(R"(<Float Name="F"><Value>5</Value><Min>1.0</Min><Max>10</Max></Float>)");
    auto* f = find<IFloat>(*doc, "F");
    EXPECT_EQ(*f->get_max(0), 10.0);
    // The margin is the same at both ends: 0.999995 is 0.000005 below Min and passes, 0.99998 is
    // 0.00002 below and fails; at Max, 0.000009 above passes and 0.0001 above fails.
    EXPECT_FALSE(f->set_val(0.999995, 0));
    // A value accepted inside the margin is stored as written, not clamped to Min.
    EXPECT_EQ(*f->get_val(0), 0.999995);
    EXPECT_EQ(code(f->set_val(0.99998, 0)), 0x80000110u);
    EXPECT_FALSE(f->set_val(10.000009, 0));
    EXPECT_EQ(code(f->set_val(10.0001, 0)), 0x80000110u);
    EXPECT_EQ(code(f->set_val(std::numeric_limits<double>::infinity(), 0)), 0x80000110u);
    EXPECT_FALSE(f->set_val(50, 0x400));
    EXPECT_EQ(log.count_containing("Float ('F'). Failed range check for parameter value=0.99998. Err: Passed value is out of range of Min/Max."), 1u);
}

TEST(FloatNode, NaNFailsTheRangeCheckUnlessChecksAreOff)
{
    log_capture log;
    auto doc = make_doc(R"(<Float Name="F"><Value>5</Value></Float>)");
    auto* f = find<IFloat>(*doc, "F");
    int calls = 0;
    f->set_callback([&](GenICam::INode&) { ++calls; });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(code(f->set_val(nan, 0)), 0x80000110u);
    EXPECT_EQ(*f->get_val(0), 5.0);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(f->set_val(nan, 0x400));
    EXPECT_TRUE(std::isnan(*f->get_val(0)));
    // NaN compares unequal to itself, so writing it over NaN still counts as a change and gives
    // the second call.
    EXPECT_FALSE(f->set_val(nan, 0x400));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(f->set_val(5.0, 0));
    EXPECT_FALSE(f->set_val(5.0, 0));
    // Only the first 5.0 replaces NaN and notifies; the second one equals the stored value.
    EXPECT_EQ(calls, 3);
}

TEST(FloatNode, ConstantAnswersWithoutAccessCheck)
{
    auto doc = make_doc(R"(<Float Name="C"><ImposedAccessMode>RO</ImposedAccessMode><Value>2.5</Value>
                              <pIsAvailable>No</pIsAvailable><pIsImplemented>No</pIsImplemented></Float>
                           <Integer Name="No"><Value>0</Value></Integer>
                           <Float Name="M"><Value>11</Value><Min>10</Min></Float>)");
    auto* c = find<IFloat>(*doc, "C");
    ASSERT_NE(c, nullptr);
    // C is unavailable and not implemented, because both properties point at No, which is 0, yet
    // its constant can still be read.
    EXPECT_EQ(*c->get_val(0), 2.5);
    // The write is refused even though it repeats the current value and sets all sixteen low flag
    // bits.
    EXPECT_EQ(code(c->set_val(2.5, 0xffff)), 0x80000005u);
    EXPECT_FALSE(c->is_available());
    EXPECT_EQ(*find<IFloat>(*doc, "M")->get_min(0), 10.0);
}

TEST(FloatNode, PValueUsesTheTargetsLimits)
{
    log_capture log;
    auto doc = make_doc(R"(<Integer Name="I"><Value>4</Value><Min>0</Min><Max>8</Max><Inc>2</Inc></Integer>
                           <Float Name="P"><pValue>I</pValue><Unit>ms</Unit></Float>
                           <Float Name="B"><pValue>Missing</pValue></Float>)");
    auto* p = find<IFloat>(*doc, "P");
    EXPECT_EQ(*p->get_val(0), 4.0);
    // P has no limits of its own; Max and Inc come from the Integer and are returned as doubles.
    EXPECT_EQ(*p->get_max(0), 8.0);
    EXPECT_EQ(*p->get_inc(0), 2.0);
    EXPECT_EQ(p->get_unit(), "ms");
    // Written to the Integer truncated toward zero, where its increment refuses 5.
    EXPECT_EQ(code(p->set_val(5.9, 0)), 0x80000115u);
    // 6.9 becomes 6, a multiple of the increment 2, and is accepted.
    EXPECT_FALSE(p->set_val(6.9, 0));
    EXPECT_EQ(*find<IInteger>(*doc, "I")->get_val(0), 6);
    auto* b = find<IFloat>(*doc, "B");
    EXPECT_EQ(code(b->get_val(0)), 0x80000004u);
    // With a broken link even the minimum is an error; the default limits of a plain float do not
    // step in.
    EXPECT_EQ(code(b->get_min(0)), 0x80000004u);
    EXPECT_EQ(code(b->set_val(1, 0)), 0x80000004u);
    EXPECT_EQ(log.count_containing("Float ('B'). Failed to parse or resolve 'pValue' xml element."), 1u);
}

} // namespace
