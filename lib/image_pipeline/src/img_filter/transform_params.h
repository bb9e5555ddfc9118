#pragma once

// The parameter records of the kernels, defined once for every user:
//  - transform_params: the block of the demosaic (by matrix, by edge),
//    sharpness/denoise and PWL kernels;
//  - filter_params: the block of the in-place filters and of provider slots 10
//    to 12.
// Default-constructed records are neutral: gains 1.0, saturation 1.0, all
// else 0. Runners start from the neutral record and set their own fields.

#include <cstddef>
#include <cstdint>

namespace img_pipe {
struct lut_context;
}

namespace img_filter {

struct pwl_gain_luts;
struct tonemap_factors;

namespace transform {

struct transform_params {
  // Channel gains: red, green of red rows, blue, green of blue rows.
  uint8_t apply_gains = 0;
  float gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // PWL gain tables of the converter (PWL to 8-bit Bayer kernels).
  const pwl_gain_luts* pwl_tables = nullptr;
  // Edge-directed demosaic: smooth green at green sites (the pipes' edge flag).
  uint8_t smooth_green = 0;
  // Apply color_matrix (row-major; rows give red, green, blue from red, green, blue).
  uint8_t apply_matrix = 0;
  float color_matrix[9] = {};
  float contrast = 0.0f;
  float brightness = 0.0f;
  float saturation = 1.0f;
  float hue = 0.0f;  // units of pi
  // Sharpness/denoise kernels.
  int32_t sharpness = 0;
  int32_t denoise = 0;
};

}  // namespace transform

// A block of scratch memory handed to a kernel.
struct scratch_block {
  void* data = nullptr;
  size_t size = 0;
};

struct filter_params {
  bool enable = false;                         // white balance
  float gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};   // white balance, same order as above
  float saturation = 1.0f;
  float hue = 0.0f;  // units of pi
  float brightness = 0.0f;
  float contrast = 0.0f;
  int32_t mode = 0;  // polarization visualization
  float dB = 0.0f;   // float to 8 bit
  // Tonemapping.
  const tonemap_factors* tonemap = nullptr;
  img_pipe::lut_context* lut = nullptr;
  scratch_block tonemap_scratch;
  // Pixel fix.
  void* scratch = nullptr;
  size_t scratch_size = 0;
};

}  // namespace img_filter
