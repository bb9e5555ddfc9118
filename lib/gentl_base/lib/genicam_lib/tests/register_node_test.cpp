/*
 * Register nodes of each kind are built from small XML texts and checked against the bytes of an
 * in-memory device. A test pokes bytes and reads a node, or sets a node and peeks at the bytes,
 * while the read and write counters show whether the cache or a range check stopped an access.
 * Later tests cover the port's effect on its registers, the polling timers and the document option
 * that changes the default caching. Nodes that name no byte order are big-endian, which most
 * expected bytes depend on.
 */
#include "genicam_test_support.h"

#include <cstring>
#include <pugixml.hpp>
#include <limits>

#include "genicam_parser/impl/ieval.h"
#include "genicam_parser/node_interfaces.h"
#include "memory_device_port.h"

using namespace genicam_test;
using namespace GenICam;

namespace {

// A document whose Port "Dev" is bound to an in-memory device.
struct bound_doc {
    // Other nodes can rely on "Dev" being there and bound once the constructor is done. EXPECT is
    // used because gtest's fatal ASSERT macros return from the function, which a constructor
    // cannot do.
    explicit bound_doc(std::string body, unsigned options = 0)
    {
        doc = make_doc("<Port Name='Dev'/>" + body, options);
        EXPECT_NE(doc, nullptr);
        port = find<IPort>(*doc, "Dev");
        EXPECT_FALSE(port->bind(&device, 0));
    }
    template <class I>
    I* node(std::string_view name)
    {
        auto* n = find<I>(*doc, name);
        EXPECT_NE(n, nullptr) << name;
        return n;
    }
    // Declared before doc so that it is destroyed after it: the document's port is bound to this
    // object by pointer.
    memory_device_port device;
    std::unique_ptr<IGenICamDoc> doc;
    IPort* port = nullptr;
};

// Extra elements go in after pPort; the address is text so that it can be decimal or hexadecimal.
std::string intreg(const char* name, const char* address, int length, const char* extra)
{
    return std::string("<IntReg Name='") + name + "'><Address>" + address + "</Address><Length>" +
           std::to_string(length) + "</Length><pPort>Dev</pPort>" + extra + "</IntReg>";
}

// Three registers over the same two bytes FF FE: signed gives 0xFFFE = -2, unsigned 65534, and
// little-endian 0xFEFF = 65279. The limits follow from length and sign.
TEST(IntRegNode, ByteOrderAndSign)
{
    bound_doc d(intreg("S", "0x10", 2, "<Sign>Signed</Sign>") + intreg("U", "0x10", 2, "") +
                intreg("L", "0x10", 2, "<Endianess>LittleEndian</Endianess>"));
    d.device.poke(0x10, {0xFF, 0xFE});
    EXPECT_EQ(*d.node<IInteger>("S")->get_val(0), -2);
    EXPECT_EQ(*d.node<IInteger>("U")->get_val(0), 65534);
    EXPECT_EQ(*d.node<IInteger>("L")->get_val(0), 65279);
    EXPECT_EQ(*d.node<IInteger>("S")->get_min(0), -32768);
    EXPECT_EQ(*d.node<IInteger>("S")->get_max(0), 32767);
}

TEST(IntRegNode, LimitsAndRangeCheckedWrites)
{
    log_capture log;
    bound_doc d(intreg("B", "0", 1, "") + intreg("Q", "8", 8, "") + intreg("Bad", "16", 9, ""));
    auto* b = d.node<IInteger>("B");
    EXPECT_EQ(*b->get_min(0), 0);
    EXPECT_EQ(*b->get_max(0), 255);
    EXPECT_EQ(*b->get_inc(0), 1);
    EXPECT_EQ(code(b->get_valid_value_set(0)), 0x80000004u);
    // 300 does not fit a byte: refused, unless the checks are off.
    EXPECT_EQ(code(b->set_val(300, 0)), 0x80000110u);
    // The range check comes before the device access, so the refused value was not sent even in
    // part.
    EXPECT_EQ(d.device.writes, 0);
    EXPECT_FALSE(b->set_val(300, eval_flags::no_value_checks));
    // 300 is 0x12C; without the check its low byte 0x2C is stored.
    EXPECT_EQ(d.device.peek(0), 0x2C);
    // An unsigned register of 8 bytes could hold more than int64_t can express, so its maximum
    // stops there.
    EXPECT_EQ(*d.node<IInteger>("Q")->get_max(0), std::numeric_limits<int64_t>::max());
    auto* bad = d.node<IInteger>("Bad");
    EXPECT_EQ(code(bad->get_val(0)), 0x80000102u);
    EXPECT_EQ(code(bad->set_val(0, 0x400)), 0x80000102u);
    // The invalid length is noticed at each access, not once at load: one read and one write give
    // two messages.
    EXPECT_EQ(log.count_containing("IntReg ('Bad'). Invalid Length value=9 out of range [1;8]."), 2u);
}

// The register names no caching mode and behaves as WriteThrough: its own write answers later
// reads, and a change on the device is seen only after polling has dropped the cached value.
TEST(IntRegNode, WriteThroughCacheAndPolling)
{
    bound_doc d(intreg("R", "0x20", 4, "<PollingTime>100</PollingTime>") +
                "<Integer Name='View'><pValue>R</pValue></Integer>");
    auto* r = d.node<IInteger>("R");
    EXPECT_TRUE(d.doc->has_polled_nodes());
    EXPECT_FALSE(r->set_val(0x01020304, 0));
    EXPECT_EQ(d.device.peek(0x20), 0x01); // BigEndian without Endianess
    EXPECT_EQ(*r->get_val(0), 0x01020304);
    EXPECT_EQ(d.device.reads, 0);
    // Changes the device behind the cache; the next read must still give the old value.
    d.device.poke(0x20, {0, 0, 0, 9});
    EXPECT_EQ(*r->get_val(0), 0x01020304);
    int view_calls = 0;
    d.node<IInteger>("View")->set_callback([&](INode&) { ++view_calls; });
    // poll takes the time passed since the last call and returns the time until the next entry is
    // due. Nothing is due at 0; after 100 the register expires, and its reader View is notified.
    EXPECT_EQ(d.doc->poll(0), 100);
    EXPECT_EQ(d.doc->poll(100), 100);
    EXPECT_EQ(view_calls, 1);
    EXPECT_EQ(*r->get_val(0), 9);
    EXPECT_EQ(d.device.reads, 1);
}

// Registers with a broken or missing part still load. The test fixes which of them remain usable
// and which fail at access.
TEST(IntRegNode, ComputedFormsAndMissingPort)
{
    log_capture log;
    bound_doc d(R"(
      <IntReg Name="L"><Address>0</Address><pLength>Len</pLength><pPort>Dev</pPort></IntReg>
      <Integer Name="Len"><pValue>Nowhere</pValue></Integer>
      <IntReg Name="NoLen"><pAddress>A</pAddress><pPort>Dev</pPort></IntReg>
      <Integer Name="A"><Value>0x40</Value></Integer>
      <IntReg Name="NoPort"><Address>0</Address><Length>4</Length><pPort>Nowhere</pPort></IntReg>)");
    auto* l = d.node<IInteger>("L");
    // The length link leads to an Integer without a value. The limits fall back to 4 bytes, 2^32 -
    // 1, while reading the value fails.
    EXPECT_EQ(*l->get_max(0), 4294967295);
    EXPECT_TRUE(!l->get_val(0));
    auto* nolen = d.node<IInteger>("NoLen");
    EXPECT_EQ(log.count_containing("IntReg ('NoLen'). Node contains neither pLength nor Length XML elements."), 1u);
    EXPECT_FALSE(nolen->set_val(7, 0));
    // Without a length the register is taken as 4 bytes: 7 in big-endian order ends up in the last
    // one, 0x40 + 3.
    EXPECT_EQ(d.device.peek(0x43), 7);
    auto* noport = d.node<IInteger>("NoPort");
    EXPECT_EQ(code(noport->get_val(0)), 0x80000104u);
    EXPECT_EQ(code(noport->set_val(1, 0)), 0x80000104u);
    EXPECT_EQ(log.count_containing("IntReg ('NoPort'). Failed to resolve port 'Nowhere'."), 1u);
    // Invalidating has to cope with a register that has no port whose cache could be cleared;
    // coming through the call is the check.
    noport->get_eval()->invalidate();
}

// An address is the sum of its terms: literals, linked nodes, nested formulas and indexes
// multiplied by a step.
TEST(RegisterAddressing, Terms)
{
    bound_doc d(R"(
      <Register Name="Sum"><Address>0x1000</Address><Address>0x20</Address><pAddress>Four</pAddress>
        <Length>4</Length><pPort>Dev</pPort></Register>
      <Integer Name="Four"><Value>4</Value></Integer>
      <Register Name="Idx"><Address>0x100</Address><pIndex>Three</pIndex><Length>4</Length><pPort>Dev</pPort></Register>
      <Integer Name="Three"><Value>3</Value></Integer>
      <Register Name="Off"><Address>0</Address><pIndex Offset="8" pOffset="Two">Three</pIndex><Length>4</Length>
        <pPort>Dev</pPort></Register>
      <Integer Name="Two"><Value>2</Value></Integer>
      <Register Name="Formula"><IntSwissKnife Name="Addr"><pVariable Name="X">Three</pVariable>
        <Formula>X * 0x10</Formula></IntSwissKnife><Length>4</Length><pPort>Dev</pPort></Register>)");
    // 0x1000 + 0x20 + 4.
    EXPECT_EQ(*d.node<IRegister>("Sum")->get_address(0), 0x1024);
    // An index without an offset steps by the register's length: 3 * 4 = 12.
    EXPECT_EQ(*d.node<IRegister>("Idx")->get_address(0), 0x100 + 12);
    // Offset and pOffset are added before the multiplication: 3 * (8 + 2) = 30.
    EXPECT_EQ(*d.node<IRegister>("Off")->get_address(0), 30);
    // The formula nested in the register becomes a node of the document and can be found by its
    // own name.
    EXPECT_NE(d.doc->find_node("Addr"), nullptr);
    EXPECT_EQ(*d.node<IRegister>("Formula")->get_address(0), 0x30);
    // A change of an address term reaches the register's readers.
    d.node<IInteger>("Four")->set_val(8, 0);
    EXPECT_EQ(*d.node<IRegister>("Sum")->get_address(0), 0x1028);
}

// Raw access copies bytes as they are, may ask for less than the register holds, and is refused
// with 0x80000011 beyond its length.
TEST(RegisterNode, RawBlocks)
{
    bound_doc d(R"(
      <Register Name="R"><Address>0x10</Address><Length>16</Length><pPort>Dev</pPort>
        <Cachable>WriteThrough</Cachable></Register>
      <Register Name="NoPort"><Address>0</Address><Length>4</Length><ImposedAccessMode>RO</ImposedAccessMode></Register>
      <Register Name="Linked"><Address>0</Address><pLength>N</pLength><pPort>Dev</pPort></Register>
      <Integer Name="N"><Value>6</Value></Integer>)");
    d.device.poke(0x10, {1, 2, 3, 4, 5});
    auto* r = d.node<IRegister>("R");
    std::byte buf[17]{};
    EXPECT_FALSE(r->get_val(buf, 4, 0));
    EXPECT_EQ(buf[3], std::byte{4});
    EXPECT_EQ(code(r->get_val(buf, 17, 0)), 0x80000011u);
    // The refused 17-byte request did not reach the device, so the counter still shows the first
    // read.
    EXPECT_EQ(d.device.reads, 1);
    EXPECT_FALSE(r->set_val(buf, 4, 0));
    EXPECT_FALSE(r->get_val(buf, 4, 0));
    // Even with WriteThrough, the block read after the write goes to the device.
    EXPECT_EQ(d.device.reads, 2);
    EXPECT_EQ(*r->get_length(0), 16);
    auto* np = d.node<IRegister>("NoPort");
    // No port element at all gives a different code from a port name that cannot be resolved,
    // which is 0x80000104 in the IntReg test.
    EXPECT_EQ(code(np->get_val(buf, 4, 0)), 0x80000004u);
    EXPECT_EQ(code(np->set_val(buf, 4, 0)), 0x80000004u);
    EXPECT_EQ(*d.node<IRegister>("Linked")->get_length(0), 6);
}

// Every such register sits at address 0, so one poke feeds all of them; the caller has to supply
// the length.
std::string masked(const char* name, const char* extra)
{
    return std::string("<MaskedIntReg Name='") + name + "'><Address>0</Address><pPort>Dev</pPort>" + extra +
           "</MaskedIntReg>";
}

// Bit fields are cut out of a register whose bit numbers depend on the byte order. NoCache on the
// fields that share the bytes lets each poke show up in the next read.
TEST(MaskedIntRegNode, BitFields)
{
    log_capture log;
    bound_doc d(masked("U", "<Length>4</Length><Endianess>LittleEndian</Endianess><LSB>4</LSB><MSB>7</MSB>"
                            "<Cachable>NoCache</Cachable>") +
                masked("S", "<Length>4</Length><Endianess>LittleEndian</Endianess><LSB>4</LSB><MSB>7</MSB>"
                            "<Sign>Signed</Sign><Cachable>NoCache</Cachable>") +
                masked("Top", "<Length>4</Length><Bit>0</Bit><Cachable>NoCache</Cachable>") +
                masked("Byte", "<Length>1</Length><LSB>7</LSB><MSB>0</MSB><Cachable>NoCache</Cachable>") +
                masked("Wide", "<Length>12</Length><Bit>31</Bit>"));
    d.device.poke(0, {0xA5, 0, 0, 0});
    auto* u = d.node<IInteger>("U");
    // 0xA5 has 0xA in bits 4 to 7. As a signed field of 4 bits that is 10 - 16 = -6, with a range
    // of -8 to 7.
    EXPECT_EQ(*u->get_val(0), 0xA);
    EXPECT_EQ(*u->get_min(0), 0);
    EXPECT_EQ(*u->get_max(0), 15);
    auto* s = d.node<IInteger>("S");
    EXPECT_EQ(*s->get_val(0), -6);
    EXPECT_EQ(*s->get_min(0), -8);
    EXPECT_EQ(*s->get_max(0), 7);
    EXPECT_FALSE(u->set_val(3, 0));
    // A write reads the register, replaces the field and writes it back: 0xA5 becomes 0x35 and the
    // low four bits keep their 5.
    EXPECT_EQ(d.device.peek(0), 0x35);
    EXPECT_EQ(code(u->set_val(16, 0)), 0x80000110u);
    d.device.poke(0, {0, 0, 0, 0});
    EXPECT_FALSE(d.node<IInteger>("Top")->set_val(1, 0));
    // In a big-endian register bit 0 is the most significant one, so it is the top bit of the
    // first byte.
    EXPECT_EQ(d.device.peek(0), 0x80);
    d.device.poke(0, {0x5A});
    EXPECT_EQ(*d.node<IInteger>("Byte")->get_val(0), 0x5A);
    EXPECT_EQ(log.count_containing("Length"), 0u);
    // Length 12 is served as 4 bytes: bit 31 is the least significant bit.
    d.device.poke(0, {0, 0, 0, 1});
    EXPECT_EQ(*d.node<IInteger>("Wide")->get_val(0), 1);
}

// Entries of a StructReg take address, length, port and byte order from it. A write to one entry
// must leave its neighbours' bits alone.
TEST(StructEntryNode, FieldsShareTheRegister)
{
    bound_doc d(R"(
      <StructReg Comment="r"><Address>0x10</Address><Length>1</Length><pPort>Dev</pPort>
        <Endianess>LittleEndian</Endianess>
        <StructEntry Name="Lo"><LSB>0</LSB><MSB>3</MSB></StructEntry>
        <StructEntry Name="Hi"><LSB>4</LSB><MSB>6</MSB></StructEntry>
        <StructEntry Name="Bit0"/>
      </StructReg>)");
    // The StructReg itself makes no node; its Comment is not a name to be found.
    EXPECT_EQ(d.doc->find_node("r"), nullptr);
    d.device.poke(0x10, {0x7F});
    auto* lo = d.node<IInteger>("Lo");
    auto* hi = d.node<IInteger>("Hi");
    // 0x7F has 0xF in bits 0 to 3 and 7 in bits 4 to 6. Clearing Lo then leaves 0x70.
    EXPECT_EQ(*lo->get_val(0), 0xF);
    EXPECT_EQ(*hi->get_val(0), 7);
    EXPECT_EQ(*hi->get_max(0), 7);
    EXPECT_FALSE(lo->set_val(0, 0));
    EXPECT_EQ(d.device.peek(0x10), 0x70);
    EXPECT_FALSE(d.node<IInteger>("Bit0")->set_val(1, 0));
    // An entry without any bit element stands for bit 0: 0x70 becomes 0x71.
    EXPECT_EQ(d.device.peek(0x10), 0x71);
    // No Cachable anywhere: every read goes to the device.
    int before = d.device.reads;
    hi->get_val(0);
    hi->get_val(0);
    EXPECT_EQ(d.device.reads, before + 2);
    EXPECT_EQ(code(hi->set_val(8, 0)), 0x80000110u);
}

// Checks the IEEE 754 patterns byte by byte, the narrowing from double to float, and lengths other
// than 4 and 8.
TEST(FloatRegNode, Patterns)
{
    log_capture log;
    bound_doc d(R"(
      <FloatReg Name="B"><Address>0</Address><Length>4</Length><pPort>Dev</pPort></FloatReg>
      <FloatReg Name="L"><Address>0</Address><Length>4</Length><pPort>Dev</pPort><Endianess>LittleEndian</Endianess></FloatReg>
      <FloatReg Name="D"><Address>0x10</Address><Length>8</Length><pPort>Dev</pPort></FloatReg>
      <FloatReg Name="Two"><Address>0x20</Address><Length>2</Length><pPort>Dev</pPort></FloatReg>
      <FloatReg Name="Dyn"><Address>0x30</Address><pLength>Nowhere</pLength><pPort>Dev</pPort></FloatReg>)");
    d.device.poke(0, {0x3F, 0x80, 0, 0});
    EXPECT_EQ(*d.node<IFloat>("B")->get_val(0), 1.0);
    // The bytes 3F 80 00 00 read from the other end are 0x0000803F, a denormal float.
    EXPECT_EQ(*d.node<IFloat>("L")->get_val(0), 4.600602988224807e-41);
    auto* b = d.node<IFloat>("B");
    EXPECT_FALSE(b->set_val(0.1, 0));
    // 0.1 as a float is 0x3DCCCCCD, and the first and last byte are checked. Reading it back gives
    // the rounded float widened to double, not 0.1.
    EXPECT_EQ(d.device.peek(0), 0x3D);
    EXPECT_EQ(d.device.peek(3), 0xCD);
    int reads = d.device.reads;
    EXPECT_EQ(*b->get_val(0), 0.10000000149011612);
    EXPECT_EQ(d.device.reads, reads + 1); // WriteAround: the write did not fill the cache
    // 1e39 is above the largest float, about 3.4e38, and is refused; with the flag 0x400 it is
    // written and turns into infinity.
    EXPECT_EQ(code(b->set_val(1e39, 0)), 0x80000110u);
    EXPECT_FALSE(b->set_val(1e39, 0x400));
    EXPECT_EQ(*b->get_val(0x200), std::numeric_limits<double>::infinity());
    EXPECT_EQ(*b->get_max(0), 3.4028234663852886e38);
    EXPECT_EQ(*d.node<IFloat>("D")->get_max(0), 1.7976931348623157e308);
    // A length link that cannot be resolved leaves the limits of a 4-byte float.
    EXPECT_EQ(*d.node<IFloat>("Dyn")->get_max(0), 3.4028234663852886e38);
    EXPECT_EQ(code(b->get_inc(0)), 0x80000004u);
    auto* two = d.node<IFloat>("Two");
    EXPECT_EQ(code(two->get_val(0)), 0x80000102u);
    EXPECT_EQ(code(two->set_val(1, 0)), 0x80000102u);
    EXPECT_EQ(log.count_containing("FloatReg ('Two'). Invalid length value (2). For a FloatReg this must be either 4 or 8."), 2u);
    EXPECT_FALSE(d.node<IFloat>("D")->set_val(-2.5, 0));
    EXPECT_EQ(*d.node<IFloat>("D")->get_val(0x200), -2.5);
}

// F has no text of its own: setting it changes S, and its callback runs once for that one change.
TEST(StringNodes, InMemoryText)
{
    log_capture log;
    auto doc = make_doc(R"(<String Name="S"><Value>Hello</Value></String>
                           <String Name="F"><pValue>S</pValue></String>
                           <String Name="Bad"><pValue>I</pValue></String>
                           <Integer Name="I"><Value>1</Value></Integer>)");
    auto* s = find<IString>(*doc, "S");
    EXPECT_EQ(*s->get_val(0), "Hello");
    int calls = 0;
    find<IString>(*doc, "F")->set_callback([&](INode&) { ++calls; });
    EXPECT_FALSE(find<IString>(*doc, "F")->set_val("World", 0));
    EXPECT_EQ(*s->get_val(0), "World");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*s->get_max_length(0), std::numeric_limits<int64_t>::max());
    // A pValue that leads to an Integer is not usable for a String; the node loads with an empty
    // text and one message.
    EXPECT_EQ(*find<IString>(*doc, "Bad")->get_val(0), "");
    EXPECT_EQ(log.count_containing("String ('Bad'). Failed to parse or resolve \"pValue\" xml node."), 1u);
}

// Text is written with a terminating zero where there is room for one, and reading stops at the
// first zero unless the raw flag is given.
TEST(StringNodes, StringRegister)
{
    bound_doc d(R"(<StringReg Name="T"><Address>0x100</Address><Length>8</Length><pPort>Dev</pPort></StringReg>
                   <StringReg Name="Huge"><Address>0</Address><Length>0x100000000</Length><pPort>Dev</pPort></StringReg>)");
    auto* t = d.node<IString>("T");
    d.device.poke(0x104, {'z', 'z', 'z', 'z'});
    EXPECT_FALSE(t->set_val("abc", 0));
    EXPECT_EQ(d.device.peek(0x103), 0);
    // "abc" takes four bytes with its zero; the rest of the register is not cleared.
    EXPECT_EQ(d.device.peek(0x104), 'z');
    EXPECT_EQ(*t->get_val(0), "abc");
    // Eight characters fill the register exactly and go without a terminator; nine are refused.
    EXPECT_FALSE(t->set_val("abcdefgh", 0));
    EXPECT_EQ(d.device.peek(0x107), 'h');
    EXPECT_EQ(code(t->set_val("abcdefghi", 0)), 0x80000110u);
    EXPECT_FALSE(t->set_val("", 0));
    EXPECT_EQ(d.device.peek(0x100), 0);
    // After these writes no cached text is left, so a cache-only read misses.
    EXPECT_EQ(code(t->get_val(eval_flags::cache_only)), 0x80000101u);
    d.device.poke(0x100, {'a', 'b', 0, 'x', 0, 0, 0, 0});
    EXPECT_EQ(*t->get_val(0), "ab");
    EXPECT_EQ(t->get_val(eval_flags::string_raw)->size(), 8u);
    EXPECT_EQ(*t->get_max_length(0), 8);
    // A length from the description is capped before anything is allocated.
    auto* huge = d.node<IString>("Huge");
    // The length 0x100000000 is 4 GiB; the node works with 65536 bytes, and the read succeeds
    // because unwritten device bytes read as 0.
    EXPECT_EQ(*huge->get_max_length(0), 65536);
    EXPECT_TRUE(huge->get_val(0).has_value());
}

// A plain unbind does not notify registers. Binding with bind_invalidate_dependents does so once
// for the register here, and no value is left in the cache.
TEST(PortBinding, InvalidationFlagReachesTheRegisters)
{
    bound_doc d(intreg("R", "0", 4, ""));
    auto* r = d.node<IInteger>("R");
    int calls = 0;
    r->set_callback([&](INode&) { ++calls; });
    d.port->unbind(0);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(d.port->bind(&d.device, IPort::bind_invalidate_dependents));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code(r->get_val(eval_flags::cache_only)), 0x80000101u);
}

// Event data reaches a register through the Port with the same event id. The text 9001 is
// hexadecimal, so it matches 0x9001.
TEST(PortBinding, EventDataIsServedByThePort)
{
    auto doc = make_doc(R"(<Port Name="EvPort"><EventID>9001</EventID></Port>
      <IntReg Name="Ts"><Address>0</Address><Length>2</Length><pPort>EvPort</pPort><EventID>9001</EventID>
        <Cachable>NoCache</Cachable></IntReg>)");
    auto* ts = find<IInteger>(*doc, "Ts");
    int calls = 0;
    ts->set_callback([&](INode&) { ++calls; });
    std::byte data[2] = {std::byte{0x12}, std::byte{0x34}};
    EXPECT_TRUE(doc->deliver_event(0x9001, data));
    // The data was copied on delivery, so clearing the caller's byte must not change the 0x1234
    // read next.
    data[0] = std::byte{0};
    EXPECT_EQ(*ts->get_val(0), 0x1234);
    EXPECT_GE(calls, 1);
}

// A has a period of 100 and B one of 250. Each expected return value is the smaller of the times
// left, so the calls must stay in this order.
TEST(Polling, TimersBlockingAndRestart)
{
    bound_doc d(intreg("A", "0", 4, "<PollingTime>100</PollingTime>") +
                intreg("B", "4", 4, "<PollingTime>250</PollingTime><pBlockPolling>Block</pBlockPolling>") +
                "<Integer Name='Block'><Value>0</Value></Integer>");
    int a = 0, b = 0, doc_calls = 0;
    d.node<IInteger>("A")->set_callback([&](INode&) { ++a; });
    d.node<IInteger>("B")->set_callback([&](INode&) { ++b; });
    d.doc->set_change_callback([&] { ++doc_calls; });
    EXPECT_EQ(d.doc->poll(0), 100);
    EXPECT_EQ(d.doc->poll(100), 100);
    EXPECT_EQ(a, 1);
    // 200 has passed in total: A was just restarted with 100 left, and B has 250 - 200 = 50 left.
    EXPECT_EQ(d.doc->poll(100), 50);
    EXPECT_EQ(d.doc->poll(1000), 100);
    // 1000 covers many periods of A, but an overdue entry is served once and starts a full period
    // again; missed ones are not made up for.
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 1);
    // A blocked entry does not count and is not polled.
    d.node<IInteger>("Block")->set_val(1, 0);
    // One call in total, although the polls before have already notified A and B.
    EXPECT_EQ(doc_calls, 1);
    EXPECT_EQ(d.doc->poll(250), 100);
    EXPECT_EQ(b, 1 + 1); // notified once as a reader of Block, never polled
    // Free again: a full period before it is due.
    d.node<IInteger>("Block")->set_val(0, 0);
    EXPECT_EQ(d.doc->poll(0), 100);
    // B began anew with 250 when it was freed, so 50 are left after 200. The third call of its
    // callback came from the change of Block, not from a poll.
    EXPECT_EQ(d.doc->poll(200), 50);
    EXPECT_EQ(b, 3);
    // Restarting the timers through a new change callback.
    d.doc->set_change_callback({});
    // B had 50 left; the answer of 100 shows that both timers began again.
    EXPECT_EQ(d.doc->poll(0), 100);
}

// With no entry to wait for, poll returns -1 instead of a time.
TEST(Polling, AllBlocked)
{
    bound_doc d(intreg("A", "0", 4, "<PollingTime>100</PollingTime><pBlockPolling>Block</pBlockPolling>") +
                "<Integer Name='Block'><Value>1</Value></Integer>");
    EXPECT_EQ(d.doc->poll(100), -1);
    EXPECT_EQ(d.doc->poll(100), -1);
}

} // namespace

namespace {

// Option 0x100 turns off caching for registers that name no mode: two reads of R reach the device
// twice instead of once. Kept names WriteThrough itself and adds a single device read in both
// runs.
TEST(IntRegNode, DocumentOptionTurnsCachingOff)
{
    for (unsigned options : {0u, 0x100u}) {
        SCOPED_TRACE(options);
        bound_doc d(intreg("R", "0", 4, "") + intreg("Kept", "8", 4, "<Cachable>WriteThrough</Cachable>"), options);
        auto* r = d.node<IInteger>("R");
        r->get_val(0);
        r->get_val(0);
        EXPECT_EQ(d.device.reads, options ? 2 : 1);
        auto* kept = d.node<IInteger>("Kept");
        kept->get_val(0);
        kept->get_val(0);
        EXPECT_EQ(d.device.reads, options ? 3 : 2);
    }
}

// A document can also be made from a tree that is already parsed. The tree is moved in, so the
// caller's object must not be used for its nodes afterwards.
TEST(GenICamDocumentTree, BuildsOverAParsedTree)
{
    pugi::xml_document tree;
    ASSERT_TRUE(tree.load_string("<RegisterDescription><Integer Name='A'><Value>4</Value></Integer></RegisterDescription>"));
    auto doc = impl::create_document_from_tree(std::move(tree));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(*find<IInteger>(*doc, "A")->get_val(0), 4);
}

} // namespace
