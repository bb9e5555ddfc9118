/*
 * Carries out the single adjustment steps of a pipe by checking an image, turning user parameters
 * into kernel arguments and calling the kernel. The descriptor helpers build views that share the
 * caller's memory or images taken from the arena of the transform state. A missing image shows as
 * a null plane 0, which the steps test before they touch pixels, so an exhausted arena drops a
 * step instead of crashing it. The in-place steps write through the descriptor without looking at
 * its read-only flag, so working_image has to come first. The mono step at the end chains sensor
 * fix, tonemapping and brightness, contrast and gamma in that order.
 */
#include "img_pipe/pipe_steps.h"

#include <algorithm>
#include <cmath>

#include "img/image_copy.h"
#include "img/simd_level.h"
#include "img_pipe/filter_routines.h"
#include "img_pipe/image_stats.h"
#include "img_pipe/profiler.h"

namespace img_pipe {

using namespace img::fcc;

// Size, pitch and plane pointers are kept as they are, so both types must lay out their pixels
// alike. Writes through the result change the original image.
img::img_descriptor relabel(const img::img_descriptor& image, img::fourcc_type fourcc) {
  img::img_descriptor d = image;
  d.type = fourcc;
  return d;
}

img::img_descriptor yv12_as_i420(const img::img_descriptor& image) {
  if (image.type != YV12) return image;
  img::img_descriptor d = image;
  d.type = I420;
  // Whole plane entries are swapped, pointer and pitch together; no pixel moves, and the caller's
  // descriptor keeps its own order.
  std::swap(d.planes[1], d.planes[2]);
  return d;
}

// The view shares the image's memory, so a step run on it changes the image itself. Width and
// height are divided by the plane's divisors and round down: plane 1 of a 640x480 image with
// divisors 2 and 2 becomes 320x240. The index is not checked against the plane count.
img::img_descriptor plane_view(const img::img_descriptor& image, int index, img::fourcc_type fourcc) {
  const img::img_type_info info = img::get_img_type_info(image.type);
  const img::img_plane_info& plane = info.planes[index];
  img::img_descriptor d;
  d.type = fourcc != 0 ? fourcc : plane.fourcc;
  d.width = image.width / plane.x_divisor;
  d.height = image.height / plane.y_divisor;
  d.flags = image.flags;
  d.planes[0] = image.planes[index];
  // The pitch may be negative for a bottom-up image, so its magnitude is used: 240 lines at pitch
  // -320 give 76800 bytes.
  d.size = d.height * std::abs(d.planes[0].pitch);
  return d;
}

img::img_descriptor scratch_image(transform_state& state, img::fourcc_type fourcc, int32_t width, int32_t height) {
  return make_scratch_descriptor(state, fourcc, width, height);
}

// A writable image comes back as itself, so later steps then alter the caller's pixels. When the
// arena has no room for the copy, the result has a null plane 0 and not the original, which keeps
// read-only memory from being written; callers need has_data to notice.
img::img_descriptor working_image(transform_state& state, const img::img_descriptor& image, bool will_change) {
  if (!will_change || (image.flags & img::img_flag_readonly) == 0) return image;
  img::img_descriptor copy = scratch_image(state, image.type, image.width, image.height);
  if (has_data(copy)) img::copy_image(copy, image);
  return copy;
}

int bayer_phase(img::fourcc_type f) {
  switch (f) {
    case BA81: case BG10: case BG12: case BG16: case BGAp: case BGAP: case BGCp: case BGCP: case BGDP: case BGf0:
      return 0;
    case GRBG: case BA10: case BA12: case BA16: case GRAp: case GRAP: case GRCp: case GRCP: case GRDP: case BAf0:
      return 2;
    case RGGB: case RG10: case RG12: case RG16: case RGAp: case RGAP: case RGCp: case RGCP: case RGDP: case RGf0:
    case PWL1: case PWL2: case PWL3:
      return 3;
    default:
      return 1;
  }
}

img::fourcc_type bayer8_of_phase(img::fourcc_type f) {
  static constexpr img::fourcc_type by_phase[] = {BA81, GBRG, GRBG, RGGB};
  return by_phase[bayer_phase(f)];
}

img::fourcc_type bayer16_of_phase(img::fourcc_type f) {
  static constexpr img::fourcc_type by_phase[] = {BG16, GB16, BA16, RG16};
  return by_phase[bayer_phase(f)];
}

bool is_bayer8(img::fourcc_type f) { return f == BA81 || f == GBRG || f == GRBG || f == RGGB; }
bool is_bayer16(img::fourcc_type f) { return f == BG16 || f == GB16 || f == BA16 || f == RG16; }

whitebalance_params clamped_whitebalance(const pipe_params& params) {
  whitebalance_params wb;
  wb.enable = params.whitebalance_enable ? 1 : 0;
  // std::clamp passes NaN through: a gain that is not a number is neutral.
  for (int i = 0; i < 4; ++i) {
    const float g = params.whitebalance_gains[i];
    // A gain of 5.0 becomes 4.0 and -1.0 becomes 0.0.
    wb.gains[i] = std::isnan(g) ? 1.0f : std::clamp(g, 0.0f, 4.0f);
  }
  return wb;
}

transform_params neutral_transform_params() { return transform_params{}; }

// Works in place on the raw pixels and does nothing when white balance is off.
void apply_raw_whitebalance(transform_state& state, const img::img_descriptor& image, const pipe_params& params) {
  if (!params.whitebalance_enable || !has_data(image)) return;
  apply_whitebalance_if_bayer(state, image, clamped_whitebalance(params));
}

bool apply_bayer_2x2_smooth(uint32_t cpu_mask, const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!has_data(dst) || !has_data(src)) return false;
  // The lookup uses both formats and the CPU mask. Without a match dst is left unwritten, so the
  // caller must go on with src.
  const bayer_smooth_kernel kernel = find_bayer_2x2_smooth(cpu_mask, img::to_format(dst), img::to_format(src));
  if (kernel == nullptr) return false;
  kernel(&dst, &src);
  return true;
}

bool apply_sharpness_denoise(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                             const pipe_params& params) {
  if (!has_data(dst) || !has_data(src)) return false;
  return functions::transform_sharpness_denoise(state, dst, src, params.sharpness, params.denoise);
}

img::img_descriptor sharpened_image(transform_state& state, const img::img_descriptor& image,
                                    const pipe_params& params, int32_t width, int32_t height) {
  if (!sharpen_or_denoise(params)) return image;
  const img::img_descriptor sharpened = scratch_image(state, image.type, width, height);
  // If the scratch image is missing or the kernel declines, the unsharpened image is passed on, so
  // the pipe still delivers a picture. Callers must use the returned descriptor, since the input
  // is not modified.
  return apply_sharpness_denoise(state, sharpened, image, params) ? sharpened : image;
}

bool transform_by_to_out(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                         const pipe_params& params) {
  if (!has_data(dst) || !has_data(src)) return false;
  transform_params tp = neutral_transform_params();
  // The matrix is copied even when disabled; this flag tells the kernel whether to use it.
  tp.apply_matrix = params.color_matrix_enable ? 1 : 0;
  std::copy(std::begin(params.color_matrix), std::end(params.color_matrix), tp.color_matrix);
  // Contrast and brightness are in steps of 1/256, so 64 becomes 0.25. They go to the matrix
  // kernel unclamped, unlike in apply_brightness_contrast_gamma.
  tp.contrast = static_cast<float>(params.contrast) / 256.0f;
  tp.brightness = static_cast<float>(params.brightness) / 256.0f;
  tp.saturation = params.saturation;
  tp.hue = params.hue;
  if (!functions::transform_by_matrix_to_dst(state, dst, src, tp)) return false;
  // Gamma works on the finished result, so it has to follow the matrix kernel. Other destination
  // types get no gamma here, yet the function still returns true.
  if (gamma_applies(params.gamma) && (dst.type == YUGp || dst.type == YU8p)) {
    apply_lut(state, dst, get_lut_context(state, params.gamma));
  }
  return true;
}

namespace {

void run_tonemapping(transform_state& state, const img::img_descriptor& image, const img_filter::tonemap_factors& f) {
  const size_t bytes = tonemap_line_scratch_bytes(image);
  img_filter::scratch_block scratch;
  scratch.data = allocate_scratch_or_position(state, bytes);
  // A failed allocation yields a null pointer with size 0, so the kernel is not told of bytes that
  // do not exist.
  scratch.size = scratch.data != nullptr ? bytes : 0;
  run_tonemapping_kernel(state, image, f, scratch);
}

}  // namespace

// Planar types are handled by calling this function again on a view of plane 0 as Y800 or Y16,
// which then passes the switch; the other planes stay untouched. Manual mode takes the factors
// from the parameters and leaves the feedback alone. Automatic mode measures the image and reports
// what it found.
void apply_tonemapping(transform_state& state, const img::img_descriptor& image, const pipe_params& params,
                       pipe_feedback* feedback) {
  if (!params.tonemapping_enable || !has_data(image)) return;
  switch (image.type) {
    case I420: case YV12: case SGB6: case YU8p:
      apply_tonemapping(state, plane_view(image, 0, Y800), params, feedback);
      return;
    case YUGp:
      apply_tonemapping(state, plane_view(image, 0, Y16), params, feedback);
      return;
    default:
      break;
  }
  profiler_scope scope("apply_tonemapping");
  img_filter::tonemap_factors f;
  f.intensity = params.tonemapping_intensity;
  f.global_weight = params.tonemapping_auto_param;
  if (params.tonemapping_manual) {
    tonemap_manual_factors(f, params.tonemapping_factors);
    // Gain and exponent count only as a pair: one of them zero with the other set means no
    // tonemapping, while both zero select the built-in curve below.
    if (f.gain != 0.0f) {
      if (f.exponent == 0.0f) return;
    } else {
      if (f.exponent != 0.0f) return;
      f.mean = 0.4f;
      f.exponent = 0.5f;
      f.gain = 1.0f;
    }
    run_tonemapping(state, image, f);
    return;
  }
  {
    profiler_scope calc("apply_tonemapping calc_tonemapping_factors");
    // When no factors can be computed, neither the image nor the feedback is changed here.
    if (!tonemap_auto_factors(f, image, *get_or_create_lut_context(state), params.tonemapping_intensity,
                              params.tonemapping_auto_param)) {
      return;
    }
  }
  if (feedback != nullptr) {
    feedback->tonemapping_enable = params.tonemapping_enable ? 1 : 0;
    feedback->tonemapping_manual = params.tonemapping_manual ? 1 : 0;
    feedback->tonemapping_intensity = params.tonemapping_intensity;
    feedback->tonemapping_auto_param = params.tonemapping_auto_param;
    feedback->tonemapping_factors[0] = f.mean;
    feedback->tonemapping_factors[1] = f.exponent;
    feedback->tonemapping_factors[2] = f.gain;
    feedback->tonemapping_factors[3] = f.offset;
    // The feedback is filled before the last check, so it reports the measured factors even when a
    // zero gain or exponent then skips the kernel.
    feedback->valid = 1;
  }
  if (f.gain != 0.0f && f.exponent != 0.0f) run_tonemapping(state, image, f);
}

void apply_img_yuvp_params(transform_state& state, const img::img_descriptor& image, const pipe_params& params) {
  profiler_scope scope("apply_img_yuvp_params");
  if ((image.type != YU8p && image.type != YUGp) || !has_data(image)) return;
  // Out-of-range values are limited, so a hue of 1.5 acts as 1.0.
  apply_saturation_hue_params(state, image, std::clamp(params.saturation, 0.0f, 4.0f),
                              std::clamp(params.hue, -1.0f, 1.0f));
}

// Brightness ends up in 0..255/256 and contrast in -0.25..255/256. A brightness of 300 is cut to
// 255 and gives about 0.996; a contrast of -100 gives -0.25, the same as -64.
brightness_contrast_values clamp_brightness_contrast(const pipe_params& params) {
  brightness_contrast_values v;
  v.brightness = params.brightness < 0 ? 0.0f : static_cast<float>(std::min(params.brightness, 255)) / 256.0f;
  v.contrast = params.contrast < -64 ? -0.25f : static_cast<float>(std::min(params.contrast, 255)) / 256.0f;
  return v;
}

void apply_brightness_contrast_gamma(transform_state& state, const img::img_descriptor& image,
                                     const pipe_params& params) {
  if (!has_data(image)) return;
  const brightness_contrast_values v = clamp_brightness_contrast(params);
  apply_brightness_contrast_params(state, image, v.brightness, v.contrast);
  // The gamma table is applied to pixels that already carry brightness and contrast; swapping the
  // two calls would change the picture.
  if (gamma_applies(params.gamma)) apply_lut(state, image, get_lut_context(state, params.gamma));
}

void apply_yXX_mono_inplace_params(transform_state& state, const img::img_descriptor& image,
                                   const pipe_params& params, pipe_feedback* feedback) {
  profiler_scope scope("apply_yXX_mono_inplace_params");
  if (!has_data(image)) return;
  // At most one of the three fixes runs, and the first flag set wins. With smooth_2x2_y8 set on a
  // Y16 image nothing is smoothed, and the other two fixes are not tried either.
  if (params.smooth_2x2_y8) {
    if (image.type == Y800) apply_2x2_smooth_y8(state, image);
  } else if (params.empia_fix) {
    profiler_scope fix("apply_empia_fix");
    lut_context* lut = get_or_create_lut_context(state);
    const whitebalance_params wb = empia_whitebalance_stats(image, lut->wb_samples);
    // The mono image is relabelled as Bayer so that the white-balance kernel applies its gains by
    // pixel position. A type other than Y800 is treated as 16-bit, so the caller must pass only
    // 8-bit or 16-bit mono here.
    apply_whitebalance(state, relabel(image, image.type == Y800 ? RGGB : RG16), wb);
  } else if (params.r208_pixelfix) {
    const size_t bytes = pixelfix_scratch_bytes(image.width, image.height);
    // Without scratch memory this fix is skipped, and the tone steps below still run.
    if (void* scratch = allocate_scratch(state, bytes)) apply_r208_pixelfix(state, image, scratch, bytes);
  }
  apply_tonemapping(state, image, params, feedback);
  apply_brightness_contrast_gamma(state, image, params);
}

}  // namespace img_pipe
