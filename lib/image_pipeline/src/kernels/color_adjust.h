#pragma once

// Colour adjustments in place, in integer arithmetic:
//  - brightness and contrast on the luma plane of Y800, Y16, YU8p and YUGp
//    (provider slot 6);
//  - saturation and hue on the chroma planes of YU8p and YUGp (slot 7), a
//    symmetric mix [[cs, sn], [sn, cs]] of the stored U and V values.

#include <cstdint>

#include "img/img_descriptor.h"
#include "img_filter/transform_params.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

// Luma coefficients: Y' = clamp(offset + (scale x Y) / 64).
struct brightness_contrast_int {
  int32_t scale;   // 1/64
  int32_t offset;  // in sample units
};
brightness_contrast_int brightness_contrast_int_coeffs(float brightness, float contrast, bool wide);

// Chroma coefficients: U' = clamp(offset + (cs x U + sn x V) / unit), and V'
// with U and V exchanged; unit 32 (8-bit) or 64 (16-bit).
struct saturation_hue_int {
  int32_t cs;
  int32_t sn;
  int32_t offset;
};
saturation_hue_int saturation_hue_int_coeffs(float saturation, float hue, bool wide);

// True when the kernel leaves the image as it is.
inline bool brightness_contrast_neutral(const filter_params* p) { return p->brightness == 0.0f && p->contrast == 0.0f; }
inline bool saturation_hue_neutral(const filter_params* p) { return p->saturation == 1.0f && p->hue == 0.0f; }

img_pipe::filter_kernel find_brightness_contrast_c(img::img_format image);
img_pipe::filter_kernel find_brightness_contrast_sse41(img::img_format image);
img_pipe::filter_kernel find_saturation_hue_c(img::img_format image);
img_pipe::filter_kernel find_saturation_hue_sse41(img::img_format image);

void brightness_contrast_8_c(const img::img_descriptor* image, const filter_params* params);
void brightness_contrast_16_c(const img::img_descriptor* image, const filter_params* params);
void brightness_contrast_8_sse41(const img::img_descriptor* image, const filter_params* params);
void brightness_contrast_16_sse41(const img::img_descriptor* image, const filter_params* params);
void saturation_hue_8_c(const img::img_descriptor* image, const filter_params* params);
void saturation_hue_16_c(const img::img_descriptor* image, const filter_params* params);
void saturation_hue_8_sse41(const img::img_descriptor* image, const filter_params* params);
void saturation_hue_16_sse41(const img::img_descriptor* image, const filter_params* params);

}  // namespace img_filter
