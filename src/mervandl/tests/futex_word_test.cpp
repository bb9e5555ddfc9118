// The futex word: a wait returns at once when the word moved since it was
// read, a timed wait ends at its deadline, and a wake ends the wait of
// another thread (each wait of a thread carries a far deadline as a watchdog:
// a wake that did not reach it shows as a wait that ran into that deadline).
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mervandl/util/futex_word.h"

namespace {

using ovk::util::FutexWord;
using Clock = FutexWord::Clock;
using namespace std::chrono_literals;

TEST(FutexWord, AWaitOnAValueThatMovedReturnsAtOnce)
{
    FutexWord word;
    const uint32_t seen = word.value();
    word.wake_one();  // nobody waits: only the word moves
    EXPECT_NE(word.value(), seen);
    word.wait(seen);
    word.wait_until(seen, Clock::now() + 1h);
    word.wake_all();
    EXPECT_EQ(word.value(), seen + 2);
}

TEST(FutexWord, ATimedWaitEndsAtItsDeadline)
{
    FutexWord word;
    for (const auto delay : {0ms, 1ms, 20ms}) {
        const auto deadline = Clock::now() + delay;
        word.wait_until(word.value(), deadline);
        EXPECT_GE(Clock::now(), deadline) << delay.count();
    }
    // A deadline already past, or at the clock's start, does not wait.
    word.wait_until(word.value(), Clock::time_point{});
    word.wait_until(word.value(), Clock::now() - 1s);
}

TEST(FutexWord, AWakeEndsTheWaitOfAnotherThread)
{
    for (const bool all : {false, true}) {
        FutexWord word;
        std::mutex mutex;
        bool go = false;
        const int waiters = all ? 3 : 1;
        std::atomic<int> woken{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < waiters; ++i) {
            threads.emplace_back([&] {
                const auto watchdog = Clock::now() + 60s;
                std::unique_lock lock(mutex);
                while (!go && Clock::now() < watchdog) {
                    const uint32_t seen = word.value();
                    lock.unlock();
                    word.wait_until(seen, watchdog);
                    lock.lock();
                }
                if (go && Clock::now() < watchdog)
                    woken.fetch_add(1);
            });
        }
        std::this_thread::sleep_for(20ms);
        {
            std::lock_guard lock(mutex);
            go = true;
        }
        if (all)
            word.wake_all();
        else
            word.wake_one();
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(woken.load(), waiters) << "all " << all;
    }
}

} // namespace
