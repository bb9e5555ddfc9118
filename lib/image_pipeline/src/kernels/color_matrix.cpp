// The colour matrix of the by-matrix demosaic, in single precision. One unit
// for every processor level, so all levels start from the same weights.

#include "kernels/color_matrix.h"

#include <cstring>

#include "img/img_type_info.h"
#include "img_pipe/band_runner.h"

namespace img_filter {

namespace {

// The linear demosaic filter in sixteenths: for each Bayer site the taps that
// estimate red, green and blue (gradient-corrected 5x5 filters; green at green
// sites is smoothed instead of copied).
constexpr float demosaic_taps[4][3][matrix_taps] = {
    {{12, 0, -3, 0, 4, -3}, {8, 4, -2, 4, 0, -2}, {16, 0, 0, 0, 0, 0}},
    {{10, 0, 1, 8, -2, -2}, {12, 0, -1, 0, 2, -1}, {10, 8, -2, 0, -2, 1}},
    {{10, 8, -2, 0, -2, 1}, {12, 0, -1, 0, 2, -1}, {10, 0, 1, 8, -2, -2}},
    {{16, 0, 0, 0, 0, 0}, {8, 4, -2, 4, 0, -2}, {12, 0, -3, 0, 4, -3}},
};

// Rows Y, U, V; columns weight R, G, B.
constexpr float yuv_coeffs[3][3] = {
    {0.299f, 0.587f, 0.114f},
    {-0.173f, -0.339f, 0.512f},
    {0.512f, -0.427f, -0.084f},
};

constexpr float v_to_r = 1.370705f;
constexpr float v_to_g = 0.698001f;
constexpr float u_to_g = 0.328125f;
constexpr float u_to_b = 1.732446f;
constexpr float green_offset = 0.513063f;

}  // namespace

void mul_mat3(float out[9], const float x[9], const float y[9]) {
  for (int i = 0; i < 9; ++i) out[i] = 0.0f;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) out[r * 3 + c] += x[r * 3 + k] * y[k * 3 + c];
}

void build_color_matrix(debayer_color_matrix& out, const transform::transform_params& params, bool yuv,
                        float full_scale) {
  const img_pipe::brightness_contrast bc = img_pipe::brightness_contrast_coeffs(params.brightness, params.contrast);
  const img_pipe::saturation_hue sh = img_pipe::saturation_hue_coeffs(params.saturation, params.hue);
  const float C = sh.a, S = sh.b;
  const float co = (C + S) * 0.5f + sh.c;

  // Input: the custom matrix first (when asked), then the gains per row.
  const float gains[9] = {params.gains[0], 0, 0, 0, params.gains[3], 0, 0, 0, params.gains[2]};
  float input[9];
  if (params.apply_matrix)
    mul_mat3(input, gains, params.color_matrix);
  else
    std::memcpy(input, gains, sizeof(input));

  float a[9];
  float offsets[3];
  for (int j = 0; j < 3; ++j) {
    const float y = bc.scale * yuv_coeffs[0][j];
    const float u = C * yuv_coeffs[1][j] + S * yuv_coeffs[2][j];
    const float v = C * yuv_coeffs[2][j] + S * yuv_coeffs[1][j];
    if (yuv) {
      a[j] = y;
      a[3 + j] = u;
      a[6 + j] = v;
    } else {
      a[j] = y + v_to_r * v;
      a[3 + j] = y - (v_to_g * v + u_to_g * u);
      a[6 + j] = y + u_to_b * u;
    }
  }
  if (yuv) {
    offsets[0] = bc.offset;
    offsets[1] = co;
    offsets[2] = co;
  } else {
    const float d = co - 0.5f;
    offsets[0] = bc.offset + v_to_r * d;
    offsets[1] = (green_offset - v_to_g * co) + (bc.offset - u_to_g * co);
    offsets[2] = bc.offset + u_to_b * d;
  }

  float f[9];
  mul_mat3(f, a, input);
  std::memset(&out, 0, sizeof(out));
  for (int s = 0; s < 4; ++s) {
    for (int ch = 0; ch < 3; ++ch) {
      for (int k = 0; k < matrix_taps; ++k) {
        out.site[s][ch * matrix_taps + k] =
            (f[ch * 3 + 0] * demosaic_taps[s][0][k] + f[ch * 3 + 1] * demosaic_taps[s][1][k] +
             f[ch * 3 + 2] * demosaic_taps[s][2][k]) *
            0.0625f;
      }
      out.site[s][18 + ch] = full_scale * offsets[ch];
    }
  }
}

void setup_color_matrix(debayer_color_matrix& out, const transform::transform_params& params,
                        img::fourcc_type dst_fourcc, float full_scale) {
  const img::img_type_info info = img::get_img_type_info(dst_fourcc);
  const bool yuv = (info.flags & img::type_flag_yuv) != 0 || (info.flags & img::type_flag_mono) != 0;
  build_color_matrix(out, params, yuv, full_scale);
}

}  // namespace img_filter
