// A short busy wait before a thread blocks, where it pays. When the other side
// answered the recent waits within the spin's limit (buffers coming back as
// fast as they go out), it will most likely answer within microseconds again,
// and a futex sleep and wake per frame would cost more than the frame itself.
// When it answered later (a fixed frame rate, a consumer that holds its
// buffers, a loaded machine where the other side waits for a core), spinning
// only burns the core that side may need: the thread blocks at once. So does
// a thread on the core the other side signalled from last: its spin would
// only keep that side from running.
#pragma once

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace virtcam {

class SpinGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::nanoseconds kLimit = std::chrono::microseconds(20);

  // Whether the next wait, on the calling thread, should spin before it blocks.
  bool worth_spinning() const {
    return average_ns_.load(std::memory_order_relaxed) <= kLimit.count() &&
           sched_getcpu() != signal_cpu_.load(std::memory_order_relaxed);
  }

  // Spins until pred holds or the limit has passed; the last answer of pred.
  template <class Pred>
  static bool spin_until(Pred pred) {
    const auto end = Clock::now() + kLimit;
    for (;;) {
      for (int i = 0; i < 64; ++i) {
        if (pred()) return true;
        _mm_pause();
      }
      if (Clock::now() >= end) return pred();
    }
  }

  // Called with lock held before a blocking wait: when worth it, spins with the
  // lock released until signals (the other side's hand-over count) moves.
  template <class Lock>
  void spin_before_blocking(Lock& lock, const std::atomic<uint64_t>& signals) const {
    if (!worth_spinning()) return;
    const uint64_t seen = signals.load(std::memory_order_acquire);
    lock.unlock();
    spin_until([&] { return signals.load(std::memory_order_acquire) != seen; });
    lock.lock();
  }

  // The other side hands something over now (called by it, before it wakes the waiter).
  void signal() {
    signal_ns_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    signal_cpu_.store(sched_getcpu(), std::memory_order_relaxed);
  }

  // A wait that began at began has just ended. What counts is when the other
  // side handed over, not when this thread woke: a blocked thread's own wake-up
  // time must not keep it from spinning again once hand-overs are fast. A
  // running average of the last few waits decides; one long wait among short
  // ones does not stop the spinning (each counts at most twice the limit), two
  // in a row do.
  void waited_since(Clock::time_point began) {
    const int64_t start = began.time_since_epoch().count();
    const int64_t end = std::min(Clock::now().time_since_epoch().count(), signal_ns_.load(std::memory_order_relaxed));
    const int64_t ns = std::clamp<int64_t>(end - start, 0, 2 * kLimit.count());
    const int64_t average = average_ns_.load(std::memory_order_relaxed);
    average_ns_.store(average + (ns - average) / 4, std::memory_order_relaxed);
  }

 private:
  // Starts at the limit: the first waits spin and find out.
  std::atomic<int64_t> average_ns_{kLimit.count()};
  std::atomic<int64_t> signal_ns_{0};
  std::atomic<int> signal_cpu_{-1};
};

}  // namespace virtcam
