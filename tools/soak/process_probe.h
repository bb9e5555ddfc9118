#pragma once
// What the process holds right now: resident memory, the heap's bytes in use
// and held free, open descriptors, threads.

#include <cstdint>

namespace soak {

struct ProcessProbe {
    uint64_t rss_bytes = 0;
    // Bytes the program has allocated and not freed (the allocator's own
    // count: glibc's, or the sanitizer's when one replaces it).
    uint64_t heap_in_use_bytes = 0;
    // Free bytes the allocator keeps for later allocations (0 under a sanitizer).
    uint64_t heap_free_held_bytes = 0;
    // Resident memory before the allocator gave its free pages back (settled only).
    uint64_t rss_as_found_bytes = 0;
    int open_fds = 0;
    int threads = 0;

    static ProcessProbe now();
    // The same after the allocator has given every free page of its arenas
    // back to the system: glibc keeps what a thread freed in that thread's
    // arena and returns only the top of a heap, so resident memory as found
    // follows the high-water mark of every arena rather than what is held.
    static ProcessProbe settled();
};

} // namespace soak
