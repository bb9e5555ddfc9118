// The provider record of the plain code, compiled for the x86-64 baseline kernels. This file itself is built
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
#include "kernels/pwl.h"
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
  p.required_mask = img::simd_plain;
  p.by_matrix = img_filter::find_matrix_debayer_c;
  p.sharpness_denoise = img_filter::find_sharpness_denoise_c;
  p.tonemapping = img_filter::find_tonemap_kernel_c;
  p.by_edge = img_filter::find_edge_debayer_c;
  p.whitebalance = img_filter::find_white_balance_c;
  p.brightness_contrast = img_filter::find_brightness_contrast_c;
  p.saturation_hue = img_filter::find_saturation_hue_c;
  p.smooth_2x2_y8 = img_filter::smooth_2x2_y8_c;
  static constexpr special_finder special[] = {img_filter::find_raw_unpack_16_c, img_filter::find_raw_unpack_8_c,
                                               img_filter::find_pol_convert_c};
  p.special_finders = special;
  static constexpr table_getter tables[] = {
      img_filter::get_depth_8_to_16_table_c, img_filter::get_depth_16_to_8_table_c,
      img_filter::get_hsv_to_bgr4_table_c,   img_filter::get_y800_to_rgb_table_c,
      img_filter::get_y16_to_rgb_table_c,    img_filter::get_rgb6_to_bgr_table_c,
      img_filter::get_rgb_to_y800_table_c,   img_filter::get_rgb6_to_y16_table_c,
      img_filter::get_pwl_to_float_table_c,
      img_filter::get_mosaic_bayer8_table_c, img_filter::get_mosaic_bayer16_table_c,
      img_filter::get_mosaic_bayer10_table_c, img_filter::get_mosaic_bayer12_table_c,
      img_filter::get_pack_bayer12_table_c, img_filter::get_pack_bayer10_table_c,
      img_filter::get_pack_mono10_table_c, img_filter::get_pack_mono12_table_c,
      img_filter::get_yuv422_to_bgr_table_c,
      img_filter::get_yuv422_to_y800_table_c,
      img_filter::get_yuy2_yu8p_table_c,
      img_filter::get_yuy2_to_i420_table_c,
      img_filter::get_yuv411_to_bgr_table_c,
      img_filter::get_yuv411_to_y800_table_c,
      img_filter::get_yuv411_yu8p_table_c,
      img_filter::get_yuv411_to_i420_table_c,
      img_filter::get_yu8p_to_bayer8_table_c,
      img_filter::get_yu8p_to_i420_table_c,
      img_filter::get_yu8p_to_bgr_table_c,
      img_filter::get_yu8p_to_y800_table_c,
      img_filter::get_i420_to_bgr_table_c,
      img_filter::get_i420_y800_table_c,
      img_filter::get_yugp_to_rgb_table_c,
  };
  p.tables = tables;
  static constexpr pwl_finder pwl[] = {img_filter::find_pwl_to_float_c, img_filter::find_pwl_to_bayer8_c};
  p.pwl_finders = pwl;
  p.float_to_8bit = img_filter::find_float_to_8bit_c;
  p.pixelfix = img_filter::pixel_fix_c;
  p.pol_visualization = img_filter::find_pol_visualization_c;
  p.pol_accumulate = img_filter::find_pol_accumulate_c;
  return p;
}

}  // namespace

const transform_provider& plain_provider() {
  static const transform_provider provider = make_provider();
  return provider;
}

}  // namespace img_pipe
