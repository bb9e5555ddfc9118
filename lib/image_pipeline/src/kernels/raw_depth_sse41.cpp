// Bit-depth conversions and RAW unpacking, SSE4.1 members. Every member gives
// exactly the values of its plain member.
//
// The packed kinds gather, for each 16-bit output lane, the two source bytes
// that hold its sample into one word w with a byte shuffle, and then form the
// MSB-aligned sample as (w & m1) | ((w * k) & m2) with per-lane constants (the
// multiplication by a power of two is the per-lane left shift that SSE lacks).

#include <smmintrin.h>

#include "kernels/kernel_rows.h"
#include "kernels/raw_depth.h"
#include "kernels/raw_unpack_rules.h"
#include "kernels/row_blocks.h"
#include "kernels/row_kernels.h"

namespace img_filter::rows {

namespace {

// Converts rows between 8- and 16-bit samples and unpacks 10- and 12-bit RAW rows to MSB-aligned
// 16-bit or to 8-bit samples. Image kernels hand row functions to run_rows; the RAW ones are thin
// instances of container_row, for samples in 16-bit words, or of packed_row, which is steered by
// one constant set per layout. The kernels are reached through two fourcc tables and two find
// functions. Source and destination must not overlap, since a last step may read source samples a
// second time.
inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// 16 words -> 16 high bytes.
inline __m128i high_bytes(__m128i a, __m128i b) {
  // The shift must come first: packus reads words as signed and saturates, so a bare 0xABCD would
  // give 0 and 0x1234 would give 255.
  return _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
}

// Container kinds: 16 words per step (8 below 16 samples), the last step
// moved back to end at the row's last sample (needs width >= 8; the overlap
// rewrites equal values).
template <int shift, bool to16>
inline void container_row(const uint8_t* src, uint8_t* dst, int32_t width) {
  auto step16 = [&](int32_t x) {
    const __m128i a = _mm_slli_epi16(load16(src + x * 2), shift);
    const __m128i b = _mm_slli_epi16(load16(src + x * 2 + 16), shift);
    if constexpr (to16) {
      store16(dst + x * 2, a);
      store16(dst + x * 2 + 16, b);
    } else {
      store16(dst + x, high_bytes(a, b));
    }
  };
  auto step8 = [&](int32_t x) {
    const __m128i v = _mm_slli_epi16(load16(src + x * 2), shift);
    if constexpr (to16) store16(dst + x * 2, v);
    else store8(dst + x, _mm_packus_epi16(_mm_srli_epi16(v, 8), _mm_setzero_si128()));
  };
  // Width 20 runs step16 at 0 and 4, width 12 runs step8 at 0 and 4. An in-place 16-bit call would
  // shift the overlapped samples twice.
  if (width < 16) for_blocks(width, 8, step8);
  else for_blocks(width, 16, step16);
}

// m1 keeps the bits of w already in place, k and m2 move and keep the others. The masks share no
// bit in a lane and together cover 0xFFF0 (12 bits) or 0xFFC0 (10 bits), so the unused low bits
// come out zero.
struct packed_consts {
  __m128i shuffle, m1, k, m2;
};

// `c`, `bits` and `tail` must belong to the same layout, and `tail` must write the depth chosen by
// `to16`. A step loads 16 bytes but uses only the first `bits` of them, so the loops are bounded
// by bytes as well as by samples.
template <bool to16>
inline void packed_row(const uint8_t* src, uint8_t* dst, int32_t width, int bits, const packed_consts& c,
                       row_fn tail) {
  const int32_t nbytes = packed_row_bytes(width, bits);
  // Always a whole number of packing groups (5 bytes for 4 samples, 3 bytes for 2), so the same
  // shuffle fits at every step.
  const int32_t step_bytes = bits;  // 8 samples of `bits` bits
  int32_t x = 0;
  int32_t off = 0;
  auto unpack = [&](int32_t at) {
    const __m128i w = _mm_shuffle_epi8(load16(src + at), c.shuffle);
    return _mm_or_si128(_mm_and_si128(w, c.m1), _mm_and_si128(_mm_mullo_epi16(w, c.k), c.m2));
  };
  // Two steps per iteration while both loads stay inside the row.
  for (; x + 16 <= width && off + step_bytes + 16 <= nbytes; x += 16, off += 2 * step_bytes) {
    const __m128i a = unpack(off), b = unpack(off + step_bytes);
    if constexpr (to16) {
      store16(dst + x * 2, a);
      store16(dst + x * 2 + 16, b);
    } else {
      store16(dst + x, high_bytes(a, b));
    }
  }
  // A 12-bit row of 16 samples has 24 bytes: the loop above would need 28 and does not run, this
  // one unpacks 8 samples and stops because 12 + 16 exceeds 24, and the tail takes the last 8.
  for (; x + 8 <= width && off + 16 <= nbytes; x += 8, off += step_bytes) {
    const __m128i d = unpack(off);
    if constexpr (to16) store16(dst + x * 2, d);
    else store8(dst + x, _mm_packus_epi16(_mm_srli_epi16(d, 8), _mm_setzero_si128()));
  }
  // x is a multiple of 8 here, so src + off begins a packing group and the plain member can treat
  // it as the start of a shorter row.
  if (x < width) tail(src + off, dst + (to16 ? x * 2 : x), width - x);
}

// Byte pairs (low byte index, high byte index) per output lane.
#define OVK_PAIRS(l0, h0, l1, h1, l2, h2, l3, h3, l4, h4, l5, h5, l6, h6, l7, h7) \
  _mm_setr_epi8(l0, h0, l1, h1, l2, h2, l3, h3, l4, h4, l5, h5, l6, h6, l7, h7)

// Bytes AB 3C 12 give 0xABC0 and 0x1230. Even lanes read w = 0xAB3C, keep 0xAB00 and lift the
// nibble C to bits 4-7; odd lanes read 0x123C and only mask off the low nibble.
const packed_consts& raw12packed_consts() {
  static const packed_consts c{OVK_PAIRS(1, 0, 1, 2, 4, 3, 4, 5, 7, 6, 7, 8, 10, 9, 10, 11),
                               _mm_setr_epi16(-256, -16, -256, -16, -256, -16, -256, -16),
                               _mm_setr_epi16(16, 1, 16, 1, 16, 1, 16, 1),
                               _mm_setr_epi16(0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0)};
  return c;
}
// Same masks as the packed kind, but the shared nibble byte comes third: AB 12 3C gives 0xABC0 and
// 0x1230.
const packed_consts& raw12g_consts() {
  static const packed_consts c{OVK_PAIRS(2, 0, 2, 1, 5, 3, 5, 4, 8, 6, 8, 7, 11, 9, 11, 10),
                               _mm_setr_epi16(-256, -16, -256, -16, -256, -16, -256, -16),
                               _mm_setr_epi16(16, 1, 16, 1, 16, 1, 16, 1),
                               _mm_setr_epi16(0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0)};
  return c;
}
// Little-endian bit stream: for BC 3A 12 the even lane reads 0x3ABC, and the product with 16
// pushes the 3 out of the word and leaves 0xABC0; the odd lane masks 0x123A to 0x1230.
const packed_consts& raw12p_consts() {
  static const packed_consts c{OVK_PAIRS(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11),
                               _mm_setr_epi16(0, -16, 0, -16, 0, -16, 0, -16),
                               _mm_setr_epi16(16, 1, 16, 1, 16, 1, 16, 1),
                               _mm_setr_epi16(-16, 0, -16, 0, -16, 0, -16, 0)};
  return c;
}
// Sample k of a group starts at bit 2k of byte k and needs a left shift of 6 - 2k, hence 64, 16,
// 4, 1. All lanes go through the product, so m1 is zero.
const packed_consts& raw10p_consts() {
  static const packed_consts c{OVK_PAIRS(0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9),
                               _mm_setzero_si128(),
                               _mm_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1),
                               _mm_set1_epi16(static_cast<short>(0xFFC0))};
  return c;
}
// The fifth byte holds the low bit pairs, sample k's at bits 2k and 2k + 1, and the factors bring
// each to bits 6-7. With a fifth byte of 0xE4, sample 2 has the pair 2, so high byte 0x50 gives
// 0x5080.
const packed_consts& raw10g_consts() {
  static const packed_consts c{OVK_PAIRS(4, 0, 4, 1, 4, 2, 4, 3, 9, 5, 9, 6, 9, 7, 9, 8),
                               _mm_set1_epi16(-256),
                               _mm_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1),
                               _mm_set1_epi16(0xC0)};
  return c;
}

#undef OVK_PAIRS

}  // namespace

void convert_8_to_16_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i v = load16(src + x);
    // With zero as the first operand the source byte lands in the high half: 0x12 becomes 0x1200,
    // and 0xFF becomes 0xFF00, not 0xFFFF.
    store16(dst + x * 2, _mm_unpacklo_epi8(zero, v));
    store16(dst + x * 2 + 16, _mm_unpackhi_epi8(zero, v));
  }
  for (; x < width; ++x) store_u16(dst, x, static_cast<uint16_t>(src[x] << 8));
}

void convert_16_to_8_run_sse41(const uint8_t* src, uint8_t* dst, int64_t count) {
  auto step = [&](int64_t x) { store16(dst + x, high_bytes(load16(src + x * 2), load16(src + x * 2 + 16))); };
  // The overlapping last step needs at least 16 samples, so shorter runs go one by one.
  if (count < 16) {
    for (int64_t x = 0; x < count; ++x) dst[x] = static_cast<uint8_t>(load_u16(src, static_cast<int32_t>(x)) >> 8);
    return;
  }
  for_blocks(count, int64_t{16}, step);
}

void convert_16_to_8_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  convert_16_to_8_run_sse41(src, dst, width);
}

void raw10_to_16_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  container_row<6, true>(src, dst, width);
}
void raw12_to_16_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  container_row<4, true>(src, dst, width);
}
void raw10_to_8_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  container_row<6, false>(src, dst, width);
}
// 0xABC becomes 0xABC0 and then 0xAB; the low 4 bits are dropped without rounding.
void raw12_to_8_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  container_row<4, false>(src, dst, width);
}

void raw10g_to_16_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  packed_row<true>(src, dst, width, 10, raw10g_consts(), raw10g_to_16_row_c);
}
void raw10g_to_8_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  packed_row<false>(src, dst, width, 10, raw10g_consts(), raw10g_to_8_row_c);
}
void raw10p_to_16_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  packed_row<true>(src, dst, width, 10, raw10p_consts(), raw10p_to_16_row_c);
}
void raw10p_to_8_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  packed_row<false>(src, dst, width, 10, raw10p_consts(), raw10p_to_8_row_c);
}
void raw12g_to_16_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  packed_row<true>(src, dst, width, 12, raw12g_consts(), raw12g_to_16_row_c);
}
void raw12g_to_8_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  packed_row<false>(src, dst, width, 12, raw12g_consts(), raw12g_to_8_row_c);
}
void raw12packed_to_16_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  packed_row<true>(src, dst, width, 12, raw12packed_consts(), raw12packed_to_16_row_c);
}
void raw12packed_to_8_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  packed_row<false>(src, dst, width, 12, raw12packed_consts(), raw12packed_to_8_row_c);
}
void raw12p_to_16_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  packed_row<true>(src, dst, width, 12, raw12p_consts(), raw12p_to_16_row_c);
}
void raw12p_to_8_row_sse41(const uint8_t* src, uint8_t* dst, int32_t width) {
  packed_row<false>(src, dst, width, 12, raw12p_consts(), raw12p_to_8_row_c);
}

}  // namespace img_filter::rows

namespace img_filter {

#define OVK_IMAGE_KERNEL(name) \
  void name##_sse41(img::img_descriptor dst, img::img_descriptor src) { run_rows<rows::name##_row_sse41>(dst, src); }
OVK_IMAGE_KERNEL(convert_8_to_16)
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

// A contiguous pair of images is one run of width x height samples.
void convert_16_to_8_sse41(img::img_descriptor dst, img::img_descriptor src) {
  if (src.width <= 0 || src.height <= 0) return;
  // Neither image may have row padding, for example pitches 3840 and 1920 at width 1920. Vector
  // steps may then cross row ends. The count comes from src alone, so dst must have the same size.
  if (src.planes[0].pitch == src.width * 2 && dst.planes[0].pitch == dst.width) {
    rows::convert_16_to_8_run_sse41(src.planes[0].data, dst.planes[0].data,
                                    static_cast<int64_t>(src.width) * src.height);
    return;
  }
  run_rows<rows::convert_16_to_8_row_sse41>(dst, src);
}

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

// The destination comes first in each entry. One kernel serves every pair because widening treats
// samples alike whatever their colour.
constexpr fcc_transform_entry depth_8_to_16_sse41_rows[] = {
    {f::BG16, f::BA81, 16, 1, 1, 1, convert_8_to_16_sse41}, {f::GB16, f::GBRG, 16, 1, 1, 1, convert_8_to_16_sse41},
    {f::RG16, f::RGGB, 16, 1, 1, 1, convert_8_to_16_sse41}, {f::BA16, f::GRBG, 16, 1, 1, 1, convert_8_to_16_sse41},
    {f::Y16, f::Y800, 16, 1, 1, 1, convert_8_to_16_sse41},  {f::RAW2, f::RAW1, 16, 1, 1, 1, convert_8_to_16_sse41},
};
constexpr fcc_transform_entry depth_16_to_8_sse41_rows[] = {
    {f::BA81, f::BG16, 16, 1, 1, 1, convert_16_to_8_sse41}, {f::GBRG, f::GB16, 16, 1, 1, 1, convert_16_to_8_sse41},
    {f::RGGB, f::RG16, 16, 1, 1, 1, convert_16_to_8_sse41}, {f::GRBG, f::BA16, 16, 1, 1, 1, convert_16_to_8_sse41},
    {f::Y800, f::Y16, 16, 1, 1, 1, convert_16_to_8_sse41},  {f::RAW1, f::RAW2, 16, 1, 1, 1, convert_16_to_8_sse41},
};

// Indexed by the value of raw_packing, so the order must follow that enum and match unpack8_sse41;
// a swapped entry would decode with the wrong layout and raise no error.
constexpr img_pipe::transform_kernel unpack16_sse41[] = {raw10_to_16_sse41, raw10g_to_16_sse41, raw10p_to_16_sse41,
                                                         raw12_to_16_sse41, raw12g_to_16_sse41,
                                                         raw12packed_to_16_sse41, raw12p_to_16_sse41};
constexpr img_pipe::transform_kernel unpack8_sse41[] = {raw10_to_8_sse41, raw10g_to_8_sse41, raw10p_to_8_sse41,
                                                        raw12_to_8_sse41, raw12g_to_8_sse41,
                                                        raw12packed_to_8_sse41, raw12p_to_8_sse41};

// Below 8 samples the container members' overlapping last step does not fit;
// the plain provider gives the same values there.
constexpr int32_t unpack_min_width = 8;

}  // namespace

img_pipe::fcc_transform_table get_depth_8_to_16_table_sse41() {
  return {depth_8_to_16_sse41_rows, std::size(depth_8_to_16_sse41_rows)};
}
img_pipe::fcc_transform_table get_depth_16_to_8_table_sse41() {
  return {depth_16_to_8_sse41_rows, std::size(depth_16_to_8_sse41_rows)};
}

// Gives nullptr when the sizes differ, the width is below 8, the destination is no 16-bit unpack
// type or the source is not RAW. The width limit holds for packed kinds too, although packed_row
// would hand short rows to its tail.
img_pipe::transform_kernel find_raw_unpack_16_sse41(const img::img_format* dst, const img::img_format* src) {
  if (dst->width != src->width || dst->height != src->height || src->width < unpack_min_width ||
      !is_raw_unpack_dst16(dst->fourcc))
    return nullptr;
  const raw_packing kind = raw_packing_kind(src->fourcc);
  return kind == raw_packing::not_raw ? nullptr : unpack16_sse41[static_cast<uint32_t>(kind)];
}
img_pipe::transform_kernel find_raw_unpack_8_sse41(const img::img_format* dst, const img::img_format* src) {
  if (dst->width != src->width || dst->height != src->height || src->width < unpack_min_width ||
      !is_raw_unpack_dst8(dst->fourcc))
    return nullptr;
  const raw_packing kind = raw_packing_kind(src->fourcc);
  return kind == raw_packing::not_raw ? nullptr : unpack8_sse41[static_cast<uint32_t>(kind)];
}

}  // namespace img_filter
