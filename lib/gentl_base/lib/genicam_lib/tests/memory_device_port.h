/*
 * Reads and writes are answered from one map keyed by byte address, so a test can see what really
 * reached the device and how often. poke and peek use the same map but leave the counters alone,
 * which lets a test change device bytes behind a register cache. The flags and counters are plain
 * fields that read and write use under the lock, so set or check them while no other thread uses
 * the port.
 */
#pragma once
// A device port over a sparse in-memory register space for tests: every byte
// reads 0 until written, accesses are counted, and a failure can be armed.

#include <cstring>
#include <map>
#include <mutex>

#include "genicam_parser/idevice_port.h"

namespace genicam_test {

class memory_device_port final : public GenICam::IDevicePort {
public:
    GenICam::expected<size_t> read(uint64_t address, void* buffer, size_t length, uint32_t) override
    {
        std::lock_guard g(lock_);
        // Counted before the failure check, so a refused attempt shows up as well.
        ++reads;
        if (fail_reads)
            return std::unexpected(GenICam::impl::make_error_code(GenICam::impl::engine_error_code::timeout));
        auto* out = static_cast<std::byte*>(buffer);
        for (size_t i = 0; i < length; ++i) {
            auto it = bytes.find(address + i);
            out[i] = it == bytes.end() ? std::byte{0} : it->second;
        }
        // The buffer is filled in full even for a short read; just the reported count is one less.
        return short_reads ? length - 1 : length;
    }
    std::error_code write(uint64_t address, const void* data, size_t length, uint32_t) override
    {
        std::lock_guard g(lock_);
        ++writes;
        // A failed write returns before the map is changed, so peek still shows the old bytes.
        if (fail_writes)
            return GenICam::impl::make_error_code(GenICam::impl::engine_error_code::timeout);
        auto* in = static_cast<const std::byte*>(data);
        for (size_t i = 0; i < length; ++i)
            bytes[address + i] = in[i];
        return {};
    }

    void poke(uint64_t address, std::initializer_list<uint8_t> values)
    {
        std::lock_guard g(lock_);
        for (uint8_t v : values)
            bytes[address++] = std::byte{v};
    }
    uint8_t peek(uint64_t address)
    {
        std::lock_guard g(lock_);
        auto it = bytes.find(address);
        return it == bytes.end() ? 0 : static_cast<uint8_t>(it->second);
    }

    std::map<uint64_t, std::byte> bytes;
    int reads = 0;
    int writes = 0;
    bool fail_reads = false;
    bool fail_writes = false;
    bool short_reads = false;

private:
    std::mutex lock_;
};

} // namespace genicam_test
