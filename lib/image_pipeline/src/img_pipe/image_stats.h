#pragma once

// Image statistics sampled on a coarse grid: the per-format readers that turn
// a pixel or a 2x2 Bayer cell into 8-bit values, colour sample lists, the
// white-balance gains computed from them, the brightness statistic of mono
// images, and the classifier of wide and packed raw types. Nothing here
// allocates; any thread may sample distinct images.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "img/img_descriptor.h"
#include "img_pipe/transform_functions.h"

namespace img_pipe {

struct raw_packing_info {
  uint32_t kind = 7;  // 0..6 wide or packed raw layouts, 7 any other type
  bool mono = false;
  uint8_t phase = 0;  // 0 BG, 1 GB, 2 GR, 3 RG (Bayer kinds only)
};
raw_packing_info get_raw_packing(img::fourcc_type fourcc);

struct grid_step {
  int32_t x = 0;
  int32_t y = 0;
};
// (0, 0) for images of at most 3 columns or rows.
grid_step stats_grid_step(const img::img_descriptor& image);

// The most samples any grid takes (81 x 61 images: 80 x 60).
inline constexpr size_t max_stats_samples = 80 * 60;

// Colour samples: one word per cell, lowest byte first red, green of the red
// row, blue, green of the blue row. The caller's buffer holds `capacity` samples.
struct stats_sample_list {
  uint32_t count = 0;
  uint32_t* samples = nullptr;
  size_t capacity = 0;
};
uint32_t sample_color_cells(const img::img_descriptor& image, stats_sample_list& out);
whitebalance_params whitebalance_from_samples(const stats_sample_list& list);
// Gains of a mono image that is a Bayer image in disguise ("Y800" read as
// "RGGB", "Y16 " as "RG16"); the buffer is resized to the worst case.
whitebalance_params empia_whitebalance_stats(const img::img_descriptor& image, std::vector<uint32_t>& buffer);

struct brightness_stats {
  float mean = -1.0f;     // 0..1
  float clipped = -1.0f;  // fraction of samples above 239
};
brightness_stats calc_brightness_stats(const img::img_descriptor& image);

// Float samples: red, the mean of the two greens, blue.
struct float_sample {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
};
struct auto_samples {
  uint32_t is_float = 0;
  uint32_t count = 0;
  uint32_t colour[max_stats_samples] = {};
  float_sample floats[max_stats_samples] = {};
};
bool auto_sample_by_img(const img::img_descriptor& image, auto_samples& out);

bool is_cell_sampled_format(img::fourcc_type fourcc);
bool can_auto_sample(img::fourcc_type fourcc);

}  // namespace img_pipe
