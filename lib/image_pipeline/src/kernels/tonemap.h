#pragma once

// Tonemapping of mono and Bayer images in place with a photoreceptor-style
// response V = I / (I + C(a)): I is the normalised pixel, a its adaptation
// value from the 2x2 neighbourhood, C a curve built from the six factors.
//  - Factors: automatic (image statistics smoothed over the converter's
//    frames in its lut_context) or manual.
//  - Curve and derived tables live in the lut_context's tonemap_curve and are
//    rebuilt only when the factors they were built from change.
//  - Kernels (provider slot 4) apply a factor block to a whole image.
// Table indexes are limited to the tables (NaN gives index 0), and a 0/0
// quotient counts as 0, so no input reads outside a table.

#include <cstdint>

#include "img/img_descriptor.h"
#include "img_filter/transform_params.h"
#include "img_pipe/lut_context.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

// Automatic factors; all zero when the frame is not to be tonemapped.
tonemap_factors calc_tonemapping_factors(const img::img_descriptor& image, img_pipe::lut_context& lut,
                                         float intensity, float global_weight);
// The next automatic computation starts a new history; nothing for null.
void reset_tonemap_history(img_pipe::lut_context* lut);
// Mean, exponent, gain and offset from the four manual values; intensity and
// global weight are the caller's.
void init_tonemap_params(tonemap_factors* out, const float manual[4]);

int32_t tonemap_scratch_size(img::fourcc_type fourcc, int32_t width);
int32_t tonemap_line_scratch_size(const img::img_descriptor& image);

float smooth_tonemap_value(tonemap_smoother& smoother, float x);
float pow_fast(float x, float e);
// ln(k / 65535 + 0.000023), k = 0..65535; built once per process.
const float* tonemap_log_table();

// Statistics of an image: exponent m (0: no statistics) and mean.
struct tonemap_stats {
  float exponent;
  float mean;
};
tonemap_stats tonemap_statistics(const img::img_descriptor& image);
// Lowest and highest response over the sampling grid with curve C.
struct tonemap_range {
  float lo;
  float hi;
};
tonemap_range tonemap_response_range(const img::img_descriptor& image, const float* curve);

// Fills C (65537 entries) from intensity, global weight, mean and exponent.
void build_tonemap_curve(float* curve, float intensity, float global_weight, float mean, float exponent);

const float* get_tonemap_curve(tonemap_curve& curve, const tonemap_factors& f);
const uint8_t* tonemap_table_8(tonemap_curve& curve, const tonemap_factors& f);
const uint16_t* tonemap_table_16(tonemap_curve& curve, const tonemap_factors& f);
const uint8_t* tonemap_table_2d_8(tonemap_curve& curve, const tonemap_factors& f);
const float* tonemap_float_table(tonemap_curve& curve, const tonemap_factors& f);

// A curve index from a float position: limited to 0..limit, NaN gives 0.
inline int32_t tonemap_index(float v, int32_t limit) {
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(limit)) return limit;
  return static_cast<int32_t>(v);
}

// I / (I + c), 0 where that is 0/0 (or otherwise not a number).
inline float tonemap_response(float i, float c) {
  const float v = i / (i + c);
  return v == v ? v : 0.0f;
}

// Whether row 0 of a Bayer image is of type A (its neighbour column is x + 1
// on even and x on odd columns) rather than B.
bool tonemap_row0_is_a(img::fourcc_type fourcc);

img_pipe::filter_kernel find_tonemap_kernel_c(img::img_format image);
img_pipe::filter_kernel find_tonemap_kernel_sse41(img::img_format image);
img_pipe::filter_kernel find_tonemap_kernel_avx2(img::img_format image);

// Kernels: the factor block, lut_context and scratch block come in filter_params.
void tonemap_y800_c(const img::img_descriptor* image, const filter_params* params);
void tonemap_y16_c(const img::img_descriptor* image, const filter_params* params);
void tonemap_bayer8_c(const img::img_descriptor* image, const filter_params* params);
void tonemap_bayer16_c(const img::img_descriptor* image, const filter_params* params);
void tonemap_bayerf_c(const img::img_descriptor* image, const filter_params* params);
void tonemap_bayer16_sse41(const img::img_descriptor* image, const filter_params* params);
void tonemap_bayerf_sse41(const img::img_descriptor* image, const filter_params* params);
void tonemap_bayer16_avx2(const img::img_descriptor* image, const filter_params* params);

// The Bayer row walk shared by every member: saves row h-2 into the scratch
// block, then rewrites rows 0..h-2 with the row below as neighbour and row
// h-1 with the saved copy; `row(p, q, width, row_is_a, ctx)` rewrites row p.
// False (nothing done) when the scratch block is too small.
using tonemap_row_fn = void (*)(uint8_t* p, const uint8_t* q, int32_t width, bool row_is_a, const void* ctx);
bool tonemap_bayer_rows(const img::img_descriptor& image, const scratch_block& scratch, tonemap_row_fn row,
                        const void* ctx);

}  // namespace img_filter
