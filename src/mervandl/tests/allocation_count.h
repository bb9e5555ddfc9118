#pragma once
// The number of heap allocations (operator new and new[]) the whole test
// process and the calling thread have made; counted by the replacement operators of
// failing_allocations.h, which one source file of the binary includes.

#include <atomic>
#include <cstdint>

namespace failing_allocations {

inline std::atomic<uint64_t> process_allocations{0};
inline thread_local uint64_t thread_allocations = 0;

} // namespace failing_allocations
