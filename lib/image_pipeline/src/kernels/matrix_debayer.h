#pragma once

// Demosaic by colour matrix: every output channel of every pixel is one
// weighted sum of six neighbourhood sums of the raw samples plus an offset,
// with the weights of debayer_color_matrix. 8-bit Bayer (BA81, GBRG, RGGB,
// GRBG) to YU8p, BGR4, BGR3 and I420; 16-bit Bayer (BG16, GB16, RG16, BA16) to
// YUGp, BGR4, RGB6 and Y16.
//
// Reached through provider slot 1; the finders look the pair up in their
// level's tables. A band reads up to two source rows beyond each of its edges
// when its flags say they exist, else replaces a missing row by the row two
// rows nearer (same colour order). Pixels 0, 1 copy pixel 2 and pixels w-2,
// w-1 copy pixel w-3.
//
// Levels: the plain members clamp in float and truncate; the SSE4.1 and AVX2
// members round to nearest; the AVX2 8-bit members take each vertical pair of
// samples as twice its rounded-up mean.

#include <cstdint>

#include "img/img_descriptor.h"
#include "img_filter/transform_params.h"
#include "img_pipe/transform_provider.h"
#include "kernels/color_matrix.h"

namespace img_filter {

// Phase of a Bayer FourCC of either width (BA81/BG16 0, GBRG/GB16 1,
// GRBG/BA16 2, RGGB/RG16 3); -1 otherwise.
int matrix_bayer_phase(img::fourcc_type fourcc);

// Kernels: dst and src of the same size, width even and at least the table's
// minimum, height even and at least 4.
void matrix_debayer8_c(const img::img_descriptor& dst, const img::img_descriptor& src,
                       const transform::transform_params& params);
void matrix_debayer16_c(const img::img_descriptor& dst, const img::img_descriptor& src,
                        const transform::transform_params& params);
void matrix_debayer8_i420_c(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform::transform_params& params);
void matrix_debayer8_sse41(const img::img_descriptor& dst, const img::img_descriptor& src,
                           const transform::transform_params& params);
void matrix_debayer16_sse41(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform::transform_params& params);
void matrix_debayer8_i420_sse41(const img::img_descriptor& dst, const img::img_descriptor& src,
                                const transform::transform_params& params);
void matrix_debayer8_avx2(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const transform::transform_params& params);
void matrix_debayer16_avx2(const img::img_descriptor& dst, const img::img_descriptor& src,
                           const transform::transform_params& params);

img_pipe::fcc_param_transform_table get_matrix_debayer16_table_c();
img_pipe::fcc_param_transform_table get_matrix_debayer8_table_c();
img_pipe::fcc_param_transform_table get_matrix_debayer8_i420_table_c();
img_pipe::fcc_param_transform_table get_matrix_debayer16_table_sse41();
img_pipe::fcc_param_transform_table get_matrix_debayer8_table_sse41();
img_pipe::fcc_param_transform_table get_matrix_debayer_i420_table_sse41();
img_pipe::fcc_param_transform_table get_matrix_debayer16_table_avx2();
img_pipe::fcc_param_transform_table get_matrix_debayer8_table_avx2();

// Slot-1 finders: null unless the sizes are equal, else the kernel of the
// first matching row of the level's tables (Bayer16, Bayer8, I420).
img_pipe::param_kernel find_matrix_debayer_c(img::img_format dst, img::img_format src);
img_pipe::param_kernel find_matrix_debayer_sse41(img::img_format dst, img::img_format src);
img_pipe::param_kernel find_matrix_debayer_avx2(img::img_format dst, img::img_format src);

}  // namespace img_filter
