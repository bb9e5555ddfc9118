// Packing to the 10- and 12-bit layouts, plain members and tables.

#include "kernels/raw_pack.h"
#include "kernels/raw_pack_rules.h"

namespace img_filter {

namespace {

// Packs Y16 rows, or the Bayer sites of RGB6 images, into 10- and 12-bit layouts one group of
// samples at a time. Two templates walk the rows, wrap each source line in a sample reader and
// pass it to the loop for the group size, while the kind fixes the byte order. The named kernels
// are instances of these templates, and the tables at the end pair them with their formats. Width
// and height come from the destination, so the source must be at least as large.
template <typename Kind, int group>
void pack_y16(const img::img_descriptor& d, const img::img_descriptor& s) {
  for (int32_t y = 0; y < d.height; ++y) {
    const rows::y16_samples samples{s.line(y)};
    if constexpr (group == 2) rows::pack12_groups<Kind>(samples, d.line(y), 0, d.width);
    else rows::pack10_groups<Kind>(samples, d.line(y), 0, d.width);
  }
}

// The reader is rebuilt for each row because the channels of even and odd columns depend on the
// row as well as on `phase`.
template <typename Kind, int group, int phase>
void pack_rgb6(const img::img_descriptor& d, const img::img_descriptor& s) {
  for (int32_t y = 0; y < d.height; ++y) {
    const rows::rgb6_samples samples{s.line(y), bayer_row_channels(phase, y)};
    if constexpr (group == 2) rows::pack12_groups<Kind>(samples, d.line(y), 0, d.width);
    else rows::pack10_groups<Kind>(samples, d.line(y), 0, d.width);
  }
}

}  // namespace

// `group` must suit `kind`, 2 for 12 bits and 4 for 10; a mismatch does not compile, as the group
// functions take different arguments. A wrong `phase` does compile and would take the wrong
// colours: bg is 0, gb 1, gr 2, rg 3.
#define OVK_PACK_RGB6(name, kind, group, phase) \
  void pack_rgb6_to_##name##_c(img::img_descriptor d, img::img_descriptor s) { pack_rgb6<rows::kind, group, phase>(d, s); }
OVK_PACK_RGB6(gr12packed, pack12packed_kind, 2, 2)
OVK_PACK_RGB6(rg12packed, pack12packed_kind, 2, 3)
OVK_PACK_RGB6(gb12packed, pack12packed_kind, 2, 1)
OVK_PACK_RGB6(bg12packed, pack12packed_kind, 2, 0)
OVK_PACK_RGB6(gr12g, pack12g_kind, 2, 2)
OVK_PACK_RGB6(rg12g, pack12g_kind, 2, 3)
OVK_PACK_RGB6(gb12g, pack12g_kind, 2, 1)
OVK_PACK_RGB6(bg12g, pack12g_kind, 2, 0)
OVK_PACK_RGB6(gr12p, pack12p_kind, 2, 2)
OVK_PACK_RGB6(rg12p, pack12p_kind, 2, 3)
OVK_PACK_RGB6(gb12p, pack12p_kind, 2, 1)
OVK_PACK_RGB6(bg12p, pack12p_kind, 2, 0)
OVK_PACK_RGB6(gr10p, pack10p_kind, 4, 2)
OVK_PACK_RGB6(rg10p, pack10p_kind, 4, 3)
OVK_PACK_RGB6(gb10p, pack10p_kind, 4, 1)
OVK_PACK_RGB6(bg10p, pack10p_kind, 4, 0)
OVK_PACK_RGB6(gr10g, pack10g_kind, 4, 2)
OVK_PACK_RGB6(rg10g, pack10g_kind, 4, 3)
OVK_PACK_RGB6(gb10g, pack10g_kind, 4, 1)
OVK_PACK_RGB6(bg10g, pack10g_kind, 4, 0)
#undef OVK_PACK_RGB6

void pack_y16_to_10p_c(img::img_descriptor d, img::img_descriptor s) { pack_y16<rows::pack10p_kind, 4>(d, s); }
// A sample 0xABC0 puts 0xAB in its own byte and its next two bits, 3, in the shared fifth byte.
void pack_y16_to_10g_c(img::img_descriptor d, img::img_descriptor s) { pack_y16<rows::pack10g_kind, 4>(d, s); }
void pack_y16_to_12p_c(img::img_descriptor d, img::img_descriptor s) { pack_y16<rows::pack12p_kind, 2>(d, s); }
void pack_y16_to_12g_c(img::img_descriptor d, img::img_descriptor s) { pack_y16<rows::pack12g_kind, 2>(d, s); }
// Samples 0xABCD and 0x1234 become AB 3C 12 here, AB 12 3C in the 12g layout and BC 3A 12 in the
// 12p layout.
void pack_y16_to_12packed_c(img::img_descriptor d, img::img_descriptor s) {
  pack_y16<rows::pack12packed_kind, 2>(d, s);
}

namespace {

namespace f = img::fcc;
using img_pipe::fcc_transform_entry;

// Destination first, then source. The 2s hold the width to whole groups of two samples, since the
// group loop would leave an odd last sample unwritten.
constexpr fcc_transform_entry bayer12_c_rows[] = {
    {f::GRCP, f::RGB6, 2, 1, 2, 1, pack_rgb6_to_gr12packed_c}, {f::RGCP, f::RGB6, 2, 1, 2, 1, pack_rgb6_to_rg12packed_c},
    {f::GBCP, f::RGB6, 2, 1, 2, 1, pack_rgb6_to_gb12packed_c}, {f::BGCP, f::RGB6, 2, 1, 2, 1, pack_rgb6_to_bg12packed_c},
    {f::GRDP, f::RGB6, 2, 1, 2, 1, pack_rgb6_to_gr12g_c},      {f::RGDP, f::RGB6, 2, 1, 2, 1, pack_rgb6_to_rg12g_c},
    {f::GBDP, f::RGB6, 2, 1, 2, 1, pack_rgb6_to_gb12g_c},      {f::BGDP, f::RGB6, 2, 1, 2, 1, pack_rgb6_to_bg12g_c},
    {f::GRCp, f::RGB6, 2, 1, 2, 1, pack_rgb6_to_gr12p_c},      {f::RGCp, f::RGB6, 2, 1, 2, 1, pack_rgb6_to_rg12p_c},
    {f::GBCp, f::RGB6, 2, 1, 2, 1, pack_rgb6_to_gb12p_c},      {f::BGCp, f::RGB6, 2, 1, 2, 1, pack_rgb6_to_bg12p_c},
};
constexpr fcc_transform_entry bayer10_c_rows[] = {
    {f::GRAp, f::RGB6, 4, 1, 4, 1, pack_rgb6_to_gr10p_c}, {f::RGAp, f::RGB6, 4, 1, 4, 1, pack_rgb6_to_rg10p_c},
    {f::GBAp, f::RGB6, 4, 1, 4, 1, pack_rgb6_to_gb10p_c}, {f::BGAp, f::RGB6, 4, 1, 4, 1, pack_rgb6_to_bg10p_c},
    {f::GRAP, f::RGB6, 4, 1, 4, 1, pack_rgb6_to_gr10g_c}, {f::RGAP, f::RGB6, 4, 1, 4, 1, pack_rgb6_to_rg10g_c},
    {f::GBAP, f::RGB6, 4, 1, 4, 1, pack_rgb6_to_gb10g_c}, {f::BGAP, f::RGB6, 4, 1, 4, 1, pack_rgb6_to_bg10g_c},
};
// Four samples share five bytes, so the widths here are multiples of 4.
constexpr fcc_transform_entry mono10_c_rows[] = {
    {f::Y10p, f::Y16, 4, 1, 4, 1, pack_y16_to_10p_c},
    {f::Y10P, f::Y16, 4, 1, 4, 1, pack_y16_to_10g_c},
};
// Same format pairs as the SSE4.1 mono table, but from width 2 instead of 16.
constexpr fcc_transform_entry mono12_c_rows[] = {
    {f::Y12p, f::Y16, 2, 1, 2, 1, pack_y16_to_12p_c},
    {f::Y1DP, f::Y16, 2, 1, 2, 1, pack_y16_to_12g_c},
    {f::Y12P, f::Y16, 2, 1, 2, 1, pack_y16_to_12packed_c},
};

}  // namespace

img_pipe::fcc_transform_table get_pack_bayer12_table_c() { return {bayer12_c_rows, std::size(bayer12_c_rows)}; }
img_pipe::fcc_transform_table get_pack_bayer10_table_c() { return {bayer10_c_rows, std::size(bayer10_c_rows)}; }
img_pipe::fcc_transform_table get_pack_mono10_table_c() { return {mono10_c_rows, std::size(mono10_c_rows)}; }
img_pipe::fcc_transform_table get_pack_mono12_table_c() { return {mono12_c_rows, std::size(mono12_c_rows)}; }

}  // namespace img_filter
