// Bayer mosaics from colour images, plain members and tables.

#include "kernels/bayer_mosaic.h"
#include "kernels/bayer_sites.h"
#include "kernels/raw_unpack_rules.h"

namespace img_filter {

namespace {

// 8-bit sources of `bpp` bytes per pixel.
template <int phase, int bpp>
void mosaic8(const img::img_descriptor& d, const img::img_descriptor& s) {
  // The destination's size drives the loops and the source size is not checked, so the source must
  // cover at least the same width and height.
  for (int32_t y = 0; y < d.height; ++y) {
    const row_channels c = bayer_row_channels(phase, y);
    const uint8_t* src = s.line(y);
    uint8_t* dst = d.line(y);
    int32_t x = 0;
    // Columns go in pairs so that the channel choice needs no test per pixel. At width 5 the pairs
    // start at 0 and 2, and x ends at 4 for the single site after the loop.
    for (; x + 1 < d.width; x += 2) {
      // For phase 0, row 0, the even channel is 0 and the odd one is 1: with 3 bytes per pixel,
      // site 0 reads byte 0 and site 1 reads byte 1 x 3 + 1 = 4.
      dst[x] = src[x * bpp + c.even];
      dst[x + 1] = src[(x + 1) * bpp + c.odd];
    }
    if (x < d.width) dst[x] = src[x * bpp + c.even];
  }
}

// RGB6 sources, the channel shifted right by `shift`.
template <int phase, int shift>
void mosaic16(const img::img_descriptor& d, const img::img_descriptor& s) {
  // Same walk as mosaic8, but indices count 16-bit samples instead of bytes, and an RGB6 pixel
  // spans four of them, hence the factor 4.
  for (int32_t y = 0; y < d.height; ++y) {
    const row_channels c = bayer_row_channels(phase, y);
    const uint8_t* src = s.line(y);
    uint8_t* dst = d.line(y);
    int32_t x = 0;
    for (; x + 1 < d.width; x += 2) {
      // The shift drops low bits without rounding and leaves the value at the bottom of its 16-bit
      // container: 65535 becomes 1023 with shift 6 and 4095 with shift 4, while 63 becomes 0 with
      // shift 6. Shift 0 copies the sample.
      rows::store_u16(dst, x, static_cast<uint16_t>(rows::load_u16(src, x * 4 + c.even) >> shift));
      rows::store_u16(dst, x + 1, static_cast<uint16_t>(rows::load_u16(src, (x + 1) * 4 + c.odd) >> shift));
    }
    if (x < d.width) rows::store_u16(dst, x, static_cast<uint16_t>(rows::load_u16(src, x * 4 + c.even) >> shift));
  }
}

}  // namespace

// Each use defines one of the functions declared in the header and fixes phase and pixel size at
// compile time. The phase must be the one bayer_sites.h gives for the destination; a wrong number
// still compiles and swaps colours.
#define OVK_MOSAIC8(src, dst, phase, bpp) \
  void mosaic_##src##_to_##dst##_c(img::img_descriptor d, img::img_descriptor s) { mosaic8<phase, bpp>(d, s); }
OVK_MOSAIC8(bgr3, ba81, 0, 3)
OVK_MOSAIC8(bgr3, gbrg, 1, 3)
OVK_MOSAIC8(bgr3, grbg, 2, 3)
OVK_MOSAIC8(bgr3, rggb, 3, 3)
OVK_MOSAIC8(bgr4, ba81, 0, 4)
OVK_MOSAIC8(bgr4, gbrg, 1, 4)
OVK_MOSAIC8(bgr4, grbg, 2, 4)
OVK_MOSAIC8(bgr4, rggb, 3, 4)
#undef OVK_MOSAIC8

#define OVK_MOSAIC16(dst, phase, shift) \
  void mosaic_rgb6_to_##dst##_c(img::img_descriptor d, img::img_descriptor s) { mosaic16<phase, shift>(d, s); }
OVK_MOSAIC16(bg16, 0, 0)
OVK_MOSAIC16(gb16, 1, 0)
OVK_MOSAIC16(ba16, 2, 0)
OVK_MOSAIC16(rg16, 3, 0)
OVK_MOSAIC16(bg10, 0, 6)
OVK_MOSAIC16(gb10, 1, 6)
OVK_MOSAIC16(ba10, 2, 6)
OVK_MOSAIC16(rg10, 3, 6)
OVK_MOSAIC16(bg12, 0, 4)
OVK_MOSAIC16(gb12, 1, 4)
OVK_MOSAIC16(ba12, 2, 4)
OVK_MOSAIC16(rg12, 3, 4)
#undef OVK_MOSAIC16

namespace {

namespace f = img::fcc;
using img_pipe::fcc_transform_entry;

// Each row names destination, source and the function for that pair. The functions share one
// signature, so the compiler does not notice a row that pairs a format with the wrong one.
constexpr fcc_transform_entry bayer8_c_rows[] = {
    {f::BA81, f::BGR3, 1, 1, 1, 1, mosaic_bgr3_to_ba81_c}, {f::GBRG, f::BGR3, 1, 1, 1, 1, mosaic_bgr3_to_gbrg_c},
    {f::RGGB, f::BGR3, 1, 1, 1, 1, mosaic_bgr3_to_rggb_c}, {f::GRBG, f::BGR3, 1, 1, 1, 1, mosaic_bgr3_to_grbg_c},
    {f::BA81, f::BGR4, 1, 1, 1, 1, mosaic_bgr4_to_ba81_c}, {f::GBRG, f::BGR4, 1, 1, 1, 1, mosaic_bgr4_to_gbrg_c},
    {f::RGGB, f::BGR4, 1, 1, 1, 1, mosaic_bgr4_to_rggb_c}, {f::GRBG, f::BGR4, 1, 1, 1, 1, mosaic_bgr4_to_grbg_c},
};
// BA16 is phase 2 (G R / B G), unlike BA81, which is phase 0; the same holds for BA10 and BA12
// below.
constexpr fcc_transform_entry bayer16_c_rows[] = {
    {f::BG16, f::RGB6, 1, 1, 1, 1, mosaic_rgb6_to_bg16_c}, {f::GB16, f::RGB6, 1, 1, 1, 1, mosaic_rgb6_to_gb16_c},
    {f::BA16, f::RGB6, 1, 1, 1, 1, mosaic_rgb6_to_ba16_c}, {f::RG16, f::RGB6, 1, 1, 1, 1, mosaic_rgb6_to_rg16_c},
};
// These members use shift 6, which turns 16-bit samples into 10-bit ones.
constexpr fcc_transform_entry bayer10_c_rows[] = {
    {f::BG10, f::RGB6, 1, 1, 1, 1, mosaic_rgb6_to_bg10_c}, {f::GB10, f::RGB6, 1, 1, 1, 1, mosaic_rgb6_to_gb10_c},
    {f::BA10, f::RGB6, 1, 1, 1, 1, mosaic_rgb6_to_ba10_c}, {f::RG10, f::RGB6, 1, 1, 1, 1, mosaic_rgb6_to_rg10_c},
};
// These members use shift 4, which leaves 12 bits.
constexpr fcc_transform_entry bayer12_c_rows[] = {
    {f::BG12, f::RGB6, 1, 1, 1, 1, mosaic_rgb6_to_bg12_c}, {f::GB12, f::RGB6, 1, 1, 1, 1, mosaic_rgb6_to_gb12_c},
    {f::BA12, f::RGB6, 1, 1, 1, 1, mosaic_rgb6_to_ba12_c}, {f::RG12, f::RGB6, 1, 1, 1, 1, mosaic_rgb6_to_rg12_c},
};

}  // namespace

// The tables refer to constant arrays with static storage, so a returned table stays valid for the
// whole run and needs no release.
img_pipe::fcc_transform_table get_mosaic_bayer8_table_c() { return {bayer8_c_rows, std::size(bayer8_c_rows)}; }
img_pipe::fcc_transform_table get_mosaic_bayer16_table_c() { return {bayer16_c_rows, std::size(bayer16_c_rows)}; }
img_pipe::fcc_transform_table get_mosaic_bayer10_table_c() { return {bayer10_c_rows, std::size(bayer10_c_rows)}; }
img_pipe::fcc_transform_table get_mosaic_bayer12_table_c() { return {bayer12_c_rows, std::size(bayer12_c_rows)}; }

}  // namespace img_filter
