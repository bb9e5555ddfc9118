// Run operations of the Bayer, packed raw and PWL pipes.

#include <algorithm>

#include "img/image_copy.h"
#include "img_pipe/pipe_ops.h"
#include "img_pipe/pipe_steps.h"
#include "img_pipe/profiler.h"

namespace img_pipe::ops {

using namespace img::fcc;
using functions::transform_image;
using img::img_descriptor;

namespace {

void white_balance(transform_state& state, const img_descriptor& image, const pipe_params& p) {
  if (p.whitebalance_enable && has_data(image)) apply_whitebalance_if_bayer(state, image, clamped_whitebalance(p));
}

// Decisions shared by the Bayer to colour operations.
bool wants_matrix(const pipe_params& p) {
  // The edge demosaic is given no more than green smoothing and the colour matrix (see
  // edge_params), so any adjustment named here needs the matrix one. The list includes both
  // conditions of wants_yuv8p, which lets callers test that one only after this one.
  return p.saturation != 1.0f || p.hue != 0.0f || p.brightness != 0 || p.contrast != 0 || sharpen_or_denoise(p) ||
         gamma_applies(p.gamma) || p.force_matrix_debayer;
}
// Sharpening, denoising and gamma are applied to a planar YUV image, so these requests add a
// detour through one.
bool wants_yuv8p(const pipe_params& p) { return sharpen_or_denoise(p) || gamma_applies(p.gamma); }

transform_params edge_params(const pipe_params& p) {
  // Everything not set here stays neutral; brightness, saturation and the like never get this far,
  // as they select the matrix demosaic.
  transform_params tp = neutral_transform_params();
  tp.smooth_green = p.empia_fix ? 1 : 0;
  tp.apply_matrix = p.color_matrix_enable ? 1 : 0;
  std::copy(std::begin(p.color_matrix), std::end(p.color_matrix), tp.color_matrix);
  return tp;
}

// Matrix demosaic through "YU8p" (gamma applied there) with the optional
// sharpening: the "YU8p" image of the destination's size to convert.
img_descriptor matrix_demosaic_yuv8p(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                     const pipe_params& p) {
  const img_descriptor planar = scratch_image(state, YU8p, dst.width, dst.height);
  if (!transform_by_to_out(state, planar, src, p)) return {};
  return sharpened_image(state, planar, p, dst.width, dst.height);
}

img_descriptor bayer8_image(transform_state& state, const img_descriptor& src) {
  const img_descriptor scratch = scratch_image(state, bayer8_of_phase(src.type), src.width, src.height);
  if (!has_data(scratch) || !transform_image(state, scratch, src)) return {};
  return scratch;
}

}  // namespace

namespace {

// A Bayer image into its own type or raw type: smoothed or copied, then balanced.
bool bayer_to_raw(transform_state& state, const img_descriptor& dst, const img_descriptor& src, const pipe_params& p) {
  // The smoothing kernels want the same type on both sides, and the destination may carry a raw
  // type; the new label changes the description, not the memory.
  const img_descriptor out = relabel(dst, src.type);
  // The copy runs when smoothing is off and also when no kernel took the job, so the destination
  // is filled either way before it is balanced in place.
  if (!p.bayer_smooth_2x2 || !apply_bayer_2x2_smooth(state.cpu_mask, out, src)) img::copy_image(out, src);
  white_balance(state, out, p);
  return true;
}

}  // namespace

bool transform_by8_to_raw8(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                           const pipe_params* params, pipe_feedback*) {
  profiler_scope scope("transform_by8_to_raw8");
  return bayer_to_raw(state, dst, src, *params);
}

bool transform_by16_to_raw16(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                             const pipe_params* params, pipe_feedback*) {
  profiler_scope scope("transform_by16_to_raw16");
  return bayer_to_raw(state, dst, src, *params);
}

bool transform_by1x_to_raw16(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                             const pipe_params* params, pipe_feedback*) {
  profiler_scope scope("transform_by1x_to_raw16");
  const img_descriptor out = relabel(dst, bayer16_of_phase(src.type));
  if (params->bayer_smooth_2x2) {
    // Smoothing cannot change the type, so the source is first widened to 16 bits in scratch and
    // smoothed from there into the destination.
    const img_descriptor wide = scratch_image(state, out.type, src.width, src.height);
    if (!has_data(wide) || !transform_image(state, wide, src)) return false;
    // Without a kernel the widened pixels go over unsmoothed and the pipe still succeeds.
    if (!apply_bayer_2x2_smooth(state.cpu_mask, out, wide)) img::copy_image(out, wide);
  } else if (!transform_image(state, out, src)) {
    return false;
  }
  white_balance(state, out, *params);
  return true;
}

bool transform_by1x_to_bayer(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                             const pipe_params* params, pipe_feedback*) {
  if (!transform_image(state, dst, src)) return false;
  apply_raw_whitebalance(state, dst, *params);
  return true;
}

bool transform_Bayer8_to_MONO8(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                               const pipe_params*, pipe_feedback*) {
  profiler_scope scope("transform_Bayer8_to_MONO8");
  // Luma is taken from a demosaiced BGR image, since a single mosaic pixel holds one colour.
  // Neutral parameters keep the adjustments of the pipe out of it.
  const img_descriptor colour = scratch_image(state, BGR3, src.width, src.height);
  if (!has_data(colour) || !functions::transform_by_edge_to_dst(state, colour, src, neutral_transform_params())) {
    return false;
  }
  return transform_image(state, dst, colour);
}

bool transform_BayerXX_to_MONO8(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                const pipe_params* params, pipe_feedback* feedback) {
  profiler_scope scope("transform_BayerXX_to_MONO8");
  const img_descriptor bayer = bayer8_image(state, src);
  if (!has_data(bayer)) return false;
  return transform_Bayer8_to_MONO8(state, dst, bayer, params, feedback);
}

bool transform_BayerXX_to_MONO16(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                 const pipe_params*, pipe_feedback*) {
  profiler_scope scope("transform_BayerXX_to_MONO16");
  img_descriptor bayer = src;
  // A 16-bit mosaic is only read by the demosaic and can be used where it lies; other types are
  // widened in scratch first.
  if (!is_bayer16(src.type)) {
    bayer = scratch_image(state, bayer16_of_phase(src.type), src.width, src.height);
    if (!has_data(bayer) || !transform_image(state, bayer, src)) return false;
  }
  return transform_by_matrix_to_dst_default(state, dst, bayer);
}

bool transform_bayer8_to_bgr_helper(transform_state& state, const img_descriptor& destination,
                                    const img_descriptor& src, const pipe_params& p, pipe_feedback* feedback,
                                    bool wb_done, bool tonemap_done) {
  // From here on a YV12 destination is handled as I420, so the test on the next line sends both to
  // the matrix demosaic even when no adjustment asks for it.
  const img_descriptor dst = yv12_as_i420(destination);
  const bool matrix = wants_matrix(p) || dst.type == I420;
  const bool via_yuv8p = wants_yuv8p(p);
  // Steps the caller already did before or during the reduction to 8 bits must not run a second
  // time here.
  const bool balance = p.whitebalance_enable && !wb_done;
  const bool tonemap = p.tonemapping_enable && !tonemap_done;

  img_descriptor working = src;
  const img_descriptor smoothed =
      p.bayer_smooth_2x2 ? scratch_image(state, src.type, src.width, src.height) : img_descriptor{};
  // Smoothing already leaves the pixels in scratch, where the steps below may write. Without it,
  // working_image is told whether balancing or tonemapping will modify the pixels.
  if (p.bayer_smooth_2x2 && apply_bayer_2x2_smooth(state.cpu_mask, smoothed, src)) {
    working = smoothed;
  } else {
    working = working_image(state, src, balance || tonemap);
    if (!has_data(working)) return false;
  }
  if (balance) white_balance(state, working, p);
  if (tonemap) apply_tonemapping(state, working, p, feedback);

  // Testing matrix first is enough: wants_yuv8p implies wants_matrix, so no sharpening or gamma
  // request is lost here.
  if (!matrix) return functions::transform_by_edge_to_dst(state, dst, working, edge_params(p));
  if (via_yuv8p) {
    const img_descriptor planar = matrix_demosaic_yuv8p(state, dst, working, p);
    return has_data(planar) && transform_image(state, dst, planar);
  }
  return transform_by_to_out(state, dst, working, p);
}

bool transform_bayer8_to_bgr(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                             const pipe_params* params, pipe_feedback* feedback) {
  return transform_bayer8_to_bgr_helper(state, dst, src, *params, feedback, false, false);
}

bool transform_by10or12or16_to_bgra32(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                      const pipe_params* params, pipe_feedback* feedback) {
  profiler_scope scope("transform_by10or12or16_to_bgra32");
  const pipe_params& p = *params;
  const img_descriptor bayer = scratch_image(state, bayer8_of_phase(src.type), src.width, src.height);
  if (!has_data(bayer)) return false;
  bool wb_done = false;
  if (p.whitebalance_enable) {
    // Tries to fold the gains into the depth reduction, where they still act on the wider samples.
    // If that conversion is not available, wb_done stays false, the plain one runs and the helper
    // balances the 8-bit mosaic instead.
    transform_params tp = neutral_transform_params();
    tp.apply_gains = 1;
    const whitebalance_params wb = clamped_whitebalance(p);
    std::copy(std::begin(wb.gains), std::end(wb.gains), tp.gains);
    wb_done = transform_image_plus(state, bayer, src, tp);
  }
  if (!wb_done && !transform_image(state, bayer, src)) return false;
  return transform_bayer8_to_bgr_helper(state, dst, bayer, p, feedback, wb_done, false);
}

bool transform_by10or12or16_to_bgra64(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                      const pipe_params* params, pipe_feedback* feedback) {
  profiler_scope scope("transform_by10or12or16_to_bgra64");
  const pipe_params& p = *params;
  const bool post = wants_yuv8p(p);
  // Two buffers of a "YUGp" image of the source's size serve in turn; a step
  // never writes into the buffer it reads.
  const int32_t buffer_bytes = img::calc_data_size(YUGp, src.width, src.height);
  void* buffers[2] = {allocate_scratch(state, static_cast<size_t>(buffer_bytes)),
                      allocate_scratch(state, static_cast<size_t>(buffer_bytes))};
  if (buffers[0] == nullptr || buffers[1] == nullptr) return false;
  auto in_buffer = [&](int index, img::fourcc_type fourcc, int32_t w, int32_t h) {
    // Lays a new image over the buffer's memory, so whatever the buffer held is lost once it is
    // written.
    return img::make_img_descriptor_for_memory(img::make_img_format(fourcc, w, h), buffers[index]);
  };
  const img::fourcc_type bayer16 = bayer16_of_phase(src.type);
  img_descriptor working = src;
  // -1 means that the working image is still the caller's own.
  int used = -1;  // buffer holding the working source
  if (!is_bayer16(src.type)) {
    working = in_buffer(0, bayer16, src.width, src.height);
    if (!transform_image(state, working, src)) return false;
    used = 0;
  }
  if (p.bayer_smooth_2x2) {
    // Picks the buffer not being read: 1 after an unpacking step, 0 when the source was used
    // directly. A packed source with smoothing thus goes from the source to buffer 0 to buffer 1;
    // the planar image then takes 0 and the sharpened one 1.
    const int next = used == 0 ? 1 : 0;
    const img_descriptor smoothed = in_buffer(next, bayer16, src.width, src.height);
    if (apply_bayer_2x2_smooth(state.cpu_mask, smoothed, working)) {
      working = smoothed;
      used = next;
    }
  }
  // Balancing and tonemapping write in place. A read-only source that no earlier step has moved
  // into a buffer is therefore copied; a writable one is worked on directly.
  if (used < 0 && (src.flags & img::img_flag_readonly) != 0) {
    working = in_buffer(0, bayer16, src.width, src.height);
    img::copy_image(working, src);
    used = 0;
  }
  white_balance(state, working, p);
  apply_tonemapping(state, working, p, feedback);
  if (!post) return transform_by_to_out(state, dst, working, p);
  const int free_buffer = used == 0 ? 1 : 0;
  img_descriptor planar = in_buffer(free_buffer, YUGp, dst.width, dst.height);
  if (!transform_by_to_out(state, planar, working, p)) return false;
  if (sharpen_or_denoise(p)) {
    // This reuses the buffer of the Bayer image, if there was one, which is finished with once
    // planar has been filled.
    const img_descriptor sharpened = in_buffer(1 - free_buffer, YUGp, dst.width, dst.height);
    if (apply_sharpness_denoise(state, sharpened, planar, p)) planar = sharpened;
  }
  return transform_image(state, dst, planar);
}

bool transform_pwl_to_float_image(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                  const pipe_params* params, pipe_feedback*) {
  profiler_scope scope("transform_pwl_to_float_image");
  transform_params tp = neutral_transform_params();
  const whitebalance_params wb = clamped_whitebalance(*params);
  tp.apply_gains = wb.enable;
  if (wb.enable) std::copy(std::begin(wb.gains), std::end(wb.gains), tp.gains);
  return transform_image_plus(state, dst, src, tp);
}

bool transform_pwl_bayer_to_x(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                              const pipe_params* params, pipe_feedback* feedback) {
  profiler_scope scope("transform_pwl_bayer_to_x");
  const pipe_params& p = *params;
  whitebalance_params wb = clamped_whitebalance(p);
  // Gains of 1 keep leftover values of a disabled balance out of the table key, where a change in
  // them would count as a new request.
  if (!wb.enable) std::fill(std::begin(wb.gains), std::end(wb.gains), 1.0f);
  const float gain_db = std::clamp(p.pwl_gain_db, 0.0f, 120.0f);
  transform_params tp = neutral_transform_params();
  tp.apply_gains = wb.enable;
  std::copy(std::begin(wb.gains), std::end(wb.gains), tp.gains);

  const img_descriptor bayer = scratch_image(state, RGGB, src.width, src.height);
  if (!has_data(bayer)) return false;
  if (p.tonemapping_enable) {
    // Tonemapping works on float samples here, so the mosaic is expanded first and brought to 8
    // bits afterwards. gain_db has no part in this branch.
    const img_descriptor floats = scratch_image(state, RGf0, src.width, src.height);
    if (!has_data(floats) || !transform_image_plus(state, floats, src, tp)) return false;
    apply_tonemapping(state, floats, p, feedback);
    if (!transform_pwl_fccfloat_to_fcc8(state, bayer, floats, 0.0f)) return false;
  } else {
    // Gain and balance both go into the tables, so a single pass leads from PWL to the 8-bit
    // mosaic.
    tp.pwl_tables = get_pwl_gain_luts(state, gain_db, wb.enable != 0, wb.gains);
    if (!transform_image_plus(state, bayer, src, tp)) return false;
  }
  // Both flags are true for either branch: the gains went in with the conversion, and tonemapping
  // was either done on the floats or is off.
  return transform_bayer8_to_bgr_helper(state, dst, bayer, p, feedback, true, true);
}

namespace {

void transform_unary_bayer8_helper(transform_state& state, const img_descriptor& image, const pipe_params& p,
                                   pipe_feedback* feedback) {
  profiler_scope scope("transform_unary_bayer8_helper");
  const bool matrix = wants_matrix(p);
  img_descriptor working = image;
  if (p.bayer_smooth_2x2) {
    const img_descriptor smoothed = scratch_image(state, image.type, image.width, image.height);
    if (apply_bayer_2x2_smooth(state.cpu_mask, smoothed, image)) working = smoothed;
  }
  white_balance(state, working, p);
  apply_tonemapping(state, working, p, feedback);
  img_descriptor colour;
  bool filled = false;
  if (!matrix) {
    colour = scratch_image(state, BGR3, image.width, image.height);
    filled = has_data(colour) && functions::transform_by_edge_to_dst(state, colour, working, edge_params(p));
  } else if (wants_yuv8p(p)) {
    // The image is passed for its size; the result lies in scratch and the image itself is not
    // written by this call.
    colour = matrix_demosaic_yuv8p(state, image, working, p);
    filled = has_data(colour);
  } else {
    colour = scratch_image(state, BGR3, image.width, image.height);
    filled = transform_by_to_out(state, colour, working, p);
  }
  // A demosaic reads neighbouring pixels, so the image is overwritten only from a finished colour
  // picture. If none was made, it keeps what the in-place steps left.
  if (filled) transform_image(state, image, colour);
}

}  // namespace

bool transform_unary_by8(transform_state& state, const img_descriptor& image, const pipe_params* params,
                         pipe_feedback* feedback) {
  profiler_scope scope("transform_unary_by8");
  const pipe_params& p = *params;
  // With none of these requests the mosaic can stay a mosaic and two in-place steps are enough.
  // Any other case goes through colour and back.
  if (!needs_color_processing(p) && !p.smooth_2x2_y8 && !p.bayer_smooth_2x2 && !p.r208_pixelfix) {
    apply_raw_whitebalance(state, image, p);
    apply_tonemapping(state, image, p, feedback);
  } else {
    transform_unary_bayer8_helper(state, image, p, feedback);
  }
  return true;
}

bool transform_unary_by16(transform_state& state, const img_descriptor& image, const pipe_params* params,
                          pipe_feedback* feedback) {
  const pipe_params& p = *params;
  // Types other than 16-bit Bayer take the detour through colour even with no processing
  // requested.
  if (is_bayer16(image.type) && !needs_color_processing(p)) {
    apply_raw_whitebalance(state, image, p);
    apply_tonemapping(state, image, p, feedback);
    return true;
  }
  const img_descriptor colour = scratch_image(state, RGB6, image.width, image.height);
  // Image and source are one here, so the result is built in a separate RGB6 image and converted
  // back once it is complete.
  if (!has_data(colour) || !transform_by10or12or16_to_bgra64(state, colour, image, params, feedback)) return false;
  return transform_image(state, image, colour);
}

}  // namespace img_pipe::ops
