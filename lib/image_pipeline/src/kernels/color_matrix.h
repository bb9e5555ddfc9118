#pragma once

// The colour matrix of the by-matrix demosaic: per Bayer site, the weights of
// six neighbourhood sums for each of three output channels, plus one offset per
// channel. Built once per kernel call; it folds the linear demosaic filter,
// the white-balance gains, the optional custom matrix, contrast, brightness,
// saturation, hue and the output colour space into one table.

#include <cstdint>

#include "img/fourcc.h"
#include "img_filter/transform_params.h"

namespace img_filter {

// Neighbourhood sums of a pixel, in this order.
enum matrix_tap : int {
  tap_centre = 0,       // p(x, y)
  tap_horizontal = 1,   // p(x-1, y) + p(x+1, y)
  tap_horizontal2 = 2,  // p(x-2, y) + p(x+2, y)
  tap_vertical = 3,     // p(x, y-1) + p(x, y+1)
  tap_diagonal = 4,     // the four diagonal neighbours
  tap_vertical2 = 5,    // p(x, y-2) + p(x, y+2)
};

inline constexpr int matrix_taps = 6;
inline constexpr int matrix_site_floats = 21;

// Four site blocks (Bayer site 0 blue, 1 green in a blue row, 2 green in a red
// row, 3 red), each: weights of channel 0 (6), channel 1 (6), channel 2 (6),
// then the offsets of channels 0, 1, 2 in output units. Channels are Y, U, V
// for YUV and mono destinations, R, G, B otherwise.
struct debayer_color_matrix {
  float site[4][matrix_site_floats];

  float weight(int s, int ch, int tap) const { return site[s][ch * matrix_taps + tap]; }
  float offset(int s, int ch) const { return site[s][18 + ch]; }
};

// out = x * y for row-major 3x3 matrices.
void mul_mat3(float out[9], const float x[9], const float y[9]);

// Builds the table with the YUV (yuv) or RGB output rows; full_scale stands for
// 1.0 (255 for 8-bit sources, 65535 for 16-bit sources) and scales the offsets.
void build_color_matrix(debayer_color_matrix& out, const transform::transform_params& params, bool yuv,
                        float full_scale);

// build_color_matrix with the YUV rows for YUV and mono destinations.
void setup_color_matrix(debayer_color_matrix& out, const transform::transform_params& params,
                        img::fourcc_type dst_fourcc, float full_scale);

}  // namespace img_filter
