#pragma once

// White balance of Bayer images in place: every site is multiplied by the gain
// of its colour. 8- and 16-bit images use gains in 1/64 units (0..255,
// truncated), float images the gains themselves. Provider slot 5.

#include <cstdint>

#include "img/img_descriptor.h"
#include "img_filter/transform_params.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

// A gain in 1/64 units: 0 for negative gains and NaN, 255 above 255/64.
int32_t white_balance_gain64(float gain);

// The gains of the four sites of the 2x2 pattern that starts the image, in
// the order row 0 even column, row 0 odd column, row 1 even, row 1 odd, for a
// Bayer code; false for other codes.
bool white_balance_pattern(img::fourcc_type fourcc, const float gains[4], float out[4]);

// The fixed-point gains of the image's pattern (order as above); false when
// the kernel has nothing to do (not enabled, not a Bayer code, all unity).
bool white_balance_integer_gains(const img::img_descriptor* image, const filter_params* params, int32_t g64[4]);

// Walks the rows of plane 0: even rows take g[0], g[1], odd rows g[2], g[3].
template <typename G, typename Row>
inline void white_balance_frame(const img::img_descriptor* image, const G g[4], Row row) {
  for (int32_t y = 0; y < image->height; ++y) {
    const G* pair = (y & 1) != 0 ? g + 2 : g;
    row(image->line(y), image->width, pair[0], pair[1]);
  }
}

img_pipe::filter_kernel find_white_balance_c(img::img_format image);
img_pipe::filter_kernel find_white_balance_sse41(img::img_format image);

void white_balance_bayer8_c(const img::img_descriptor* image, const filter_params* params);
void white_balance_bayer16_c(const img::img_descriptor* image, const filter_params* params);
void white_balance_bayerf_c(const img::img_descriptor* image, const filter_params* params);
void white_balance_bayer8_sse41(const img::img_descriptor* image, const filter_params* params);
void white_balance_bayer16_sse41(const img::img_descriptor* image, const filter_params* params);

// Row routines: one row of `width` sites (8-bit, 16-bit or float samples), gain `even` on even columns and
// `odd` on odd ones.
void white_balance_row8(uint8_t* row, int32_t width, int32_t even, int32_t odd);
void white_balance_row16(uint8_t* row, int32_t width, int32_t even, int32_t odd);
void white_balance_rowf(uint8_t* row, int32_t width, float even, float odd);
// Need width >= 16 (8-bit) or >= 8 (16-bit).
void white_balance_row8_sse41(uint8_t* row, int32_t width, int32_t even, int32_t odd);
void white_balance_row16_sse41(uint8_t* row, int32_t width, int32_t even, int32_t odd);

}  // namespace img_filter
