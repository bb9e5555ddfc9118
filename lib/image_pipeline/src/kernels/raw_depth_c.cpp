// Bit-depth conversions and RAW unpacking, plain members.
//
// 8 -> 16 bit multiplies by 256, 16 -> 8 bit keeps the high byte, 10- and
// 12-bit values land MSB-aligned in 16 bits or keep their top 8 bits in 8.
// Nothing rounds, nothing saturates.

#include "kernels/kernel_rows.h"
#include "kernels/raw_depth.h"
#include "kernels/raw_unpack_rules.h"
#include "kernels/row_kernels.h"

namespace img_filter::rows {

// The low byte stays 0, so 0xFF becomes 0xFF00 and not 0xFFFF. convert_16_to_8_row_c therefore
// restores the original byte exactly.
void convert_8_to_16_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) store_u16(dst, x, static_cast<uint16_t>(src[x] << 8));
}

// The low byte is dropped without rounding: 0x12FF becomes 0x12.
void convert_16_to_8_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(load_u16(src, x) >> 8);
}

// The container kinds shift the stored word as it is: bits above the depth
// fall out of the 16-bit (or 8-bit) result rather than being clamped.
void raw10_to_16_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  // Full scale 0x3FF becomes 0xFFC0. A stray bit 10 is lost in the cast: 0x0401 becomes 0x0040.
  for (int32_t x = 0; x < width; ++x) store_u16(dst, x, static_cast<uint16_t>(load_u16(src, x) << 6));
}
void raw12_to_16_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  // Full scale 0xFFF becomes 0xFFF0; the cast discards whatever stood in bits 12-15.
  for (int32_t x = 0; x < width; ++x) store_u16(dst, x, static_cast<uint16_t>(load_u16(src, x) << 4));
}
void raw10_to_8_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  // Bits 2-9 form the result, so 0x3FF gives 0xFF; higher bits land above bit 7 and the cast
  // removes them.
  for (int32_t x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(load_u16(src, x) >> 2);
}
void raw12_to_8_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  // Bits 4-11 form the result: 0xABC gives 0xAB.
  for (int32_t x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(load_u16(src, x) >> 4);
}

// Packed kinds: whole groups first, then a last partial group (a width that is
// not a whole number of groups) that reads only the bytes the row has and
// writes only the row's samples. Missing bytes count as zero.

void raw10g_to_16_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  const int32_t nbytes = packed_row_bytes(width, 10);
  for (int32_t x = 0; x < width; ++x) {
    // Sample 6 has g = 5 and k = 2: its high byte is byte 7, and its low two bits come from byte
    // 9, which the whole group shares.
    const int32_t g = (x / 4) * 5;
    const int32_t k = x % 4;
    store_u16(dst, x, raw10g_sample16(byte_or_zero(src, g + k, nbytes), byte_or_zero(src, g + 4, nbytes), k));
  }
}

void raw10g_to_8_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  const int32_t nbytes = packed_row_bytes(width, 10);
  // The high byte already is the 8-bit result, so the fifth byte of a group, with the low bit
  // pairs, is never read.
  for (int32_t x = 0; x < width; ++x) dst[x] = byte_or_zero(src, (x / 4) * 5 + x % 4, nbytes);
}

namespace {

// Sample k of a group starts at bit 10k, which is bit 2k of byte k, so it always lies in bytes k
// and k + 1. Samples are formed MSB-aligned in 16 bits, and the 8-bit variant keeps their high
// byte.
template <bool to16>
inline void raw10p_row(const uint8_t* src, uint8_t* dst, int32_t width) {
  const int32_t nbytes = packed_row_bytes(width, 10);
  const int32_t whole = width / 4;
  // Whole groups read their bytes directly: even the last sample, k = 3, ends in byte 4 of its own
  // group.
  for (int32_t g = 0; g < whole; ++g) {
    const uint8_t* b = src + g * 5;
    for (int k = 0; k < 4; ++k) {
      const uint16_t v = raw10p_sample16(b[k], b[k + 1], k);
      if constexpr (to16) store_u16(dst, g * 4 + k, v);
      else dst[g * 4 + k] = static_cast<uint8_t>(v >> 8);
    }
  }
  // Up to three samples remain. At width 6 there is one whole group, and samples 4 and 5 start in
  // bytes 5 and 6; the bounded reads matter because byte k + 1 may lie past the row's end.
  for (int32_t x = whole * 4; x < width; ++x) {
    const int32_t k = x % 4;
    const int32_t at = whole * 5 + k;
    const uint16_t v = raw10p_sample16(byte_or_zero(src, at, nbytes), byte_or_zero(src, at + 1, nbytes), k);
    if constexpr (to16) store_u16(dst, x, v);
    else dst[x] = static_cast<uint8_t>(v >> 8);
  }
}

// The three 12-bit packings share one loop; `Kind` knows how a group of three
// bytes holds its two samples.
template <typename Kind, bool to16>
inline void raw12_row(const uint8_t* src, uint8_t* dst, int32_t width) {
  const int32_t nbytes = packed_row_bytes(width, 12);
  const int32_t whole = width / 2;
  for (int32_t g = 0; g < whole; ++g) {
    const uint8_t* b = src + g * 3;
    const uint16_t s0 = Kind::even(b[0], b[1], b[2]);
    const uint16_t s1 = Kind::odd(b[0], b[1], b[2]);
    if constexpr (to16) {
      store_u16(dst, 2 * g, s0);
      store_u16(dst, 2 * g + 1, s1);
    } else {
      dst[2 * g] = static_cast<uint8_t>(s0 >> 8);
      dst[2 * g + 1] = static_cast<uint8_t>(s1 >> 8);
    }
  }
  // An odd width leaves one even sample: at width 5 it starts at byte 6 and goes to index 4. In
  // the raw12g layout its low nibble sits in the third byte, so it becomes 0 if the row ends
  // before that byte.
  if (width % 2 != 0) {
    const int32_t at = whole * 3;
    const uint16_t s0 = Kind::even(byte_or_zero(src, at, nbytes), byte_or_zero(src, at + 1, nbytes),
                                   byte_or_zero(src, at + 2, nbytes));
    if constexpr (to16) store_u16(dst, width - 1, s0);
    else dst[width - 1] = static_cast<uint8_t>(s0 >> 8);
  }
}

}  // namespace

void raw10p_to_16_row_c(const uint8_t* src, uint8_t* dst, int32_t width) { raw10p_row<true>(src, dst, width); }
void raw10p_to_8_row_c(const uint8_t* src, uint8_t* dst, int32_t width) { raw10p_row<false>(src, dst, width); }

void raw12g_to_16_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  raw12_row<raw12g_kind, true>(src, dst, width);
}
void raw12g_to_8_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  raw12_row<raw12g_kind, false>(src, dst, width);
}
void raw12packed_to_16_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  raw12_row<raw12packed_kind, true>(src, dst, width);
}
void raw12packed_to_8_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  raw12_row<raw12packed_kind, false>(src, dst, width);
}
void raw12p_to_16_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  raw12_row<raw12p_kind, true>(src, dst, width);
}
void raw12p_to_8_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  raw12_row<raw12p_kind, false>(src, dst, width);
}

}  // namespace img_filter::rows

namespace img_filter {

// The codes are case-sensitive: BGAP is raw10g, BGAp is raw10p. The result also serves as an index
// into unpack16_c and unpack8_c, so a new kind needs an entry in both.
raw_packing raw_packing_kind(img::fourcc_type fourcc) {
  namespace f = img::fcc;
  switch (fourcc) {
    case f::BG10: case f::GB10: case f::BA10: case f::RG10: case f::Y10: return raw_packing::raw10;
    case f::BGAP: case f::GBAP: case f::GRAP: case f::RGAP: case f::Y10P: return raw_packing::raw10g;
    case f::BGAp: case f::GBAp: case f::GRAp: case f::RGAp: case f::Y10p: return raw_packing::raw10p;
    case f::BG12: case f::GB12: case f::BA12: case f::RG12: case f::Y12: return raw_packing::raw12;
    case f::BGDP: case f::GBDP: case f::GRDP: case f::RGDP: case f::Y1DP: return raw_packing::raw12g;
    case f::BGCP: case f::GBCP: case f::GRCP: case f::RGCP: case f::Y12P: return raw_packing::raw12packed;
    case f::BGCp: case f::GBCp: case f::GRCp: case f::RGCp: case f::Y12p: return raw_packing::raw12p;
    default: return raw_packing::not_raw;
  }
}

// The name is pasted twice, so each use needs a rows function called name_row_c and defines the
// image kernel name_c that the tables below refer to.
#define OVK_IMAGE_KERNEL(name) \
  void name##_c(img::img_descriptor dst, img::img_descriptor src) { run_rows<rows::name##_row_c>(dst, src); }
OVK_IMAGE_KERNEL(convert_8_to_16)
OVK_IMAGE_KERNEL(convert_16_to_8)
OVK_IMAGE_KERNEL(raw10_to_16)
OVK_IMAGE_KERNEL(raw10_to_8)
OVK_IMAGE_KERNEL(raw12_to_16)
OVK_IMAGE_KERNEL(raw12_to_8)
OVK_IMAGE_KERNEL(raw10g_to_16)
OVK_IMAGE_KERNEL(raw10g_to_8)
OVK_IMAGE_KERNEL(raw10p_to_16)
OVK_IMAGE_KERNEL(raw10p_to_8)
OVK_IMAGE_KERNEL(raw12g_to_16)
OVK_IMAGE_KERNEL(raw12g_to_8)
OVK_IMAGE_KERNEL(raw12packed_to_16)
OVK_IMAGE_KERNEL(raw12packed_to_8)
OVK_IMAGE_KERNEL(raw12p_to_16)
OVK_IMAGE_KERNEL(raw12p_to_8)
#undef OVK_IMAGE_KERNEL

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

// Destination first, then source, always of the same Bayer phase. Mind the names: BA81 is the
// partner of BG16, while BA16 belongs to GRBG.
constexpr fcc_transform_entry depth_8_to_16_c_rows[] = {
    {f::BG16, f::BA81, 1, 1, 1, 1, convert_8_to_16_c}, {f::GB16, f::GBRG, 1, 1, 1, 1, convert_8_to_16_c},
    {f::RG16, f::RGGB, 1, 1, 1, 1, convert_8_to_16_c}, {f::BA16, f::GRBG, 1, 1, 1, 1, convert_8_to_16_c},
    {f::Y16, f::Y800, 1, 1, 1, 1, convert_8_to_16_c},  {f::RAW2, f::RAW1, 1, 1, 1, 1, convert_8_to_16_c},
};
// The same six pairs as above with the sides swapped, so every format widened by one table can be
// narrowed back by the other.
constexpr fcc_transform_entry depth_16_to_8_c_rows[] = {
    {f::BA81, f::BG16, 1, 1, 1, 1, convert_16_to_8_c}, {f::GBRG, f::GB16, 1, 1, 1, 1, convert_16_to_8_c},
    {f::RGGB, f::RG16, 1, 1, 1, 1, convert_16_to_8_c}, {f::GRBG, f::BA16, 1, 1, 1, 1, convert_16_to_8_c},
    {f::Y800, f::Y16, 1, 1, 1, 1, convert_16_to_8_c},  {f::RAW1, f::RAW2, 1, 1, 1, 1, convert_16_to_8_c},
};

// Entries follow the numeric order of raw_packing, from raw10 = 0 to raw12p = 6. Reordering either
// one alone would select a kernel for the wrong packing without any compile error.
constexpr img_pipe::transform_kernel unpack16_c[] = {raw10_to_16_c, raw10g_to_16_c, raw10p_to_16_c, raw12_to_16_c,
                                                     raw12g_to_16_c, raw12packed_to_16_c, raw12p_to_16_c};
// Must keep the same order as unpack16_c, because both are indexed by the same kind.
constexpr img_pipe::transform_kernel unpack8_c[] = {raw10_to_8_c, raw10g_to_8_c, raw10p_to_8_c, raw12_to_8_c,
                                                    raw12g_to_8_c, raw12packed_to_8_c, raw12p_to_8_c};

}  // namespace

// The rows are constants with static storage, so the returned pointer stays valid for the life of
// the program.
img_pipe::fcc_transform_table get_depth_8_to_16_table_c() { return {depth_8_to_16_c_rows, std::size(depth_8_to_16_c_rows)}; }
img_pipe::fcc_transform_table get_depth_16_to_8_table_c() { return {depth_16_to_8_c_rows, std::size(depth_16_to_8_c_rows)}; }

// These are the six destinations of the 8 to 16 bit table; all take the same kernels, since
// unpacking does not depend on colour.
bool is_raw_unpack_dst16(img::fourcc_type t) {
  return t == f::BG16 || t == f::GB16 || t == f::RG16 || t == f::BA16 || t == f::Y16 || t == f::RAW2;
}
bool is_raw_unpack_dst8(img::fourcc_type t) {
  return t == f::BA81 || t == f::GBRG || t == f::GRBG || t == f::RGGB || t == f::Y800 || t == f::RAW1;
}

// The finders do not compare Bayer phases: choosing a destination of the
// source's phase is the caller's matter.
img_pipe::transform_kernel find_raw_unpack_16_c(const img::img_format* dst, const img::img_format* src) {
  // Kernels only change the depth, so sizes must agree exactly. Both pointers are read at once and
  // must not be null.
  if (dst->width != src->width || dst->height != src->height || !is_raw_unpack_dst16(dst->fourcc)) return nullptr;
  const raw_packing kind = raw_packing_kind(src->fourcc);
  // not_raw is 7, one past the last entry, so it has to be caught before indexing. A BG12 source
  // gives raw12 = 3 and thus raw12_to_16_c.
  return kind == raw_packing::not_raw ? nullptr : unpack16_c[static_cast<uint32_t>(kind)];
}
img_pipe::transform_kernel find_raw_unpack_8_c(const img::img_format* dst, const img::img_format* src) {
  if (dst->width != src->width || dst->height != src->height || !is_raw_unpack_dst8(dst->fourcc)) return nullptr;
  const raw_packing kind = raw_packing_kind(src->fourcc);
  // Same lookup for 8-bit destinations: a Y10P source gives raw10g = 1 and thus raw10g_to_8_c.
  return kind == raw_packing::not_raw ? nullptr : unpack8_c[static_cast<uint32_t>(kind)];
}

}  // namespace img_filter
