#pragma once

// Float images (values 0..1) to their 8-bit counterparts with a gain in dB:
// RGf0 -> RGGB, GBf0 -> GBRG, BGf0 -> BA81, BAf0 -> GRBG, MONf -> Y800,
// RAWf -> RAW1. Provider slot 12.
//
// out = v x 10^(dB/20) x 255, limited to 0..255. The plain member adds 0.5 in
// one fused step and truncates; the SIMD members round to the nearest integer
// (ties to even), so they differ from it by at most 1. At every level a value
// that is not a number gives 0 and a huge one 255.

#include "img/img_descriptor.h"
#include "img_filter/transform_params.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

// The factor 10^(dB/20) x 255 of all members.
float float_to_8bit_factor(float gain_db);

// fma(a, b, 0.5f) of the plain code, which is built without an FMA
// instruction (the library call would be slow): the product of two floats is
// exact in double, and so is adding 0.5 whenever the sum reaches 1, the only
// range where the rounding to float can move the integer part.
inline float fma_half(float a, float b) { return static_cast<float>(static_cast<double>(a) * b + 0.5); }

void float_to_8bit_c(const img::img_descriptor* dst, const img::img_descriptor* src, const filter_params* params);
void float_to_8bit_sse41(const img::img_descriptor* dst, const img::img_descriptor* src, const filter_params* params);
void float_to_8bit_avx2(const img::img_descriptor* dst, const img::img_descriptor* src, const filter_params* params);

// Finders: equal sizes, a pair of the list above and the member's minimum width
// (1, 16, 32).
img_pipe::float_to_8bit_kernel find_float_to_8bit_c(img::img_format dst, img::img_format src);
img_pipe::float_to_8bit_kernel find_float_to_8bit_sse41(img::img_format dst, img::img_format src);
img_pipe::float_to_8bit_kernel find_float_to_8bit_avx2(img::img_format dst, img::img_format src);

}  // namespace img_filter
