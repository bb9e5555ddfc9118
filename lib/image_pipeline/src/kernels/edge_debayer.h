#pragma once

// Edge-directed demosaic of 8-bit Bayer images (BA81, GBRG, GRBG, RGGB) to
// BGR3 or BGR4: green along the smaller gradient, red and blue from their
// nearest neighbours, optional green smoothing at green sites and an optional
// 3x3 colour matrix in fixed point (1/64).
//
// Reached through provider slot 2: the finders look the pair up in their
// level's table. The kernels may run on a whole image or on one band; a band
// reads the source row next to it only when its flags say that row exists.

#include <cstdint>

#include "img/img_descriptor.h"
#include "img_filter/transform_params.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

// Kind of a source row by the colours of its even and odd columns; equal to
// the Bayer phase of the 2x2 block starting at the row's first column.
enum bayer_row_type : int {
  bayer_row_bg = 0,
  bayer_row_gb = 1,
  bayer_row_gr = 2,
  bayer_row_rg = 3,
};

// Phase of an 8-bit Bayer FourCC (BA81 0, GBRG 1, GRBG 2, RGGB 3); -1 otherwise.
int bayer8_phase(img::fourcc_type fourcc);

struct edge_debayer_coeffs {
  int16_t c[9];  // row-major, 1/64 units, -64..255
  uint8_t apply_matrix;
  uint8_t smooth_green;
};

// A colour-matrix entry as a 1/64 coefficient: -64 at or below -1.0, 255 at or
// above 3.98, else m x 64 truncated; NaN gives 0.
int16_t edge_debayer_coeff(float m);
edge_debayer_coeffs make_edge_debayer_coeffs(const transform::transform_params& params);

// The rows that one row function reads and writes.
struct edge_debayer_rows {
  const uint8_t* above;
  const uint8_t* current;
  const uint8_t* below;
  uint8_t* dst;
};
using edge_row_set = edge_debayer_rows;

// The AVX2 members' per-call record: each 1/64 matrix entry repeated in 16
// lanes (row-major: rows give red, green, blue), and the two options.
struct edge_debayer_context {
  alignas(32) int16_t coef[9][16];
  uint8_t use_matrix;
  uint8_t smooth_green;
};
edge_debayer_context make_edge_debayer_context(const transform::transform_params& params);

// Kernels: dst and src of the same size; width even and at least 4 (plain),
// 32 (SSE4.1) or 64 (AVX2); height even and at least 2.
void edge_debayer_bgr3_c(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const transform::transform_params& params);
void edge_debayer_bgr4_c(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const transform::transform_params& params);
void edge_debayer_bgr3_sse41(const img::img_descriptor& dst, const img::img_descriptor& src,
                             const transform::transform_params& params);
void edge_debayer_bgr4_sse41(const img::img_descriptor& dst, const img::img_descriptor& src,
                             const transform::transform_params& params);
// AVX2: width even and at least 64.
void edge_debayer_bgr3_avx2(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform::transform_params& params);
void edge_debayer_bgr4_avx2(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform::transform_params& params);
// One destination row of `count` pixels (even, at least 64) with the AVX2 rule.
void edge_debayer_row_bgr3_avx2(int phase, const edge_row_set* rows, int count, const edge_debayer_context* ctx);
void edge_debayer_row_bgr4_avx2(int phase, const edge_row_set* rows, int count, const edge_debayer_context* ctx);

// One destination row; row functions of the kernels above.
void edge_debayer_row_bgr3(bayer_row_type type, const edge_debayer_rows& rows, int32_t width,
                           const edge_debayer_coeffs& coeffs);
void edge_debayer_row_bgr4(bayer_row_type type, const edge_debayer_rows& rows, int32_t width,
                           const edge_debayer_coeffs& coeffs);

img_pipe::fcc_param_transform_table get_edge_debayer_table_c();
img_pipe::fcc_param_transform_table get_edge_debayer_table_sse41();
img_pipe::fcc_param_transform_table get_edge_debayer_table_avx2();

// Slot-2 finders: null unless the sizes are equal, else the first matching row.
img_pipe::param_kernel find_edge_debayer_c(img::img_format dst, img::img_format src);
img_pipe::param_kernel find_edge_debayer_sse41(img::img_format dst, img::img_format src);
img_pipe::param_kernel find_edge_debayer_avx2(img::img_format dst, img::img_format src);

}  // namespace img_filter
