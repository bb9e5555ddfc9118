#include "img_pipe/transform_functions.h"

#include <optional>
#include <string>

#include "img/img_type_text.h"
#include "img_pipe/band_runner.h"
#include "img_pipe/profiler.h"
#include "img_pipe/transform_state.h"

namespace img_pipe {
namespace {

const std::vector<transform_provider>& providers_of(const transform_state& state) {
  static const std::vector<transform_provider> none;
  return state.providers != nullptr ? *state.providers : none;
}

img::img_format format_of(const img::img_descriptor& d) {
  return img::make_img_format(d.type, d.width, d.height);
}

// A scope whose name is built only while a profiler context is installed.
class conversion_scope {
 public:
  conversion_scope(const char* prefix, const img::img_descriptor& dst, const img::img_descriptor& src) {
    if (profiler_context* ctx = get_profiler_context()) {
      std::string name = prefix;
      name += img::img_descriptor_to_string(src);
      name += " -> ";
      name += img::img_descriptor_to_string(dst);
      record_ = profiler_enter(ctx, name.size(), name.data());
    }
  }
  ~conversion_scope() {
    if (record_ != nullptr) profiler_leave(record_);
  }
  conversion_scope(const conversion_scope&) = delete;
  conversion_scope& operator=(const conversion_scope&) = delete;

 private:
  profiler_record* record_ = nullptr;
};

transform_kernel find_conversion_kernel(const transform_state& state, const img::img_format& dst,
                                        const img::img_format& src) {
  const bool same_size = dst.width == src.width && dst.height == src.height;
  for (const transform_provider& p : providers_of(state)) {
    if (same_size) {
      for (table_getter getter : p.tables) {
        if (getter == nullptr) continue;
        const fcc_transform_table t = getter();
        if (transform_kernel k = find_in_table(t.rows, t.count, dst, src)) return k;
      }
    }
    for (special_finder finder : p.special_finders) {
      if (finder == nullptr) continue;
      if (transform_kernel k = finder(&dst, &src)) return k;
    }
  }
  return nullptr;
}

pwl_kernel find_pwl_kernel(const transform_state& state, const img::img_format& dst, const img::img_format& src) {
  for (const transform_provider& p : providers_of(state)) {
    for (pwl_finder finder : p.pwl_finders) {
      if (finder == nullptr) continue;
      if (pwl_kernel k = finder(&dst, &src)) return k;
    }
  }
  return nullptr;
}

template <class F>
void run_maybe_banded(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                      F&& fn) {
  if (has_parallel_runner(state)) {
    run_banded_fn(state, dst, src, std::forward<F>(fn));
  } else {
    fn(dst, src);
  }
}

// The first provider whose slot is set (slots looked up without a format test).
template <class T>
T first_slot(const transform_state& state, T transform_provider::*slot) {
  for (const transform_provider& p : providers_of(state)) {
    if (p.*slot != nullptr) return p.*slot;
  }
  return nullptr;
}

void run_param_slot(kernel_slot slot, const char* scope_name, transform_state& state, const img::img_descriptor& dst,
                    const img::img_descriptor& src, const transform_params& params) {
  profiler_scope scope(scope_name);
  const param_kernel kernel = find_param_slot_kernel(slot, state, format_of(dst), format_of(src));
  if (kernel == nullptr) return;
  run_maybe_banded(state, dst, src, [kernel, &params](const img::img_descriptor& d, const img::img_descriptor& s) {
    kernel(d, s, params);
  });
}

void run_filter_slot(kernel_slot slot, transform_state& state, const img::img_descriptor& image,
                     const filter_params& params) {
  if (filter_kernel kernel = find_filter_slot_kernel(slot, state, format_of(image))) kernel(&image, &params);
}

}  // namespace

param_kernel find_param_slot_kernel(kernel_slot slot, const transform_state& state, const img::img_format& dst,
                                    const img::img_format& src) {
  param_finder transform_provider::*member = nullptr;
  switch (slot) {
    case kernel_slot::by_matrix: member = &transform_provider::by_matrix; break;
    case kernel_slot::by_edge: member = &transform_provider::by_edge; break;
    case kernel_slot::sharpness_denoise: member = &transform_provider::sharpness_denoise; break;
    default: return nullptr;
  }
  for (const transform_provider& p : providers_of(state)) {
    if (p.*member == nullptr) continue;
    if (param_kernel k = (p.*member)(dst, src)) return k;
  }
  return nullptr;
}

filter_kernel find_filter_slot_kernel(kernel_slot slot, const transform_state& state, const img::img_format& image) {
  filter_finder transform_provider::*member = nullptr;
  switch (slot) {
    case kernel_slot::tonemapping: member = &transform_provider::tonemapping; break;
    case kernel_slot::whitebalance: member = &transform_provider::whitebalance; break;
    case kernel_slot::brightness_contrast: member = &transform_provider::brightness_contrast; break;
    case kernel_slot::saturation_hue: member = &transform_provider::saturation_hue; break;
    case kernel_slot::pixelfix: return first_slot(state, &transform_provider::pixelfix);
    case kernel_slot::smooth_2x2_y8: return first_slot(state, &transform_provider::smooth_2x2_y8);
    default: return nullptr;
  }
  for (const transform_provider& p : providers_of(state)) {
    if (p.*member == nullptr) continue;
    if (filter_kernel k = (p.*member)(image)) return k;
  }
  return nullptr;
}

namespace functions {

bool transform_image(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src) {
  conversion_scope scope("transform_image ", dst, src);
  const transform_kernel kernel = find_conversion_kernel(state, format_of(dst), format_of(src));
  if (kernel == nullptr) return false;
  run_maybe_banded(state, dst, src,
                   [kernel](const img::img_descriptor& d, const img::img_descriptor& s) { kernel(d, s); });
  return true;
}

void transform_by_matrix_to_dst(transform_state& state, const img::img_descriptor& dst,
                                const img::img_descriptor& src, const transform_params& params) {
  run_param_slot(kernel_slot::by_matrix, "transform_by_matrix_to_dst", state, dst, src, params);
}

void transform_by_edge_to_dst(transform_state& state, const img::img_descriptor& dst,
                              const img::img_descriptor& src, const transform_params& params) {
  run_param_slot(kernel_slot::by_edge, "transform_by_edge_to_dst", state, dst, src, params);
}

void transform_sharpness_denoise(transform_state& state, const img::img_descriptor& dst,
                                 const img::img_descriptor& src, int32_t sharpness, int32_t denoise) {
  transform_params params;
  params.sharpness = sharpness;
  params.denoise = denoise;
  run_param_slot(kernel_slot::sharpness_denoise, "transform_sharpness_denoise", state, dst, src, params);
}

}  // namespace functions

void transform_by_matrix_to_dst_default(transform_state& state, const img::img_descriptor& dst,
                                        const img::img_descriptor& src) {
  functions::transform_by_matrix_to_dst(state, dst, src, transform_params{});
}

bool transform_image_plus(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params& params) {
  conversion_scope scope("transform_image+params ", dst, src);
  const pwl_kernel kernel = find_pwl_kernel(state, format_of(dst), format_of(src));
  if (kernel == nullptr) return false;
  run_maybe_banded(state, dst, src, [kernel, &params](const img::img_descriptor& d, const img::img_descriptor& s) {
    kernel(&d, &s, &params);
  });
  return true;
}

void run_tonemapping_kernel(transform_state& state, const img::img_descriptor& image,
                            const img_filter::tonemap_factors& factors, img_filter::scratch_block scratch) {
  profiler_scope scope("apply_tonemapping");
  filter_params params;
  params.tonemap = &factors;
  params.lut = state.lut;
  params.tonemap_scratch = scratch;
  run_filter_slot(kernel_slot::tonemapping, state, image, params);
}

void apply_whitebalance(transform_state& state, const img::img_descriptor& image, const whitebalance_params& wb) {
  profiler_scope scope("apply_whitebalance");
  filter_params params;
  params.enable = wb.enable != 0;
  for (int i = 0; i < 4; ++i) params.gains[i] = wb.gains[i];
  run_filter_slot(kernel_slot::whitebalance, state, image, params);
}

void apply_brightness_contrast_params(transform_state& state, const img::img_descriptor& image, float brightness,
                                      float contrast) {
  profiler_scope scope("apply_brightness_contrast_params");
  filter_params params;
  params.brightness = brightness;
  params.contrast = contrast;
  run_filter_slot(kernel_slot::brightness_contrast, state, image, params);
}

void apply_saturation_hue_params(transform_state& state, const img::img_descriptor& image, float saturation,
                                 float hue) {
  profiler_scope scope("apply_saturation_hue_params");
  filter_params params;
  params.saturation = saturation;
  params.hue = hue;
  run_filter_slot(kernel_slot::saturation_hue, state, image, params);
}

void apply_r208_pixelfix(transform_state& state, const img::img_descriptor& image, void* scratch,
                         size_t scratch_size) {
  profiler_scope scope("apply_r208_pixelfix");
  filter_params params;
  params.scratch = scratch;
  params.scratch_size = scratch_size;
  run_filter_slot(kernel_slot::pixelfix, state, image, params);
}

void apply_2x2_smooth_y8(transform_state& state, const img::img_descriptor& image) {
  profiler_scope scope("apply_2x2_smooth_y8");
  run_filter_slot(kernel_slot::smooth_2x2_y8, state, image, filter_params{});
}

bool transform_pol_fmt_to_visualization(transform_state& state, const img::img_descriptor& dst,
                                        const img::img_descriptor& src, int32_t mode) {
  profiler_scope scope("transform_pol_fmt_to_visualization");
  const img::img_format d = format_of(dst);
  const img::img_format s = format_of(src);
  for (const transform_provider& p : providers_of(state)) {
    if (p.pol_visualization == nullptr) continue;
    if (pol_visualization_kernel k = p.pol_visualization(d, s)) {
      filter_params params;
      params.mode = mode;
      return k(&dst, &src, &params);
    }
  }
  return false;
}

bool transform_pol_accu_adi_rgb(transform_state& state, const img::img_descriptor& dst,
                                const img::img_descriptor& mono, const img::img_descriptor& adi,
                                const img::img_descriptor& color) {
  profiler_scope scope("transform_pol_accu_adi_rgb");
  for (const transform_provider& p : providers_of(state)) {
    if (p.pol_accumulate == nullptr) continue;
    if (pol_accumulate_kernel k = p.pol_accumulate(dst.type)) return k(&dst, &mono, &adi, &color);
  }
  return false;
}

void transform_pwl_fccfloat_to_fcc8(transform_state& state, const img::img_descriptor& dst,
                                    const img::img_descriptor& src, float gain_db) {
  profiler_scope scope("transform_pwl_fccfloat_to_fcc8");
  const img::img_format d = format_of(dst);
  const img::img_format s = format_of(src);
  for (const transform_provider& p : providers_of(state)) {
    if (p.float_to_8bit == nullptr) continue;
    if (float_to_8bit_kernel k = p.float_to_8bit(d, s)) {
      filter_params params;
      params.dB = gain_db;
      k(&dst, &src, &params);
      return;
    }
  }
}

void apply_whitebalance_if_bayer(transform_state& state, const img::img_descriptor& image,
                                 const whitebalance_params& wb) {
  using namespace img::fcc;
  switch (image.type) {
    case BA81: case GBRG: case GRBG: case RGGB: case BA16: case GB16: case BG16: case RG16:
    case BAf0: case GBf0: case BGf0: case RGf0:
      apply_whitebalance(state, image, wb);
      break;
    default:
      break;
  }
}

}  // namespace img_pipe
