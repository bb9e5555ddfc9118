// Reads that repeat inside one evaluation (a formula naming a node twice, the
// same availability formula behind many variables): every repeat answers and
// costs what reading again would, the step and depth limits included, devices
// are asked and messages logged once per read, and a change in between is seen.

#include "genicam_test_support.h"

#include <string>

#include "genicam_parser/node_interfaces.h"
#include "memory_device_port.h"

using namespace genicam_test;
using GenICam::IFloat;
using GenICam::IInteger;

namespace {

constexpr uint32_t invalid_document = 0x80000104;
constexpr uint32_t not_available = 0x80000113;

std::string linked_integer(const std::string& name, const std::string& target)
{
    std::string s = "<Integer Name=\"";
    return s.append(name).append("\"><pValue>").append(target).append("</pValue></Integer>");
}

// Formula nodes L0 .. L(levels-1), each "A + A" over the next; the last reads
// One. A read of L0 takes 3 * (2^levels - 1) guarded steps inside it.
std::string doubling_chain(int levels)
{
    std::string body = integer("One", 1);
    for (int i = 0; i < levels; ++i) {
        const std::string next = i + 1 < levels ? std::string("L").append(std::to_string(i + 1)) : "One";
        body.append("<IntSwissKnife Name=\"L").append(std::to_string(i)).append("\"><pVariable Name=\"A\">");
        body.append(next).append("</pVariable><Formula>A + A</Formula></IntSwissKnife>");
    }
    return body;
}

TEST(RepeatedReads, RepeatsOfEveryKindGiveTheSameValues)
{
    auto doc = make_doc(integer("I", 7) + R"(<Float Name="F"><Value>2.5</Value></Float>
        <Boolean Name="B"><Value>1</Value></Boolean>
        <Enumeration Name="N"><EnumEntry Name="Three"><Value>3</Value></EnumEntry><Value>3</Value></Enumeration>
        <SwissKnife Name="S"><pVariable Name="I">I</pVariable><pVariable Name="F">F</pVariable>
          <pVariable Name="B">B</pVariable><pVariable Name="N">N</pVariable>
          <Formula>I + F + B + N + I + F + B + N</Formula></SwissKnife>
        <IntSwissKnife Name="R"><pVariable Name="F">F</pVariable><Formula>F + F</Formula></IntSwissKnife>)");
    ASSERT_TRUE(doc);
    EXPECT_DOUBLE_EQ(find<IFloat>(*doc, "S")->get_val(0).value(), 27.0);
    EXPECT_EQ(find<IInteger>(*doc, "R")->get_val(0).value(), 6) << "each 2.5 rounds to 3";
}

// Reading L(i) from a formula takes 3 * 2^(18 - i) - 2 steps, One 1 and the
// formula itself 1: 1,000,000 for AtLimit, one step too many for OverLimit,
// whose last read is the one that goes over. L15, L14, ... are read again
// after L0 has read them.
TEST(RepeatedReads, StepLimitCountsEveryRepeat)
{
    std::string vars;
    for (const char* name : {"L0", "L2", "L6", "L8", "L9", "L14", "L15"})
        vars.append("<pVariable Name=\"").append(name).append("\">").append(name).append("</pVariable>");
    vars += "<pVariable Name=\"K\">One</pVariable>";
    const std::string tail = " + L15 + L14 + L9 + L8 + L6 + L2";
    std::string body = doubling_chain(18);
    body.append("<IntSwissKnife Name=\"AtLimit\">").append(vars).append("<Formula>L0 + K + K + K + K + K");
    body.append(tail).append("</Formula></IntSwissKnife><IntSwissKnife Name=\"OverLimit\">").append(vars);
    body.append("<Formula>L0 + K + K + K + K + K + K").append(tail).append("</Formula></IntSwissKnife>");
    auto doc = make_doc(body);
    ASSERT_TRUE(doc);
    EXPECT_EQ(find<IInteger>(*doc, "AtLimit")->get_val(0).value(), 262144 + 65536 + 4096 + 1024 + 512 + 16 + 8 + 5);
    EXPECT_EQ(code(find<IInteger>(*doc, "OverLimit")->get_val(0)), invalid_document);
}

// D is read first near the top, then again below a chain deep enough that
// reading it there goes past the depth limit.
TEST(RepeatedReads, DepthLimitHoldsForRepeats)
{
    auto name = [](char prefix, int i) { return std::string(1, prefix).append(std::to_string(i)); };
    std::string body = integer("D40", 1);
    for (int i = 39; i >= 0; --i)
        body += linked_integer(name('D', i), name('D', i + 1));
    body += R"(<IntSwissKnife Name="Deep"><pVariable Name="D">D0</pVariable><Formula>D</Formula></IntSwissKnife>)";
    body += linked_integer("E29", "Deep");
    for (int i = 28; i >= 0; --i)
        body += linked_integer(name('E', i), name('E', i + 1));
    body += R"(<IntSwissKnife Name="T"><pVariable Name="D">D0</pVariable><pVariable Name="Q">E0</pVariable>
        <Formula>D + Q</Formula></IntSwissKnife>
        <IntSwissKnife Name="Shallow"><pVariable Name="D">D0</pVariable><Formula>D + D</Formula></IntSwissKnife>)";
    auto doc = make_doc(body);
    ASSERT_TRUE(doc);
    EXPECT_EQ(code(find<IInteger>(*doc, "E0")->get_val(0)), invalid_document);
    EXPECT_EQ(code(find<IInteger>(*doc, "T")->get_val(0)), invalid_document);
    EXPECT_EQ(find<IInteger>(*doc, "Shallow")->get_val(0).value(), 2);
}

// Zed, read inside X's availability check, ends in the cycle check (it reads X
// again); read on its own it works. What a read ended in because of where it
// was read is not what it gives elsewhere.
TEST(RepeatedReads, CycleEndingsStayWhereTheyHappened)
{
    auto doc = make_doc(integer("X", 7, "<pIsAvailable>Zed</pIsAvailable>") +
                        R"(<IntSwissKnife Name="Zed"><pVariable Name="V">X</pVariable><Formula>V = 7</Formula></IntSwissKnife>
                           <IntSwissKnife Name="T"><pVariable Name="X">X</pVariable><pVariable Name="Z">Zed</pVariable>
                             <Formula>X + Z</Formula></IntSwissKnife>)");
    ASSERT_TRUE(doc);
    EXPECT_EQ(find<IInteger>(*doc, "T")->get_val(0).value(), 8);
}

TEST(RepeatedReads, DeviceIsAskedOncePerRead)
{
    memory_device_port device;
    auto doc = make_doc(R"(<Port Name="Dev"/>
        <IntReg Name="R"><Address>0x10</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Dev</pPort>
          <Cachable>NoCache</Cachable></IntReg>
        <IntSwissKnife Name="S"><pVariable Name="R">R</pVariable><Formula>R + R + R</Formula></IntSwissKnife>)");
    ASSERT_TRUE(doc);
    ASSERT_FALSE(find<GenICam::IPort>(*doc, "Dev")->bind(&device, 0));
    device.poke(0x10, {0, 0, 0, 5});
    EXPECT_EQ(find<IInteger>(*doc, "S")->get_val(0).value(), 15);
    EXPECT_EQ(device.reads, 3);
    EXPECT_EQ(find<IInteger>(*doc, "S")->get_val(0).value(), 15);
    EXPECT_EQ(device.reads, 6);
}

TEST(RepeatedReads, MessagesAreLoggedOncePerRead)
{
    auto doc = make_doc(integer("V", 5) + R"(<Boolean Name="B"><pValue>V</pValue></Boolean>
        <IntSwissKnife Name="S"><pVariable Name="B">B</pVariable><Formula>B + B + B</Formula></IntSwissKnife>)");
    ASSERT_TRUE(doc);
    log_capture log;
    EXPECT_EQ(find<IInteger>(*doc, "S")->get_val(0).value(), 3);
    EXPECT_EQ(log.count_containing("Invalid value for boolean"), 3u);
}

// Writing X writes A, then B; B's availability formula was read before A
// changed and must be read again after.
TEST(RepeatedReads, ChangesInBetweenAreSeen)
{
    auto doc = make_doc(integer("A", 0) +
                        R"(<IntSwissKnife Name="Zero"><pVariable Name="V">A</pVariable><Formula>V = 0</Formula></IntSwissKnife>)" +
                        integer("B", 0, "<pIsAvailable>Zero</pIsAvailable>") +
                        R"(<Integer Name="X"><pIsAvailable>Zero</pIsAvailable><pValue>A</pValue><pValueCopy>B</pValueCopy></Integer>)" +
                        linked_integer("W", "X"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(code(find<IInteger>(*doc, "W")->set_val(5, 0)), not_available);
    EXPECT_EQ(find<IInteger>(*doc, "A")->get_val(0).value(), 5);
    EXPECT_EQ(find<IInteger>(*doc, "B")->get_val(0x800).value(), 0);
}

// A document read and dropped, then one like it whose nodes may well sit at
// the same addresses: what the first answered is not the second's answer.
TEST(RepeatedReads, AnotherDocumentIsReadAgain)
{
    const auto body = [](int64_t a) {
        return integer("A", a) +
               R"(<IntSwissKnife Name="S"><pVariable Name="A">A</pVariable><Formula>A * 10</Formula></IntSwissKnife>)";
    };
    auto first = make_doc(body(1));
    ASSERT_TRUE(first);
    EXPECT_EQ(find<IInteger>(*first, "S")->get_val(0).value(), 10);
    first.reset();
    auto second = make_doc(body(2));
    ASSERT_TRUE(second);
    EXPECT_EQ(find<IInteger>(*second, "S")->get_val(0).value(), 20);
}

} // namespace
