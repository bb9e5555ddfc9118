#pragma once

// Kernel look-up and the operations that run kernels: the generic conversion
// through the providers' tables and finders, and the slot runners.

#include <cstdint>

#include "img/img_descriptor.h"
#include "img_filter/transform_params.h"
#include "img_pipe/lut_context.h"
#include "img_pipe/transform_provider.h"

namespace img_pipe {

struct transform_state;

namespace functions {

// Generic conversion: the first kernel of the state's providers (tables when
// both images have the same size, then special finders), run in bands when
// the runner allows. False when no kernel exists or an image has no memory
// (nothing is written).
bool transform_image(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src);

// Demosaic and sharpness/denoise runners (slots 1 to 3), banded; false when
// no provider has the kernel (nothing is written).
bool transform_by_matrix_to_dst(transform_state& state, const img::img_descriptor& dst,
                                const img::img_descriptor& src, const transform_params& params);
bool transform_by_edge_to_dst(transform_state& state, const img::img_descriptor& dst,
                              const img::img_descriptor& src, const transform_params& params);
bool transform_sharpness_denoise(transform_state& state, const img::img_descriptor& dst,
                                 const img::img_descriptor& src, int32_t sharpness, int32_t denoise);

}  // namespace functions

// By-matrix demosaic with neutral parameters.
bool transform_by_matrix_to_dst_default(transform_state& state, const img::img_descriptor& dst,
                                        const img::img_descriptor& src);

// Conversion by a kernel with parameters (PWL sources), banded.
bool transform_image_plus(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params& params);

// White-balance record of the pipes.
struct whitebalance_params {
  uint8_t enable = 0;
  float gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// In-place slot runners, on the calling thread; nothing happens when no
// provider has the kernel.
void run_tonemapping_kernel(transform_state& state, const img::img_descriptor& image,
                            const img_filter::tonemap_factors& factors, img_filter::scratch_block scratch);
void apply_whitebalance(transform_state& state, const img::img_descriptor& image, const whitebalance_params& wb);
void apply_brightness_contrast_params(transform_state& state, const img::img_descriptor& image, float brightness,
                                      float contrast);
void apply_saturation_hue_params(transform_state& state, const img::img_descriptor& image, float saturation,
                                 float hue);
void apply_r208_pixelfix(transform_state& state, const img::img_descriptor& image, void* scratch,
                         size_t scratch_size);
void apply_2x2_smooth_y8(transform_state& state, const img::img_descriptor& image);
// Returns the kernel's result; false when no kernel was found.
bool transform_pol_fmt_to_visualization(transform_state& state, const img::img_descriptor& dst,
                                        const img::img_descriptor& src, int32_t mode);
bool transform_pol_accu_adi_rgb(transform_state& state, const img::img_descriptor& dst,
                                const img::img_descriptor& mono, const img::img_descriptor& adi,
                                const img::img_descriptor& color);
// False when no kernel was found (nothing is written).
bool transform_pwl_fccfloat_to_fcc8(transform_state& state, const img::img_descriptor& dst,
                                    const img::img_descriptor& src, float gain_db);

// Maps the luma plane of a "Y800", "YU8p", "Y16 " or "YUGp" image through the
// gamma tables, in place (no kernel look-up).
void apply_lut(transform_state& state, const img::img_descriptor& image, const img_filter::gamma_luts* tables);

// Runs apply_whitebalance on 8-bit, 16-bit and float Bayer images only.
void apply_whitebalance_if_bayer(transform_state& state, const img::img_descriptor& image,
                                 const whitebalance_params& wb);

// The first non-null kernel of a slot over the state's providers.
param_kernel find_param_slot_kernel(kernel_slot slot, const transform_state& state, const img::img_format& dst,
                                    const img::img_format& src);
filter_kernel find_filter_slot_kernel(kernel_slot slot, const transform_state& state, const img::img_format& image);

}  // namespace img_pipe
