// Edge-directed demosaic, SSE4.1 member: 16 pixels per block. The same
// samples are combined as in the plain member (row types, band handling,
// gradient tests and tie-break, smoothing test, first and last columns, matrix
// and clamp); only the averages differ: every average of two rounds half up
// and four-value averages are averages of pair averages, so each interpolated
// value equals the plain one or is 1 above it.

#include <smmintrin.h>


#include "kernels/edge_debayer.h"
#include "kernels/edge_debayer_loop.h"
#include "kernels/edge_debayer_simd.h"

namespace img_filter {

namespace {

inline __m128i ld(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i absdiff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
// a < b, unsigned bytes.
inline __m128i less_u8(__m128i a, __m128i b) {
  return _mm_andnot_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(_mm_min_epu8(a, b), a));
}
inline __m128i at_most_6(__m128i d) { return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(6)), d); }

// The colour matrix as pair vectors for 16x16 -> 32-bit multiply-adds:
// rg[k] holds (c_k0, c_k1) and b[k] (c_k2, 0) in every 32-bit lane.
struct edge_debayer_coeffs_x8 {
  __m128i rg[3];
  __m128i b[3];
};

edge_debayer_coeffs_x8 broadcast(const edge_debayer_coeffs& k) {
  edge_debayer_coeffs_x8 v;
  for (int row = 0; row < 3; ++row) {
    v.rg[row] = _mm_set1_epi32(static_cast<int>(static_cast<uint16_t>(k.c[row * 3]) |
                                                static_cast<uint32_t>(static_cast<uint16_t>(k.c[row * 3 + 1])) << 16));
    v.b[row] = _mm_set1_epi32(static_cast<uint16_t>(k.c[row * 3 + 2]));
  }
  return v;
}

// Output channel `row` of the matrix for 16 pixels: 0 for a negative sum, else
// min(sum >> 6, 255).
inline __m128i matrix_channel(const __m128i rg[4], const __m128i b[4], const edge_debayer_coeffs_x8& k, int row) {
  __m128i q[4];
  for (int i = 0; i < 4; ++i) {
    const __m128i s = _mm_add_epi32(_mm_madd_epi16(rg[i], k.rg[row]), _mm_madd_epi16(b[i], k.b[row]));
    q[i] = _mm_srai_epi32(s, 6);
  }
  return _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
}

enum class block_pos { first, middle, last };

template <int type, bool matrix, bool smooth, int bpp, bool stream, block_pos pos>
inline void block(const edge_debayer_rows& rows, int32_t x, const edge_debayer_coeffs_x8& k) {
  auto three = [&](const uint8_t* row, __m128i& l, __m128i& c, __m128i& r) {
    c = ld(row + x);
    if constexpr (pos == block_pos::first) l = _mm_slli_si128(c, 1);  // column -1 only feeds pixel 0
    else l = ld(row + x - 1);
    if constexpr (pos == block_pos::last) r = _mm_srli_si128(c, 1);  // column W only feeds pixel W - 1
    else r = ld(row + x + 1);
  };
  __m128i cl, cc, cr, ul, uc, ur, dl, dc, dr;
  three(rows.current, cl, cc, cr);
  three(rows.above, ul, uc, ur);
  three(rows.below, dl, dc, dr);

  constexpr bool green_even = type == bayer_row_gb || type == bayer_row_gr;
  constexpr bool row_has_blue = type == bayer_row_bg || type == bayer_row_gb;
  const __m128i gm = _mm_set1_epi16(green_even ? 0x00FF : static_cast<short>(0xFF00));

  const __m128i hz = _mm_avg_epu8(cl, cr);
  const __m128i vt = _mm_avg_epu8(uc, dc);
  const __m128i dh = absdiff(cl, cr);
  const __m128i dv = absdiff(uc, dc);
  __m128i gn = _mm_avg_epu8(hz, vt);
  gn = _mm_blendv_epi8(gn, hz, less_u8(dh, dv));
  gn = _mm_blendv_epi8(gn, vt, less_u8(dv, dh));
  const __m128i diag = _mm_avg_epu8(_mm_avg_epu8(ul, ur), _mm_avg_epu8(dl, dr));
  __m128i gg = cc;
  if constexpr (smooth) {
    const __m128i ok = _mm_and_si128(at_most_6(absdiff(ul, ur)), at_most_6(absdiff(ul, dl)));
    gg = _mm_blendv_epi8(cc, _mm_avg_epu8(cc, diag), ok);
  }
  __m128i G = _mm_blendv_epi8(gn, gg, gm);
  const __m128i own_row = _mm_blendv_epi8(cc, hz, gm);   // the colour this row carries
  const __m128i other = _mm_blendv_epi8(diag, vt, gm);   // the colour of the rows above and below
  __m128i B = row_has_blue ? own_row : other;
  __m128i R = row_has_blue ? other : own_row;

  if constexpr (matrix) {
    const __m128i z = _mm_setzero_si128();
    const __m128i Rl = _mm_unpacklo_epi8(R, z), Rh = _mm_unpackhi_epi8(R, z);
    const __m128i Gl = _mm_unpacklo_epi8(G, z), Gh = _mm_unpackhi_epi8(G, z);
    const __m128i Bl = _mm_unpacklo_epi8(B, z), Bh = _mm_unpackhi_epi8(B, z);
    const __m128i rg[4] = {_mm_unpacklo_epi16(Rl, Gl), _mm_unpackhi_epi16(Rl, Gl), _mm_unpacklo_epi16(Rh, Gh),
                           _mm_unpackhi_epi16(Rh, Gh)};
    const __m128i bz[4] = {_mm_unpacklo_epi16(Bl, z), _mm_unpackhi_epi16(Bl, z), _mm_unpacklo_epi16(Bh, z),
                           _mm_unpackhi_epi16(Bh, z)};
    R = matrix_channel(rg, bz, k, 0);
    G = matrix_channel(rg, bz, k, 1);
    B = matrix_channel(rg, bz, k, 2);
  }

  if constexpr (pos == block_pos::first) {
    const __m128i fix = _mm_setr_epi8(1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    B = _mm_shuffle_epi8(B, fix), G = _mm_shuffle_epi8(G, fix), R = _mm_shuffle_epi8(R, fix);
  } else if constexpr (pos == block_pos::last) {
    const __m128i fix = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 14);
    B = _mm_shuffle_epi8(B, fix), G = _mm_shuffle_epi8(G, fix), R = _mm_shuffle_epi8(R, fix);
  }

  uint8_t* d = rows.dst + x * bpp;
  if constexpr (bpp == 3) {
    store_bgr3_16(d, B, G, R);
  } else {
    const __m128i ff = _mm_set1_epi8(-1);
    const __m128i bg_lo = _mm_unpacklo_epi8(B, G), bg_hi = _mm_unpackhi_epi8(B, G);
    const __m128i ra_lo = _mm_unpacklo_epi8(R, ff), ra_hi = _mm_unpackhi_epi8(R, ff);
    const __m128i out[4] = {_mm_unpacklo_epi16(bg_lo, ra_lo), _mm_unpackhi_epi16(bg_lo, ra_lo),
                            _mm_unpacklo_epi16(bg_hi, ra_hi), _mm_unpackhi_epi16(bg_hi, ra_hi)};
    for (int i = 0; i < 4; ++i) {
      auto* p = reinterpret_cast<__m128i*>(d + i * 16);
      if constexpr (stream && pos != block_pos::last) _mm_stream_si128(p, out[i]);
      else _mm_storeu_si128(p, out[i]);
    }
  }
}

// Blocks at 0, 16, 32, ... below W - 16, then a final block at W - 16 that may
// overlap the one before it (equal bytes).
template <int type, bool matrix, bool smooth, int bpp, bool stream>
void row_blocks(const edge_debayer_rows& rows, int32_t width, const edge_debayer_coeffs_x8& k) {
  block<type, matrix, smooth, bpp, stream, block_pos::first>(rows, 0, k);
  int32_t x = 16;
  for (; x < width - 16; x += 16) block<type, matrix, smooth, bpp, stream, block_pos::middle>(rows, x, k);
  block<type, matrix, smooth, bpp, stream, block_pos::last>(rows, width - 16, k);
}

template <int bpp, bool stream, bool matrix, bool smooth>
inline void row_typed(bayer_row_type type, const edge_debayer_rows& rows, int32_t width,
                      const edge_debayer_coeffs_x8& k) {
  switch (type) {
    case bayer_row_bg: row_blocks<0, matrix, smooth, bpp, stream>(rows, width, k); break;
    case bayer_row_gb: row_blocks<1, matrix, smooth, bpp, stream>(rows, width, k); break;
    case bayer_row_gr: row_blocks<2, matrix, smooth, bpp, stream>(rows, width, k); break;
    case bayer_row_rg: row_blocks<3, matrix, smooth, bpp, stream>(rows, width, k); break;
  }
}

template <int bpp, bool stream>
inline void row_any(bayer_row_type type, const edge_debayer_rows& rows, int32_t width, const edge_debayer_coeffs& c,
                    const edge_debayer_coeffs_x8& k) {
  if (c.apply_matrix) {
    if (c.smooth_green) row_typed<bpp, stream, true, true>(type, rows, width, k);
    else row_typed<bpp, stream, true, false>(type, rows, width, k);
  } else {
    if (c.smooth_green) row_typed<bpp, stream, false, true>(type, rows, width, k);
    else row_typed<bpp, stream, false, false>(type, rows, width, k);
  }
}

inline void row_bgr3(bayer_row_type type, const edge_debayer_rows& rows, int32_t width, const edge_debayer_coeffs& c,
                     const edge_debayer_coeffs_x8& k) {
  row_any<3, false>(type, rows, width, c, k);
}

// With a destination row on a 16-byte boundary every block but the final one
// is written with streaming stores: the demosaic output is usually consumed
// later (or by another thread), so it should not evict the source rows.
inline void row_bgr4(bayer_row_type type, const edge_debayer_rows& rows, int32_t width, const edge_debayer_coeffs& c,
                     const edge_debayer_coeffs_x8& k) {
  if ((reinterpret_cast<uintptr_t>(rows.dst) & 15) == 0) row_any<4, true>(type, rows, width, c, k);
  else row_any<4, false>(type, rows, width, c, k);
}

constexpr int32_t sse41_min_width = 32;

}  // namespace

void edge_debayer_bgr3_sse41(const img::img_descriptor& dst, const img::img_descriptor& src,
                             const transform::transform_params& params) {
  const edge_debayer_coeffs c = make_edge_debayer_coeffs(params);
  const edge_debayer_coeffs_x8 k = broadcast(c);
  edge_debayer_band(dst, src, sse41_min_width, [&](bayer_row_type t, const edge_debayer_rows& r) {
    row_bgr3(t, r, src.width, c, k);
  });
}

void edge_debayer_bgr4_sse41(const img::img_descriptor& dst, const img::img_descriptor& src,
                             const transform::transform_params& params) {
  const edge_debayer_coeffs c = make_edge_debayer_coeffs(params);
  const edge_debayer_coeffs_x8 k = broadcast(c);
  edge_debayer_band(dst, src, sse41_min_width, [&](bayer_row_type t, const edge_debayer_rows& r) {
    row_bgr4(t, r, src.width, c, k);
  });
}

namespace {

using img_pipe::fcc_param_transform_entry;
namespace f = img::fcc;

constexpr fcc_param_transform_entry edge_table_sse41[] = {
    {f::BGR4, f::BA81, 32, 2, 2, 2, edge_debayer_bgr4_sse41}, {f::BGR4, f::GBRG, 32, 2, 2, 2, edge_debayer_bgr4_sse41},
    {f::BGR4, f::RGGB, 32, 2, 2, 2, edge_debayer_bgr4_sse41}, {f::BGR4, f::GRBG, 32, 2, 2, 2, edge_debayer_bgr4_sse41},
    {f::BGR3, f::BA81, 32, 2, 2, 2, edge_debayer_bgr3_sse41}, {f::BGR3, f::GBRG, 32, 2, 2, 2, edge_debayer_bgr3_sse41},
    {f::BGR3, f::RGGB, 32, 2, 2, 2, edge_debayer_bgr3_sse41}, {f::BGR3, f::GRBG, 32, 2, 2, 2, edge_debayer_bgr3_sse41},
};

}  // namespace

img_pipe::fcc_param_transform_table get_edge_debayer_table_sse41() {
  return {edge_table_sse41, std::size(edge_table_sse41)};
}

img_pipe::param_kernel find_edge_debayer_sse41(img::img_format dst, img::img_format src) {
  if (dst.width != src.width || dst.height != src.height) return nullptr;
  const auto t = get_edge_debayer_table_sse41();
  return img_pipe::find_in_table(t.rows, t.count, dst, src);
}

}  // namespace img_filter
