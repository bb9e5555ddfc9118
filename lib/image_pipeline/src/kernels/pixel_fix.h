#pragma once

// Pixel fix for a fixed gain pattern of the sensor that repeats every 2
// columns and 4 rows: the mean of each of the 8 cell positions is measured on
// the image itself in 8 brightness classes, and every pixel is multiplied by
// the gain that lifts its position to the brightest position of its class, at
// the brightness of its 4 x 8 block. In place on Y800 and Y16 images (other
// types are left unchanged). Provider slot 8; the scratch memory comes from
// the caller.

#include <cstddef>
#include <cstdint>

#include "img/img_descriptor.h"
#include "img_filter/transform_params.h"

namespace img_filter {

struct pixelfix_bin {
  uint64_t sums[8];  // per cell position; means once the gains are computed
  uint32_t count;    // blocks
  uint8_t usable;
};

// The fixed part of the scratch memory; the block-level map follows it.
struct pixelfix_scratch {
  pixelfix_bin bins[8];
  float table[256][8];  // gain per cell position for each block level
  int32_t blocks_per_row;
  int32_t* block_levels;
};
static_assert(sizeof(pixelfix_scratch) == 8784);

struct pixelfix_scratch_need {
  size_t bytes;
  int32_t block_rows;
};
// Scratch bytes for an image of the format's width and height.
pixelfix_scratch_need pixelfix_scratch_size(const img::img_format& format);

void pixelfix_init(pixelfix_scratch& scratch, int32_t width);
void pixelfix_stats_y800(pixelfix_scratch& scratch, const img::img_descriptor& image);
void pixelfix_stats_y16(pixelfix_scratch& scratch, const img::img_descriptor& image);
void pixelfix_compute_gains(pixelfix_scratch& scratch);

// params->scratch holds at least pixelfix_scratch_size bytes (params->scratch_size
// says how many; less leaves the image unchanged). Plain: width even, height a
// multiple of 4, results truncated. SSE4.1: width a multiple of 4, height a
// multiple of 4, results rounded to nearest. Other sizes: unchanged.
void pixel_fix_c(const img::img_descriptor* image, const filter_params* params);
void pixel_fix_sse41(const img::img_descriptor* image, const filter_params* params);

// Steps 2 to 4 shared by both members: initialise, gather the statistics of a
// Y800 or Y16 image and compute the gains. Null when the scratch is missing or
// too small.
pixelfix_scratch* pixelfix_prepare(const img::img_descriptor& image, const filter_params& params);

}  // namespace img_filter
