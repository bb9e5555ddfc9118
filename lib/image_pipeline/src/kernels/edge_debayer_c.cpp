// Edge-directed demosaic, plain member. Integer arithmetic only; every average
// truncates. One specialised row loop per row type, matrix and smoothing
// option, chosen once per row.

#include <cstdlib>

#include "kernels/edge_debayer.h"
#include "kernels/edge_debayer_loop.h"

namespace img_filter {

// Demosaics 8-bit Bayer rows into BGR3 or BGR4 one pixel at a time, and also supplies the phase
// lookup and the fixed-point conversion that the AVX2 member uses through its context. A kernel
// converts the parameters once, then edge_debayer_band passes each row's type and pointers to a
// row function. That function turns the pixel size, row type and options into template arguments,
// so the pixel loop carries no tests for them. Rows share nothing but the read-only coefficients.
int bayer8_phase(img::fourcc_type fourcc) {
  switch (fourcc) {
    case img::fcc::BA81: return 0;
    case img::fcc::GBRG: return 1;
    case img::fcc::GRBG: return 2;
    case img::fcc::RGGB: return 3;
    default: return -1;
  }
}

int16_t edge_debayer_coeff(float m) {
  if (m <= -1.0f) return -64;
  // Values just under 3.98 give 254 (3.98 x 64 = 254.72, truncated), so 255 comes only from this
  // clamp.
  if (m >= 3.98f) return 255;
  // NaN fails both comparisons above and would reach the integer cast, which is undefined for it.
  if (m != m) return 0;
  return static_cast<int16_t>(m * 64.0f);  // |m x 64| < 255: truncation is defined
}

edge_debayer_coeffs make_edge_debayer_coeffs(const transform::transform_params& params) {
  edge_debayer_coeffs c{};
  for (int i = 0; i < 9; ++i) c.c[i] = edge_debayer_coeff(params.color_matrix[i]);
  c.apply_matrix = params.apply_matrix;
  c.smooth_green = params.smooth_green;
  return c;
}

edge_debayer_context make_edge_debayer_context(const transform::transform_params& params) {
  edge_debayer_context ctx{};
  const edge_debayer_coeffs c = make_edge_debayer_coeffs(params);
  for (int k = 0; k < 9; ++k)
    for (int16_t& lane : ctx.coef[k]) lane = c.c[k];
  ctx.use_matrix = c.apply_matrix;
  ctx.smooth_green = c.smooth_green;
  return ctx;
}

namespace {

// Removes the 1/64 scale and clamps to a byte: a sum of 19200 gives 300 and so 255. The largest
// possible sum, 3 x 255 x 255, is far inside int.
inline uint8_t matrix_out(int sum) { return sum < 0 ? 0 : static_cast<uint8_t>(sum >> 6 > 255 ? 255 : sum >> 6); }

template <int type, bool matrix, bool smooth, int bpp>
void edge_row(const edge_debayer_rows& rows, int32_t width, const edge_debayer_coeffs& k) {
  const uint8_t* U = rows.above;
  const uint8_t* C = rows.current;
  const uint8_t* D = rows.below;
  // Green sits at even columns in G B and G R rows, at odd columns otherwise;
  // B G and G B rows carry blue (their green sites take blue from the row).
  constexpr int green_parity = (type == bayer_row_gb || type == bayer_row_gr) ? 0 : 1;
  constexpr bool row_has_blue = type == bayer_row_bg || type == bayer_row_gb;

  // Takes red, green, blue but stores blue first. The matrix rows all read the unmodified inputs.
  // Without a matrix the casts lose nothing, since every input is a source byte or an average of
  // bytes.
  auto put = [&](int32_t x, int r, int g, int b) {
    uint8_t ob, og, orr;
    if constexpr (matrix) {
      orr = matrix_out(k.c[0] * r + k.c[1] * g + k.c[2] * b);
      og = matrix_out(k.c[3] * r + k.c[4] * g + k.c[5] * b);
      ob = matrix_out(k.c[6] * r + k.c[7] * g + k.c[8] * b);
    } else {
      ob = static_cast<uint8_t>(b), og = static_cast<uint8_t>(g), orr = static_cast<uint8_t>(r);
    }
    uint8_t* o = rows.dst + x * bpp;
    o[0] = ob;
    o[1] = og;
    o[2] = orr;
    if constexpr (bpp == 4) o[3] = 255;
  };
  auto copy_px = [&](int32_t to, int32_t from) {
    for (int i = 0; i < bpp; ++i) rows.dst[to * bpp + i] = rows.dst[from * bpp + i];
  };

  // At a green site the diagonal neighbours are green too. When upper left is within 6 of both
  // upper right and lower left, the centre gets half the weight and each diagonal an eighth:
  // diagonals 100, 104, 98, 102 around 110 give 844 >> 3 = 105.
  auto green_site = [&](int32_t x) {
    int g = C[x];
    if constexpr (smooth) {
      const int ul = U[x - 1], ur = U[x + 1], ll = D[x - 1], lr = D[x + 1];
      if (std::abs(ul - ur) <= 6 && std::abs(ul - ll) <= 6) g = (ul + ur + ll + lr + 4 * C[x]) >> 3;
    }
    const int same = (C[x - 1] + C[x + 1]) >> 1;
    const int other = (U[x] + D[x]) >> 1;
    if constexpr (row_has_blue) put(x, other, g, same);
    else put(x, same, g, other);
  };
  // Green follows the direction that changes less: left 100 and right 104 against above 60 and
  // below 140 gives dh 4, dv 80, so green is 102.
  auto colour_site = [&](int32_t x) {
    const int own = C[x];
    const int dh = std::abs(C[x - 1] - C[x + 1]);
    const int dv = std::abs(U[x] - D[x]);
    // All three candidates, then a select: the direction is data-dependent
    // and a branch on it mispredicts on textured images.
    const int sh = C[x - 1] + C[x + 1], sv = U[x] + D[x];
    // One truncation over all four values: sums 201 and 203 give 101, where the AVX2 member's
    // rounded pair averages give 102.
    const int g_tie = (sh + sv) >> 2;
    const int g_dir = dh < dv ? sh >> 1 : sv >> 1;
    const int g = dh == dv ? g_tie : g_dir;
    const int opposite = (U[x - 1] + U[x + 1] + D[x - 1] + D[x + 1]) >> 2;
    if constexpr (row_has_blue) put(x, opposite, g, own);
    else put(x, own, g, opposite);
  };
  auto pixel = [&](int32_t x) {
    if ((x & 1) == green_parity) green_site(x);
    else colour_site(x);
  };

  // Column 1 is done alone so that the loop can start on an even column. At width 8 the loop
  // covers 2 to 5 and pixel 6 follows; at width 4 it does not run.
  pixel(1);
  // Pairs start at even columns, so the site kinds of a pair are fixed.
  for (int32_t x = 2; x + 1 < width - 2; x += 2) {
    if constexpr (green_parity == 0) {
      green_site(x);
      colour_site(x + 1);
    } else {
      colour_site(x);
      green_site(x + 1);
    }
  }
  pixel(width - 2);
  // Columns 0 and width - 1 lack a neighbour on one side, so they repeat the finished pixel beside
  // them; both copies must follow the pixel calls.
  copy_px(0, 1);
  copy_px(width - 1, width - 2);
}

template <int bpp, bool matrix, bool smooth>
inline void edge_row_typed(bayer_row_type type, const edge_debayer_rows& rows, int32_t width,
                           const edge_debayer_coeffs& k) {
  // A type outside the four writes nothing, not even the edge copies, because those are made
  // inside edge_row.
  switch (type) {
    case bayer_row_bg: edge_row<0, matrix, smooth, bpp>(rows, width, k); break;
    case bayer_row_gb: edge_row<1, matrix, smooth, bpp>(rows, width, k); break;
    case bayer_row_gr: edge_row<2, matrix, smooth, bpp>(rows, width, k); break;
    case bayer_row_rg: edge_row<3, matrix, smooth, bpp>(rows, width, k); break;
  }
}

template <int bpp>
inline void edge_row_any(bayer_row_type type, const edge_debayer_rows& rows, int32_t width,
                         const edge_debayer_coeffs& k) {
  if (k.apply_matrix) {
    if (k.smooth_green) edge_row_typed<bpp, true, true>(type, rows, width, k);
    else edge_row_typed<bpp, true, false>(type, rows, width, k);
  } else {
    if (k.smooth_green) edge_row_typed<bpp, false, true>(type, rows, width, k);
    else edge_row_typed<bpp, false, false>(type, rows, width, k);
  }
}

}  // namespace

void edge_debayer_row_bgr3(bayer_row_type type, const edge_debayer_rows& rows, int32_t width,
                           const edge_debayer_coeffs& coeffs) {
  edge_row_any<3>(type, rows, width, coeffs);
}
void edge_debayer_row_bgr4(bayer_row_type type, const edge_debayer_rows& rows, int32_t width,
                           const edge_debayer_coeffs& coeffs) {
  edge_row_any<4>(type, rows, width, coeffs);
}

void edge_debayer_bgr3_c(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const transform::transform_params& params) {
  const edge_debayer_coeffs k = make_edge_debayer_coeffs(params);
  // The 4 is this member's minimum width, the same as in its table rows below.
  edge_debayer_band(dst, src, 4, [&](bayer_row_type t, const edge_debayer_rows& r) {
    edge_debayer_row_bgr3(t, r, src.width, k);
  });
}
void edge_debayer_bgr4_c(const img::img_descriptor& dst, const img::img_descriptor& src,
                         const transform::transform_params& params) {
  const edge_debayer_coeffs k = make_edge_debayer_coeffs(params);
  edge_debayer_band(dst, src, 4, [&](bayer_row_type t, const edge_debayer_rows& r) {
    edge_debayer_row_bgr4(t, r, src.width, k);
  });
}

namespace {

using img_pipe::fcc_param_transform_entry;
namespace f = img::fcc;

constexpr fcc_param_transform_entry edge_table_c[] = {
    {f::BGR4, f::BA81, 4, 2, 2, 2, edge_debayer_bgr4_c}, {f::BGR4, f::GBRG, 4, 2, 2, 2, edge_debayer_bgr4_c},
    {f::BGR4, f::RGGB, 4, 2, 2, 2, edge_debayer_bgr4_c}, {f::BGR4, f::GRBG, 4, 2, 2, 2, edge_debayer_bgr4_c},
    {f::BGR3, f::BA81, 4, 2, 2, 2, edge_debayer_bgr3_c}, {f::BGR3, f::GBRG, 4, 2, 2, 2, edge_debayer_bgr3_c},
    {f::BGR3, f::RGGB, 4, 2, 2, 2, edge_debayer_bgr3_c}, {f::BGR3, f::GRBG, 4, 2, 2, 2, edge_debayer_bgr3_c},
};

}  // namespace

img_pipe::fcc_param_transform_table get_edge_debayer_table_c() { return {edge_table_c, std::size(edge_table_c)}; }

img_pipe::param_kernel find_edge_debayer_c(img::img_format dst, img::img_format src) {
  // The kernels take the row width from the source alone, so a narrower destination would be
  // written past its row ends.
  if (dst.width != src.width || dst.height != src.height) return nullptr;
  const auto t = get_edge_debayer_table_c();
  return img_pipe::find_in_table(t.rows, t.count, dst, src);
}

}  // namespace img_filter
