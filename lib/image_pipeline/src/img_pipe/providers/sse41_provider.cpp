// The provider record of the SSE4.1 kernels. This file itself is built
// for the baseline: the record is read on every processor.
//
// Kernel families add their entries to make_provider(): slot finders and
// kernels (p.by_matrix = find_matrix_debayer_..., ...), and the lists as
// static arrays, e.g.
//   static constexpr table_getter tables[] = {get_..._table_..., ...};
//   p.tables = tables;

#include "img_pipe/transform_provider.h"
#include "kernels/bayer_mosaic.h"
#include "kernels/color_adjust.h"
#include "kernels/edge_debayer.h"
#include "kernels/float_to_8bit.h"
#include "kernels/lut_smooth.h"
#include "kernels/matrix_debayer.h"
#include "kernels/mono_rgb.h"
#include "kernels/pixel_fix.h"
#include "kernels/polarization.h"
#include "kernels/raw_depth.h"
#include "kernels/sharpness_denoise.h"
#include "kernels/tonemap.h"
#include "kernels/raw_pack.h"
#include "kernels/white_balance.h"
#include "kernels/yugp.h"
#include "kernels/yuv_packed.h"
#include "kernels/yuv_planar.h"

namespace img_pipe {
namespace {

transform_provider make_provider() {
  transform_provider p;
  p.required_mask = img::simd_sse41;
  p.by_matrix = img_filter::find_matrix_debayer_sse41;
  p.sharpness_denoise = img_filter::find_sharpness_denoise_sse41;
  p.tonemapping = img_filter::find_tonemap_kernel_sse41;
  p.by_edge = img_filter::find_edge_debayer_sse41;
  p.whitebalance = img_filter::find_white_balance_sse41;
  p.brightness_contrast = img_filter::find_brightness_contrast_sse41;
  p.saturation_hue = img_filter::find_saturation_hue_sse41;
  p.smooth_2x2_y8 = img_filter::smooth_2x2_y8_sse41;
  static constexpr special_finder special[] = {img_filter::find_raw_unpack_16_sse41,
                                               img_filter::find_raw_unpack_8_sse41,
                                               img_filter::find_pol_convert_sse41};
  p.special_finders = special;
  static constexpr table_getter tables[] = {
      img_filter::get_depth_8_to_16_table_sse41, img_filter::get_depth_16_to_8_table_sse41,
      img_filter::get_hsv_to_bgr4_table_sse41,   img_filter::get_y800_to_rgb_table_sse41,
      img_filter::get_y16_to_rgb_table_sse41,    img_filter::get_rgb6_to_bgr_table_sse41,
      img_filter::get_rgb_to_y800_table_sse41,   img_filter::get_rgb6_to_y16_table_sse41,
      img_filter::get_mosaic_bayer8_table_sse41, img_filter::get_pack_bayer12_table_sse41,
      img_filter::get_pack_mono12_table_sse41,
      img_filter::get_yuv422_to_bgr_table_sse41,
      img_filter::get_yuv422_to_y800_table_sse41,
      img_filter::get_yuy2_yu8p_table_sse41,
      img_filter::get_yuy2_to_i420_table_sse41,
      img_filter::get_yuv411_to_bgr_table_sse41,
      img_filter::get_yuv411_to_y800_table_sse41,
      img_filter::get_yuv411_yu8p_table_sse41,
      img_filter::get_yuv411_to_i420_table_sse41,
      img_filter::get_yu8p_to_i420_table_sse41,
      img_filter::get_yu8p_to_bgr_table_sse41,
      img_filter::get_yu8p_to_bayer8_table_sse41,
      img_filter::get_i420_to_bgr_table_sse41,
      img_filter::get_yugp_to_rgb_table_sse41,
  };
  p.tables = tables;
  p.float_to_8bit = img_filter::find_float_to_8bit_sse41;
  p.pixelfix = img_filter::pixel_fix_sse41;
  p.pol_visualization = img_filter::find_pol_visualization_sse41;
  p.pol_accumulate = img_filter::find_pol_accumulate_sse41;
  return p;
}

}  // namespace

const transform_provider& sse41_provider() {
  static const transform_provider provider = make_provider();
  return provider;
}

}  // namespace img_pipe
