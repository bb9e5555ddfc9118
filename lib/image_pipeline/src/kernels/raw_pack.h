#pragma once

// Packing to the 10- and 12-bit layouts, the reverse of RAW unpacking: Y16
// into the packed mono types (Y10p, Y10P, Y12p, Y1DP, Y12P), and RGB6 straight
// into the packed Bayer types (xxCP, xxDP, xxCp, xxAp, xxAP), each site
// taking the channel of its Bayer colour. Samples keep their top 10 or 12
// bits, the rest is dropped without rounding. Widths are whole groups (2
// samples for 12 bits, 4 for 10 bits); an odd last RGB6 row takes the
// even-row colours.

#include "img/img_descriptor.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

#define OVK_DECLARE_PACK(name) void pack_##name##_c(img::img_descriptor dst, img::img_descriptor src);
#define OVK_DECLARE_PACK2(name) \
  OVK_DECLARE_PACK(name)        \
  void pack_##name##_sse41(img::img_descriptor dst, img::img_descriptor src);
OVK_DECLARE_PACK2(rgb6_to_gr12packed)
OVK_DECLARE_PACK2(rgb6_to_rg12packed)
OVK_DECLARE_PACK2(rgb6_to_gb12packed)
OVK_DECLARE_PACK2(rgb6_to_bg12packed)
OVK_DECLARE_PACK2(rgb6_to_gr12g)
OVK_DECLARE_PACK2(rgb6_to_rg12g)
OVK_DECLARE_PACK2(rgb6_to_gb12g)
OVK_DECLARE_PACK2(rgb6_to_bg12g)
OVK_DECLARE_PACK2(rgb6_to_gr12p)
OVK_DECLARE_PACK2(rgb6_to_rg12p)
OVK_DECLARE_PACK2(rgb6_to_gb12p)
OVK_DECLARE_PACK2(rgb6_to_bg12p)
OVK_DECLARE_PACK(rgb6_to_gr10p)
OVK_DECLARE_PACK(rgb6_to_rg10p)
OVK_DECLARE_PACK(rgb6_to_gb10p)
OVK_DECLARE_PACK(rgb6_to_bg10p)
OVK_DECLARE_PACK(rgb6_to_gr10g)
OVK_DECLARE_PACK(rgb6_to_rg10g)
OVK_DECLARE_PACK(rgb6_to_gb10g)
OVK_DECLARE_PACK(rgb6_to_bg10g)
OVK_DECLARE_PACK(y16_to_10p)
OVK_DECLARE_PACK(y16_to_10g)
OVK_DECLARE_PACK2(y16_to_12p)
OVK_DECLARE_PACK2(y16_to_12g)
OVK_DECLARE_PACK2(y16_to_12packed)
#undef OVK_DECLARE_PACK2
#undef OVK_DECLARE_PACK

img_pipe::fcc_transform_table get_pack_bayer12_table_c();
img_pipe::fcc_transform_table get_pack_bayer10_table_c();
img_pipe::fcc_transform_table get_pack_mono10_table_c();
img_pipe::fcc_transform_table get_pack_mono12_table_c();
// 12-bit types only, width even and at least 16.
img_pipe::fcc_transform_table get_pack_bayer12_table_sse41();
img_pipe::fcc_transform_table get_pack_mono12_table_sse41();

}  // namespace img_filter
