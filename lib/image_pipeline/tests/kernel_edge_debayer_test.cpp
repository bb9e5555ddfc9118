// Edge-directed demosaic (plain, SSE4.1 and AVX2): known answers, a scalar model of
// each member's rounding checked on guarded images of many widths, layouts and
// options, band identity, and OpenCV's bilinear demosaic as an independent
// reference for red and blue at green sites.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <tuple>
#include <vector>

#include "harness/cross_level.h"
#include "img/img_type_info.h"
#include "kernels/edge_debayer.h"

#ifdef OVK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace img_filter;
using img_filter::transform::transform_params;
using ovk_test::guarded_image;
using ovk_test::level_kernel;
namespace f = img::fcc;

constexpr img::fourcc_type bayer_types[] = {f::BA81, f::GBRG, f::GRBG, f::RGGB};

bool has_sse41() { return ovk_test::cpu_has(img::simd_sse41); }
bool has_avx2() { return ovk_test::cpu_has(img::simd_avx2); }

// Scalar model of one output row, with the plain member's truncating averages
// or the SSE4.1 member's rounded ones.
void model_row(bool rounded, int type, const uint8_t* U, const uint8_t* C, const uint8_t* D, uint8_t* out, int w,
               int bpp, const edge_debayer_coeffs& k) {
  auto avg2 = [&](int a, int b) { return rounded ? (a + b + 1) >> 1 : (a + b) >> 1; };
  auto avg4 = [&](int a, int b, int c, int d) { return rounded ? avg2(avg2(a, b), avg2(c, d)) : (a + b + c + d) >> 2; };
  const int green_parity = (type == 1 || type == 2) ? 0 : 1;
  const bool row_has_blue = type == 0 || type == 1;
  auto clampm = [](int s) { return s < 0 ? 0 : std::min(s >> 6, 255); };
  for (int x = 1; x <= w - 2; ++x) {
    int r, g, b;
    if ((x & 1) == green_parity) {
      g = C[x];
      if (k.smooth_green) {
        const int ul = U[x - 1], ur = U[x + 1], ll = D[x - 1], lr = D[x + 1];
        if (std::abs(ul - ur) <= 6 && std::abs(ul - ll) <= 6)
          g = rounded ? avg2(C[x], avg4(ul, ur, ll, lr)) : (ul + ur + ll + lr + 4 * C[x]) >> 3;
      }
      const int same = avg2(C[x - 1], C[x + 1]), other = avg2(U[x], D[x]);
      b = row_has_blue ? same : other;
      r = row_has_blue ? other : same;
    } else {
      const int dh = std::abs(C[x - 1] - C[x + 1]), dv = std::abs(U[x] - D[x]);
      g = dh < dv ? avg2(C[x - 1], C[x + 1])
                  : dv < dh ? avg2(U[x], D[x]) : avg4(C[x - 1], C[x + 1], U[x], D[x]);
      const int opp = avg4(U[x - 1], U[x + 1], D[x - 1], D[x + 1]);
      b = row_has_blue ? C[x] : opp;
      r = row_has_blue ? opp : C[x];
    }
    if (k.apply_matrix) {
      const int r2 = clampm(k.c[0] * r + k.c[1] * g + k.c[2] * b);
      const int g2 = clampm(k.c[3] * r + k.c[4] * g + k.c[5] * b);
      const int b2 = clampm(k.c[6] * r + k.c[7] * g + k.c[8] * b);
      r = r2, g = g2, b = b2;
    }
    uint8_t* o = out + x * bpp;
    o[0] = static_cast<uint8_t>(b), o[1] = static_cast<uint8_t>(g), o[2] = static_cast<uint8_t>(r);
    if (bpp == 4) o[3] = 255;
  }
  for (int i = 0; i < bpp; ++i) {
    out[i] = out[bpp + i];
    out[(w - 1) * bpp + i] = out[(w - 2) * bpp + i];
  }
}

// The model over a band, with the same neighbour rules as the kernels.
ovk_test::kernel_call model(bool rounded, int bpp, const transform_params& p) {
  return [=](const img::img_descriptor& dst, const img::img_descriptor& src) {
    const edge_debayer_coeffs k = make_edge_debayer_coeffs(p);
    const int phase = bayer8_phase(src.type);
    const int h = src.height;
    for (int r = 0; r < h; ++r) {
      const uint8_t* U = r > 0 ? src.line(r - 1) : ((src.flags & 1) ? src.line(-1) : src.line(1));
      const uint8_t* D = r < h - 1 ? src.line(r + 1) : ((src.flags & 2) ? src.line(h) : src.line(h - 2));
      model_row(rounded, (r & 1) ? phase ^ 2 : phase, U, src.line(r), D, dst.line(r), src.width, bpp, k);
    }
  };
}

ovk_test::kernel_call call(img_pipe::param_kernel k, const transform_params& p) {
  return [=](const img::img_descriptor& d, const img::img_descriptor& s) { k(d, s, p); };
}

transform_params options(bool matrix, bool smooth) {
  transform_params p;
  p.apply_matrix = matrix;
  p.smooth_green = smooth;
  const float m[9] = {1.40625f, -0.203125f, -0.203125f, -0.5f, 1.5f, 0.0f, -1.5f, 0.25f, 3.99f};
  for (int i = 0; i < 9; ++i) p.color_matrix[i] = m[i];
  return p;
}

// Runs a kernel on a w x h image given as rows, returns the destination rows.
std::vector<uint8_t> run(img_pipe::param_kernel k, img::fourcc_type st, int bpp, const std::vector<uint8_t>& px, int w,
                         int h, const transform_params& p = {}) {
  guarded_image src(st, w, h, w);
  src.set_rows(px);
  guarded_image dst(bpp == 3 ? f::BGR3 : f::BGR4, w, h, w * bpp, {13, false, false, false});
  k(dst.desc(), src.desc(), p);
  EXPECT_TRUE(dst.canaries_intact());
  return dst.rows();
}

TEST(KernelEdgeDebayer, CoefficientsFromTheColourMatrix) {
  const std::pair<float, int> cases[] = {{1.0f, 64},    {-1.0f, -64},  {-2.5f, -64}, {0.999f, 63}, {-0.5f, -32},
                                         {-0.203125f, -13}, {0.2f, 12}, {-1.5f, -64},
                                         {3.97f, 254},  {3.98f, 255},  {10.0f, 255}, {0.0f, 0},    {std::nanf(""), 0},
                                         {-0.999f, -63}, {INFINITY, 255}, {-INFINITY, -64}};
  for (auto [m, c] : cases) EXPECT_EQ(edge_debayer_coeff(m), c) << m;
}

TEST(KernelEdgeDebayer, TablesAndFinders) {
  const img::fourcc_type dsts[] = {f::BGR4, f::BGR4, f::BGR4, f::BGR4, f::BGR3, f::BGR3, f::BGR3, f::BGR3};
  const img::fourcc_type srcs[] = {f::BA81, f::GBRG, f::RGGB, f::GRBG, f::BA81, f::GBRG, f::RGGB, f::GRBG};
  for (auto [getter, minw] : {std::pair{&get_edge_debayer_table_c, 4u}, std::pair{&get_edge_debayer_table_sse41, 32u},
                              std::pair{&get_edge_debayer_table_avx2, 64u}}) {
    const auto t = getter();
    ASSERT_EQ(t.count, 8u);
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(t.rows[i].dst, dsts[i]);
      EXPECT_EQ(t.rows[i].src, srcs[i]);
      EXPECT_EQ(t.rows[i].min_width, minw);
      EXPECT_EQ(t.rows[i].min_height, 2u);
      EXPECT_EQ(t.rows[i].width_step, 2u);
      EXPECT_EQ(t.rows[i].height_step, 2u);
    }
  }
  auto fmt = [](img::fourcc_type t, int w, int h) { return img::make_img_format(t, w, h); };
  EXPECT_EQ(find_edge_debayer_c(fmt(f::BGR4, 4, 2), fmt(f::RGGB, 4, 2)), edge_debayer_bgr4_c);
  EXPECT_EQ(find_edge_debayer_c(fmt(f::BGR3, 6, 4), fmt(f::BA81, 6, 4)), edge_debayer_bgr3_c);
  EXPECT_EQ(find_edge_debayer_c(fmt(f::BGR4, 5, 2), fmt(f::RGGB, 5, 2)), nullptr);  // odd width
  EXPECT_EQ(find_edge_debayer_c(fmt(f::BGR4, 4, 3), fmt(f::RGGB, 4, 3)), nullptr);  // odd height
  EXPECT_EQ(find_edge_debayer_c(fmt(f::BGR4, 8, 4), fmt(f::RGGB, 8, 6)), nullptr);  // sizes differ
  EXPECT_EQ(find_edge_debayer_c(fmt(f::BGR4, 8, 4), fmt(f::Y800, 8, 4)), nullptr);
  EXPECT_EQ(find_edge_debayer_sse41(fmt(f::BGR4, 30, 2), fmt(f::GRBG, 30, 2)), nullptr);
  EXPECT_EQ(find_edge_debayer_sse41(fmt(f::BGR4, 32, 2), fmt(f::GRBG, 32, 2)), edge_debayer_bgr4_sse41);
  EXPECT_EQ(find_edge_debayer_sse41(fmt(f::BGR3, 34, 2), fmt(f::GBRG, 34, 2)), edge_debayer_bgr3_sse41);
  EXPECT_EQ(find_edge_debayer_avx2(fmt(f::BGR4, 62, 2), fmt(f::GRBG, 62, 2)), nullptr);
  EXPECT_EQ(find_edge_debayer_avx2(fmt(f::BGR4, 64, 2), fmt(f::GRBG, 64, 2)), edge_debayer_bgr4_avx2);
  EXPECT_EQ(find_edge_debayer_avx2(fmt(f::BGR3, 66, 4), fmt(f::BA81, 66, 4)), edge_debayer_bgr3_avx2);
  EXPECT_EQ(find_edge_debayer_avx2(fmt(f::BGR3, 66, 4), fmt(f::BA81, 66, 6)), nullptr);
}

TEST(KernelEdgeDebayer, UniformImages) {
  for (img::fourcc_type t : bayer_types) {
    for (int v : {0, 1, 77, 128, 250, 255}) {
      for (const int w : {36, 64}) {
        const int h = 4;
        const std::vector<uint8_t> px(static_cast<size_t>(w) * h, static_cast<uint8_t>(v));
        transform_params p = options(true, false);
        const edge_debayer_coeffs k = make_edge_debayer_coeffs(p);
        auto expect = [&](int row) {
          const int s = v * (k.c[row * 3] + k.c[row * 3 + 1] + k.c[row * 3 + 2]);
          return s < 0 ? 0 : std::min(s >> 6, 255);
        };
        std::vector<img_pipe::param_kernel> ks = {edge_debayer_bgr4_c};
        if (has_sse41()) ks.push_back(edge_debayer_bgr4_sse41);
        if (has_avx2() && w >= 64) ks.push_back(edge_debayer_bgr4_avx2);
        for (auto kern : ks) {
          for (bool smooth : {false, true}) {
            transform_params plain_p = options(false, smooth);
            const auto out = run(kern, t, 4, px, w, h, plain_p);
            for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i % 4 == 3 ? 255 : v);
          }
          const auto out = run(kern, t, 4, px, w, h, p);
          for (size_t i = 0; i < out.size(); i += 4) {
            ASSERT_EQ(out[i], expect(2));
            ASSERT_EQ(out[i + 1], expect(1));
            ASSERT_EQ(out[i + 2], expect(0));
            ASSERT_EQ(out[i + 3], 255);
          }
        }
      }
    }
  }
}

TEST(KernelEdgeDebayer, MatrixClampAndIdentity) {
  std::vector<std::pair<img_pipe::param_kernel, int>> ks = {{edge_debayer_bgr3_c, 32}};
  if (has_sse41()) ks.push_back({edge_debayer_bgr3_sse41, 32});
  if (has_avx2()) ks.push_back({edge_debayer_bgr3_avx2, 64});
  for (auto [kern, w] : ks) {
    const int h = 2;
    // A sum of -1 to -63 gives 0 like any negative sum; 255 x 64 = 16320 gives 255.
    transform_params p;
    p.apply_matrix = 1;
    const float rows[9] = {-0.5f, 0, 0, 1.0f, 0, 0, 3.98f, 0, 0};  // R' = -32 R, G' = 64 R, B' = 255 R
    for (int i = 0; i < 9; ++i) p.color_matrix[i] = rows[i];
    auto out = run(kern, f::RGGB, 3, std::vector<uint8_t>(w * h, 1), w, h, p);
    for (size_t i = 0; i < out.size(); i += 3) {
      ASSERT_EQ(out[i + 2], 0);   // -32
      ASSERT_EQ(out[i + 1], 1);   // 64 >> 6
      ASSERT_EQ(out[i], 3);       // 255 >> 6
    }
    out = run(kern, f::RGGB, 3, std::vector<uint8_t>(w * h, 255), w, h, p);
    for (size_t i = 0; i < out.size(); i += 3) ASSERT_EQ(out[i + 1], 255);  // 16320 >> 6
    // Three coefficients -64 with all channels 250 give 0; 255 on 250 gives 255.
    for (int i = 0; i < 9; ++i) p.color_matrix[i] = i < 3 ? -1.0f : (i == 3 ? 3.98f : 0.0f);
    out = run(kern, f::RGGB, 3, std::vector<uint8_t>(w * h, 250), w, h, p);
    for (size_t i = 0; i < out.size(); i += 3) {
      ASSERT_EQ(out[i + 2], 0);
      ASSERT_EQ(out[i + 1], 255);
    }
    // The identity matrix gives the output without the matrix.
    std::mt19937 rng(5);
    std::vector<uint8_t> px(static_cast<size_t>(w) * 6);
    for (auto& v : px) v = static_cast<uint8_t>(rng());
    transform_params id;
    id.apply_matrix = 1;
    id.color_matrix[0] = id.color_matrix[4] = id.color_matrix[8] = 1.0f;
    EXPECT_EQ(run(kern, f::GBRG, 3, px, w, 6, id), run(kern, f::GBRG, 3, px, w, 6, {}));
  }
}

// Matrix rows whose sums reach the ends of 16 bits: with the positive entries
// of a row summing to 128 (in 1/64) and the negative ones to -128 a white
// pixel's sum still fits 16 bits; one unit more does not, and the results
// must still be the clamped exact ones.
TEST(KernelEdgeDebayer, MatrixSumsAtTheEndsOfSixteenBits) {
  struct matrix_case {
    float row[3];  // the red row; green and blue rows stay the identity
    uint8_t value;
    uint8_t red;
  };
  const matrix_case cases[] = {
      {{1.0f, 1.0f, 0.0f}, 255, 255},             // 255 x 128 = 32640
      {{1.0f, 1.0f, 0.015625f}, 255, 255},        // 255 x 129 = 32895
      {{1.0f, 1.0f, -0.015625f}, 255, 255},       // 255 x 127
      {{-1.0f, -1.0f, 0.0f}, 255, 0},             // -32640
      {{-1.0f, -1.0f, -0.015625f}, 255, 0},       // -32895
      {{-1.0f, -1.0f, 1.984375f}, 255, 0},        // 255 x -1
      {{1.0f, 0.984375f, 0.0f}, 100, 198},        // 12700 >> 6
      {{1.984375f, -1.0f, 0.015625f}, 200, 200},  // 200 x 64 >> 6
      {{1.984375f, 0.5f, 0.0f}, 255, 255},        // 255 x 159
  };
  std::vector<std::tuple<img_pipe::param_kernel, int, int>> ks = {{edge_debayer_bgr3_c, 3, 32},
                                                                  {edge_debayer_bgr4_c, 4, 32}};
  if (has_sse41()) ks.push_back({edge_debayer_bgr4_sse41, 4, 32});
  if (has_avx2()) {
    ks.push_back({edge_debayer_bgr3_avx2, 3, 64});
    ks.push_back({edge_debayer_bgr4_avx2, 4, 130});
  }
  for (const matrix_case& c : cases)
    for (auto [kern, bpp, w] : ks) {
      SCOPED_TRACE(testing::Message() << c.row[0] << " " << c.row[1] << " " << c.row[2] << " on " << int(c.value)
                                      << ", bpp " << bpp << ", width " << w);
      transform_params p;
      p.apply_matrix = 1;
      p.smooth_green = 1;
      const float m[9] = {c.row[0], c.row[1], c.row[2], 0, 1.0f, 0, 0, 0, 1.0f};
      for (int i = 0; i < 9; ++i) p.color_matrix[i] = m[i];
      const int h = 6;
      const auto out = run(kern, f::GRBG, bpp, std::vector<uint8_t>(static_cast<size_t>(w) * h, c.value), w, h, p);
      for (size_t i = 0; i < out.size(); i += bpp) {
        ASSERT_EQ(out[i + 2], c.red) << i / bpp;
        ASSERT_EQ(out[i + 1], c.value) << i / bpp;
        ASSERT_EQ(out[i], c.value) << i / bpp;
      }
    }
}

// One 3-row neighbourhood around pixel x of the middle row of a w x 3 image
// (rows above and below given); the middle row of a 3-row call is row 1, an odd
// row, so the row type is the source phase XOR 2.
struct probe {
  std::vector<uint8_t> px;
  int w;
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
};

TEST(KernelEdgeDebayer, PlainAndRoundedKnownAnswers) {
  const int w = 32, h = 4;
  // Row 1 of GRBG is a B G row (type 0): blue at even columns, green at odd.
  struct ka {
    const char* what;
    int x;                                // probed pixel of row 1
    std::vector<std::pair<std::pair<int, int>, int>> set;  // (x, y) -> value
    int channel;                          // 0 B, 1 G, 2 R
    int plain, rounded;
    bool smooth;
  };
  const std::vector<ka> cases = {
      // Green site in a B G row: blue from the same row.
      {"green site, blue from 0 and 1", 5, {{{4, 1}, 0}, {{6, 1}, 1}}, 0, 0, 1, false},
      // Blue site with dh = dv = 1: all four neighbours.
      {"equal gradients", 8, {{{7, 1}, 10}, {{9, 1}, 11}, {{8, 0}, 20}, {{8, 2}, 21}}, 1, 15, 16, false},
      // Blue site: red from the diagonals 0, 1, 0, 1.
      {"diagonal red", 8, {{{7, 0}, 0}, {{9, 0}, 1}, {{7, 2}, 0}, {{9, 2}, 1}}, 2, 0, 1, false},
      // Smoothing: C = 10, diagonals 13.
      {"smoothed green", 5, {{{5, 1}, 10}, {{4, 0}, 13}, {{6, 0}, 13}, {{4, 2}, 13}, {{6, 2}, 13}}, 1, 11, 12, true},
      // Smoothing passes at differences of exactly 6 whatever LR is...
      {"smoothing at 6", 5, {{{5, 1}, 10}, {{4, 0}, 10}, {{6, 0}, 16}, {{4, 2}, 16}, {{6, 2}, 200}}, 1,
       (10 + 16 + 16 + 200 + 40) >> 3, (10 + ((((10 + 16 + 1) >> 1) + ((16 + 200 + 1) >> 1) + 1) >> 1) + 1) >> 1, true},
      // ...and fails at 7.
      {"no smoothing at 7", 5, {{{5, 1}, 10}, {{4, 0}, 10}, {{6, 0}, 17}, {{4, 2}, 16}, {{6, 2}, 16}}, 1, 10, 10, true},
      {"no smoothing at 7 (vertical)", 5, {{{5, 1}, 10}, {{4, 0}, 10}, {{6, 0}, 16}, {{4, 2}, 17}, {{6, 2}, 16}}, 1,
       10, 10, true},
      // Direction: horizontal gradient smaller takes the horizontal pair.
      {"horizontal", 8, {{{7, 1}, 100}, {{9, 1}, 101}, {{8, 0}, 0}, {{8, 2}, 200}}, 1, 100, 101, false},
      {"vertical", 8, {{{7, 1}, 0}, {{9, 1}, 200}, {{8, 0}, 51}, {{8, 2}, 50}}, 1, 50, 51, false},
  };
  for (const ka& c : cases) {
    probe p{std::vector<uint8_t>(static_cast<size_t>(w) * h, 0), w};
    for (auto [xy, v] : c.set) p.at(xy.first, xy.second) = static_cast<uint8_t>(v);
    const transform_params params = options(false, c.smooth);
    const auto out_c = run(edge_debayer_bgr3_c, f::GRBG, 3, p.px, w, h, params);
    EXPECT_EQ(out_c[(w + c.x) * 3 + c.channel], c.plain) << c.what << " (plain)";
    if (has_sse41()) {
      const auto out_s = run(edge_debayer_bgr3_sse41, f::GRBG, 3, p.px, w, h, params);
      EXPECT_EQ(out_s[(w + c.x) * 3 + c.channel], c.rounded) << c.what << " (SSE4.1)";
    }
    if (has_avx2()) {
      // The same neighbourhood in a row of 64 (the AVX2 minimum).
      const int wa = 64;
      probe q{std::vector<uint8_t>(static_cast<size_t>(wa) * h, 0), wa};
      for (auto [xy, v] : c.set) q.at(xy.first, xy.second) = static_cast<uint8_t>(v);
      const auto out_a = run(edge_debayer_bgr3_avx2, f::GRBG, 3, q.px, wa, h, params);
      EXPECT_EQ(out_a[(wa + c.x) * 3 + c.channel], c.rounded) << c.what << " (AVX2)";
    }
  }
}

TEST(KernelEdgeDebayer, SmallestImagesMirrorTheirNeighbours) {
  std::mt19937 rng(11);
  for (auto [kern, w] : {std::pair{&edge_debayer_bgr4_c, 4}, std::pair{&edge_debayer_bgr4_sse41, 32},
                         std::pair{&edge_debayer_bgr4_avx2, 64}}) {
    if (w == 32 && !has_sse41()) continue;
    if (w == 64 && !has_avx2()) continue;
    std::vector<uint8_t> px(static_cast<size_t>(w) * 2);
    for (auto& v : px) v = static_cast<uint8_t>(rng());
    for (img::fourcc_type t : bayer_types) {
      const auto out = run(kern, t, 4, px, w, 2, options(false, false));
      // Expected: row 0 with row 1 above and below, row 1 with row 0 above and below.
      std::vector<uint8_t> ref(out.size());
      const edge_debayer_coeffs k = make_edge_debayer_coeffs(options(false, false));
      const int ph = bayer8_phase(t);
      model_row(w >= 32, ph, &px[w], &px[0], &px[w], &ref[0], w, 4, k);
      model_row(w >= 32, ph ^ 2, &px[0], &px[w], &px[0], &ref[w * 4], w, 4, k);
      EXPECT_EQ(out, ref);
      for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 4; ++i) {
          EXPECT_EQ(out[(r * w) * 4 + i], out[(r * w + 1) * 4 + i]);
          EXPECT_EQ(out[(r * w + w - 1) * 4 + i], out[(r * w + w - 2) * 4 + i]);
        }
    }
  }
}

level_kernel as_level(const char* name, img::simd_level req, ovk_test::kernel_call k, int32_t min_width) {
  return {name, req, std::move(k), min_width, 2, 2, 2};
}

// Each member equals its scalar model on random images of many widths,
// heights and layouts (guard pages and canaries catch stray accesses); the two
// members differ by at most one before the matrix.
TEST(KernelEdgeDebayer, MembersMatchTheirModels) {
  std::vector<int32_t> widths = ovk_test::widths_around(32, 2);
  for (int32_t w : {4, 6, 8, 18, 34, 48, 50, 66, 98}) widths.push_back(w);
  for (img::fourcc_type t : bayer_types) {
    for (int bpp : {3, 4}) {
      for (auto [matrix, smooth] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                                    std::pair{true, true}}) {
        SCOPED_TRACE(std::string("type ") + std::to_string(bayer8_phase(t)) + " bpp " + std::to_string(bpp) +
                     (matrix ? " matrix" : "") + (smooth ? " smooth" : ""));
        const transform_params p = options(matrix, smooth);
        const auto kc = bpp == 3 ? edge_debayer_bgr3_c : edge_debayer_bgr4_c;
        const auto ks = bpp == 3 ? edge_debayer_bgr3_sse41 : edge_debayer_bgr4_sse41;
        const img::fourcc_type dt = bpp == 3 ? f::BGR3 : f::BGR4;
        auto plain = ovk_test::make_case(t, dt, {as_level("model", img::simd_plain, model(false, bpp, p), 4),
                                                 as_level("c", img::simd_plain, call(kc, p), 4)},
                                         widths);
        plain.heights = {2, 4, 6};
        ovk_test::run_cross_level(plain);
        auto simd = ovk_test::make_case(t, dt, {as_level("model", img::simd_plain, model(true, bpp, p), 32),
                                                as_level("sse41", img::simd_sse41, call(ks, p), 32)},
                                        widths);
        simd.heights = {2, 4, 6};
        ovk_test::run_cross_level(simd);
        // AVX2 follows the SSE4.1 rule byte for byte; the harness layouts include
        // rows on 64-byte boundaries (non-temporal stores) and odd pitches.
        const auto ka = bpp == 3 ? edge_debayer_bgr3_avx2 : edge_debayer_bgr4_avx2;
        std::vector<int32_t> wide = ovk_test::widths_around(64, 2);
        for (int32_t w : {66, 96, 98, 130, 200, 640}) wide.push_back(w);
        auto avx = ovk_test::make_case(t, dt, {as_level("model", img::simd_plain, model(true, bpp, p), 64),
                                               as_level("avx2", img::simd_avx2, call(ka, p), 64)},
                                       wide);
        ovk_test::run_cross_level(avx);
        auto same = ovk_test::make_case(t, dt, {as_level("sse41", img::simd_sse41, call(ks, p), 64),
                                                as_level("avx2", img::simd_avx2, call(ka, p), 64)},
                                        {64, 66, 130, 1922});
        same.heights = {2, 4};
        ovk_test::run_cross_level(same);
        if (!matrix) {
          auto both = ovk_test::make_case(t, dt, {as_level("c", img::simd_plain, call(kc, p), 32),
                                                  as_level("sse41", img::simd_sse41, call(ks, p), 32)},
                                          {32, 66, 1922});
          both.heights = {2, 8};
          both.max_diff = 1;
          ovk_test::run_cross_level(both);
        }
      }
    }
  }
}

// The AVX2 member multiplies bytes: with every 1/64 coefficient at most 127
// in saturating 16-bit sums, else split into a multiple of 64 and a
// remainder. Random matrices over both ranges (ends included: -64, 127, 128,
// 255) on random images must still give the model's bytes.
TEST(KernelEdgeDebayer, RandomMatricesMatchTheModel) {
  if (!has_avx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> any(-1.3f, 4.3f);
  std::uniform_real_distribution<float> small(-1.3f, 1.984375f);  // 127 / 64 and below
  for (int round = 0; round < 24; ++round) {
    transform_params p;
    p.apply_matrix = 1;
    p.smooth_green = round & 1;
    for (float& c : p.color_matrix) c = round < 12 ? any(rng) : small(rng);
    if (round == 0) p.color_matrix[4] = -1.0f, p.color_matrix[5] = 3.98f;  // -64 and 255
    if (round == 1) p.color_matrix[0] = 2.0f;                              // 128, the rest may be small
    if (round == 12) {
      // Pairs that saturate: R and G at 127 with B at -64 or 127.
      for (int r = 0; r < 3; ++r) p.color_matrix[r * 3] = p.color_matrix[r * 3 + 1] = 1.984375f;
      p.color_matrix[2] = -1.0f, p.color_matrix[5] = 1.984375f;
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    for (int bpp : {3, 4}) {
      const img::fourcc_type dt = bpp == 3 ? f::BGR3 : f::BGR4;
      const auto ka = bpp == 3 ? edge_debayer_bgr3_avx2 : edge_debayer_bgr4_avx2;
      auto c = ovk_test::make_case(bayer_types[round % 4], dt,
                                   {as_level("model", img::simd_plain, model(true, bpp, p), 64),
                                    as_level("avx2", img::simd_avx2, call(ka, p), 64)},
                                   {64, 98, 200});
      c.heights = {2, 6};
      ovk_test::run_cross_level(c);
    }
  }
}

// Rounded averages never fall below truncated ones.
TEST(KernelEdgeDebayer, RoundedValuesAreEqualOrOneAbove) {
  if (!has_sse41()) GTEST_SKIP() << "no SSE4.1";
  const int w = 258, h = 64;
  std::mt19937 rng(9);
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  for (auto& v : px) v = static_cast<uint8_t>(rng() % 40 + 100);  // small gradients exercise the smoothing
  for (img::fourcc_type t : bayer_types)
    for (bool smooth : {false, true}) {
      const auto c = run(edge_debayer_bgr4_c, t, 4, px, w, h, options(false, smooth));
      const auto s = run(edge_debayer_bgr4_sse41, t, 4, px, w, h, options(false, smooth));
      for (size_t i = 0; i < c.size(); ++i) ASSERT_TRUE(s[i] == c[i] || s[i] == c[i] + 1) << i;
    }
}

TEST(KernelEdgeDebayer, BandsReadNeighbourRowsOnlyWhenFlagged) {
  const int w = 40, h = 16;
  std::mt19937 rng(13);
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  for (auto& v : px) v = static_cast<uint8_t>(rng());
  for (auto kern : {edge_debayer_bgr3_c, edge_debayer_bgr3_sse41}) {
    if (kern == edge_debayer_bgr3_sse41 && !has_sse41()) continue;
    guarded_image src(f::RGGB, w, h, w);
    src.set_rows(px);
    guarded_image dst(f::BGR3, w, h, w * 3);
    // Rows 4..7 as a band: with bit 0 the real row 3 is its upper neighbour.
    img::img_descriptor band = ovk_test::make_test_band(src.desc(), 1, 4, false);
    img::img_descriptor dband = ovk_test::make_test_band(dst.desc(), 1, 4, false);
    kern(dband, band, {});
    const auto with_flags = dst.rows();
    band.flags = 0;
    kern(dband, band, {});
    const auto without = dst.rows();
    // Row 4 (first of the band) differs: the real row above vs the mirrored row 5.
    guarded_image whole(f::BGR3, w, h, w * 3);
    kern(whole.desc(), src.desc(), {});
    const auto full = whole.rows();
    for (int r = 4; r < 8; ++r)
      for (int i = 0; i < w * 3; ++i) ASSERT_EQ(with_flags[r * w * 3 + i], full[r * w * 3 + i]) << r;
    // Without flags the band is an image of its own: row 4 mirrors row 5.
    guarded_image alone_src(f::RGGB, w, 4, w);
    alone_src.set_rows(std::vector<uint8_t>(px.begin() + 4 * w, px.begin() + 8 * w));
    guarded_image alone(f::BGR3, w, 4, w * 3);
    kern(alone.desc(), alone_src.desc(), {});
    const auto alone_rows = alone.rows();
    EXPECT_TRUE(std::equal(alone_rows.begin(), alone_rows.end(), without.begin() + 4 * w * 3));
  }
}

TEST(KernelEdgeDebayer, BandsEqualTheWholeImage) {
  for (img::fourcc_type t : bayer_types) {
    for (auto [matrix, smooth] : {std::pair{false, false}, std::pair{true, true}}) {
      const transform_params p = options(matrix, smooth);
      ovk_test::check_band_identity(call(edge_debayer_bgr4_c, p), t, f::BGR4, 36, 24, 8);
      ovk_test::check_band_identity(call(edge_debayer_bgr3_c, p), t, f::BGR3, 36, 200, 64);
      if (has_sse41()) {
        ovk_test::check_band_identity(call(edge_debayer_bgr4_sse41, p), t, f::BGR4, 98, 24, 4);
        ovk_test::check_band_identity(call(edge_debayer_bgr3_sse41, p), t, f::BGR3, 66, 200, 64);
      }
      if (has_avx2()) {
        ovk_test::check_band_identity(call(edge_debayer_bgr4_avx2, p), t, f::BGR4, 130, 24, 4);
        ovk_test::check_band_identity(call(edge_debayer_bgr3_avx2, p), t, f::BGR3, 66, 200, 64);
      }
    }
  }
}

#ifdef OVK_HAVE_OPENCV
// OpenCV's bilinear Bayer conversion, red and blue at green sites of the
// interior: both take the mean of the two neighbours of the same colour.
TEST(KernelEdgeDebayer, RedAndBlueAtGreenSitesMatchOpenCvBilinear) {
  const int w = 64, h = 32;
  const int codes[] = {cv::COLOR_BayerBG2BGR, cv::COLOR_BayerGB2BGR, cv::COLOR_BayerRG2BGR, cv::COLOR_BayerGR2BGR};
  for (img::fourcc_type t : bayer_types) {
    const int phase = bayer8_phase(t);
    auto is_red = [&](int x, int y) {
      // Phase table: 0 B G / G R, 1 G B / R G, 2 G R / B G, 3 R G / G B.
      const int ex = x & 1, ey = y & 1;
      switch (phase) {
        case 0: return ex == 1 && ey == 1;
        case 1: return ex == 0 && ey == 1;
        case 2: return ex == 1 && ey == 0;
        default: return ex == 0 && ey == 0;
      }
    };
    std::vector<uint8_t> red(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) red[y * w + x] = is_red(x, y) ? 255 : 0;
    // The OpenCV code whose output of the pure-red fixture is red in the interior.
    int code = -1;
    for (int c : codes) {
      cv::Mat out;
      cv::cvtColor(cv::Mat(h, w, CV_8UC1, red.data()), out, c);
      bool all_red = true;
      for (int y = 2; y < h - 2 && all_red; ++y)
        for (int x = 2; x < w - 2 && all_red; ++x) {
          const cv::Vec3b v = out.at<cv::Vec3b>(y, x);
          all_red = v[0] == 0 && v[1] == 0 && v[2] == 255;
        }
      if (all_red) {
        ASSERT_EQ(code, -1) << "two OpenCV patterns fit";
        code = c;
      }
    }
    ASSERT_NE(code, -1);
    std::mt19937 rng(17);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    for (auto& v : px) v = static_cast<uint8_t>(rng());
    cv::Mat ref;
    cv::cvtColor(cv::Mat(h, w, CV_8UC1, px.data()), ref, code);
    const auto out_c = run(edge_debayer_bgr3_c, t, 3, px, w, h);
    std::vector<uint8_t> out_s;
    if (has_sse41()) out_s = run(edge_debayer_bgr3_sse41, t, 3, px, w, h);
    const int green_parity_even = (phase == 1 || phase == 2) ? 0 : 1;
    for (int y = 2; y < h - 2; ++y)
      for (int x = 2; x < w - 2; ++x) {
        const int gp = (y & 1) ? 1 - green_parity_even : green_parity_even;
        if ((x & 1) != gp) continue;
        const cv::Vec3b v = ref.at<cv::Vec3b>(y, x);
        for (int ch : {0, 2}) {
          const int ours = out_c[(y * w + x) * 3 + ch];
          // Truncated mean: OpenCV's value or one below it (it rounds).
          ASSERT_TRUE(ours == v[ch] || ours + 1 == v[ch]) << "plain x " << x << " y " << y << " ch " << ch;
          if (!out_s.empty()) {
            ASSERT_EQ(out_s[(y * w + x) * 3 + ch], v[ch]) << "SSE4.1 x " << x << " y " << y;
          }
        }
      }
  }
}
#endif

}  // namespace
