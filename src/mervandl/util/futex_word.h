#pragma once
// A word a thread can sleep on, for hand-overs that happen once per frame.
//
// A waiter reads the word (under whatever lock guards the state it waits
// for), releases that lock and sleeps while the word still holds what it read;
// a waker changes the state, then bumps the word and wakes. Unlike a condition
// variable it retakes no mutex on the way out: glibc's condition variable
// hands the mutex back marked as contended, so every wait cost one more
// futex call when the waiter next unlocked it.

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>

namespace ovk::util {

class FutexWord {
public:
    using Clock = std::chrono::steady_clock;

    uint32_t value() const noexcept { return word_.load(std::memory_order_acquire); }

    // Sleeps while the word holds seen; may also return early (spuriously).
    void wait(uint32_t seen) const noexcept { futex(FUTEX_WAIT_PRIVATE, seen, nullptr); }

    // Sleeps while the word holds seen, at most until deadline; may also return early.
    void wait_until(uint32_t seen, Clock::time_point deadline) const noexcept
    {
        if (deadline == Clock::time_point::max()) {
            wait(seen);
            return;
        }
        // The steady clock is CLOCK_MONOTONIC, the clock of an absolute FUTEX_WAIT_BITSET.
        const auto ns = deadline.time_since_epoch().count();
        if (ns <= 0)
            return;
        timespec at{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        syscall(SYS_futex, address(), FUTEX_WAIT_BITSET_PRIVATE, seen, &at, nullptr, FUTEX_BITSET_MATCH_ANY);
    }

    // Changes the word without waking anyone: for a waiter that watches it instead of sleeping.
    void bump() noexcept { word_.fetch_add(1, std::memory_order_release); }

    void wake_one() noexcept
    {
        word_.fetch_add(1, std::memory_order_release);
        futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
    }

    void wake_all() noexcept
    {
        word_.fetch_add(1, std::memory_order_release);
        futex(FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
    }

private:
    uint32_t* address() const noexcept { return const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(&word_)); }
    void futex(int op, uint32_t value, const timespec* timeout) const noexcept
    {
        syscall(SYS_futex, address(), op, value, timeout, nullptr, 0);
    }

    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
    std::atomic<uint32_t> word_{0};
};

} // namespace ovk::util
