// Run operations of the mono, YUV and RGB pipes.

#include "img/image_copy.h"
#include "img_pipe/pipe_ops.h"
#include "img_pipe/pipe_steps.h"
#include "img_pipe/profiler.h"

namespace img_pipe::ops {

using namespace img::fcc;
using functions::transform_image;
using img::img_descriptor;

namespace {

// Saturation is neutral at 1.0 and the other values at 0, and the comparisons are exact: a
// saturation of 1.001 already counts as an adjustment. transform_yuv_to_yuv_via_yuv8p relies on
// this to skip its planar round trip.
bool yuv_adjustments_off(const pipe_params& p) {
  return p.brightness == 0 && p.contrast == 0 && p.saturation == 1.0f && p.hue == 0.0f && !sharpen_or_denoise(p) &&
         !gamma_applies(p.gamma);
}

// The mono step on a working image of `src`, then sharpness/denoise into a
// scratch when asked: the "Y800" image the mono-to-colour pipes convert.
img_descriptor adjusted_mono8(transform_state& state, const img_descriptor& src, const pipe_params& p,
                              pipe_feedback* feedback) {
  // Starts as a view of the source, so with no mono processing to do the pixels go on without a
  // working copy. In that case nothing here may write to `image`.
  img_descriptor image = src;
  if (needs_mono_processing(p)) {
    // The mono step writes in place, so it needs an image other than the caller's source.
    image = working_image(state, src, true);
    apply_yXX_mono_inplace_params(state, image, p, feedback);
  }
  return sharpened_image(state, image, p, image.width, image.height);
}

// `src` as a "Y800" image of its own size: itself, or converted into a scratch.
img_descriptor as_mono8(transform_state& state, const img_descriptor& src) {
  // The returned descriptor shares the source's pixels here, so callers must treat the result as
  // read-only.
  if (src.type == Y800) return src;
  const img_descriptor mono = scratch_image(state, Y800, src.width, src.height);
  // An empty descriptor stands for failure, either of the scratch or of the conversion.
  // transform_MonoXX_to_BGRA32 tests for it with has_data.
  if (!has_data(mono) || !transform_image(state, mono, src)) return {};
  return mono;
}

}  // namespace

bool transform_bgr_to_bgr(transform_state&, const img_descriptor& dst, const img_descriptor& src, const pipe_params*,
                          pipe_feedback*) {
  profiler_scope scope("transform_bgr_to_bgr");
  img::copy_image(dst, src);
  return true;
}

bool transform_bgra64_to_bgrXX(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                               const pipe_params*, pipe_feedback*) {
  profiler_scope scope("transform_bgra64_to_bgrXX");
  return transform_image(state, dst, src);
}

bool transform_BGRXX_and_YUV_to_MONO8(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                      const pipe_params*, pipe_feedback*) {
  profiler_scope scope("transform_BGRXX_and_YUV_to_MONO8");
  return transform_image(state, dst, src);
}

// YV12 and I420 differ in the order of their two chroma planes. Passing the source through
// yv12_as_i420 lets the conversion treat both orders as one; without it, a swapped pair would
// exchange blue and red differences.
bool transform_yuv_to_bgr(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                          const pipe_params*, pipe_feedback*) {
  profiler_scope scope("transform_yuv_to_bgr");
  return transform_image(state, dst, yv12_as_i420(src));
}

bool transform_yuv_packed_to_yuv_planar(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                        const pipe_params*, pipe_feedback*) {
  profiler_scope scope("transform_yuv_packed_to_yuv_planar");
  // Here the destination is the planar side, so it is the one viewed through yv12_as_i420.
  return transform_image(state, yv12_as_i420(dst), src);
}

bool transform_Mono8or16_to_Mono8or16(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                      const pipe_params* params, pipe_feedback* feedback) {
  profiler_scope scope("transform_Mono8or16_to_Mono8or16");
  const pipe_params& p = *params;
  // Sharpness and denoise read one image and write another, so their result goes to `dst` and the
  // mono step must come before them, on a separate image. Without them, the source is copied and
  // adjusted directly in `dst`, which needs no working image.
  if (sharpen_or_denoise(p)) {
    img_descriptor image = src;
    // With sharpening alone, the filter reads straight from the source and the working image is
    // saved.
    if (needs_mono_processing(p)) {
      image = working_image(state, src, true);
      apply_yXX_mono_inplace_params(state, image, p, feedback);
    }
    return apply_sharpness_denoise(state, dst, image, p);
  }
  img::copy_image(dst, src);
  apply_yXX_mono_inplace_params(state, dst, p, feedback);
  return true;
}

bool transform_MONO8_to_BGRx(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                             const pipe_params* params, pipe_feedback* feedback) {
  profiler_scope scope("transform_MONO8_to_BGRx");
  return transform_image(state, dst, adjusted_mono8(state, src, *params, feedback));
}

// Reduces the source to "Y800" and hands over to transform_MONO8_to_BGRx, which adjusts, sharpens
// and converts to colour. The adjustments therefore work on 8-bit values, whatever depth the
// source had.
bool transform_MonoXX_to_BGRA32(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                const pipe_params* params, pipe_feedback* feedback) {
  profiler_scope scope("transform_MonoXX_to_BGRA32");
  const img_descriptor mono = as_mono8(state, src);
  if (!has_data(mono)) return false;
  return transform_MONO8_to_BGRx(state, dst, mono, params, feedback);
}

bool transform_MonoXX_to_Mono8or16(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                   const pipe_params* params, pipe_feedback* feedback) {
  profiler_scope scope("transform_MonoXX_to_Mono8or16");
  const pipe_params& p = *params;
  // The conversion target already has the destination's format and size. It is a scratch only when
  // a sharpness or denoise pass must follow, because that pass needs `dst` free as its output.
  const img_descriptor target = sharpen_or_denoise(p) ? scratch_image(state, dst.type, dst.width, dst.height) : dst;
  // A target that no kernel filled holds nothing worth adjusting, and the
  // destination then stays as it was.
  if (!has_data(target) || !transform_image(state, target, src)) return false;
  apply_yXX_mono_inplace_params(state, target, p, feedback);
  // Without sharpening, `target` is `dst` and the work is done, so the result is true at once;
  // otherwise the filter carries the scratch into `dst` and its result is returned.
  return !sharpen_or_denoise(p) || apply_sharpness_denoise(state, dst, target, p);
}

bool transform_MONO8_to_YUV411_planar(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                      const pipe_params* params, pipe_feedback* feedback) {
  profiler_scope scope("transform_MONO8_to_YUV411_planar");
  // Chroma planes of an odd width would leave the last column without chroma
  // and bytes of the buffer outside every plane: 4:2:0 images are even.
  if (dst.width % 2 != 0 || dst.height % 2 != 0) return false;
  return transform_image(state, yv12_as_i420(dst), adjusted_mono8(state, src, *params, feedback));
}

// Converts into a "Y800" scratch even when no adjustment is set. The even-size test belongs to the
// function called last, so an odd destination is refused after this conversion but before `dst` is
// written.
bool transform_MONOXX_to_YUV411_planar(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                       const pipe_params* params, pipe_feedback* feedback) {
  profiler_scope scope("transform_MONOXX_to_YUV411_planar");
  const img_descriptor mono = scratch_image(state, Y800, src.width, src.height);
  if (!has_data(mono) || !transform_image(state, mono, src)) return false;
  return transform_MONO8_to_YUV411_planar(state, dst, mono, params, feedback);
}

bool transform_yuv_to_yuv_via_yuv8p(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                    const pipe_params* params, pipe_feedback*) {
  profiler_scope scope("transform_yuv_to_yuv_via_yuv8p");
  const pipe_params& p = *params;
  // With neutral settings the pixels are copied directly, which avoids resampling chroma through
  // the planar format and needs no scratch.
  if (yuv_adjustments_off(p)) {
    img::copy_image(dst, src);
    return true;
  }
  img_descriptor planar = scratch_image(state, YU8p, src.width, src.height);
  if (!has_data(planar) || !transform_image(state, planar, src)) return false;
  apply_img_yuvp_params(state, planar, p);
  apply_brightness_contrast_gamma(state, planar, p);
  // `planar` is reassigned so that the final conversion reads the latest result, whether or not a
  // sharpened image was made.
  planar = sharpened_image(state, planar, p, src.width, src.height);
  return transform_image(state, dst, planar);
}

// `image` is both source and destination. When sharpening is asked for, its pixels are first
// copied to a scratch and adjusted there, so that the filter can write back into `image` without
// overwriting neighbours it has yet to read.
bool transform_unary_mono8or16(transform_state& state, const img_descriptor& image, const pipe_params* params,
                               pipe_feedback* feedback) {
  profiler_scope scope("transform_unary_mono8or16");
  const pipe_params& p = *params;
  if (sharpen_or_denoise(p)) {
    const img_descriptor copy = scratch_image(state, image.type, image.width, image.height);
    // Returning here leaves the caller's image untouched.
    if (!has_data(copy)) return false;
    img::copy_image(copy, image);
    apply_yXX_mono_inplace_params(state, copy, p, feedback);
    apply_sharpness_denoise(state, image, copy, p);
  } else {
    apply_yXX_mono_inplace_params(state, image, p, feedback);
  }
  return true;
}

// Widens the image to "Y16", adjusts and sharpens it there, then converts back over the original.
// `image` is written only by the last conversion, so an earlier failure leaves it intact.
bool transform_unary_MonoXX(transform_state& state, const img_descriptor& image, const pipe_params* params,
                            pipe_feedback* feedback) {
  profiler_scope scope("transform_unary_MonoXX");
  const pipe_params& p = *params;
  img_descriptor wide = scratch_image(state, Y16, image.width, image.height);
  if (!has_data(wide) || !transform_image(state, wide, image)) return false;
  apply_yXX_mono_inplace_params(state, wide, p, feedback);
  wide = sharpened_image(state, wide, p, image.width, image.height);
  return transform_image(state, image, wide);
}

// The whole image is unpacked to planar form before the helper writes to it, which is what allows
// the same image to serve as input and output.
bool transform_unary_yuv(transform_state& state, const img_descriptor& image, const pipe_params* params,
                         pipe_feedback* feedback) {
  profiler_scope scope("transform_unary_yuv");
  const img_descriptor planar = scratch_image(state, YU8p, image.width, image.height);
  if (!has_data(planar) || !transform_image(state, planar, image)) return false;
  transform_YUV8p_to_YUVXX_helper(state, image, planar, *params, feedback);
  return true;
}

// Adjusts `yuv8p` in place, so the caller must pass an image it can afford to lose. Tone mapping
// comes first, then the colour parameters, then brightness, contrast and gamma; sharpening sees
// the finished values. `dst` is written only at the end, at whose size the sharpened image is
// requested.
void transform_YUV8p_to_YUVXX_helper(transform_state& state, const img_descriptor& dst, const img_descriptor& yuv8p,
                                     const pipe_params& p, pipe_feedback* feedback) {
  profiler_scope scope("transform_YUV8p_to_YUVXX_helper");
  apply_tonemapping(state, yuv8p, p, feedback);
  apply_img_yuvp_params(state, yuv8p, p);
  apply_brightness_contrast_gamma(state, yuv8p, p);
  transform_image(state, dst, sharpened_image(state, yuv8p, p, dst.width, dst.height));
}

}  // namespace img_pipe::ops
