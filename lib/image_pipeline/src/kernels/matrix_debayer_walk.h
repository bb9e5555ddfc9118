#pragma once

// Row walk of the by-matrix demosaic, shared by every level. Internal linkage
// on purpose: each level's file builds its own copy.

#include "img/img_descriptor.h"
#include "img_pipe/transform_provider.h"
#include "kernels/matrix_debayer.h"

namespace img_filter {
namespace {

// The five source rows of an output row: y-2 .. y+2.
struct matrix_row_set {
  const uint8_t* src[5];
};

// Source row r of the band, or the row two rows nearer when r lies outside the
// band on a side without rows (it has the same colour order).
inline const uint8_t* matrix_source_row(const img::img_descriptor& src, int32_t r) {
  if (r < 0 && !(src.flags & img::img_flag_lines_above)) r += 2;
  if (r >= src.height && !(src.flags & img::img_flag_lines_below)) r -= 2;
  return src.line(r);
}

inline matrix_row_set matrix_rows(const img::img_descriptor& src, int32_t y) {
  matrix_row_set s;
  for (int i = 0; i < 5; ++i) s.src[i] = matrix_source_row(src, y - 2 + i);
  return s;
}

// Calls pair(y, even phase, odd phase) for every row pair (y, y+1) of the band;
// row y is an even row of the image.
template <class Pair>
inline void matrix_walk_pairs(const img::img_descriptor& src, Pair&& pair) {
  const int phase = matrix_bayer_phase(src.type);
  if (phase < 0) return;
  for (int32_t y = 0; y + 1 < src.height; y += 2) pair(y, phase, phase ^ 2);
}

// Calls row(y, phase, rows) for every row of the band.
template <class Row>
inline void matrix_walk_rows(const img::img_descriptor& src, Row&& row) {
  matrix_walk_pairs(src, [&](int32_t y, int even, int odd) {
    row(y, even, matrix_rows(src, y));
    row(y + 1, odd, matrix_rows(src, y + 1));
  });
}

// Pixels 0, 1 take pixel 2 and pixels w-2, w-1 take pixel w-3; `bytes` per pixel.
inline void matrix_copy_border(uint8_t* row, int32_t width, int bytes) {
  for (int b = 0; b < bytes; ++b) {
    row[b] = row[bytes + b] = row[2 * bytes + b];
    row[(width - 2) * bytes + b] = row[(width - 1) * bytes + b] = row[(width - 3) * bytes + b];
  }
}

// Blocks of n pixels from column 2; the last one ends at column w-3 and may
// overlap the one before (it rewrites equal values).
template <class Block>
inline void for_matrix_blocks(int32_t w, int32_t n, Block&& block) {
  int32_t x = 2;
  for (; x < w - 2 - n; x += n) block(x);
  block(w - 2 - n);
}

// I420 chroma rows of n samples: 0, 1 take 2, then n-2, n-1 take n-3.
inline void matrix_copy_chroma_border(uint8_t* row, int32_t n) {
  row[0] = row[1] = row[2];
  row[n - 2] = row[n - 1] = row[n - 3];
}

// One row pair of an I420 destination: the source rows of both output rows,
// the two luma rows and the chroma row of each chroma plane.
struct matrix_i420_pair {
  matrix_row_set r0, r1;
  uint8_t *y0, *y1, *u, *v;
};

// Calls pair(p, even phase, odd phase) for every row pair of the band, then
// fills the borders of its two luma rows and its chroma rows.
template <class Pair>
inline void matrix_walk_i420(const img::img_descriptor& dst, const img::img_descriptor& src, Pair&& pair) {
  const int32_t w = src.width;
  matrix_walk_pairs(src, [&](int32_t y, int even, int odd) {
    const matrix_i420_pair p{matrix_rows(src, y), matrix_rows(src, y + 1), dst.line(y, 0),
                             dst.line(y + 1, 0),  dst.line(y / 2, 1),      dst.line(y / 2, 2)};
    pair(p, even, odd);
    matrix_copy_border(p.y0, w, 1);
    matrix_copy_border(p.y1, w, 1);
    matrix_copy_chroma_border(p.u, w / 2);
    matrix_copy_chroma_border(p.v, w / 2);
  });
}

// The level's tables, searched in order by its slot-1 finder.
template <size_t N>
inline img_pipe::param_kernel matrix_find(const img_pipe::param_table_getter (&tables)[N], img::img_format dst,
                                          img::img_format src) {
  if (dst.width != src.width || dst.height != src.height) return nullptr;
  for (auto get : tables) {
    const auto t = get();
    if (auto k = img_pipe::find_in_table(t.rows, t.count, dst, src)) return k;
  }
  return nullptr;
}

}  // namespace
}  // namespace img_filter

// Four table rows of one destination from four Bayer sources: minimum width
// `min_width`, minimum height 4, steps 2 x 2.
#define OVK_MATRIX_ROWS(dst, min_width, k, s0, s1, s2, s3)                                                    \
  {img::fcc::dst, img::fcc::s0, min_width, 4, 2, 2, k}, {img::fcc::dst, img::fcc::s1, min_width, 4, 2, 2, k}, \
      {img::fcc::dst, img::fcc::s2, min_width, 4, 2, 2, k}, {img::fcc::dst, img::fcc::s3, min_width, 4, 2, 2, k}
