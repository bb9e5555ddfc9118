/*
 * These tests drive a Port node from two sides: through IPort, where it is bound to a span of
 * memory or to a device, and through port_reg_interface, where registers reach it by way of the
 * cache. The fixture builds one document and leaves the port unbound, so each test binds what it
 * needs first. Cache hits are proved in two ways: by a cache-only read, which fails with
 * 0x80000101 on a miss, and by the device's read counter, which must not move.
 */
#include "genicam_test_support.h"

#include <cstring>

#include "genicam_parser/impl/port_reg_interface.h"
#include "genicam_parser/node_interfaces.h"
#include "memory_device_port.h"

using namespace genicam_test;
using namespace GenICam;
using impl::port_reg_interface;

namespace {

// "Device" is a plain port, "Chunk" has a literal id and asks for its data to be copied, and
// "Linked" takes its id from the Integer node "Id".
constexpr const char* port_doc = R"(<Port Name="Device"/>
  <Port Name="Chunk"><ChunkID>1234abcd</ChunkID><CacheChunkData>Yes</CacheChunkData></Port>
  <Port Name="Linked"><pChunkID>Id</pChunkID></Port>
  <Integer Name="Id"><Value>77</Value></Integer>)";

// Both pointers refer to the node "Device" owned by doc: port is its public face, cache the
// internal one that takes a caching mode per access. They are valid just as long as doc lives.
struct port_fixture : ::testing::Test {
    void SetUp() override
    {
        doc = make_doc(port_doc);
        port = find<IPort>(*doc, "Device");
        // A fatal failure in SetUp keeps the test body from running, so the tests use both
        // pointers without checking them.
        ASSERT_NE(port, nullptr);
        cache = impl::to_port_reg_interface(port);
        ASSERT_NE(cache, nullptr);
    }
    log_capture log;
    std::unique_ptr<IGenICamDoc> doc;
    IPort* port = nullptr;
    port_reg_interface* cache = nullptr;
    memory_device_port device;
};

// An address is taken as signed against a span: zero or more counts from the start, a negative one
// from the end. The whole access has to fit, or it fails with 0x80000102.
TEST_F(port_fixture, SpanAddressing)
{
    std::byte mem[16];
    // Each byte holds its own offset, so a byte that was read tells where it came from.
    for (int i = 0; i < 16; ++i)
        mem[i] = std::byte(i);
    EXPECT_FALSE(port->bind(std::span(mem), 0));
    EXPECT_TRUE(port->is_bound());
    std::byte buf[8]{};
    // -4 counts from the end of the 16 bytes: 16 - 4 = 12, and bytes 12 to 15 are read.
    EXPECT_EQ(*port->read(static_cast<uint64_t>(-4), buf, 4, 0), 4u);
    EXPECT_EQ(buf[0], std::byte{12});
    // One byte before the start: 16 - 17 = -1.
    EXPECT_EQ(code(port->read(static_cast<uint64_t>(-17), buf, 1, 0)), 0x80000102u);
    // 13 + 4 = 17 is one past the end, while 12 + 4 = 16 on the next line just fits.
    EXPECT_EQ(code(port->read(13, buf, 4, 0)), 0x80000102u);
    EXPECT_EQ(*port->read(12, buf, 4, 0), 4u);
    EXPECT_EQ(code(port->read(0, buf, 17, 0)), 0x80000102u);
    // Huge positive and extreme negative addresses must be refused as well, without the sum of
    // address and length wrapping back into the span.
    EXPECT_EQ(code(port->read(UINT64_MAX / 4, buf, 4, 0)), 0x80000102u);
    EXPECT_EQ(code(port->read(static_cast<uint64_t>(INT64_MIN), buf, 1, 0)), 0x80000102u);
    // Pseudo addresses: the span size and eight zero bytes.
    EXPECT_EQ(*port->read(0x7FFFFFFFFFFFFFF0ull, buf, 8, 0), 8u);
    uint64_t size;
    std::memcpy(&size, buf, 8);
    EXPECT_EQ(size, 16u);
    // The pseudo address serves the size as one block of eight bytes; a request for four is a
    // wrong length, not a bad address, and has a code of its own.
    EXPECT_EQ(code(port->read(0x7FFFFFFFFFFFFFF0ull, buf, 4, 0)), 0x80000011u);
    EXPECT_EQ(*port->read(0x7FFFFFFFFFFFFFFFull, buf, 8, 0), 8u);
    EXPECT_EQ(buf[0], std::byte{0});
    // The pseudo addresses can be read but not written.
    EXPECT_EQ(code(port->write(0x7FFFFFFFFFFFFFF0ull, buf, 8, 0)), 0x80000102u);
    // Writes land in the caller's memory.
    std::byte v[2] = {std::byte{0xAA}, std::byte{0xBB}};
    EXPECT_FALSE(port->write(2, v, 2, 0));
    EXPECT_EQ(mem[3], std::byte{0xBB});
}

// Goes through the states of a port in order: unbound, empty span, read-only span, device. Each
// step relies on the binding the previous one left behind.
TEST_F(port_fixture, BindingStates)
{
    std::byte buf[4]{};
    EXPECT_FALSE(port->is_bound());
    EXPECT_EQ(code(port->read(0, buf, 4, 0)), 0x80000116u);
    EXPECT_EQ(code(port->write(0, buf, 4, 0)), 0x80000116u);

    // An empty span counts as bound, yet accesses fail with the same code as on an unbound port.
    EXPECT_FALSE(port->bind(std::span<std::byte>(), 0));
    EXPECT_TRUE(port->is_bound());
    EXPECT_EQ(code(port->read(0, buf, 4, 0)), 0x80000116u);

    const std::byte ro[4] = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
    // A span may replace another span without an unbind in between.
    EXPECT_FALSE(port->bind_readonly(ro, 0));
    EXPECT_EQ(code(port->write(0, buf, 1, 0)), 0x80000005u);
    EXPECT_EQ(*port->read(0, buf, 4, 0), 4u);
    EXPECT_EQ(buf[3], std::byte{4});

    // A device may not replace a span: the port must be unbound first. The refused call leaves the
    // span in place, so is_bound turns false only after the unbind.
    EXPECT_EQ(code(port->bind(&device, 0)), 0x80000005u);
    EXPECT_EQ(log.count_containing("Port ('Device'). Failed binding port because port was already bound."), 1u);
    port->unbind(0);
    EXPECT_FALSE(port->is_bound());
    EXPECT_FALSE(port->bind(&device, 0));
    EXPECT_EQ(code(port->bind(&device, 0)), 0x80000005u);
    // Once a device is bound, neither a device nor a span can take its place. The message counted
    // below belongs to one of these two refusals, hence the count of one.
    EXPECT_EQ(code(port->bind(std::span<std::byte>(), 0)), 0x80000005u);
    EXPECT_EQ(log.count_containing("Failed to bind, because port is already bound to a device port."), 1u);
    // A device port sees every address, the pseudo ones included.
    EXPECT_EQ(*port->read(0x7FFFFFFFFFFFFFF0ull, buf, 4, 0), 4u);
    // The one read that was counted is the one at the pseudo address; the refused binds did not
    // touch the device.
    EXPECT_EQ(device.reads, 1);
}

// Whether the port copies a span or refers to it decides if later changes in the caller's memory
// are seen. The test changes mem[0] after each bind that copies and expects the old value.
TEST_F(port_fixture, CopiedSpansDoNotFollowTheCaller)
{
    auto* chunk = find<IPort>(*doc, "Chunk");
    std::byte mem[4] = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
    EXPECT_FALSE(chunk->bind(std::span(mem), 0));
    mem[0] = std::byte{9};
    std::byte buf[1];
    chunk->read(0, buf, 1, 0);
    EXPECT_EQ(buf[0], std::byte{1});
    // The text 1234abcd is read as hexadecimal although it has no 0x prefix.
    EXPECT_EQ(*chunk->get_chunk_id(0), 0x1234abcd);
    // Without CacheChunkData and without the copy flag the span is referenced.
    EXPECT_FALSE(port->bind(std::span(mem), 0));
    port->read(0, buf, 1, 0);
    EXPECT_EQ(buf[0], std::byte{9});
    // mem[0] is 9 at the time of this copy, so the 5 stored next must not show up in the read.
    EXPECT_FALSE(port->bind(std::span(mem), IPort::bind_copy));
    mem[0] = std::byte{5};
    port->read(0, buf, 1, 0);
    EXPECT_EQ(buf[0], std::byte{9});
    // A port without any chunk id reports an error rather than an id of zero.
    EXPECT_EQ(code(port->get_chunk_id(0)), 0x80000004u);
    EXPECT_EQ(*find<IPort>(*doc, "Linked")->get_chunk_id(0), 77);
}

// Follows the device counter through the caching modes. The checks build on each other: the entry
// made at 0x100 by the first write is used until the end, and the expected read counts add up.
TEST_F(port_fixture, RegisterCacheModes)
{
    ASSERT_FALSE(port->bind(&device, 0));
    std::byte data[4] = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
    std::byte buf[8]{};

    // WriteThrough: the written bytes answer a cache-only read.
    EXPECT_FALSE(cache->cached_write(CachingMode_t::WriteThrough, 0x100, data, 4, 0));
    EXPECT_FALSE(cache->cached_read(CachingMode_t::WriteThrough, 0x100, buf, 4, eval_flags::cache_only));
    EXPECT_EQ(buf[2], std::byte{3});
    EXPECT_EQ(device.reads, 0);
    // A longer request than the entry holds is a miss.
    EXPECT_EQ(code(cache->cached_read(CachingMode_t::WriteThrough, 0x100, buf, 8, eval_flags::cache_only)),
              0x80000101u);

    // WriteAround: the entry is dropped after a write.
    EXPECT_FALSE(cache->cached_write(CachingMode_t::WriteAround, 0x200, data, 4, 0));
    EXPECT_EQ(code(cache->cached_read(CachingMode_t::WriteAround, 0x200, buf, 4, eval_flags::cache_only)),
              0x80000101u);
    // This read misses, goes to the device and fills the cache, so the next one leaves the counter
    // at 1.
    EXPECT_FALSE(cache->cached_read(CachingMode_t::WriteAround, 0x200, buf, 4, 0));
    EXPECT_EQ(device.reads, 1);
    EXPECT_FALSE(cache->cached_read(CachingMode_t::WriteAround, 0x200, buf, 4, 0));
    EXPECT_EQ(device.reads, 1);

    // NoCache reads the device every time, also for cache-only requests.
    EXPECT_FALSE(cache->cached_read(CachingMode_t::NoCache, 0x100, buf, 4, eval_flags::cache_only));
    EXPECT_FALSE(cache->cached_read(CachingMode_t::NoCache, 0x100, buf, 4, 0));
    // One read from the WriteAround part plus two NoCache reads make 3.
    EXPECT_EQ(device.reads, 3);

    // A failed device write leaves the cached value.
    device.fail_writes = true;
    std::byte other[4]{};
    // The device is written before the cache is changed. In the other order a failed write would
    // leave a value in the cache that the device never took.
    EXPECT_TRUE(cache->cached_write(CachingMode_t::WriteThrough, 0x100, other, 4, 0));
    EXPECT_FALSE(cache->cached_read(CachingMode_t::WriteThrough, 0x100, buf, 4, eval_flags::cache_only));
    EXPECT_EQ(buf[0], std::byte{1});
    device.fail_writes = false;

    // Accesses above 8 bytes never touch the cache.
    std::byte big[16]{};
    // The read of 16 bytes succeeds, but the cache-only read of its first 8 bytes misses, so
    // nothing was kept.
    EXPECT_FALSE(cache->cached_read(CachingMode_t::WriteThrough, 0x400, big, 16, 0));
    EXPECT_EQ(code(cache->cached_read(CachingMode_t::WriteThrough, 0x400, big, 8, eval_flags::cache_only)),
              0x80000101u);

    // Cache-only write without an entry.
    EXPECT_EQ(code(cache->cached_write(CachingMode_t::WriteThrough, 0x500, data, 4, eval_flags::cache_only)),
              0x80000101u);
    // With an entry present the cache-only write succeeds and stays in the cache: the device still
    // holds the 1 from the first write.
    EXPECT_FALSE(cache->cached_write(CachingMode_t::WriteThrough, 0x100, other, 4, eval_flags::cache_only));
    EXPECT_EQ(device.peek(0x100), 1);
}

// Entries are kept by start address and must not share bytes, or two entries could give different
// values for the same address.
TEST_F(port_fixture, CacheEntriesNeverOverlap)
{
    ASSERT_FALSE(port->bind(&device, 0));
    std::byte data[8] = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4},
                         std::byte{5}, std::byte{6}, std::byte{7}, std::byte{8}};
    std::byte buf[8]{};
    const auto wt = CachingMode_t::WriteThrough;
    EXPECT_FALSE(cache->cached_write(wt, 0x100, data, 4, 0));
    // Same start, longer: the entry grows.
    EXPECT_FALSE(cache->cached_write(wt, 0x100, data, 8, 0));
    EXPECT_FALSE(cache->cached_read(wt, 0x100, buf, 8, eval_flags::cache_only));
    EXPECT_EQ(buf[7], std::byte{8});
    // Overlap with another start: not cached, the access still succeeds.
    EXPECT_FALSE(cache->cached_write(wt, 0x102, data, 4, 0));
    EXPECT_EQ(code(cache->cached_read(wt, 0x102, buf, 4, eval_flags::cache_only)), 0x80000101u);
    EXPECT_FALSE(cache->cached_write(wt, 0x0FE, data, 4, 0));
    EXPECT_EQ(code(cache->cached_read(wt, 0x0FE, buf, 4, eval_flags::cache_only)), 0x80000101u);
    // Invalidating bytes inside an entry drops the entry.
    cache->invalidate_range(0x104, 2);
    EXPECT_EQ(code(cache->cached_read(wt, 0x100, buf, 8, eval_flags::cache_only)), 0x80000101u);
    // Neighbours stay.
    EXPECT_FALSE(cache->cached_write(wt, 0x200, data, 4, 0));
    EXPECT_FALSE(cache->cached_write(wt, 0x204, data, 4, 0));
    // The entry at 0x200 ends at 0x203, right before the dropped range, and has to survive.
    cache->invalidate_range(0x204, 4);
    EXPECT_FALSE(cache->cached_read(wt, 0x200, buf, 4, eval_flags::cache_only));
    EXPECT_TRUE(cache->cached_read(wt, 0x204, buf, 4, eval_flags::cache_only));
}

TEST_F(port_fixture, ManyEntriesMadeInAnyOrder)
{
    // 700 entries of 4 bytes made in a scrambled address order, so that new
    // entries land in front of, between and behind the ones there; each keeps
    // its own bytes, twice over with different values.
    ASSERT_FALSE(port->bind(&device, 0));
    const auto wt = CachingMode_t::WriteThrough;
    const int count = 700;
    // 389 and 700 have no common factor, so k from 0 to 699 gives each multiple of 8 up to 5592
    // once. The order starts 0, 3112, 624, 3736. Changing count needs a factor that still has this
    // property.
    auto address_of = [](int k) { return static_cast<uint64_t>(((k * 389) % count) * 8); };
    for (const uint32_t marker : {0xA5000000u, 0x5A000000u}) {
        for (int k = 0; k < count; ++k) {
            // Addresses stay below 0x10000 and leave the marker's top byte alone, so a value left
            // from the first round cannot pass in the second.
            const uint32_t v = marker + static_cast<uint32_t>(address_of(k));
            std::byte data[4];
            std::memcpy(data, &v, 4);
            ASSERT_FALSE(cache->cached_write(wt, address_of(k), data, 4, 0));
        }
        for (int k = 0; k < count; ++k) {
            uint32_t got = 0;
            std::byte buf[4]{};
            ASSERT_FALSE(cache->cached_read(wt, address_of(k), buf, 4, eval_flags::cache_only)) << address_of(k);
            std::memcpy(&got, buf, 4);
            EXPECT_EQ(got, marker + static_cast<uint32_t>(address_of(k)));
        }
    }
    // Between two neighbours nothing fits; dropping one keeps the others.
    std::byte data[4]{};
    std::byte buf[4]{};
    // 0x102 to 0x105 overlaps the entry at 0x100 (k * 8 = 256) and ends before the one at 0x108.
    EXPECT_FALSE(cache->cached_write(wt, 0x102, data, 4, 0));
    EXPECT_EQ(code(cache->cached_read(wt, 0x102, buf, 4, eval_flags::cache_only)), 0x80000101u);
    cache->invalidate_range(0x100, 4);
    EXPECT_EQ(code(cache->cached_read(wt, 0x100, buf, 4, eval_flags::cache_only)), 0x80000101u);
    EXPECT_FALSE(cache->cached_read(wt, 0x0F8, buf, 4, eval_flags::cache_only));
    EXPECT_FALSE(cache->cached_read(wt, 0x108, buf, 4, eval_flags::cache_only));
}

// A plain unbind keeps cached register values readable; bind_clear_cache drops them, even when the
// port is already unbound.
TEST_F(port_fixture, UnbindKeepsOrClearsTheCache)
{
    ASSERT_FALSE(port->bind(&device, 0));
    std::byte data[4]{};
    cache->cached_write(CachingMode_t::WriteThrough, 0x10, data, 4, 0);
    port->unbind(0);
    EXPECT_FALSE(cache->cached_read(CachingMode_t::WriteThrough, 0x10, data, 4, eval_flags::cache_only));
    port->unbind(IPort::bind_clear_cache);
    EXPECT_EQ(code(cache->cached_read(CachingMode_t::WriteThrough, 0x10, data, 4, eval_flags::cache_only)),
              0x80000101u);
}

// A device that reports fewer bytes than asked for, here 3 of 4, counts as failed, although the
// buffer was filled.
TEST_F(port_fixture, ShortDeviceReadsAreErrors)
{
    ASSERT_FALSE(port->bind(&device, 0));
    device.short_reads = true;
    std::byte buf[4];
    EXPECT_EQ(code(port->read(0, buf, 4, 0)), 0x80000001u);
    EXPECT_EQ(code(cache->cached_read(CachingMode_t::WriteThrough, 0, buf, 4, 0)), 0x80000001u);
    device.short_reads = false;
    // The device is in order again, but the cache-only read misses: the failed read must not have
    // left an entry.
    EXPECT_EQ(code(cache->cached_read(CachingMode_t::WriteThrough, 0, buf, 4, eval_flags::cache_only)),
              0x80000101u);
    device.fail_reads = true;
    EXPECT_EQ(code(port->read(0, buf, 4, 0)), 0x80000002u);
}

// When two nodes share a name, the plain lookup gives the first one, here the Category. The lookup
// by type must still reach the Port behind it, since registers name their port this way.
TEST(PortLookup, DuplicateNamesStillFindThePort)
{
    log_capture log;
    auto doc = make_doc(R"(<Category Name="Device"/><Port Name="Device"/>)");
    EXPECT_NE(doc->find_node_of_type("Device", NodeType_t::Port), nullptr);
    EXPECT_EQ(doc->find_node_of_type("Device", NodeType_t::Category), doc->find_node("Device"));
    auto plain = make_doc(R"(<Port Name="Device"/>)");
    EXPECT_NE(plain->find_node_of_type("Device", NodeType_t::Port), nullptr);
    EXPECT_EQ(plain->find_node_of_type("Nope", NodeType_t::Port), nullptr);
}

} // namespace
