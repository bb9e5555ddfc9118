#pragma once

// Thin futex helpers for the pool's job semaphore and the band counter.
// FUTEX_WAKE only hashes the word's address and never reads it, so waking a
// word whose owner has already gone away is harmless.

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>

namespace img_pipe::detail {

inline void futex_wait(std::atomic<int32_t>* word, int32_t expected) {
  syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

inline void futex_wake(std::atomic<int32_t>* word, int32_t count) {
  syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// Counting semaphore: an atomic count, sleepers wait on the futex.
class futex_semaphore {
 public:
  void release(int32_t n) {
    if (n <= 0) return;
    count_.fetch_add(n);
    if (waiters_.load() > 0) futex_wake(&count_, n);
  }

  void acquire() {
    for (;;) {
      int32_t c = count_.load(std::memory_order_relaxed);
      while (c > 0) {
        if (count_.compare_exchange_weak(c, c - 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
      }
      waiters_.fetch_add(1);
      futex_wait(&count_, 0);  // returns at once when the count is no longer 0
      waiters_.fetch_sub(1);
    }
  }

 private:
  std::atomic<int32_t> count_{0};
  std::atomic<int32_t> waiters_{0};
};

}  // namespace img_pipe::detail
