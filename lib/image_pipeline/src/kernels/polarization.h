#pragma once

// Polarization sensors: a 2 x 2 group of polarizer filters over every
// super-pixel (TL, TR / BL, BR). From P180/P280 (8-bit) and P116/P216 (16-bit)
// raw images the kernels make half-size products: reordered channels (PPM1,
// PPB1, PPM2, PPB2), angle / degree / intensity pixels (ADI1, ADI2) or planes
// (ADp1, ADp2); three visualizations (provider slot 10) and the accumulation
// of a mono, an angle/degree/intensity and a colour image (slot 11).
//
// With x = BR - TL, y = TR - BL and S = TL + BR:
//  - angle A: 8-bit round(128 + atan2(y, x) x 128 / pi), 255 from 127 pi / 128
//    on; 16-bit round(32768 + atan2(y, x) x 32768 / pi), at most 65535;
//  - degree D: 0 when S = 0; 8-bit min(floor(255 m / S), 255) with m =
//    round(|(x, y)| / sqrt 2); 16-bit round(|(x, y)| x 65535 / sqrt 2 / S), at
//    most 65535;
//  - intensity I = (S + 1) >> 1.
// The 8-bit codes come from two tables built once per process.
//
// Every kernel first checks its arguments and returns false without writing
// anything when they do not fit: odd or empty sizes, pitches whose magnitude
// is below a row's bytes or a destination size too small for its rows. A
// negative pitch is a bottom-up image: line y is where line(y) puts it, like
// in every other kernel.

#include <cstdint>

#include "img/img_descriptor.h"
#include "img_filter/transform_params.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

// The 8-bit code tables: {A, m} for x, y in -256..255 at (x + 256) x 512 +
// (y + 256), and the degree DT[S][m] for S 0..511, m 0..255.
struct pol8_tables {
  uint8_t angle_magnitude[512 * 512][2];
  uint8_t degree[512][256];
};
const pol8_tables& get_pol8_tables();

// The products of one super-pixel, computed directly (the reference of the tables).
struct pol_products {
  uint32_t angle, degree, intensity;
};
pol_products pol8_products(int tl, int tr, int bl, int br);
pol_products pol16_products(int tl, int tr, int bl, int br);

// Half-size conversions.
#define OVK_DECLARE_POL(name)                                                      \
  bool name##_c(const img::img_descriptor& dst, const img::img_descriptor& src);  \
  bool name##_sse41(const img::img_descriptor& dst, const img::img_descriptor& src);
OVK_DECLARE_POL(pol8_to_adi)
OVK_DECLARE_POL(pol8_to_adi_planar)
OVK_DECLARE_POL(pol8_reorder)
OVK_DECLARE_POL(pol16_to_adi)
OVK_DECLARE_POL(pol16_to_adi_planar)
OVK_DECLARE_POL(pol16_reorder)
// Visualizations: 2 HSV-style pixel (A, D, 255, 0), 3 the smallest sample,
// 4 the unpolarized part I - floor(I x D / 255) of an angle/degree/intensity
// image (same size). The SSE4.1 members hand images narrower than their
// minimum width (16, 32 and 64) to the plain members.
OVK_DECLARE_POL(pol8_to_hsv)
OVK_DECLARE_POL(pol8_min)
OVK_DECLARE_POL(adi8_unpolarized)
#undef OVK_DECLARE_POL
bool pol8_reorder_avx2(const img::img_descriptor& dst, const img::img_descriptor& src);
bool pol16_reorder_avx2(const img::img_descriptor& dst, const img::img_descriptor& src);

// Slot-10 dispatchers: the visualization of params->mode (2, 3 or 4); other
// modes write nothing and give false.
bool pol_visualization_c(const img::img_descriptor* dst, const img::img_descriptor* src, const filter_params* params);
bool pol_visualization_sse41(const img::img_descriptor* dst, const img::img_descriptor* src,
                             const filter_params* params);
img_pipe::pol_visualization_kernel find_pol_visualization_c(img::img_format dst, img::img_format src);
img_pipe::pol_visualization_kernel find_pol_visualization_sse41(img::img_format dst, img::img_format src);

// Slot 11: ADC1 = {mono, adi[2], adi[1], adi[0], color[2], color[1], color[0], 0}
// per pixel in bytes, ADC2 the same in u16; all images of the same size.
bool pol_accumulate8_c(const img::img_descriptor* dst, const img::img_descriptor* mono,
                       const img::img_descriptor* adi, const img::img_descriptor* color);
bool pol_accumulate16_c(const img::img_descriptor* dst, const img::img_descriptor* mono,
                        const img::img_descriptor* adi, const img::img_descriptor* color);
bool pol_accumulate8_sse41(const img::img_descriptor* dst, const img::img_descriptor* mono,
                           const img::img_descriptor* adi, const img::img_descriptor* color);
bool pol_accumulate16_sse41(const img::img_descriptor* dst, const img::img_descriptor* mono,
                            const img::img_descriptor* adi, const img::img_descriptor* color);
img_pipe::pol_accumulate_kernel find_pol_accumulate_c(img::fourcc_type dst);
img_pipe::pol_accumulate_kernel find_pol_accumulate_sse41(img::fourcc_type dst);

// Special finders of the half-size conversions: the source at least 2 x 2
// (SSE4.1: width 16, AVX2: width 32), the destination exactly half of it.
// The slot's kernels return nothing, so the kernels' result is dropped: the
// polarization run operation checks its images' pitches before it converts,
// and with the finders' size checks no refusal is left for a kernel to make.
img_pipe::transform_kernel find_pol_convert_c(const img::img_format* dst, const img::img_format* src);
img_pipe::transform_kernel find_pol_convert_sse41(const img::img_format* dst, const img::img_format* src);
img_pipe::transform_kernel find_pol_convert_avx2(const img::img_format* dst, const img::img_format* src);

// Argument checks, shared by every level: sizes in bytes of a source sample,
// of a destination pixel, or of the samples of a planar product.
namespace pol_check {
bool half_size(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t src_sample_bytes,
               int32_t dst_pixel_bytes);
bool half_size_planar(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t sample_bytes);
bool unpolarized(const img::img_descriptor& dst, const img::img_descriptor& src);
bool accumulate(const img::img_descriptor& dst, const img::img_descriptor& mono, const img::img_descriptor& adi,
                const img::img_descriptor& color, int32_t sample_bytes);
}  // namespace pol_check

}  // namespace img_filter
