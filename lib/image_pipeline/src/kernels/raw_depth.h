#pragma once

// Bit-depth conversions of mono, raw-data and Bayer images without touching
// their geometry or Bayer phase: 8 <-> 16 bit through conversion tables, and
// 10- and 12-bit data (16-bit containers or packed) to 16 or 8 bits through
// the special finders.

#include "img/img_descriptor.h"
#include "img_pipe/transform_provider.h"

namespace img_filter {

// Packing kind of a wide or packed raw source.
enum class raw_packing : uint32_t {
  raw10 = 0,        // u16 container, bits 0-9
  raw10g = 1,       // 4 samples in 5 bytes, high bytes then the low bit pairs
  raw10p = 2,       // 4 samples in 5 bytes, little-endian bit stream
  raw12 = 3,        // u16 container, bits 0-11
  raw12g = 4,       // 2 samples in 3 bytes, two high bytes then the low nibbles
  raw12packed = 5,  // 2 samples in 3 bytes, high byte, low nibbles, high byte
  raw12p = 6,       // 2 samples in 3 bytes, little-endian bit stream
  not_raw = 7,
};

// The kind of a source FourCC (the unpack finders' classification).
raw_packing raw_packing_kind(img::fourcc_type fourcc);

#define OVK_DECLARE_IMAGE_KERNEL(name)                                   \
  void name##_c(img::img_descriptor dst, img::img_descriptor src);       \
  void name##_sse41(img::img_descriptor dst, img::img_descriptor src);

OVK_DECLARE_IMAGE_KERNEL(convert_8_to_16)
OVK_DECLARE_IMAGE_KERNEL(convert_16_to_8)
OVK_DECLARE_IMAGE_KERNEL(raw10_to_16)
OVK_DECLARE_IMAGE_KERNEL(raw10_to_8)
OVK_DECLARE_IMAGE_KERNEL(raw12_to_16)
OVK_DECLARE_IMAGE_KERNEL(raw12_to_8)
OVK_DECLARE_IMAGE_KERNEL(raw10g_to_16)
OVK_DECLARE_IMAGE_KERNEL(raw10g_to_8)
OVK_DECLARE_IMAGE_KERNEL(raw10p_to_16)
OVK_DECLARE_IMAGE_KERNEL(raw10p_to_8)
OVK_DECLARE_IMAGE_KERNEL(raw12g_to_16)
OVK_DECLARE_IMAGE_KERNEL(raw12g_to_8)
OVK_DECLARE_IMAGE_KERNEL(raw12packed_to_16)
OVK_DECLARE_IMAGE_KERNEL(raw12packed_to_8)
OVK_DECLARE_IMAGE_KERNEL(raw12p_to_16)
OVK_DECLARE_IMAGE_KERNEL(raw12p_to_8)

#undef OVK_DECLARE_IMAGE_KERNEL

// Tables {rows, 6}: 8 -> 16 bit and 16 -> 8 bit.
img_pipe::fcc_transform_table get_depth_8_to_16_table_c();
img_pipe::fcc_transform_table get_depth_16_to_8_table_c();
img_pipe::fcc_transform_table get_depth_8_to_16_table_sse41();
img_pipe::fcc_transform_table get_depth_16_to_8_table_sse41();

// Destinations that the unpack finders accept (16-bit and 8-bit mono, raw and Bayer types).
bool is_raw_unpack_dst16(img::fourcc_type fourcc);
bool is_raw_unpack_dst8(img::fourcc_type fourcc);

// Special finders: the unpack kernel for the source's packing kind, or null
// (sizes differ, destination not accepted, source not raw; SSE4.1 below width 8).
img_pipe::transform_kernel find_raw_unpack_16_c(const img::img_format* dst, const img::img_format* src);
img_pipe::transform_kernel find_raw_unpack_8_c(const img::img_format* dst, const img::img_format* src);
img_pipe::transform_kernel find_raw_unpack_16_sse41(const img::img_format* dst, const img::img_format* src);
img_pipe::transform_kernel find_raw_unpack_8_sse41(const img::img_format* dst, const img::img_format* src);

}  // namespace img_filter
