#pragma once

// The filter routines that the pipes call directly rather than through a
// provider slot: Bayer 2x2 smoothing, the tonemapping factors, and the scratch
// sizes the pipes reserve for the tonemapping and pixel-fix kernels.

#include <cstddef>
#include <cstdint>

#include "img/img_descriptor.h"
#include "img_pipe/lut_context.h"

namespace img_pipe {

// Bayer 2x2 smoothing kernel (destination, source of the same FourCC and size).
using bayer_smooth_kernel = void (*)(const img::img_descriptor* dst, const img::img_descriptor* src);
// The SSE4.1 kernel when the mask allows it, else the plain one; null when neither serves the pair.
bayer_smooth_kernel find_bayer_2x2_smooth(uint32_t cpu_mask, const img::img_format& dst, const img::img_format& src);

// Manual tonemapping factors: mean, exponent and gain clamped to 0..1,
// 0..1000 and 0..1000, the offset as given.
void tonemap_manual_factors(img_filter::tonemap_factors& out, const float manual[4]);
// Automatic factors from the image and the converter's history (its
// smoothing follows the frames); false when they cannot be computed.
bool tonemap_auto_factors(img_filter::tonemap_factors& out, const img::img_descriptor& image, lut_context& lut,
                          float intensity, float global_weight);

// Gamma tables for a gamma, and their application to the luma plane of a
// "Y800", "YU8p", "Y16 " or "YUGp" image (other types are left alone).
void build_gamma_tables(img_filter::gamma_luts& tables, float gamma);
void apply_gamma_tables(const img::img_descriptor& image, const img_filter::gamma_luts& tables);

// Rebuilds the PWL gain tables when their key (gain, white balance) changed.
void refresh_pwl_gain_tables(img_filter::pwl_gain_luts& tables, float gain_db, bool wb_enable, const float gains[4]);

// Scratch of the tonemapping kernels: 0 for "Y800" and "Y16 ", otherwise two
// lines at the type's bit depth.
size_t tonemap_scratch_bytes(img::fourcc_type fourcc, int32_t width);
// The same for one image; also 0 for the planar YUV types.
size_t tonemap_line_scratch_bytes(const img::img_descriptor& image);
// Scratch of the pixel-fix kernel.
size_t pixelfix_scratch_bytes(int32_t width, int32_t height);

}  // namespace img_pipe
