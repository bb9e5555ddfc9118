// Formula nodes over device registers: conversions that reach the device,
// embedded address formulas, and the flags and errors of register reads.

#include "genicam_test_support.h"

#include "genicam_parser/node_interfaces.h"
#include "memory_device_port.h"

using namespace genicam_test;
using GenICam::IFloat;
using GenICam::IInteger;

namespace {

// Each test gets its own document and in-memory device, joined by the port named Dev, so register
// nodes in the body must name that port in pPort. The bound port refers to the device by address.
// Since members are destroyed in reverse order, declaring the device before doc keeps it alive
// until the document is gone.
struct device_doc {
    explicit device_doc(const std::string& body)
    {
        doc = make_doc("<Port Name='Dev'/>" + body);
        EXPECT_NE(doc, nullptr);
        EXPECT_FALSE(find<GenICam::IPort>(*doc, "Dev")->bind(&device, 0));
    }
    template <class I>
    I* node(std::string_view name)
    {
        // A missing or wrongly typed node is reported but still returned as null, since EXPECT_NE
        // does not stop the test.
        auto* n = find<I>(*doc, name);
        EXPECT_NE(n, nullptr) << name;
        return n;
    }
    memory_device_port device;
    std::unique_ptr<GenICam::IGenICamDoc> doc;
};

TEST(FormulaRegisters, ConverterReadsAndWritesTheRegister)
{
    log_capture log;
    device_doc d(R"(<IntReg Name="Raw"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Dev</pPort></IntReg>
        <Converter Name="C"><pValue>Raw</pValue><FormulaFrom>FROM * 0.5</FormulaFrom><FormulaTo>TO / 0.5</FormulaTo></Converter>)");
    // Big-endian bytes 0, 0, 0, 10 give a raw value of 10, which FormulaFrom turns into 10 * 0.5 =
    // 5.0.
    d.device.poke(0x20, {0, 0, 0, 10});
    auto* c = d.node<IFloat>("C");
    EXPECT_DOUBLE_EQ(c->get_val(0).value(), 5.0);
    // FormulaTo gives 3.0 / 0.5 = 6, so the last of the four bytes, at 0x23, holds the 6.
    ASSERT_FALSE(c->set_val(3.0, 0));
    EXPECT_EQ(d.device.peek(0x23), 6) << "written big-endian, the default byte order";
    EXPECT_EQ(d.device.peek(0x20), 0);
    EXPECT_DOUBLE_EQ(c->get_val(0).value(), 3.0);
    // The register's own range check refuses what does not fit its four bytes.
    EXPECT_EQ(code(c->set_val(1e10, 0)), 0x80000110u);
}

// An IntSwissKnife inside a register is a node of its own and a term of the
// register's address.
TEST(FormulaRegisters, EmbeddedAddressFormulaFollowsItsIndex)
{
    device_doc d(R"(<Integer Name="Index"><Value>2</Value></Integer>
        <IntReg Name="R"><Address>0x100</Address>
          <IntSwissKnife Name="Addr"><pVariable Name="I">Index</pVariable><Formula>I * 4</Formula></IntSwissKnife>
          <Length>4</Length><AccessMode>RO</AccessMode><pPort>Dev</pPort><Cachable>NoCache</Cachable></IntReg>)");
    // The address is the fixed part plus the formula: 0x100 + 2 * 4 = 0x108 for index 2, and 0x100
    // + 3 * 4 = 0x10C for index 3. Distinct values at both places show which one was read.
    d.device.poke(0x108, {0, 0, 0, 42});
    d.device.poke(0x10C, {0, 0, 0, 43});
    auto* addr = d.node<IInteger>("Addr");
    EXPECT_EQ(addr->get_val(0).value(), 8);
    auto* r = d.node<IInteger>("R");
    EXPECT_EQ(r->get_val(0).value(), 42);
    // Both nodes have been read once by now, so the next reads also prove that a new index reaches
    // the formula and the register address.
    ASSERT_FALSE(d.node<IInteger>("Index")->set_val(3, 0));
    EXPECT_EQ(addr->get_val(0).value(), 12);
    EXPECT_EQ(r->get_val(0).value(), 43);
}

TEST(FormulaRegisters, RegisterErrorsAndFlagsPassThrough)
{
    device_doc d(R"(<IntReg Name="Raw"><Address>0x40</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>Dev</pPort></IntReg>
        <IntSwissKnife Name="S"><pVariable Name="R">Raw</pVariable><Formula>R + 1</Formula></IntSwissKnife>)");
    // Two big-endian bytes, 0x0100, make 256, and the formula adds 1 to give 257.
    d.device.poke(0x40, {0x01, 0x00});
    auto* s = d.node<IInteger>("S");
    // This has to run before any ordinary read, because that would fill the cache and let the call
    // succeed.
    EXPECT_EQ(code(s->get_val(0x100)), 0x80000101u) << "cache only, nothing cached yet";
    EXPECT_EQ(d.device.reads, 0);
    EXPECT_EQ(s->get_val(0).value(), 257);
    EXPECT_EQ(s->get_val(0x100).value(), 257) << "now answered from the cache";
    // The cached value would hide a failing device, so the read below passes 0x200 to get past it.
    d.device.fail_reads = true;
    EXPECT_EQ(code(s->get_val(0x200)), 0x80000002u) << "the device's own error, bypassing the cache";
}

} // namespace
