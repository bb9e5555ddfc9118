#pragma once
// Makes one chosen allocation (operator new) of the calling thread fail with
// std::bad_alloc, so that a test can drive every failure path of a call in turn.
//
// The header replaces the global operator new and delete, with malloc and free
// underneath: include it in exactly one source file of a test binary. Other
// threads, and this one while no failure is armed, allocate as usual.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>

namespace failing_allocations {

// The allocations of this thread still to come before the one that fails; 0: none fails.
inline thread_local long countdown = 0;
inline thread_local bool failed = false;

inline void* allocate(std::size_t size)
{
    if (countdown > 0 && --countdown == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

inline void* allocate_nothrow(std::size_t size) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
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

void* operator new(std::size_t size)
{
    return failing_allocations::allocate(size);
}
void* operator new[](std::size_t size)
{
    return failing_allocations::allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return failing_allocations::allocate_nothrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return failing_allocations::allocate_nothrow(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
