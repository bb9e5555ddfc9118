#pragma once

// The tail rule of the SIMD row kernels, in one place. Internal linkage: each
// level's file builds its own copy for its own instruction set.

#include <cstdint>

namespace img_filter::rows {
namespace {

// Runs `block(x)` over a row in blocks of n pixels; the last block ends at the
// row's end and may overlap the one before (every pixel depends only on its own
// source pixel, so the overlap rewrites equal bytes). Needs width >= n.
template <typename Index, typename Block>
inline void for_blocks(Index width, Index n, Block&& block) {
  if (width < n) return;
  Index x = 0;
  for (; x + n < width; x += n) block(x);
  block(width - n);
}

}  // namespace
}  // namespace img_filter::rows
