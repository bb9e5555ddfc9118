// Packing to the 12-bit layouts, SSE4.1 members: 8 samples of one row per
// step into 12 bytes, assembled by byte shuffles from the samples seen as
// four 32-bit pairs L = s0 | s1 << 16 and two derived words. A step stores 16
// bytes; the 4 beyond its 12 are rewritten by the next step or by the plain
// groups that finish the row. Steps run while 13 or more samples remain from
// their start, which keeps every load and store inside the row.

#include <smmintrin.h>

#include "kernels/raw_pack.h"
#include "kernels/raw_pack_rules.h"

namespace img_filter {

namespace {

inline __m128i ld(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Byte i of the result is byte m[i] of its source; -1 takes nothing.
inline __m128i bytes_of(int8_t m0, int8_t m1, int8_t m2, int8_t m3, int8_t m4, int8_t m5, int8_t m6, int8_t m7,
                        int8_t m8, int8_t m9, int8_t m10, int8_t m11) {
  return _mm_setr_epi8(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, -1, -1, -1, -1);
}

// The three sources of the output bytes, per pair: L itself, L >> 4, and the
// low nibbles word N, and the shuffle of each.
struct layout12 {
  __m128i from_l, from_l4, from_n;
  bool nibbles_p;  // N from bits 12-15 (bit stream) instead of 4-7 of s0
};

// Packed order: L byte 1, N, L byte 3. Bit stream: (L >> 4) byte 0, N, L byte 3.
// Grouped: L byte 1, L byte 3, N.
const layout12& layout_packed() {
  static const layout12 l{bytes_of(1, -1, 3, 5, -1, 7, 9, -1, 11, 13, -1, 15), _mm_set1_epi8(-1),
                          bytes_of(-1, 0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1), false};
  return l;
}
const layout12& layout_p() {
  static const layout12 l{bytes_of(-1, -1, 3, -1, -1, 7, -1, -1, 11, -1, -1, 15),
                          bytes_of(0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1),
                          bytes_of(-1, 0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1), true};
  return l;
}
const layout12& layout_g() {
  static const layout12 l{bytes_of(1, 3, -1, 5, 7, -1, 9, 11, -1, 13, 15, -1), _mm_set1_epi8(-1),
                          bytes_of(-1, -1, 0, -1, -1, 4, -1, -1, 8, -1, -1, 12), false};
  return l;
}

// 8 samples (u16) to 12 packed bytes in the low part of the result.
inline __m128i pack8(__m128i s, const layout12& l) {
  const __m128i shifted = l.nibbles_p ? _mm_srli_epi32(s, 12) : _mm_srli_epi32(s, 4);
  const __m128i n_lo = _mm_and_si128(shifted, _mm_set1_epi32(0x0F));
  const __m128i n = _mm_or_si128(n_lo, _mm_and_si128(_mm_srli_epi32(s, 16), _mm_set1_epi32(0xF0)));
  __m128i out = _mm_or_si128(_mm_shuffle_epi8(s, l.from_l), _mm_shuffle_epi8(n, l.from_n));
  if (l.nibbles_p) out = _mm_or_si128(out, _mm_shuffle_epi8(_mm_srli_epi32(s, 4), l.from_l4));
  return out;
}

// The shuffles that take the 8 samples of 8 RGB6 pixels (four loads of two
// pixels) for one Bayer row kind.
struct rgb6_gather {
  __m128i m[4];
  explicit rgb6_gather(row_channels c) {
    for (int j = 0; j < 4; ++j) {
      alignas(16) int8_t b[16];
      for (int i = 0; i < 16; ++i) b[i] = -1;
      b[4 * j] = static_cast<int8_t>(2 * c.even);
      b[4 * j + 1] = static_cast<int8_t>(2 * c.even + 1);
      b[4 * j + 2] = static_cast<int8_t>(8 + 2 * c.odd);
      b[4 * j + 3] = static_cast<int8_t>(9 + 2 * c.odd);
      m[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    }
  }
  __m128i samples(const uint8_t* p) const {
    __m128i s = _mm_shuffle_epi8(ld(p), m[0]);
    for (int j = 1; j < 4; ++j) s = _mm_or_si128(s, _mm_shuffle_epi8(ld(p + 16 * j), m[j]));
    return s;
  }
};

// One row: vector steps, then plain groups for the rest.
template <typename Kind, typename Samples, typename Gather>
inline void pack_row(const Samples& plain, Gather&& gather, uint8_t* dst, int32_t width, const layout12& l) {
  int32_t x = 0;
  for (; x + 13 <= width; x += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x / 2 * 3), pack8(gather(x), l));
  rows::pack12_groups<Kind>(plain, dst, x, width);
}

template <typename Kind>
void pack_y16(const img::img_descriptor& d, const img::img_descriptor& s, const layout12& l) {
  for (int32_t y = 0; y < d.height; ++y) {
    const uint8_t* src = s.line(y);
    pack_row<Kind>(rows::y16_samples{src}, [src](int32_t x) { return ld(src + 2 * x); }, d.line(y), d.width, l);
  }
}

template <typename Kind, int phase>
void pack_rgb6(const img::img_descriptor& d, const img::img_descriptor& s, const layout12& l) {
  const rgb6_gather kinds[2] = {rgb6_gather(bayer_row_channels(phase, 0)), rgb6_gather(bayer_row_channels(phase, 1))};
  for (int32_t y = 0; y < d.height; ++y) {
    const uint8_t* src = s.line(y);
    const rgb6_gather& g = kinds[y & 1];
    pack_row<Kind>(rows::rgb6_samples{src, bayer_row_channels(phase, y)},
                   [src, &g](int32_t x) { return g.samples(src + 8 * x); }, d.line(y), d.width, l);
  }
}

}  // namespace

#define OVK_PACK_RGB6(name, kind, layout, phase)                                  \
  void pack_rgb6_to_##name##_sse41(img::img_descriptor d, img::img_descriptor s) { \
    pack_rgb6<rows::kind, phase>(d, s, layout());                                \
  }
OVK_PACK_RGB6(gr12packed, pack12packed_kind, layout_packed, 2)
OVK_PACK_RGB6(rg12packed, pack12packed_kind, layout_packed, 3)
OVK_PACK_RGB6(gb12packed, pack12packed_kind, layout_packed, 1)
OVK_PACK_RGB6(bg12packed, pack12packed_kind, layout_packed, 0)
OVK_PACK_RGB6(gr12g, pack12g_kind, layout_g, 2)
OVK_PACK_RGB6(rg12g, pack12g_kind, layout_g, 3)
OVK_PACK_RGB6(gb12g, pack12g_kind, layout_g, 1)
OVK_PACK_RGB6(bg12g, pack12g_kind, layout_g, 0)
OVK_PACK_RGB6(gr12p, pack12p_kind, layout_p, 2)
OVK_PACK_RGB6(rg12p, pack12p_kind, layout_p, 3)
OVK_PACK_RGB6(gb12p, pack12p_kind, layout_p, 1)
OVK_PACK_RGB6(bg12p, pack12p_kind, layout_p, 0)
#undef OVK_PACK_RGB6

void pack_y16_to_12p_sse41(img::img_descriptor d, img::img_descriptor s) {
  pack_y16<rows::pack12p_kind>(d, s, layout_p());
}
void pack_y16_to_12g_sse41(img::img_descriptor d, img::img_descriptor s) {
  pack_y16<rows::pack12g_kind>(d, s, layout_g());
}
void pack_y16_to_12packed_sse41(img::img_descriptor d, img::img_descriptor s) {
  pack_y16<rows::pack12packed_kind>(d, s, layout_packed());
}

namespace {

namespace f = img::fcc;
using img_pipe::fcc_transform_entry;

constexpr fcc_transform_entry bayer12_sse41_rows[] = {
    {f::GRCP, f::RGB6, 16, 1, 2, 1, pack_rgb6_to_gr12packed_sse41},
    {f::RGCP, f::RGB6, 16, 1, 2, 1, pack_rgb6_to_rg12packed_sse41},
    {f::GBCP, f::RGB6, 16, 1, 2, 1, pack_rgb6_to_gb12packed_sse41},
    {f::BGCP, f::RGB6, 16, 1, 2, 1, pack_rgb6_to_bg12packed_sse41},
    {f::GRDP, f::RGB6, 16, 1, 2, 1, pack_rgb6_to_gr12g_sse41},
    {f::RGDP, f::RGB6, 16, 1, 2, 1, pack_rgb6_to_rg12g_sse41},
    {f::GBDP, f::RGB6, 16, 1, 2, 1, pack_rgb6_to_gb12g_sse41},
    {f::BGDP, f::RGB6, 16, 1, 2, 1, pack_rgb6_to_bg12g_sse41},
    {f::GRCp, f::RGB6, 16, 1, 2, 1, pack_rgb6_to_gr12p_sse41},
    {f::RGCp, f::RGB6, 16, 1, 2, 1, pack_rgb6_to_rg12p_sse41},
    {f::GBCp, f::RGB6, 16, 1, 2, 1, pack_rgb6_to_gb12p_sse41},
    {f::BGCp, f::RGB6, 16, 1, 2, 1, pack_rgb6_to_bg12p_sse41},
};
constexpr fcc_transform_entry mono12_sse41_rows[] = {
    {f::Y12p, f::Y16, 16, 1, 2, 1, pack_y16_to_12p_sse41},
    {f::Y1DP, f::Y16, 16, 1, 2, 1, pack_y16_to_12g_sse41},
    {f::Y12P, f::Y16, 16, 1, 2, 1, pack_y16_to_12packed_sse41},
};

}  // namespace

img_pipe::fcc_transform_table get_pack_bayer12_table_sse41() {
  return {bayer12_sse41_rows, std::size(bayer12_sse41_rows)};
}
img_pipe::fcc_transform_table get_pack_mono12_table_sse41() {
  return {mono12_sse41_rows, std::size(mono12_sse41_rows)};
}

}  // namespace img_filter
