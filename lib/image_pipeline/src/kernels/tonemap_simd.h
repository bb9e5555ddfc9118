#pragma once

// The in-place row walk of the SIMD tonemapping members: groups of N pixels
// over columns 0..w-2; the last group ends at column w-2 and is computed from
// input values loaded before the row's first group is written; the last
// pixel takes the plain rule with the row's original last two samples. A
// group at x reads p and q at columns x..x+N. Needs w >= N + 1. Internal
// linkage: each level's file builds its own copy.

#include <cstdint>

#include "kernels/filter_math.h"

namespace img_filter {
namespace {

// `load(x)` reads a group's input, `compute(in, x)` writes it; `last(v, sum3)`
// is the plain pixel rule for the last pixel.
template <typename T, int N, typename Load, typename Compute, typename Last>
inline void tonemap_simd_row(uint8_t* p, const uint8_t* q, int32_t w, bool row_is_a, Load load, Compute compute,
                             Last last) {
  const T orig_last = load_sample<T>(p, w - 1), orig_before = load_sample<T>(p, w - 2);
  const int32_t tail = w - 1 - N;
  const auto tail_in = load(tail);
  for (int32_t x = 0; x < tail; x += N) compute(load(x), x);
  compute(tail_in, tail);
  store_sample<T>(p, w - 1, last(orig_last, orig_last + orig_before + load_sample<T>(q, row_is_a ? w - 1 : w - 2)));
}

// True when lanes on even offsets of a group at x take the right-hand
// neighbour-row sample (q[x + 1]).
inline bool even_lanes_right(int32_t x, bool row_is_a) { return ((x & 1) == 0) == row_is_a; }

}  // namespace
}  // namespace img_filter
