#pragma once

// The adjustment steps that the pipe operations chain: white balance, Bayer
// smoothing, tonemapping, demosaicing by matrix with the image adjustments,
// sharpness/denoise, saturation/hue, brightness/contrast/gamma and the
// mono-sensor fixes. Each runs on the calling thread (its kernels may run in
// bands) and takes its scratch memory from the state's arena.

#include <cstdint>

#include "img/img_descriptor.h"
#include "img_pipe/transform_functions.h"
#include "img_pipe/transform_state.h"

namespace img_pipe {

// Descriptor helpers of the pipes.

// The same memory described under another FourCC.
img::img_descriptor relabel(const img::img_descriptor& image, img::fourcc_type fourcc);
// An "I420" view of a "YV12" image (chroma planes swapped); other images unchanged.
img::img_descriptor yv12_as_i420(const img::img_descriptor& image);
// Plane `index` of a planar image described as an image of the plane's own FourCC
// (or `fourcc` when given).
img::img_descriptor plane_view(const img::img_descriptor& image, int index, img::fourcc_type fourcc = 0);
// A scratch image of the arena; plane 0 is null when the arena is exhausted.
img::img_descriptor scratch_image(transform_state& state, img::fourcc_type fourcc, int32_t width, int32_t height);
inline bool has_data(const img::img_descriptor& image) { return image.planes[0].data != nullptr; }
// The image itself, or a scratch copy of it when it is read-only and a step
// is about to change it.
img::img_descriptor working_image(transform_state& state, const img::img_descriptor& image, bool will_change);

// Bayer phase of a FourCC (0 BG, 1 GB, 2 GR, 3 RG; GB for unlisted codes,
// RG for the PWL codes) and the 8-bit and 16-bit Bayer types of that phase.
int bayer_phase(img::fourcc_type fourcc);
img::fourcc_type bayer8_of_phase(img::fourcc_type fourcc);
img::fourcc_type bayer16_of_phase(img::fourcc_type fourcc);
bool is_bayer8(img::fourcc_type fourcc);
bool is_bayer16(img::fourcc_type fourcc);

// The pipe's white-balance record: its enable flag and the gains clamped to 0..4.
whitebalance_params clamped_whitebalance(const pipe_params& params);
// Neutral transform parameters.
transform_params neutral_transform_params();

// The steps.
void apply_raw_whitebalance(transform_state& state, const img::img_descriptor& image, const pipe_params& params);
// False when no smoothing kernel serves the pair: the caller then does not smooth.
bool apply_bayer_2x2_smooth(uint32_t cpu_mask, const img::img_descriptor& dst, const img::img_descriptor& src);
// The sharpness/denoise and matrix steps return whether their kernel ran.
bool apply_sharpness_denoise(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                             const pipe_params& params);
bool transform_by_to_out(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                         const pipe_params& params);
void apply_tonemapping(transform_state& state, const img::img_descriptor& image, const pipe_params& params,
                       pipe_feedback* feedback);
void apply_img_yuvp_params(transform_state& state, const img::img_descriptor& image, const pipe_params& params);
void apply_brightness_contrast_gamma(transform_state& state, const img::img_descriptor& image,
                                     const pipe_params& params);
void apply_yXX_mono_inplace_params(transform_state& state, const img::img_descriptor& image,
                                   const pipe_params& params, pipe_feedback* feedback);

// The brightness and contrast values that apply_brightness_contrast_gamma
// hands to the filter.
struct brightness_contrast_values {
  float brightness;
  float contrast;
};
brightness_contrast_values clamp_brightness_contrast(const pipe_params& params);

inline bool sharpen_or_denoise(const pipe_params& p) { return p.sharpness != 0 || p.denoise != 0; }

// With sharpness or denoise set: `image` sharpened into a scratch image of its
// type at the given size, which then replaces it; otherwise `image` itself.
img::img_descriptor sharpened_image(transform_state& state, const img::img_descriptor& image,
                                    const pipe_params& params, int32_t width, int32_t height);

}  // namespace img_pipe
