/*
 * Checks the in-memory register space against a plain map that receives the same writes. Each
 * range is then read into a buffer filled with a marker and compared with the map byte by byte.
 * The writes include a gap, an overwrite and a run across the highest address.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "dump.h"

namespace {

// Reads of every place relative to the written bytes give the written bytes
// and 0 elsewhere, whatever the buffer held before.
TEST(MemorySpace, ReadsGiveWrittenBytesAndZeroElsewhere)
{
    genicam_dump::memory_space space;
    std::map<uint64_t, std::byte> written;
    auto write = [&](uint64_t address, std::vector<std::byte> bytes) {
        ASSERT_FALSE(space.write(address, bytes.data(), bytes.size(), 0));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            written[address + i] = bytes[i];
    };
    write(0x100, {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}});
    write(0x106, {std::byte{6}});
    write(0x102, {std::byte{0x22}});
    // Starting one below the highest address, the third byte lands at address 0.
    write(~uint64_t{0} - 1, {std::byte{0xE1}, std::byte{0xE2}, std::byte{0xE3}}); // the last two and address 0
    struct range {
        uint64_t address;
        std::size_t length;
    };
    // The first range runs from 0x0FC to 0x10B, over unwritten bytes on both sides and in the gap;
    // the last has length 0.
    const range ranges[] = {{0x0FC, 16}, {0x100, 4}, {0x101, 1}, {0x103, 4}, {0x107, 8}, {0x200, 8},
                            {~uint64_t{0} - 3, 8}, {~uint64_t{0}, 2}, {0, 3}, {0x100, 0}};
    // With two markers, a byte the read failed to set cannot match by chance both times.
    for (const std::byte marker : {std::byte{0xA5}, std::byte{0x5A}}) {
        for (const range& r : ranges) {
            // The extra byte must keep its marker, which shows that the read stays within its
            // length.
            std::vector<std::byte> buf(r.length + 1, marker);
            auto n = space.read(r.address, buf.data(), r.length, 0);
            ASSERT_TRUE(n);
            EXPECT_EQ(*n, r.length);
            for (std::size_t i = 0; i < r.length; ++i) {
                auto it = written.find(r.address + i);
                EXPECT_EQ(buf[i], it == written.end() ? std::byte{0} : it->second) << r.address << "+" << i;
            }
            EXPECT_EQ(buf[r.length], marker);
        }
    }
}

} // namespace
