#pragma once

// Gamma lookup tables, green smoothing of Bayer images and 2x2 box smoothing
// of Y800 images.
//  - build_gamma_luts fills the 8-bit and 16-bit gamma tables for a gamma
//    value; apply_lut_to_image maps the luma plane of a Y800, YU8p, Y16 or
//    YUGp image through the table of its depth, in place.
//  - Green smoothing averages every green site of an 8- or 16-bit Bayer image
//    with its four diagonal neighbours into a second image of the same type
//    and size; the pipe routine calls the finders directly.
//  - The Y800 2x2 smoothing (provider slot 9) replaces every pixel but the
//    last row and column by the rounded mean of its 2x2 block, in place.

#include <cstdint>

#include "img/img_descriptor.h"
#include "img_filter/transform_params.h"
#include "img_pipe/lut_context.h"

namespace img_filter {

void build_gamma_luts(gamma_luts* block, float gamma);
void apply_lut_to_image(const img::img_descriptor* image, const gamma_luts* block);
void apply_lut8(const img::img_descriptor* image, const uint8_t* table);
// One row through an 8-bit table with AVX2 byte shuffles (the same values as
// the plain look-up); apply_lut8 uses it on processors with AVX2.
void apply_lut8_row_avx2(uint8_t* row, int32_t width, const uint8_t* table);
void apply_lut16(const img::img_descriptor* image, const uint16_t* table);
// `count` little-endian u16 samples at `samples` (any alignment).
void map_u16_run(uint8_t* samples, int64_t count, const uint16_t* table);

using bayer_smooth_kernel = void (*)(const img::img_descriptor* dst, const img::img_descriptor* src);
bayer_smooth_kernel find_bayer_2x2_smooth_c(const img::img_format* dst, const img::img_format* src);
bayer_smooth_kernel find_bayer_2x2_smooth_sse41(const img::img_format* dst, const img::img_format* src);
void bayer_2x2_smooth_8_c(const img::img_descriptor* dst, const img::img_descriptor* src);
void bayer_2x2_smooth_16_c(const img::img_descriptor* dst, const img::img_descriptor* src);
void bayer_2x2_smooth_8_sse41(const img::img_descriptor* dst, const img::img_descriptor* src);
void bayer_2x2_smooth_16_sse41(const img::img_descriptor* dst, const img::img_descriptor* src);

// Row routines: row r of the destination from rows r - 1, r, r + 1 of the
// source (up, mid, down; 8- or 16-bit samples); `green_odd` tells whether the
// green sites of the row lie on odd columns. Need width >= 4.
using bayer_smooth_row = void (*)(uint8_t* dst, const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                                  int32_t width, bool green_odd);
void bayer_smooth_row8(uint8_t* dst, const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t width,
                       bool green_odd);
void bayer_smooth_row16(uint8_t* dst, const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t width,
                        bool green_odd);
void bayer_smooth_row8_sse41(uint8_t* dst, const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                             int32_t width, bool green_odd);
void bayer_smooth_row16_sse41(uint8_t* dst, const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                              int32_t width, bool green_odd);

// The frame of both levels: rows 0 and H - 1 copied, the rows between built
// by `row`.
void bayer_smooth_frame(const img::img_descriptor* dst, const img::img_descriptor* src, bayer_smooth_row row,
                        int32_t sample_bytes);

// True when green lies on the sites where row + column is even (green in the
// top-left corner); false for the other Bayer codes. Only Bayer codes are asked.
bool bayer_green_on_even(img::fourcc_type fourcc);

void smooth_2x2_y8_c(const img::img_descriptor* image, const filter_params* params);
void smooth_2x2_y8_sse41(const img::img_descriptor* image, const filter_params* params);

}  // namespace img_filter
