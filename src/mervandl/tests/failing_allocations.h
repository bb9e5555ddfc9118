#pragma once
// Makes one chosen allocation (operator new) of the calling thread fail with
// std::bad_alloc, so that a test can drive every failure path of a call in turn.
//
// The header replaces the global throwing operator new and new[]: include it in
// exactly one source file of a test binary (other files of the binary define
// FAILING_ALLOCATIONS_CONTROLS_ONLY before including it, for the controls alone). Every allocation still goes to the
// next definition (the sanitizer's or the standard library's), and delete is
// left alone, so the sanitizers keep checking how memory is given back. Other
// threads, and this one while no failure is armed, allocate as usual. Every
// allocation of every thread is counted (allocation_count.h).

#include <dlfcn.h>

#include <cstddef>
#include <new>
#include <optional>

#include "allocation_count.h"

namespace failing_allocations {

// The allocations of this thread still to come before the one that fails; 0: none fails.
inline thread_local long countdown = 0;
inline thread_local bool failed = false;

inline void count_down()
{
    process_allocations.fetch_add(1, std::memory_order_relaxed);
    ++thread_allocations;
    if (countdown > 0 && --countdown == 0) {
        failed = true;
        throw std::bad_alloc();
    }
}

using new_fn = void* (*)(std::size_t);

// The definition that this header's operator stands in front of.
inline new_fn next_new(const char* mangled_name)
{
    return reinterpret_cast<new_fn>(::dlsym(RTLD_NEXT, mangled_name));
}

// While it lives, the nth allocation of this thread from now on fails.
class FailNth {
public:
    explicit FailNth(long nth) noexcept
    {
        failed = false;
        countdown = nth;
    }
    ~FailNth() { countdown = 0; }
    FailNth(const FailNth&) = delete;
    FailNth& operator=(const FailNth&) = delete;

    // True once the chosen allocation was asked for (and refused).
    bool hit() const noexcept { return failed; }
};

// Runs call() with its first allocation failing, then its second, and so on,
// and last once with none failing (the first run that got through all its
// allocations). After each run check(result, hit) is called outside the
// failure, hit telling whether an allocation was refused in that run.
template <class Call, class Check>
void each_allocation_failing(Call&& call, Check&& check)
{
    for (long nth = 1;; ++nth) {
        std::optional<decltype(call())> result;
        bool hit = false;
        {
            FailNth fail(nth);
            result.emplace(call());
            hit = fail.hit();
        }
        check(*result, hit);
        if (!hit)
            return;
    }
}

} // namespace failing_allocations

#ifndef FAILING_ALLOCATIONS_CONTROLS_ONLY

void* operator new(std::size_t size)
{
    static const failing_allocations::new_fn next = failing_allocations::next_new("_Znwm");
    failing_allocations::count_down();
    return next(size);
}

void* operator new[](std::size_t size)
{
    static const failing_allocations::new_fn next = failing_allocations::next_new("_Znam");
    failing_allocations::count_down();
    return next(size);
}

#endif // FAILING_ALLOCATIONS_CONTROLS_ONLY
