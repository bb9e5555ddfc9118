#pragma once

// Piecewise-linear (PWL) HDR images: 12-bit companded codes of a 24-bit
// linear range in an R G / G B arrangement. PWL1 packs two codes in three
// bytes, PWL2 keeps a code in bits 0-11 of a 16-bit word, PWL3 in bits 4-15.
//
// Decompanded to a float Bayer image (RGf0, values 0..1, optionally with
// white-balance gains) or straight to 8-bit RGGB through per-site gain tables
// that fold in the white balance and a gain in dB.

#include <cstdint>

#include "img/img_descriptor.h"
#include "img_filter/transform_params.h"
#include "img_pipe/lut_context.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

// Entries of the decompanding table: one per 12-bit code.
inline constexpr int pwl_code_count = 4096;

// The decompanding curve, computed directly: codes up to the pedestal of 240
// give 0, codes from 4094 on give 0.99999994 (1 - 2^-24). Codes outside
// 0..4095 are taken as they come (negative ones give 0).
float pwl_decompand(int code);

// The curve as a table of pwl_code_count floats, built on the first call in
// the process (thread-safe) and never freed.
const float* pwl_decompand_table();

// Single decompanded samples, for statistics. 16-bit words are masked to
// their 12 code bits, so any word stays inside the table.
float pwl_sample_16(const uint8_t* row, int32_t index);     // PWL2: bits 0-11
float pwl_sample_16_12(const uint8_t* row, int32_t index);  // PWL3: bits 4-15
// PWL1 sample `index` of a row of `width` samples. The last sample of an odd
// width has no third byte in the row; its low nibble reads as 0.
float pwl_sample_12p(const uint8_t* row, int32_t index, int32_t width);

// Rebuilds the four tables of `block` (red sites, green sites of red rows, blue
// sites, green sites of blue rows) for a gain in dB and the white balance of
// `wb` (apply_gains and gains; gains clamped to 0..4, all 1.0 when disabled),
// unless they were last built for the same values.
void build_pwl_gain_luts(pwl_gain_luts& block, float gain_db, const transform::transform_params& wb);

// Plain decompanding kernels: every pixel becomes its decompanded value.
void pwl1_to_rgf0_c(img::img_descriptor dst, img::img_descriptor src);
void pwl2_to_rgf0_c(img::img_descriptor dst, img::img_descriptor src);
void pwl3_to_rgf0_c(img::img_descriptor dst, img::img_descriptor src);

// With white balance (params->apply_gains, params->gains): pixel =
// min(gain of its site x value, 1.0); disabled, the same as the kernels above.
void pwl1_to_rgf0_wb_c(const img::img_descriptor* dst, const img::img_descriptor* src,
                       const transform::transform_params* params);
void pwl2_to_rgf0_wb_c(const img::img_descriptor* dst, const img::img_descriptor* src,
                       const transform::transform_params* params);
void pwl3_to_rgf0_wb_c(const img::img_descriptor* dst, const img::img_descriptor* src,
                       const transform::transform_params* params);

// To RGGB through params->pwl_tables (built by build_pwl_gain_luts); nothing is
// written without tables.
void pwl1_to_rggb_c(const img::img_descriptor* dst, const img::img_descriptor* src,
                    const transform::transform_params* params);
void pwl2_to_rggb_c(const img::img_descriptor* dst, const img::img_descriptor* src,
                    const transform::transform_params* params);
void pwl3_to_rggb_c(const img::img_descriptor* dst, const img::img_descriptor* src,
                    const transform::transform_params* params);

// RGf0 from PWL2, PWL1 and PWL3, any size of at least 1 x 1.
img_pipe::fcc_transform_table get_pwl_to_float_table_c();

// PWL finders (equal sizes): RGf0 destinations get the white-balance kernels,
// RGGB destinations the gain-table kernels.
img_pipe::pwl_kernel find_pwl_to_float_c(const img::img_format* dst, const img::img_format* src);
img_pipe::pwl_kernel find_pwl_to_bayer8_c(const img::img_format* dst, const img::img_format* src);

}  // namespace img_filter
