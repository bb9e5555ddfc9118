#pragma once
// The hand-over signal of a queue with one receiving thread: the sender wakes
// the receiver only while it waits, so a receiver still busy with the items
// before finds the next one when it comes back, without a wake-up. The queue's
// own mutex guards the receiver's state.
//
// While the recent items came within a few microseconds of the receiver's
// wait (a free-running stream), the receiver first watches the word for a
// short while before it sleeps: the sender then only bumps the word, with no
// wake. A sleep and wake per item costs more CPU than that watch, and on a
// loaded machine the woken thread often waits for a scheduler tick before it
// runs. It does not watch while the sender ran last on its own core (it would
// only keep the sender from running), and sleeps at once while items come
// further apart (a fixed frame rate).

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "futex_word.h"

namespace ovk::util {

class ReceiverSignal {
public:
    using Clock = std::chrono::steady_clock;
    // About what a sleep and a wake cost the two threads on this kind of machine.
    static constexpr std::chrono::nanoseconds default_watch_limit = std::chrono::microseconds(20);

    // watch_limit 0: the receiver always sleeps at once.
    explicit ReceiverSignal(std::mutex& mutex, std::chrono::nanoseconds watch_limit = default_watch_limit)
        : mutex_(mutex), limit_ns_(watch_limit.count()), average_ns_(limit_ns_)
    {
    }

    // The receiver, with the lock held: waits until ready() or a stop request;
    // false for the stop.
    template <class Ready>
    bool wait(std::unique_lock<std::mutex>& lock, const std::stop_token& stop, Ready ready)
    {
        if (ready() || stop.stop_requested())
            return !stop.stop_requested();
        // A receiver that never watches needs no clock.
        const int64_t began = limit_ns_ > 0 ? now_ns() : 0;
        if (limit_ns_ > 0 && average_ns_ <= limit_ns_ && sched_getcpu() != sender_cpu_) {
            state_ = State::watching;
            const uint32_t seen = word_.value();
            lock.unlock();
            watch_while(seen, began + limit_ns_);
            lock.lock();
        }
        while (!ready() && !stop.stop_requested()) {
            state_ = State::sleeping;
            // Read under the lock: a sender or a stop that comes later changes it.
            const uint32_t seen = word_.value();
            lock.unlock();
            word_.wait(seen);
            lock.lock();
        }
        state_ = State::running;
        // How long the sender took, not when this thread ran again: its own
        // wake-up time must not keep it from watching once items come fast.
        // One slow item among fast ones counts at most twice the limit.
        if (limit_ns_ > 0) {
            const int64_t ns = std::clamp<int64_t>(std::min(now_ns(), sent_ns_) - began, 0, 2 * limit_ns_);
            average_ns_ += (ns - average_ns_) / 4;
        }
        return !stop.stop_requested();
    }

    // Held by the receiving thread for its lifetime: a stop request wakes its wait.
    auto wake_on_stop(const std::stop_token& stop)
    {
        return std::stop_callback(stop, [this] {
            { std::lock_guard lock(mutex_); }
            word_.wake_all();
        });
    }

    // The sender, with the lock held, for every item: whether notify() is due
    // once the lock is released. Taken by the first sender: one wake per wait,
    // however many items come before the woken receiver has the lock again.
    // A receiver that watches the word sees it move now, without a wake.
    bool take_receiver_waiting()
    {
        if (limit_ns_ > 0)
            sender_cpu_ = sched_getcpu();
        if (state_ == State::running)
            return false;
        if (limit_ns_ > 0)
            sent_ns_ = now_ns();
        const bool sleeping = state_ == State::sleeping;
        state_ = State::running;
        if (!sleeping)
            word_.bump();
        return sleeping;
    }
    void notify() { word_.wake_one(); }

    // With the lock held: whether the receiver waits for an item.
    bool receiver_waits() const { return state_ != State::running; }

private:
    enum class State : uint8_t { running, watching, sleeping };

    static int64_t now_ns() noexcept
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    }

    void watch_while(uint32_t seen, int64_t until_ns) const noexcept
    {
        for (;;) {
            for (int i = 0; i < 64; ++i) {
                if (word_.value() != seen)
                    return;
                _mm_pause();
            }
            if (now_ns() >= until_ns)
                return;
        }
    }

    std::mutex& mutex_;
    FutexWord word_;
    const int64_t limit_ns_;
    // Guarded by the mutex.
    State state_ = State::running;
    int64_t sent_ns_ = 0;
    int sender_cpu_ = -1;
    // The receiver's own: a running average of how long the sender took.
    // Starts at the limit, so the first waits find out.
    int64_t average_ns_;
};

} // namespace ovk::util
