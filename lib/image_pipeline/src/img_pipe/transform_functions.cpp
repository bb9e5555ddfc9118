#include "img_pipe/transform_functions.h"

#include <optional>
#include <string>
#include <utility>

#include "img/img_type_text.h"
#include "img_pipe/band_runner.h"
#include "img_pipe/filter_routines.h"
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

// The profiler name of a conversion, built only while a profiler context is
// installed (the scope records nothing otherwise).
void open_conversion_scope(std::optional<profiler_scope>& scope, const char* prefix, const img::img_descriptor& dst,
                           const img::img_descriptor& src) {
  if (!has_profiler_context()) return;
  std::string name = prefix;
  name += img::img_descriptor_to_string(src);
  name += " -> ";
  name += img::img_descriptor_to_string(dst);
  scope.emplace(name);
}

// The first kernel that a provider's finder in `slot` gives for the arguments.
template <class Finder, class... Args>
auto first_found(const transform_state& state, Finder transform_provider::*slot, const Args&... args)
    -> decltype((std::declval<Finder>())(args...)) {
  for (const transform_provider& p : providers_of(state)) {
    if (p.*slot == nullptr) continue;
    if (auto k = (p.*slot)(args...)) return k;
  }
  return nullptr;
}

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

// The first provider whose slot is set (slots looked up without a format test).
template <class T>
T first_slot(const transform_state& state, T transform_provider::*slot) {
  for (const transform_provider& p : providers_of(state)) {
    if (p.*slot != nullptr) return p.*slot;
  }
  return nullptr;
}

bool run_param_slot(kernel_slot slot, const char* scope_name, transform_state& state, const img::img_descriptor& dst,
                    const img::img_descriptor& src, const transform_params& params) {
  profiler_scope scope(scope_name);
  const param_kernel kernel = find_param_slot_kernel(slot, state, format_of(dst), format_of(src));
  if (kernel == nullptr) return false;
  run_banded_fn(state, dst, src, [kernel, &params](const img::img_descriptor& d, const img::img_descriptor& s) {
    kernel(d, s, params);
  });
  return true;
}

void run_filter_slot(kernel_slot slot, const char* scope_name, transform_state& state,
                     const img::img_descriptor& image, const filter_params& params) {
  profiler_scope scope(scope_name);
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
  return first_found(state, member, dst, src);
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
  return first_found(state, member, image);
}

namespace functions {

bool transform_image(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src) {
  std::optional<profiler_scope> scope;
  open_conversion_scope(scope, "transform_image ", dst, src);
  if (dst.planes[0].data == nullptr || src.planes[0].data == nullptr) return false;
  const transform_kernel kernel = find_conversion_kernel(state, format_of(dst), format_of(src));
  if (kernel == nullptr) return false;
  run_banded_fn(state, dst, src,
                   [kernel](const img::img_descriptor& d, const img::img_descriptor& s) { kernel(d, s); });
  return true;
}

bool transform_by_matrix_to_dst(transform_state& state, const img::img_descriptor& dst,
                                const img::img_descriptor& src, const transform_params& params) {
  return run_param_slot(kernel_slot::by_matrix, "transform_by_matrix_to_dst", state, dst, src, params);
}

bool transform_by_edge_to_dst(transform_state& state, const img::img_descriptor& dst,
                              const img::img_descriptor& src, const transform_params& params) {
  return run_param_slot(kernel_slot::by_edge, "transform_by_edge_to_dst", state, dst, src, params);
}

bool transform_sharpness_denoise(transform_state& state, const img::img_descriptor& dst,
                                 const img::img_descriptor& src, int32_t sharpness, int32_t denoise) {
  transform_params params;
  params.sharpness = sharpness;
  params.denoise = denoise;
  return run_param_slot(kernel_slot::sharpness_denoise, "transform_sharpness_denoise", state, dst, src, params);
}

}  // namespace functions

bool transform_by_matrix_to_dst_default(transform_state& state, const img::img_descriptor& dst,
                                        const img::img_descriptor& src) {
  return functions::transform_by_matrix_to_dst(state, dst, src, transform_params{});
}

bool transform_image_plus(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform_params& params) {
  std::optional<profiler_scope> scope;
  open_conversion_scope(scope, "transform_image+params ", dst, src);
  const pwl_kernel kernel = find_pwl_kernel(state, format_of(dst), format_of(src));
  if (kernel == nullptr) return false;
  run_banded_fn(state, dst, src, [kernel, &params](const img::img_descriptor& d, const img::img_descriptor& s) {
    kernel(&d, &s, &params);
  });
  return true;
}

void run_tonemapping_kernel(transform_state& state, const img::img_descriptor& image,
                            const img_filter::tonemap_factors& factors, img_filter::scratch_block scratch) {
  filter_params params;
  params.tonemap = &factors;
  // The kernels keep their curve in the state's lookup tables; manual factors
  // reach here on a state that never needed them before.
  params.lut = get_or_create_lut_context(state);
  params.tonemap_scratch = scratch;
  run_filter_slot(kernel_slot::tonemapping, "apply_tonemapping", state, image, params);
}

void apply_whitebalance(transform_state& state, const img::img_descriptor& image, const whitebalance_params& wb) {
  filter_params params;
  params.enable = wb.enable != 0;
  for (int i = 0; i < 4; ++i) params.gains[i] = wb.gains[i];
  run_filter_slot(kernel_slot::whitebalance, "apply_whitebalance", state, image, params);
}

void apply_brightness_contrast_params(transform_state& state, const img::img_descriptor& image, float brightness,
                                      float contrast) {
  filter_params params;
  params.brightness = brightness;
  params.contrast = contrast;
  run_filter_slot(kernel_slot::brightness_contrast, "apply_brightness_contrast_params", state, image, params);
}

void apply_saturation_hue_params(transform_state& state, const img::img_descriptor& image, float saturation,
                                 float hue) {
  filter_params params;
  params.saturation = saturation;
  params.hue = hue;
  run_filter_slot(kernel_slot::saturation_hue, "apply_saturation_hue_params", state, image, params);
}

void apply_r208_pixelfix(transform_state& state, const img::img_descriptor& image, void* scratch,
                         size_t scratch_size) {
  filter_params params;
  params.scratch = scratch;
  params.scratch_size = scratch_size;
  run_filter_slot(kernel_slot::pixelfix, "apply_r208_pixelfix", state, image, params);
}

void apply_2x2_smooth_y8(transform_state& state, const img::img_descriptor& image) {
  run_filter_slot(kernel_slot::smooth_2x2_y8, "apply_2x2_smooth_y8", state, image, {});
}

bool transform_pol_fmt_to_visualization(transform_state& state, const img::img_descriptor& dst,
                                        const img::img_descriptor& src, int32_t mode) {
  profiler_scope scope("transform_pol_fmt_to_visualization");
  const pol_visualization_kernel kernel =
      first_found(state, &transform_provider::pol_visualization, format_of(dst), format_of(src));
  if (kernel == nullptr) return false;
  filter_params params;
  params.mode = mode;
  return kernel(&dst, &src, &params);
}

bool transform_pol_accu_adi_rgb(transform_state& state, const img::img_descriptor& dst,
                                const img::img_descriptor& mono, const img::img_descriptor& adi,
                                const img::img_descriptor& color) {
  profiler_scope scope("transform_pol_accu_adi_rgb");
  const pol_accumulate_kernel kernel = first_found(state, &transform_provider::pol_accumulate, dst.type);
  return kernel != nullptr && kernel(&dst, &mono, &adi, &color);
}

bool transform_pwl_fccfloat_to_fcc8(transform_state& state, const img::img_descriptor& dst,
                                    const img::img_descriptor& src, float gain_db) {
  profiler_scope scope("transform_pwl_fccfloat_to_fcc8");
  const float_to_8bit_kernel kernel =
      first_found(state, &transform_provider::float_to_8bit, format_of(dst), format_of(src));
  if (kernel == nullptr) return false;
  filter_params params;
  params.dB = gain_db;
  kernel(&dst, &src, &params);
  return true;
}

void apply_lut(transform_state&, const img::img_descriptor& image, const img_filter::gamma_luts* tables) {
  if (tables == nullptr || image.planes[0].data == nullptr) return;
  apply_gamma_tables(image, *tables);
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
