// Edge-directed demosaic, AVX2 member: 32 pixels per block with the SSE4.1
// member's rule per pixel (averages of two rounded half up, four-value
// averages as averages of pair averages, the same gradient choice, smoothing
// test and matrix), so both give the same bytes. Full blocks start at multiples
// of 32; one final block at count - 33 ends at pixel count - 2, and the edge
// copies fill pixels 0 and count - 1.

#include <immintrin.h>

#include <cstring>

#include "kernels/edge_debayer.h"
#include "kernels/edge_debayer_loop.h"
#include "kernels/edge_debayer_simd.h"

namespace img_filter {

namespace {

#define OVK_ALWAYS_INLINE inline __attribute__((always_inline))

OVK_ALWAYS_INLINE __m256i ld(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
// The byte averages, saturating adds and variable blends share two of the
// core's four vector pipes, while minimum, maximum, plain add and subtract
// and compares run on all four: the differences and the tests below use the
// latter.
OVK_ALWAYS_INLINE __m256i absdiff(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
}
// Top bit set exactly where d > 6 (d + 121 reaches 128, and saturation keeps
// it there), which is all that a variable blend reads of its mask.
OVK_ALWAYS_INLINE __m256i above_6(__m256i d) { return _mm256_adds_epu8(d, _mm256_set1_epi8(121)); }

// How the 3x3 matrix is applied: not at all, with every 1/64 coefficient in
// -64..127 (entries below 1.98, the usual case), or with any coefficient.
enum matrix_kind : int { no_matrix = 0, small_matrix = 1, any_matrix = 2 };

// The matrix for unsigned-by-signed byte multiply-adds on (R, G) and (B, 0)
// byte pairs, per output row r.
//
// small_matrix: rg[r] holds (M[r][0], M[r][1]) and b[r] (M[r][2], 0). A pair
// sum lies in -32640..64770 and saturates at 32767 only when it is at least
// that large; B M[r][2] (-16320..32385) is exact. A saturating 16-bit sum of
// the two is then the true sum S wherever S fits 16 bits, at least 16447
// (255 after >> 6) where the pair saturated or S exceeds 32767, and negative
// where S is below -32768: S >> 6 packs to exactly the clamped result.
//
// any_matrix: every coefficient c splits into c = 64 h + l with h = c >> 6
// (-1..3) and l = c & 63; S = 64 H + L with H = sum of v h and L = sum of v l.
// Both fit 16 bits (|H| <= 2295, 0 <= L <= 48195, no pair of L exceeds 32130),
// and S >> 6 = H + (L >> 6) exactly. rg / b hold the l bytes, hi_rg / hi_b the h.
struct matrix_bytes {
  __m256i rg[3], b[3], hi_rg[3], hi_b[3];
};

inline matrix_kind kind_of(const edge_debayer_context& ctx) {
  if (!ctx.use_matrix) return no_matrix;
  for (const auto& c : ctx.coef)
    if (c[0] > 127) return any_matrix;
  return small_matrix;
}

inline matrix_bytes bytes_of(const edge_debayer_context& ctx, matrix_kind kind) {
  matrix_bytes m{};
  auto pair = [](int a, int b) {
    return _mm256_set1_epi16(static_cast<short>((a & 0xFF) | ((b & 0xFF) << 8)));
  };
  for (int r = 0; r < 3; ++r) {
    const int c0 = ctx.coef[r * 3][0], c1 = ctx.coef[r * 3 + 1][0], c2 = ctx.coef[r * 3 + 2][0];
    if (kind == small_matrix) {
      m.rg[r] = pair(c0, c1);
      m.b[r] = pair(c2, 0);
    } else {
      m.rg[r] = pair(c0 & 63, c1 & 63);
      m.b[r] = pair(c2 & 63, 0);
      m.hi_rg[r] = pair(c0 >> 6, c1 >> 6);
      m.hi_b[r] = pair(c2 >> 6, 0);
    }
  }
  return m;
}

// Output channel r for 16 pixels of (R, G) and (B, 0) byte pairs as 16-bit
// values: negative for a negative sum, else at least sum >> 6 clamped to 255
// where it exceeds 255, so that the unsigned pack gives the result.
template <int kind>
OVK_ALWAYS_INLINE __m256i matrix_half(__m256i rg, __m256i b0, const matrix_bytes& m, int r) {
  if constexpr (kind == small_matrix) {
    return _mm256_srai_epi16(_mm256_adds_epi16(_mm256_maddubs_epi16(rg, m.rg[r]), _mm256_maddubs_epi16(b0, m.b[r])),
                             6);
  } else {
    const __m256i lo = _mm256_add_epi16(_mm256_maddubs_epi16(rg, m.rg[r]), _mm256_maddubs_epi16(b0, m.b[r]));
    const __m256i hi = _mm256_add_epi16(_mm256_maddubs_epi16(rg, m.hi_rg[r]), _mm256_maddubs_epi16(b0, m.hi_b[r]));
    return _mm256_add_epi16(hi, _mm256_srli_epi16(lo, 6));
  }
}

template <int kind>
OVK_ALWAYS_INLINE __m256i matrix_channel(const __m256i rg[2], const __m256i b0[2], const matrix_bytes& m, int r) {
  return _mm256_packus_epi16(matrix_half<kind>(rg[0], b0[0], m, r), matrix_half<kind>(rg[1], b0[1], m, r));
}

// A row's bytes at columns x - 1, x and x + 1.
struct taps {
  __m256i l, c, r;
};

OVK_ALWAYS_INLINE taps taps_at(const uint8_t* row, int32_t x) { return {ld(row + x - 1), ld(row + x), ld(row + x + 1)}; }

// The first block's taps: column -1 counts as 0; it only feeds pixel 0, which
// the edge copy replaces.
OVK_ALWAYS_INLINE taps taps_first(const uint8_t* row) {
  const __m256i c = ld(row);
  return {_mm256_alignr_epi8(c, _mm256_permute2x128_si256(c, c, 0x08), 15), c, ld(row + 1)};
}

enum class block_pos { first, full, last };

// `skip`: leading pixels of the final block that the last full block has
// already written (streaming rows only, see below).
template <int phase, int matrix, bool smooth, int bpp, bool stream, block_pos pos>
OVK_ALWAYS_INLINE void block(const taps& cur, const taps& up, const taps& down, uint8_t* dst_row, int32_t x,
                             const matrix_bytes& m, int32_t skip = 0) {
  const __m256i cl = cur.l, cc = cur.c, cr = cur.r;
  const __m256i ul = up.l, uc = up.c, ur = up.r;
  const __m256i dl = down.l, dc = down.c, dr = down.r;

  // Green sites: even columns in G B and G R rows; the final block starts at an odd column.
  constexpr bool green_even = phase == bayer_row_gb || phase == bayer_row_gr;
  constexpr bool green_first = green_even != (pos == block_pos::last);
  constexpr bool row_has_blue = phase == bayer_row_bg || phase == bayer_row_gb;
  const __m256i gm = _mm256_set1_epi16(green_first ? 0x00FF : static_cast<short>(0xFF00));

  const __m256i hz = _mm256_avg_epu8(cl, cr);
  const __m256i vt = _mm256_avg_epu8(uc, dc);
  const __m256i dh = absdiff(cl, cr);
  const __m256i dv = absdiff(uc, dc);
  // dh is not less than dv exactly where it is the larger of the two: the
  // masks of "not less" pick the mean, so no mask needs inverting.
  const __m256i dmax = _mm256_max_epu8(dh, dv);
  const __m256i h_not_less = _mm256_cmpeq_epi8(dmax, dh);
  const __m256i v_not_less = _mm256_cmpeq_epi8(dmax, dv);
  __m256i gn = _mm256_avg_epu8(hz, vt);
  gn = _mm256_blendv_epi8(hz, gn, h_not_less);
  gn = _mm256_blendv_epi8(vt, gn, v_not_less);
  const __m256i diag = _mm256_avg_epu8(_mm256_avg_epu8(ul, ur), _mm256_avg_epu8(dl, dr));
  __m256i gg = cc;
  if constexpr (smooth) {
    // Both differences at most 6 exactly where their maximum is.
    const __m256i not_ok = above_6(_mm256_max_epu8(absdiff(ul, ur), absdiff(ul, dl)));
    gg = _mm256_blendv_epi8(_mm256_avg_epu8(cc, diag), cc, not_ok);
  }
  __m256i G = _mm256_blendv_epi8(gn, gg, gm);
  const __m256i own_row = _mm256_blendv_epi8(cc, hz, gm);  // the colour this row carries
  const __m256i other = _mm256_blendv_epi8(diag, vt, gm);  // the colour of the rows above and below
  __m256i B = row_has_blue ? own_row : other;
  __m256i R = row_has_blue ? other : own_row;

  if constexpr (matrix != no_matrix) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i rg[2] = {_mm256_unpacklo_epi8(R, G), _mm256_unpackhi_epi8(R, G)};
    const __m256i b0[2] = {_mm256_unpacklo_epi8(B, z), _mm256_unpackhi_epi8(B, z)};
    R = matrix_channel<matrix>(rg, b0, m, 0);
    G = matrix_channel<matrix>(rg, b0, m, 1);
    B = matrix_channel<matrix>(rg, b0, m, 2);
  }

  if constexpr (stream && pos == block_pos::first) {
    // Pixel 0 takes pixel 1 here, so that no ordinary store follows into the
    // first streamed line.
    const __m256i fix = _mm256_setr_epi8(1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7,
                                         8, 9, 10, 11, 12, 13, 14, 15);
    B = _mm256_shuffle_epi8(B, fix), G = _mm256_shuffle_epi8(G, fix), R = _mm256_shuffle_epi8(R, fix);
  }

  uint8_t* d = dst_row + x * bpp;
  if constexpr (bpp == 3) {
    store_bgr3_16(d, _mm256_castsi256_si128(B), _mm256_castsi256_si128(G), _mm256_castsi256_si128(R));
    store_bgr3_16(d + 48, _mm256_extracti128_si256(B, 1), _mm256_extracti128_si256(G, 1),
                  _mm256_extracti128_si256(R, 1));
  } else {
    const __m256i ff = _mm256_set1_epi8(-1);
    const __m256i bg_lo = _mm256_unpacklo_epi8(B, G), bg_hi = _mm256_unpackhi_epi8(B, G);
    const __m256i ra_lo = _mm256_unpacklo_epi8(R, ff), ra_hi = _mm256_unpackhi_epi8(R, ff);
    // Per 128-bit lane: pixels 0-3 and 4-7 (from lo), 8-11 and 12-15 (from hi) of the lane's 16.
    const __m256i p0 = _mm256_unpacklo_epi16(bg_lo, ra_lo), p1 = _mm256_unpackhi_epi16(bg_lo, ra_lo);
    const __m256i p2 = _mm256_unpacklo_epi16(bg_hi, ra_hi), p3 = _mm256_unpackhi_epi16(bg_hi, ra_hi);
    const __m256i out[4] = {_mm256_permute2x128_si256(p0, p1, 0x20), _mm256_permute2x128_si256(p2, p3, 0x20),
                            _mm256_permute2x128_si256(p0, p1, 0x31), _mm256_permute2x128_si256(p2, p3, 0x31)};
    if constexpr (stream && pos == block_pos::last) {
      // An ordinary store into a cache line that a streaming store has just
      // begun stalls until the line is flushed: write only the pixels after
      // the last full block (their lines are untouched so far).
      if (skip == 1) {
        // A width that is a multiple of 32, the usual case: the pixels one
        // place on, from a 32-byte boundary, end with a copy of pixel
        // count - 2, which is the row's last pixel. No copy through memory.
        uint8_t* e = d + 4;
        for (int i = 0; i < 3; ++i)
          _mm256_store_si256(reinterpret_cast<__m256i*>(e + 32 * i),
                             _mm256_alignr_epi8(_mm256_permute2x128_si256(out[i], out[i + 1], 0x21), out[i], 4));
        _mm256_store_si256(reinterpret_cast<__m256i*>(e + 96),
                           _mm256_permutevar8x32_epi32(out[3], _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7)));
        return;
      }
      alignas(32) uint8_t tmp[128];
      for (int i = 0; i < 4; ++i) _mm256_store_si256(reinterpret_cast<__m256i*>(tmp + i * 32), out[i]);
      std::memcpy(d + skip * 4, tmp + skip * 4, static_cast<size_t>(128 - skip * 4));
    } else {
      for (int i = 0; i < 4; ++i) {
        auto* p = reinterpret_cast<__m256i*>(d + i * 32);
        if constexpr (stream) _mm256_stream_si256(p, out[i]);
        else _mm256_storeu_si256(p, out[i]);
      }
    }
  }
}

// The row's variant for one phase, option set, pixel size and store kind:
// full blocks at 0, 32, ... below count - 33, the final block at count - 33.
// Each block loads its taps unaligned: on the processors measured three loads
// beat one load and the lane-crossing shuffles that rebuild the neighbours.
template <int phase, int matrix, bool smooth, int bpp, bool stream>
void edge_row(const edge_row_set& rows, int32_t count, const matrix_bytes& m) {
  const uint8_t* C = rows.current;
  const uint8_t* U = rows.above;
  const uint8_t* D = rows.below;
  // A local copy: the stores below could otherwise be taken to change the record.
  uint8_t* const dst = rows.dst;
  block<phase, matrix, smooth, bpp, stream, block_pos::first>(taps_first(C), taps_first(U), taps_first(D), dst, 0, m);
  // The row below is the one not yet read by earlier rows: it is fetched
  // 512 bytes ahead. Past the row's end that is the start of the next row
  // below, which the next row needs; a prefetch never faults, and the address
  // is formed as an integer since it may lie past the image.
  const uintptr_t ahead = reinterpret_cast<uintptr_t>(D) + 512;
  // Two blocks per step, so that one prefetch serves each 64-byte line.
  auto full = [&](int32_t at) {
    block<phase, matrix, smooth, bpp, stream, block_pos::full>(taps_at(C, at), taps_at(U, at), taps_at(D, at), dst,
                                                               at, m);
  };
  int32_t x = 32;
  for (; x + 32 < count - 33; x += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(ahead + static_cast<uintptr_t>(x)), _MM_HINT_T0);
    full(x);
    full(x + 32);
  }
  if (x < count - 33) {
    _mm_prefetch(reinterpret_cast<const char*>(ahead + static_cast<uintptr_t>(x)), _MM_HINT_T0);
    full(x);
    x += 32;
  }
  const int32_t f = count - 33;
  block<phase, matrix, smooth, bpp, stream, block_pos::last>(taps_at(C, f), taps_at(U, f), taps_at(D, f), dst, f,
                                                             m, x - f);
}

template <int matrix, bool smooth, int bpp, bool stream>
void edge_row_phase(int phase, const edge_row_set& rows, int32_t count, const matrix_bytes& m) {
  switch (phase) {
    case bayer_row_bg: edge_row<0, matrix, smooth, bpp, stream>(rows, count, m); break;
    case bayer_row_gb: edge_row<1, matrix, smooth, bpp, stream>(rows, count, m); break;
    case bayer_row_gr: edge_row<2, matrix, smooth, bpp, stream>(rows, count, m); break;
    case bayer_row_rg: edge_row<3, matrix, smooth, bpp, stream>(rows, count, m); break;
    default: break;  // nothing but the edge copies
  }
}

// The options of a context in the form the rows use: made once per image by
// the kernels, once per call by the row entries.
struct row_setup {
  matrix_kind kind;
  bool smooth;
  matrix_bytes m;
};

inline row_setup setup_of(const edge_debayer_context& ctx) {
  const matrix_kind kind = kind_of(ctx);
  return {kind, ctx.smooth_green != 0, bytes_of(ctx, kind)};
}

template <int matrix, int bpp, bool stream>
void edge_row_smooth(int phase, const edge_row_set& rows, int32_t count, const row_setup& s) {
  if (s.smooth)
    edge_row_phase<matrix, true, bpp, stream>(phase, rows, count, s.m);
  else
    edge_row_phase<matrix, false, bpp, stream>(phase, rows, count, s.m);
}

template <int bpp, bool stream>
void edge_row_options(int phase, const edge_row_set& rows, int32_t count, const row_setup& s) {
  switch (s.kind) {
    case no_matrix: edge_row_smooth<no_matrix, bpp, stream>(phase, rows, count, s); break;
    case small_matrix: edge_row_smooth<small_matrix, bpp, stream>(phase, rows, count, s); break;
    case any_matrix: edge_row_smooth<any_matrix, bpp, stream>(phase, rows, count, s); break;
  }
}

// Pixel 0 takes pixel 1 (unless the first block did) and pixel count - 1
// takes pixel count - 2 (unless the final block did).
template <int bpp, bool first_done = false>
inline void edge_copies(uint8_t* d, int32_t count, bool last_done = false) {
  if constexpr (!first_done) std::memcpy(d, d + bpp, bpp);
  if (!last_done) std::memcpy(d + (count - 1) * bpp, d + (count - 2) * bpp, bpp);
}

void row_bgr3(int phase, const edge_row_set& rows, int count, const row_setup& s) {
  edge_row_options<3, false>(phase, rows, count, s);
  edge_copies<3>(rows.dst, count);
}

// A destination row on a 32-byte boundary takes non-temporal stores for its
// full blocks: the output is usually consumed later or on another thread.
// True when the row streamed: the caller fences once its streaming ends, so
// that the rows are visible to whichever thread hands the frame on.
bool row_bgr4(int phase, const edge_row_set& rows, int count, const row_setup& s) {
  if ((reinterpret_cast<uintptr_t>(rows.dst) & 31) == 0 && phase >= 0 && phase <= 3) {
    edge_row_options<4, true>(phase, rows, count, s);
    edge_copies<4, true>(rows.dst, count, count % 32 == 0);
    return true;
  }
  edge_row_options<4, false>(phase, rows, count, s);
  edge_copies<4>(rows.dst, count);
  return false;
}

constexpr int32_t avx2_min_width = 64;

}  // namespace

void edge_debayer_row_bgr3_avx2(int phase, const edge_row_set* rows, int count, const edge_debayer_context* ctx) {
  row_bgr3(phase, *rows, count, setup_of(*ctx));
}

void edge_debayer_row_bgr4_avx2(int phase, const edge_row_set* rows, int count, const edge_debayer_context* ctx) {
  if (row_bgr4(phase, *rows, count, setup_of(*ctx))) _mm_sfence();
}

// The kernels prepare the matrix bytes once for all rows.
void edge_debayer_bgr3_avx2(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform::transform_params& params) {
  const row_setup s = setup_of(make_edge_debayer_context(params));
  edge_debayer_band(dst, src, avx2_min_width,
                    [&](bayer_row_type t, const edge_row_set& r) { row_bgr3(t, r, src.width, s); });
}

void edge_debayer_bgr4_avx2(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform::transform_params& params) {
  const row_setup s = setup_of(make_edge_debayer_context(params));
  bool streamed = false;
  edge_debayer_band(dst, src, avx2_min_width,
                    [&](bayer_row_type t, const edge_row_set& r) { streamed |= row_bgr4(t, r, src.width, s); });
  if (streamed) _mm_sfence();
}

namespace {

using img_pipe::fcc_param_transform_entry;
namespace f = img::fcc;

constexpr fcc_param_transform_entry edge_table_avx2[] = {
    {f::BGR4, f::BA81, 64, 2, 2, 2, edge_debayer_bgr4_avx2}, {f::BGR4, f::GBRG, 64, 2, 2, 2, edge_debayer_bgr4_avx2},
    {f::BGR4, f::RGGB, 64, 2, 2, 2, edge_debayer_bgr4_avx2}, {f::BGR4, f::GRBG, 64, 2, 2, 2, edge_debayer_bgr4_avx2},
    {f::BGR3, f::BA81, 64, 2, 2, 2, edge_debayer_bgr3_avx2}, {f::BGR3, f::GBRG, 64, 2, 2, 2, edge_debayer_bgr3_avx2},
    {f::BGR3, f::RGGB, 64, 2, 2, 2, edge_debayer_bgr3_avx2}, {f::BGR3, f::GRBG, 64, 2, 2, 2, edge_debayer_bgr3_avx2},
};

}  // namespace

img_pipe::fcc_param_transform_table get_edge_debayer_table_avx2() {
  return {edge_table_avx2, std::size(edge_table_avx2)};
}

img_pipe::param_kernel find_edge_debayer_avx2(img::img_format dst, img::img_format src) {
  if (dst.width != src.width || dst.height != src.height) return nullptr;
  const auto t = get_edge_debayer_table_avx2();
  return img_pipe::find_in_table(t.rows, t.count, dst, src);
}

}  // namespace img_filter
