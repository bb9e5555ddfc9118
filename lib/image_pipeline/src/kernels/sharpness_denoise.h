#pragma once

// Sharpening and noise reduction of Y800, Y16, YU8p and YUGp into a separate
// image of the same type and size (provider slot 3). Every pixel looks at its
// 5 x 5 source neighbourhood: denoising blends it toward the window mean where
// the edge strength is low, sharpening blends in an unsharp mask where it is
// high. With denoising on, the chroma planes of YU8p and YUGp become their
// 5 x 5 box mean; otherwise they are copied.
//
// The two top and bottom rows of a view are filtered only when the band flags
// say that source rows exist beyond them (they are copied otherwise); the two
// outer columns on each side are always copied. Bands therefore give the same
// result as one call on the whole image.

#include <cstdint>

#include "img/img_descriptor.h"
#include "img_filter/transform_params.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

struct sharpness_denoise_coeffs_8 {
  int32_t denoise_slope;   // 1/64; 0: no denoising
  int32_t denoise_offset;  // 1/255
  int32_t centre_gain;     // 1/4096; 0: no sharpening
  int32_t sum_gain;        // 1/4096
};

struct sharpness_denoise_coeffs_float {
  float denoise_slope;
  float denoise_offset;
  float centre_gain;
  float sum_gain;
};

// `denoise` is limited to 0..25; `sharpness` outside 1..14 turns sharpening off.
int32_t sharpness_denoise_clamp_denoise(int32_t denoise);
sharpness_denoise_coeffs_8 get_sharpness_denoise_coeffs_8(int32_t denoise, int32_t sharpness);
sharpness_denoise_coeffs_float get_sharpness_denoise_coeffs_float(int32_t denoise, int32_t sharpness);

// One filtered 8-bit sample from the centre, the edge strength E and the
// window sum S.
int32_t sharpness_denoise_pixel_8(int32_t centre, int32_t edge, int32_t sum, const sharpness_denoise_coeffs_8& k);

img_pipe::param_kernel find_sharpness_denoise_c(img::img_format dst, img::img_format src);
img_pipe::param_kernel find_sharpness_denoise_sse41(img::img_format dst, img::img_format src);
img_pipe::param_kernel find_sharpness_denoise_avx2(img::img_format dst, img::img_format src);

#define OVK_SD_KERNEL(name)                                                               \
  void name(const img::img_descriptor& dst, const img::img_descriptor& src,               \
            const transform::transform_params& params);
OVK_SD_KERNEL(sharpness_denoise_8_c)
OVK_SD_KERNEL(sharpness_denoise_16_c)
OVK_SD_KERNEL(sharpness_denoise_8_sse41)
OVK_SD_KERNEL(sharpness_denoise_16_sse41)
OVK_SD_KERNEL(sharpness_denoise_16_avx2)
#undef OVK_SD_KERNEL

// Chroma smoothing: planes 1 and 2 of (dst, src) through the box mean of the
// level; box means of one plane (views of one plane each).
using box_blur_fn = void (*)(const img::img_descriptor& dst, const img::img_descriptor& src);
void blur_chroma_planes(const img::img_descriptor& dst, const img::img_descriptor& src, box_blur_fn box);
void blur_chroma_planes_8_c(const img::img_descriptor& dst, const img::img_descriptor& src);
void blur_chroma_planes_16_c(const img::img_descriptor& dst, const img::img_descriptor& src);
void blur_chroma_planes_8_sse41(const img::img_descriptor& dst, const img::img_descriptor& src);
void blur_chroma_planes_16_sse41(const img::img_descriptor& dst, const img::img_descriptor& src);
void blur_chroma_planes_16_avx2(const img::img_descriptor& dst, const img::img_descriptor& src);
void box_blur_5x5_8_c(const img::img_descriptor& dst, const img::img_descriptor& src);
void box_blur_5x5_16_c(const img::img_descriptor& dst, const img::img_descriptor& src);
void box_blur_5x5_8_sse41(const img::img_descriptor& dst, const img::img_descriptor& src);
void box_blur_5x5_16_sse41(const img::img_descriptor& dst, const img::img_descriptor& src);
void box_blur_5x5_16_avx2(const img::img_descriptor& dst, const img::img_descriptor& src);

// Copies both chroma planes when the view is at most 4 pixels wide; true then.
bool copy_chroma_planes_if_narrow(const img::img_descriptor& dst, const img::img_descriptor& src);

// After plane 0: the chroma planes of YU8p and YUGp copied (denoise 0 after
// clamping) or smoothed by `blur`; nothing for one-plane types.
void sharpness_denoise_chroma(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t denoise,
                              void (*blur)(const img::img_descriptor&, const img::img_descriptor&));

// The row walk of every member: rows that are copied and rows whose columns
// 2..W-3 `row(dst_row, rows, width)` computes from the five source rows
// y-2..y+2 (`rows[0]` is y-2); columns 0, 1, W-2, W-1 are copied first.
using sd_row_fn = void (*)(uint8_t* dst, const uint8_t* const rows[5], int32_t width, const void* ctx);
void sharpness_denoise_plane(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t sample_bytes,
                             sd_row_fn row, const void* ctx);

}  // namespace img_filter
