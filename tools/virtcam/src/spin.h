// A short busy wait before a thread blocks: at high frame rates the other side
// usually answers within microseconds, and a futex sleep and wake per frame
// would cost more than the frame itself.
#pragma once

#include <immintrin.h>

#include <chrono>

namespace virtcam {

template <class Pred>
bool spin_until(Pred pred, std::chrono::microseconds limit = std::chrono::microseconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (pred()) return true;
      _mm_pause();
    }
    if (std::chrono::steady_clock::now() >= end) return pred();
  }
}

}  // namespace virtcam
