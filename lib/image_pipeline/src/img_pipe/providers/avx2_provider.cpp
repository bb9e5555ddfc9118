// The provider record of the AVX2 with FMA kernels. This file itself is built
// for the baseline: the record is read on every processor.
//
// Kernel families add their entries to make_provider(): slot finders and
// kernels (p.by_matrix = find_matrix_debayer_..., ...), and the lists as
// static arrays, e.g.
//   static constexpr table_getter tables[] = {get_..._table_..., ...};
//   p.tables = tables;

#include "img_pipe/transform_provider.h"
#include "kernels/edge_debayer.h"
#include "kernels/float_to_8bit.h"
#include "kernels/matrix_debayer.h"
#include "kernels/mono_rgb.h"
#include "kernels/polarization.h"
#include "kernels/sharpness_denoise.h"
#include "kernels/tonemap.h"
#include "kernels/yugp.h"
#include "kernels/yuv_packed.h"
#include "kernels/yuv_planar.h"

namespace img_pipe {
namespace {

transform_provider make_provider() {
  transform_provider p;
  p.required_mask = img::simd_avx2;
  p.by_matrix = img_filter::find_matrix_debayer_avx2;
  p.by_edge = img_filter::find_edge_debayer_avx2;
  p.sharpness_denoise = img_filter::find_sharpness_denoise_avx2;
  p.tonemapping = img_filter::find_tonemap_kernel_avx2;
  static constexpr table_getter tables[] = {
      img_filter::get_rgb_to_y800_table_avx2,
      img_filter::get_rgb6_to_y16_table_avx2,
      img_filter::get_yuv422_to_bgr_table_avx2,
      img_filter::get_yuv411_to_bgr_table_avx2,
      img_filter::get_yu8p_to_bgr_table_avx2,
      img_filter::get_yu8p_to_bayer8_table_avx2,
      img_filter::get_i420_to_bgr_table_avx2,
      img_filter::get_yugp_to_rgb_table_avx2,
  };
  p.tables = tables;
  p.float_to_8bit = img_filter::find_float_to_8bit_avx2;
  static constexpr special_finder special[] = {img_filter::find_pol_convert_avx2};
  p.special_finders = special;
  return p;
}

}  // namespace

const transform_provider& avx2_provider() {
  static const transform_provider provider = make_provider();
  return provider;
}

}  // namespace img_pipe
