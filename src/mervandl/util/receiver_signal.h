#pragma once
// The hand-over signal of a queue with one receiving thread: the sender wakes
// the receiver only while it waits, so a receiver still busy with the items
// before finds the next one when it comes back, without a wake-up. The queue's
// own mutex guards the waiting flag.

#include <cstdint>
#include <mutex>
#include <stop_token>

#include "futex_word.h"

namespace ovk::util {

class ReceiverSignal {
public:
    explicit ReceiverSignal(std::mutex& mutex) : mutex_(mutex) {}

    // The receiver, with the lock held: waits until ready() or a stop request;
    // false for the stop.
    template <class Ready>
    bool wait(std::unique_lock<std::mutex>& lock, const std::stop_token& stop, Ready ready)
    {
        while (!ready() && !stop.stop_requested()) {
            waiting_ = true;
            // Read under the lock: a sender or a stop that comes later changes it.
            const uint32_t seen = word_.value();
            lock.unlock();
            word_.wait(seen);
            lock.lock();
        }
        waiting_ = false;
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

    // The sender, with the lock held: whether notify() is due once it is
    // released. Taken by the first sender: one wake per wait, however many
    // items come before the woken receiver has the lock again.
    bool take_receiver_waiting()
    {
        const bool waiting = waiting_;
        waiting_ = false;
        return waiting;
    }
    void notify() { word_.wake_one(); }

private:
    std::mutex& mutex_;
    FutexWord word_;
    bool waiting_ = false;
};

} // namespace ovk::util
