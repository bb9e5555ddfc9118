#pragma once
// The register cache of a Port: entries of at most 8 bytes, sorted by start
// address (highest first), never overlapping, and never removed (invalidation
// only clears their valid flag).
//
// Lookups take no lock and write no shared memory, so readers on many threads
// do not slow each other down: they read under a sequence counter and retry
// when an update ran at the same time. Updates are serialised by a mutex.
// Arrays outgrown by the cache stay allocated until the cache is destroyed, so
// a reader holding an old array never reads freed memory.
//
// Entries stay in the slot they were made in; the order by address is a list of
// slot numbers beside them, so a new entry moves one number per later entry
// instead of whole entries.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace GenICam::impl {

class register_cache {
public:
    register_cache();
    ~register_cache();
    register_cache(const register_cache&) = delete;
    register_cache& operator=(const register_cache&) = delete;

    // A valid entry that starts at address and is at least length bytes long.
    bool lookup(uint64_t address, std::byte* buffer, size_t length) const;
    // insert false: only an existing entry at exactly that address, long enough,
    // takes the bytes. insert true: the entry at that address (its length
    // becomes length), or a new one where it overlaps none; else refused.
    bool store(uint64_t address, const std::byte* data, size_t length, bool insert);
    // Marks every entry that overlaps [address, address + length) invalid.
    void invalidate_range(uint64_t address, uint64_t length);
    void clear();

private:
    struct slot {
        std::atomic<int64_t> start{0};
        std::atomic<int64_t> length{0};
        std::atomic<uint64_t> data{0};
        std::atomic<bool> valid{false};
    };
    struct array {
        explicit array(size_t n) : capacity(n), slots(new slot[n]), order(new std::atomic<uint32_t>[n]) {}
        size_t capacity;
        std::unique_ptr<slot[]> slots;
        // Slot numbers by start address, highest first; every number is below
        // capacity, also while an update runs.
        std::unique_ptr<std::atomic<uint32_t>[]> order;
        slot& at(size_t i) const { return slots[order[i].load(std::memory_order_relaxed)]; }
    };
    struct entry {
        int64_t start;
        int64_t length;
        uint64_t data;
        bool valid;
    };

    // Index of the first entry whose start is at or below address.
    static size_t first_at_or_below(const array& a, size_t n, __int128 address);
    static size_t first_at_or_below(const array& a, size_t n, int64_t address);
    static entry load(const slot& s);
    static void save(slot& s, const entry& e);
    bool lookup_locked(uint64_t address, std::byte* buffer, size_t length) const;
    void begin_update();
    void end_update();

    std::atomic<uint64_t> sequence_{0}; // odd while an update runs
    std::atomic<array*> current_;
    std::atomic<size_t> size_{0};
    mutable std::mutex update_lock_;
    std::vector<std::unique_ptr<array>> arrays_; // every array ever used; the last is current
};

} // namespace GenICam::impl
