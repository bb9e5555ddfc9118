#pragma once
// A counting global allocator for benchmarks: link counting_allocator.cpp into
// exactly one benchmark binary and read how many heap allocations the whole
// process (every thread, every loaded module) made between two points.

#include <cstdint>

namespace ovk_bench {

// Allocations through operator new (every form) since the program started.
uint64_t heap_allocations() noexcept;

} // namespace ovk_bench
