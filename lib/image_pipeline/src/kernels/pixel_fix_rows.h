#pragma once

// The walk of the pixel fix's correction, shared by its members. Internal
// linkage: each level's file builds its own copy.

#include "kernels/pixel_fix.h"

namespace img_filter {
namespace {

// Calls step(row, levels, gains) for every row: `levels` are the block levels
// of the row's block row, `gains` the table row of each level offset to the
// row's two cell positions (gains of column c: table[levels[c / 4]] + 2 x
// (row mod 4), positions c mod 2).
template <typename Step>
inline void for_each_correction_row(const pixelfix_scratch& s, const img::img_descriptor& image, Step&& step) {
  for (int32_t r = 0; r < image.height; r += 4) {
    const int32_t* levels = s.block_levels + static_cast<ptrdiff_t>(r / 8) * s.blocks_per_row;
    for (int k4 = 0; k4 < 4; ++k4) step(image.line(r + k4), levels, &s.table[0][0] + 2 * k4);
  }
}

// A member: nothing unless the width is a multiple of `width_step` and the
// height of 4; then the statistics, the gains and correct(scratch, image, wide).
template <typename Correct>
inline void run_pixel_fix(const img::img_descriptor* image, const filter_params* params, int32_t width_step,
                          Correct&& correct) {
  if (image->width <= 0 || image->height <= 0 || image->width % width_step != 0 || (image->height & 3)) return;
  const pixelfix_scratch* s = pixelfix_prepare(*image, *params);
  if (s == nullptr) return;
  if (image->type == img::fcc::Y800) correct(*s, *image, false);
  else if (image->type == img::fcc::Y16) correct(*s, *image, true);
}

}  // namespace
}  // namespace img_filter
