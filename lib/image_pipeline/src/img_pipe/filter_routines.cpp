/*
 * Forwards calls to the img_filter kernels and table builders, adapting arguments and results on
 * the way. Kernel choice tries the vector build before the plain one, and the size queries clamp
 * negative values to 0. No state is kept here; factors and tables live in objects that the caller
 * passes in.
 */
#include "img_pipe/filter_routines.h"

#include <algorithm>

#include "img/simd_level.h"
#include "kernels/lut_smooth.h"
#include "kernels/pixel_fix.h"
#include "kernels/pwl.h"
#include "kernels/tonemap.h"

namespace img_pipe {

using namespace img::fcc;

bayer_smooth_kernel find_bayer_2x2_smooth(uint32_t cpu_mask, const img::img_format& dst, const img::img_format& src) {
  if ((cpu_mask & img::simd_sse41) != 0) {
    // A null result is not final: the SSE4.1 set may lack a pair that the plain set serves, so the
    // search goes on below.
    if (bayer_smooth_kernel k = img_filter::find_bayer_2x2_smooth_sse41(&dst, &src)) return k;
  }
  return img_filter::find_bayer_2x2_smooth_c(&dst, &src);
}

void tonemap_manual_factors(img_filter::tonemap_factors& out, const float manual[4]) {
  img_filter::init_tonemap_params(&out, manual);
}

bool tonemap_auto_factors(img_filter::tonemap_factors& out, const img::img_descriptor& image, lut_context& lut,
                          float intensity, float global_weight) {
  out = img_filter::calc_tonemapping_factors(image, lut, intensity, global_weight);
  return true;
}

void build_gamma_tables(img_filter::gamma_luts& tables, float gamma) { img_filter::build_gamma_luts(&tables, gamma); }

void apply_gamma_tables(const img::img_descriptor& image, const img_filter::gamma_luts& tables) {
  img_filter::apply_lut_to_image(&image, &tables);
}

void refresh_pwl_gain_tables(img_filter::pwl_gain_luts& tables, float gain_db, bool wb_enable, const float gains[4]) {
  img_filter::transform::transform_params wb;
  wb.apply_gains = wb_enable ? 1 : 0;
  std::copy(gains, gains + 4, wb.gains);
  img_filter::build_pwl_gain_luts(tables, gain_db, wb);
}

size_t tonemap_scratch_bytes(img::fourcc_type fourcc, int32_t width) {
  // The clamp has to come before the cast: a negative int such as -1 would turn into a huge
  // size_t.
  return static_cast<size_t>(std::max(img_filter::tonemap_scratch_size(fourcc, width), 0));
}

size_t tonemap_line_scratch_bytes(const img::img_descriptor& image) {
  return static_cast<size_t>(std::max(img_filter::tonemap_line_scratch_size(image), 0));
}

size_t pixelfix_scratch_bytes(int32_t width, int32_t height) {
  return img_filter::pixelfix_scratch_size(img::make_img_format(img::fcc::Y800, std::max(width, 0), std::max(height, 0)))
      .bytes;
}

}  // namespace img_pipe
