#pragma once

// Column blocks of the SIMD sharpness/denoise members: a row's computed
// columns 2..W-3 in blocks of N; the last block ends at column W-3 and may
// overlap the one before (overlapping blocks write equal values, the source
// is a separate image). A block at x reads columns x-2..x+N+1, so every load
// stays in the row. Needs W >= N + 4. Internal linkage: each level's file
// builds its own copy.

#include <cstdint>

namespace img_filter {
namespace {

template <int N, typename Block>
inline void for_sd_blocks(int32_t width, Block&& block) {
  const int32_t last = width - 2 - N;
  for (int32_t x = 2;; x += N) {
    if (x > last) x = last;
    block(x);
    if (x == last) break;
  }
}

}  // namespace
}  // namespace img_filter
