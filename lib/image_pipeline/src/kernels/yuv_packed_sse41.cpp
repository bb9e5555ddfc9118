// Packed YUV conversions, SSE4.1 members: blocks of 16 pixels (the last one
// placed against the row's end), byte shuffles and the vector arithmetic of
// yuv_rules.h. Chroma averages round half up.

#include <smmintrin.h>

#include "kernels/row_blocks.h"
#include "kernels/yuv_packed.h"
#include "kernels/yuv_packed_gather.h"

namespace img_filter {

namespace {

using namespace rows;

// Gathers 16 pixels into 16-bit words per component, converts them together and writes bpp bytes
// per pixel. The last block can overlap the one before it: a row of 20 pixels is done at x = 0 and
// x = 4, so pixels 4 to 15 are converted twice, with the same result as long as dst and src do not
// share memory. The width must be at least 16 and a whole number of groups, or the last block
// would start inside a group.
template <class L, int bpp>
void to_bgr(const img::img_descriptor& dst, const img::img_descriptor& src) {
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t* s = src.line(r);
    uint8_t* d = dst.line(r);
    for_blocks(src.width, 16, [&](int32_t x) {
      // x is a multiple of L::px here, so dividing first loses nothing: for Y411, x = 4 gives 4 /
      // 4 * 6 = 6, the start of the second group.
      const yuv_words16 w = gather16<L>(s + x / L::px * L::bytes);
      store_bgr_16<bpp>(d + x * bpp, yuv16_to_bgr(w.y0, w.y1, w.u0, w.u1, w.v0, w.v1));
    });
  }
}

// Uses the same gathered block as to_bgr but keeps only the luma. The words hold widened bytes, so
// the saturating pack returns them unchanged.
template <class L>
void to_y800(const img::img_descriptor& dst, const img::img_descriptor& src) {
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t* s = src.line(r);
    uint8_t* d = dst.line(r);
    for_blocks(src.width, 16, [&](int32_t x) {
      const yuv_words16 w = gather16<L>(s + x / L::px * L::bytes);
      st(d + x, _mm_packus_epi16(w.y0, w.y1));
    });
  }
}

// The gathered chroma already has one word per pixel, so a group's U and V are repeated over its
// pixels: a U of 90 in a Y411 group becomes four bytes of 90 in plane 1.
template <class L>
void to_yu8p(const img::img_descriptor& dst, const img::img_descriptor& src) {
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t* s = src.line(r);
    uint8_t *y = dst.line(r, 0), *u = dst.line(r, 1), *v = dst.line(r, 2);
    for_blocks(src.width, 16, [&](int32_t x) {
      const yuv_words16 w = gather16<L>(s + x / L::px * L::bytes);
      st(y + x, _mm_packus_epi16(w.y0, w.y1));
      st(u + x, _mm_packus_epi16(w.u0, w.u1));
      st(v + x, _mm_packus_epi16(w.v0, w.v1));
    });
  }
}

// Rows in pairs: the rounded-up byte average of the two packed rows holds the
// vertical chroma means at the chroma bytes.
template <class L>
void to_i420(const img::img_descriptor& dst, const img::img_descriptor& src) {
  // Offset of the second 16-byte load in a block of 32 bytes (2-pixel groups) or 24 bytes (4-pixel
  // groups). With 8, bytes 8 to 15 are averaged and stored twice with equal values, and the loads
  // stop at byte 23, the end of the block.
  constexpr int second = L::px == 2 ? 16 : 8;
  // Only whole row pairs are taken, so the height must be even for the last row to be written.
  for (int32_t r = 0; r + 1 < src.height; r += 2) {
    const uint8_t* t = src.line(r);
    const uint8_t* b = src.line(r + 1);
    uint8_t *y0 = dst.line(r, 0), *y1 = dst.line(r + 1, 0);
    uint8_t *u = dst.line(r / 2, 1), *v = dst.line(r / 2, 2);
    for_blocks(src.width, 16, [&](int32_t x) {
      const int32_t o = x / L::px * L::bytes;
      // Luma needs a gather of each row by itself, because the averaged bytes below mix the Y of
      // both rows.
      const yuv_words16 wt = gather16<L>(t + o), wb = gather16<L>(b + o);
      st(y0 + x, _mm_packus_epi16(wt.y0, wt.y1));
      st(y1 + x, _mm_packus_epi16(wb.y0, wb.y1));
      // Per-pixel chroma words of the averaged rows; I420 wants every second one.
      uint8_t avg[32];
      // The average runs over all packed bytes, luma included; the mixed luma ends up in m.y0 and
      // m.y1, which are not used. Chroma 10 above 13 gives (10 + 13 + 1) >> 1 = 12, where the
      // plain level gives 11.
      st(avg, _mm_avg_epu8(ld(t + o), ld(b + o)));
      st(avg + second, _mm_avg_epu8(ld(t + o + second), ld(b + o + second)));
      const yuv_words16 m = gather16<L>(avg);
      // Picks the low bytes of words 0, 2, 4 and 6: pixels 0, 2, 4, 6 from lo and 8, 10, 12, 14
      // from hi, which halve joins into eight bytes. Skipping the odd pixels loses nothing, since
      // both pixels of a pair carry the same group chroma.
      const __m128i even = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
      auto halve = [&](__m128i lo, __m128i hi) {
        return _mm_unpacklo_epi32(_mm_shuffle_epi8(lo, even), _mm_shuffle_epi8(hi, even));
      };
      // Sixteen pixels make eight chroma samples, so an 8-byte store ends exactly at the block's
      // last sample.
      st8(u + x / 2, halve(m.u0, m.u1));
      st8(v + x / 2, halve(m.v0, m.v1));
    });
  }
}

// YU8p to YUY2: Y unchanged, each chroma pair averaged rounding half up.
void yu8p_to_yuy2(const img::img_descriptor& dst, const img::img_descriptor& src) {
  const __m128i lo_bytes = _mm_set1_epi16(0x00FF);
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t *y = src.line(r, 0), *u = src.line(r, 1), *v = src.line(r, 2);
    uint8_t* d = dst.line(r);
    for_blocks(src.width, 16, [&](int32_t x) {
      auto pair_avg = [&](const uint8_t* p) {
        const __m128i s = ld(p + x);
        // The mask leaves the even samples as words and the shift the odd ones, so one average
        // handles eight pairs. Samples 10 and 13 give 12, where the plain level gives 11. x must
        // be even, or the pairs would straddle two groups.
        return _mm_avg_epu16(_mm_and_si128(s, lo_bytes), _mm_srli_epi16(s, 8));  // 8 words
      };
      const __m128i uv = _mm_packus_epi16(_mm_unpacklo_epi16(pair_avg(u), pair_avg(v)),
                                          _mm_unpackhi_epi16(pair_avg(u), pair_avg(v)));  // U0 V0 U1 V1 ...
      const __m128i yy = ld(y + x);
      // Interleaving Y with the U V byte sequence gives Y0 U0 Y1 V0, the offsets of yuy2_layout;
      // the low half covers pixels 0 to 7 and the high half pixels 8 to 15.
      st(d + x * 2, _mm_unpacklo_epi8(yy, uv));
      st(d + x * 2 + 16, _mm_unpackhi_epi8(yy, uv));
    });
  }
}

// Output byte j of a 16-pixel 4:1:1 block (24 bytes) from Y (16 bytes, source
// a) or the group means U0..U3, V0..V3 (source b); -1 where the other source
// supplies the byte.
template <class L>
struct y411_pack_masks {
  // Splits j into group g and position p inside the group. For Y411, j = 10 is g = 1, p = 4, which
  // is y[2], so the Y index is 4 * 1 + 2 = 6; j = 9 is p = 3, the V position, so the chroma index
  // is 4 + 1 = 5.
  static constexpr int8_t from(int j, bool want_y) {
    const int g = j / 6, p = j % 6;
    if (p == L::u) return want_y ? -1 : static_cast<int8_t>(g);
    if (p == L::v) return want_y ? -1 : static_cast<int8_t>(4 + g);
    for (int i = 0; i < 4; ++i)
      if (L::y[i] == p) return want_y ? static_cast<int8_t>(4 * g + i) : -1;
    return -1;
  }
  // Covers 16 output bytes from first on. With first = 16 only eight bytes are left in the block,
  // so the rest get -1. The array is aligned because _mm_load_si128 requires it.
  static __m128i mask(int first, bool want_y) {
    alignas(16) int8_t m[16];
    for (int k = 0; k < 16; ++k) m[k] = first + k < 24 ? from(first + k, want_y) : -1;
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
  }
};

// YU8p to Y411 or Y412: the four Y unchanged, U and V the means of four samples
// rounded down (as at the plain level).
template <class L>
void yu8p_to_y411(const img::img_descriptor& dst, const img::img_descriptor& src) {
  using M = y411_pack_masks<L>;
  // The first two masks build output bytes 0 to 15, the last two bytes 16 to 23. They depend only
  // on the layout, so they are made once per call.
  const __m128i ya = M::mask(0, true), ub = M::mask(0, false), yc = M::mask(16, true), ud = M::mask(16, false);
  const __m128i ones = _mm_set1_epi8(1);
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t *y = src.line(r, 0), *u = src.line(r, 1), *v = src.line(r, 2);
    uint8_t* d = dst.line(r);
    for_blocks(src.width, 16, [&](int32_t x) {
      auto means = [&](const uint8_t* p) {  // four words: sums of four samples, >> 2
        // The samples must be the first operand, which maddubs reads as unsigned; as the second,
        // values above 127 would count as negative. A sum of four is at most 1020, so no word
        // saturates. Samples 10, 11, 12, 14 give 47 >> 2 = 11.
        const __m128i pairs = _mm_maddubs_epi16(ld(p + x), ones);
        return _mm_srli_epi16(_mm_hadd_epi16(pairs, pairs), 2);
      };
      // hadd repeats its four sums in both halves, so the low halves suffice: the pack leaves
      // U0..U3 in bytes 0 to 3 and V0..V3 in bytes 4 to 7, the order that the masks index.
      const __m128i uv = _mm_packus_epi16(_mm_unpacklo_epi64(means(u), means(v)), _mm_setzero_si128());
      const __m128i yy = ld(y + x);
      uint8_t* o = d + x / 4 * 6;
      // A shuffle index of -1 yields zero, so the OR merges luma and chroma without overlap. The
      // 16-byte and 8-byte stores together write exactly the block's 24 bytes and stay inside the
      // row.
      st(o, _mm_or_si128(_mm_shuffle_epi8(yy, ya), _mm_shuffle_epi8(uv, ub)));
      st8(o + 16, _mm_or_si128(_mm_shuffle_epi8(yy, yc), _mm_shuffle_epi8(uv, ud)));
    });
  }
}

}  // namespace

// Gives each template instance a plain function with the signature that the tables below store.
#define OVK_KERNEL(name, body) \
  void name(img::img_descriptor dst, img::img_descriptor src) { body(dst, src); }

// The parentheses keep the comma between the template arguments from splitting the macro argument;
// instances with one template argument do without them.
OVK_KERNEL(convert_yuy2_to_bgr4_sse41, (to_bgr<yuy2_layout, 4>))
OVK_KERNEL(convert_uyvy_to_bgr4_sse41, (to_bgr<uyvy_layout, 4>))
OVK_KERNEL(convert_yuy2_to_bgr3_sse41, (to_bgr<yuy2_layout, 3>))
OVK_KERNEL(convert_uyvy_to_bgr3_sse41, (to_bgr<uyvy_layout, 3>))
OVK_KERNEL(convert_y411_to_bgr4_sse41, (to_bgr<y411_layout, 4>))
OVK_KERNEL(convert_y412_to_bgr4_sse41, (to_bgr<y412_layout, 4>))
OVK_KERNEL(convert_y411_to_bgr3_sse41, (to_bgr<y411_layout, 3>))
OVK_KERNEL(convert_y412_to_bgr3_sse41, (to_bgr<y412_layout, 3>))
OVK_KERNEL(convert_yuy2_to_y800_sse41, to_y800<yuy2_layout>)
OVK_KERNEL(convert_uyvy_to_y800_sse41, to_y800<uyvy_layout>)
OVK_KERNEL(convert_y411_to_y800_sse41, to_y800<y411_layout>)
OVK_KERNEL(convert_y412_to_y800_sse41, to_y800<y412_layout>)
OVK_KERNEL(convert_yuy2_to_yu8p_sse41, to_yu8p<yuy2_layout>)
OVK_KERNEL(convert_y411_to_yu8p_sse41, to_yu8p<y411_layout>)
OVK_KERNEL(convert_y412_to_yu8p_sse41, to_yu8p<y412_layout>)
OVK_KERNEL(convert_yu8p_to_yuy2_sse41, yu8p_to_yuy2)
OVK_KERNEL(convert_yu8p_to_y411_sse41, yu8p_to_y411<y411_layout>)
OVK_KERNEL(convert_yu8p_to_y412_sse41, yu8p_to_y411<y412_layout>)
OVK_KERNEL(convert_yuy2_to_i420_sse41, to_i420<yuy2_layout>)
OVK_KERNEL(convert_y411_to_i420_sse41, to_i420<y411_layout>)
OVK_KERNEL(convert_y412_to_i420_sse41, to_i420<y412_layout>)

#undef OVK_KERNEL

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

// These kernels need rows of at least 16 pixels and an even width, in line with the 16 and the 2
// in each entry.
constexpr fcc_transform_entry yuv422_to_bgr_sse41[] = {
    {f::BGR4, f::YUY2, 16, 1, 2, 1, convert_yuy2_to_bgr4_sse41},
    {f::BGR4, f::UYVY, 16, 1, 2, 1, convert_uyvy_to_bgr4_sse41},
    {f::BGR3, f::YUY2, 16, 1, 2, 1, convert_yuy2_to_bgr3_sse41},
    {f::BGR3, f::UYVY, 16, 1, 2, 1, convert_uyvy_to_bgr3_sse41},
};
constexpr fcc_transform_entry yuv422_to_y800_sse41[] = {
    {f::Y800, f::YUY2, 16, 1, 2, 1, convert_yuy2_to_y800_sse41},
    {f::Y800, f::UYVY, 16, 1, 2, 1, convert_uyvy_to_y800_sse41},
};
constexpr fcc_transform_entry yuy2_yu8p_sse41[] = {
    {f::YU8p, f::YUY2, 16, 1, 2, 1, convert_yuy2_to_yu8p_sse41},
    {f::YUY2, f::YU8p, 16, 1, 2, 1, convert_yu8p_to_yuy2_sse41},
};
// Rows are consumed in pairs here, hence the 2 in both height positions.
constexpr fcc_transform_entry yuy2_to_i420_sse41[] = {
    {f::I420, f::YUY2, 16, 2, 2, 2, convert_yuy2_to_i420_sse41},
};
constexpr fcc_transform_entry yuv411_to_bgr_sse41[] = {
    {f::BGR4, f::Y411, 16, 1, 4, 1, convert_y411_to_bgr4_sse41},
    {f::BGR4, f::Y412, 16, 1, 4, 1, convert_y412_to_bgr4_sse41},
    {f::BGR3, f::Y411, 16, 1, 4, 1, convert_y411_to_bgr3_sse41},
    {f::BGR3, f::Y412, 16, 1, 4, 1, convert_y412_to_bgr3_sse41},
};
constexpr fcc_transform_entry yuv411_to_y800_sse41[] = {
    {f::Y800, f::Y411, 16, 1, 4, 1, convert_y411_to_y800_sse41},
    {f::Y800, f::Y412, 16, 1, 4, 1, convert_y412_to_y800_sse41},
};
// Both directions need a width that is a multiple of 4, because x / 4 * 6 has to land on a group
// boundary.
constexpr fcc_transform_entry yuv411_yu8p_sse41[] = {
    {f::YU8p, f::Y411, 16, 1, 4, 1, convert_y411_to_yu8p_sse41},
    {f::YU8p, f::Y412, 16, 1, 4, 1, convert_y412_to_yu8p_sse41},
    {f::Y411, f::YU8p, 16, 1, 4, 1, convert_yu8p_to_y411_sse41},
    {f::Y412, f::YU8p, 16, 1, 4, 1, convert_yu8p_to_y412_sse41},
};
constexpr fcc_transform_entry yuv411_to_i420_sse41[] = {
    {f::I420, f::Y411, 16, 2, 4, 2, convert_y411_to_i420_sse41},
    {f::I420, f::Y412, 16, 2, 4, 2, convert_y412_to_i420_sse41},
};

}  // namespace

// std::size takes the count from the array, so a new entry needs no second edit. The arrays have
// static storage and outlive every call of a getter.
#define OVK_TABLE(getter, rows) \
  img_pipe::fcc_transform_table getter() { return {rows, std::size(rows)}; }

OVK_TABLE(get_yuv422_to_bgr_table_sse41, yuv422_to_bgr_sse41)
OVK_TABLE(get_yuv422_to_y800_table_sse41, yuv422_to_y800_sse41)
OVK_TABLE(get_yuy2_yu8p_table_sse41, yuy2_yu8p_sse41)
OVK_TABLE(get_yuy2_to_i420_table_sse41, yuy2_to_i420_sse41)
OVK_TABLE(get_yuv411_to_bgr_table_sse41, yuv411_to_bgr_sse41)
OVK_TABLE(get_yuv411_to_y800_table_sse41, yuv411_to_y800_sse41)
OVK_TABLE(get_yuv411_yu8p_table_sse41, yuv411_yu8p_sse41)
OVK_TABLE(get_yuv411_to_i420_table_sse41, yuv411_to_i420_sse41)

#undef OVK_TABLE

}  // namespace img_filter
