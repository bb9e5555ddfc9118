// By-matrix demosaic: the colour matrix's folded weights, every level against
// a double-precision model of the whole filter (exact away from rounding
// boundaries, within 1 at them), guarded images of many sizes and layouts,
// I420 chroma against the level's own YU8p results, extreme sums, band
// identity, and which level's tables take a pair.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "harness/cross_level.h"
#include "img/img_type_info.h"
#include "kernels/color_matrix.h"
#include "kernels/matrix_debayer.h"
#include "kernels/yuv_planar.h"

namespace {

using namespace img_filter;
using img_pipe::param_kernel;
using ovk_test::guarded_planes;
using ovk_test::image_layout;
namespace f = img::fcc;
using params_t = transform::transform_params;

// ---------------------------------------------------------------------------
// The colour matrix.

// The folded output matrix F (channel x colour) read back from the weights:
// at a red site (3) the horizontal pair only estimates green (4/16) and the
// diagonals only blue (4/16); the centre is 16 R + 8 G + 12 B sixteenths.
void folded(const debayer_color_matrix& m, double F[3][3]) {
  for (int ch = 0; ch < 3; ++ch) {
    F[ch][1] = 4.0 * m.weight(3, ch, tap_horizontal);
    F[ch][2] = 4.0 * m.weight(3, ch, tap_diagonal);
    F[ch][0] = (16.0 * m.weight(3, ch, tap_centre) - 8.0 * F[ch][1] - 12.0 * F[ch][2]) / 16.0;
  }
}

TEST(ColorMatrix, DefaultsGiveTheYuvRowsAndTheNearIdentityRgbMatrix) {
  const params_t p;
  debayer_color_matrix m;
  double F[3][3];
  setup_color_matrix(m, p, f::YU8p, 255.0f);
  folded(m, F);
  const double yuv[3][3] = {{0.299, 0.587, 0.114}, {-0.173, -0.339, 0.512}, {0.512, -0.427, -0.084}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(F[r][c], yuv[r][c], 1e-6) << r << "," << c;
  for (int s = 0; s < 4; ++s) {
    EXPECT_FLOAT_EQ(m.offset(s, 0), 0.0f);
    EXPECT_NEAR(m.offset(s, 1), 127.5f, 1e-4);
    EXPECT_NEAR(m.offset(s, 2), 127.5f, 1e-4);
  }
  setup_color_matrix(m, p, f::YUGp, 65535.0f);
  EXPECT_NEAR(m.offset(0, 1), 32767.5f, 0.01);
  // A mono destination takes the YUV rows too.
  debayer_color_matrix mono;
  setup_color_matrix(mono, p, f::Y16, 65535.0f);
  EXPECT_EQ(std::memcmp(&mono, &m, sizeof(m)), 0);

  setup_color_matrix(m, p, f::BGR4, 255.0f);
  folded(m, F);
  const double rgb[3][3] = {
      {1.000801, 0.001709, -0.001139}, {-0.001611, 0.996281, 0.004632}, {-0.000713, -0.000299, 1.001012}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(F[r][c], rgb[r][c], 2e-6) << r << "," << c;
  EXPECT_NE(F[0][1], 0.0);  // never replaced by the identity
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(m.offset(0, ch), 0.0f, 1e-3);
  // The blue-site block: red from the diagonals, blue from the centre.
  EXPECT_NEAR(m.weight(0, 0, tap_centre), 0.7503, 1e-4);
  EXPECT_NEAR(m.weight(0, 0, tap_diagonal), 0.2502, 1e-4);
  EXPECT_NEAR(m.weight(0, 0, tap_horizontal2), -0.1879, 1e-4);
  EXPECT_NEAR(m.weight(0, 0, tap_vertical2), -0.1879, 1e-4);
  EXPECT_NEAR(m.weight(0, 2, tap_centre), 1.0003, 1e-4);
}

TEST(ColorMatrix, AdjustmentsFoldAsDocumented) {
  auto build = [](const params_t& p, img::fourcc_type t) {
    debayer_color_matrix m;
    setup_color_matrix(m, p, t, 255.0f);
    return m;
  };
  auto same = [](const debayer_color_matrix& a, const debayer_color_matrix& b) {
    for (int s = 0; s < 4; ++s)
      for (int i = 0; i < matrix_site_floats; ++i)
        if (std::fabs(a.site[s][i] - b.site[s][i]) > 1e-5f) return false;
    return true;
  };
  // Contrast and brightness clamp: 3 acts as 2, -3 as -2, brightness 2 as 1.
  params_t c3, c2;
  c3.contrast = 3.0f;
  c2.contrast = 2.0f;
  EXPECT_TRUE(same(build(c3, f::YU8p), build(c2, f::YU8p)));
  c3.contrast = -3.0f;
  c2.contrast = -2.0f;
  EXPECT_TRUE(same(build(c3, f::BGR3), build(c2, f::BGR3)));
  EXPECT_NEAR(build(c2, f::YU8p).offset(0, 0), 0.5f * 255.0f, 1e-3);  // bias b + 0.5
  params_t b2, b1;
  b2.brightness = 2.0f;
  b1.brightness = 1.0f;
  EXPECT_TRUE(same(build(b2, f::YU8p), build(b1, f::YU8p)));
  // Brightness moves luma only (YUV) or all three RGB channels alike.
  params_t br;
  br.brightness = 0.25f;
  const debayer_color_matrix yb = build(br, f::YU8p), rb = build(br, f::BGR4);
  EXPECT_NEAR(yb.offset(1, 0), 63.75f, 1e-3);
  EXPECT_NEAR(yb.offset(1, 1), 127.5f, 1e-3);
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(rb.offset(2, ch), 63.75f, 0.5f);

  // Saturation 0: no chroma (YUV), three equal rows (RGB).
  params_t s0;
  s0.saturation = 0.0f;
  const debayer_color_matrix ys = build(s0, f::YU8p), rs = build(s0, f::BGR4);
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < matrix_taps; ++k) {
      EXPECT_FLOAT_EQ(ys.weight(s, 1, k), 0.0f);
      EXPECT_FLOAT_EQ(ys.weight(s, 2, k), 0.0f);
      EXPECT_FLOAT_EQ(rs.weight(s, 0, k), rs.weight(s, 1, k));
      EXPECT_FLOAT_EQ(rs.weight(s, 0, k), rs.weight(s, 2, k));
    }
  // Hue 1: U and V change sign around the centre.
  params_t h1;
  h1.hue = 1.0f;
  const debayer_color_matrix yh = build(h1, f::YU8p), yd = build(params_t{}, f::YU8p);
  for (int k = 0; k < matrix_taps; ++k) {
    EXPECT_NEAR(yh.weight(0, 1, k), -yd.weight(0, 1, k), 1e-5);
    EXPECT_NEAR(yh.weight(0, 2, k), -yd.weight(0, 2, k), 1e-5);
  }

  // Gains scale the rows of the custom matrix: gain 1 the first, gain 4 the second, gain 3 the third.
  const float cm[9] = {1.1f, -0.1f, 0.05f, -0.2f, 1.2f, 0.0f, 0.1f, -0.3f, 1.4f};
  params_t with_gains;
  with_gains.apply_matrix = 1;
  std::memcpy(with_gains.color_matrix, cm, sizeof(cm));
  with_gains.gains[0] = 1.5f;
  with_gains.gains[1] = 9.0f;  // not read
  with_gains.gains[2] = 0.5f;
  with_gains.gains[3] = 2.0f;
  params_t scaled;
  scaled.apply_matrix = 1;
  const float g[3] = {1.5f, 2.0f, 0.5f};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) scaled.color_matrix[r * 3 + c] = cm[r * 3 + c] * g[r];
  EXPECT_TRUE(same(build(with_gains, f::BGR3), build(scaled, f::BGR3)));
}

// ---------------------------------------------------------------------------
// The double-precision model.

constexpr double taps[4][3][6] = {
    {{12, 0, -3, 0, 4, -3}, {8, 4, -2, 4, 0, -2}, {16, 0, 0, 0, 0, 0}},
    {{10, 0, 1, 8, -2, -2}, {12, 0, -1, 0, 2, -1}, {10, 8, -2, 0, -2, 1}},
    {{10, 8, -2, 0, -2, 1}, {12, 0, -1, 0, 2, -1}, {10, 0, 1, 8, -2, -2}},
    {{16, 0, 0, 0, 0, 0}, {8, 4, -2, 4, 0, -2}, {12, 0, -3, 0, 4, -3}},
};

struct model_matrix {
  double F[3][3];
  double o[3];
};

// Output matrix x gains x custom matrix, and the offsets in output units.
model_matrix model_of(const params_t& p, bool yuv, double full) {
  double c = std::isnan(p.contrast) ? 2.0 : std::fmin(std::fmax(p.contrast, -2.0), 2.0);
  double b = std::fmin(std::fmax(p.brightness, -1.0), 1.0);
  double scale = 1, bias = b;
  if (c > 0) scale = 1 + c, bias = b - c / 2;
  if (c < 0) scale = 1 + c / 2, bias = b - c / 4;
  const double C = p.saturation * std::cos(M_PI * p.hue), S = p.saturation * std::sin(M_PI * p.hue);
  const double co = 0.5;
  const double Y[3] = {0.299, 0.587, 0.114}, U[3] = {-0.173, -0.339, 0.512}, V[3] = {0.512, -0.427, -0.084};
  double A[3][3];
  for (int j = 0; j < 3; ++j) {
    const double y = scale * Y[j], u = C * U[j] + S * V[j], v = C * V[j] + S * U[j];
    if (yuv) {
      A[0][j] = y, A[1][j] = u, A[2][j] = v;
    } else {
      A[0][j] = y + 1.370705 * v;
      A[1][j] = y - (0.698001 * v + 0.328125 * u);
      A[2][j] = y + 1.732446 * u;
    }
  }
  double G[3][3] = {};
  const double g[3] = {p.gains[0], p.gains[3], p.gains[2]};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) G[r][k] = p.apply_matrix ? g[r] * p.color_matrix[r * 3 + k] : (r == k ? g[r] : 0);
  model_matrix m{};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) m.F[r][k] += A[r][i] * G[i][k];
  if (yuv) {
    m.o[0] = bias, m.o[1] = co, m.o[2] = co;
  } else {
    m.o[0] = bias + 1.370705 * (co - 0.5);
    m.o[1] = 0.513063 - 0.698001 * co + bias - 0.328125 * co;
    m.o[2] = bias + 1.732446 * (co - 0.5);
  }
  for (double& o : m.o) o *= full;
  return m;
}

// The source as the kernels see it: samples by (x, y), missing rows beyond the
// image replaced by the row two rows nearer.
struct model_source {
  std::vector<int> v;
  int w, h, phase;
  int at(int x, int y) const {
    if (y < 0) y += 2;
    if (y >= h) y -= 2;
    return v[static_cast<size_t>(y) * w + x];
  }
};

model_source read_source(const guarded_planes& img, int bytes) {
  const img::img_descriptor d = img.desc();
  model_source s{{}, d.width, d.height, matrix_bayer_phase(d.type)};
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const uint8_t* p = d.line(y) + x * bytes;
      s.v.push_back(bytes == 2 ? p[0] | p[1] << 8 : p[0]);
    }
  return s;
}

// Channel ch before conversion at pixel (x, y); with `pair_means` every
// vertical pair of samples counts as twice its rounded-up mean.
double model_value(const model_source& s, const model_matrix& m, int x, int y, int ch, bool pair_means) {
  x = std::min(std::max(x, 2), s.w - 3);
  const int site = s.phase ^ ((y & 1) ? 2 : 0) ^ (x & 1);
  auto pair = [&](int a, int b) { return pair_means ? 2.0 * ((a + b + 1) >> 1) : double(a + b); };
  const double sum[6] = {double(s.at(x, y)),
                         double(s.at(x - 1, y) + s.at(x + 1, y)),
                         double(s.at(x - 2, y) + s.at(x + 2, y)),
                         pair(s.at(x, y - 1), s.at(x, y + 1)),
                         pair(s.at(x - 1, y - 1), s.at(x - 1, y + 1)) + pair(s.at(x + 1, y - 1), s.at(x + 1, y + 1)),
                         pair(s.at(x, y - 2), s.at(x, y + 2))};
  double v = m.o[ch];
  for (int k = 0; k < 6; ++k)
    for (int c = 0; c < 3; ++c) v += m.F[ch][c] * taps[site][c][k] * sum[k] / 16.0;
  return v;
}

int quantize(double v, double hi, bool nearest) {
  if (!(v > 0)) return 0;
  if (v >= hi) return static_cast<int>(hi);
  return static_cast<int>(nearest ? std::nearbyint(v) : std::trunc(v));
}

using kernel_fn = void (*)(const img::img_descriptor&, const img::img_descriptor&, const params_t&);

struct level_member {
  const char* level;
  img::simd_level required;
  kernel_fn k;
  int32_t min_width;
  bool nearest;
  bool pair_means;
};

// Values compared exactly and values compared within one.
struct check_counts {
  long exact = 0, loose = 0;
};

void check_against_model(const level_member& lm, img::fourcc_type st, img::fourcc_type dt, int32_t w, int32_t h,
                         const params_t& p, const image_layout& sl, const image_layout& dl, uint32_t seed,
                         check_counts& counts) {
  const bool wide = img::get_img_type_info(st).bits_per_pixel == 16;
  const int sbytes = wide ? 2 : 1;
  const double full = wide ? 65535.0 : 255.0;
  guarded_planes src(st, w, h, sl);
  src.fill_random(seed);
  const uint64_t sum = src.checksum();
  guarded_planes dst(dt, w, h, dl);
  lm.k(dst.desc(), src.desc(), p);
  ASSERT_TRUE(dst.canaries_intact()) << "destination written outside its rows";
  ASSERT_EQ(src.checksum(), sum);
  const model_source s = read_source(src, sbytes);
  const img::img_type_info info = img::get_img_type_info(dt);
  const model_matrix m = model_of(p, (info.flags & (img::type_flag_yuv | img::type_flag_mono)) != 0, full);
  const img::img_descriptor d = dst.desc();
  // A model value is clear when it quantizes alike a little below and above:
  // away from a truncation or rounding boundary (and from the float grouping's
  // error), the level must give the model's answer exactly, so that
  // truncation, nearest rounding and the I420 averaging are pinned; at a
  // boundary it may differ by one.
  const double margin = wide ? 0.15 : 0.01;
  bool clear = true;
  auto q = [&](int x, int y, int ch, double hi) {
    const double v = model_value(s, m, x, y, ch, lm.pair_means);
    const int r = quantize(v, hi, lm.nearest);
    if (quantize(v - margin, hi, lm.nearest) != r || quantize(v + margin, hi, lm.nearest) != r) clear = false;
    return r;
  };
  auto u16 = [](const uint8_t* p8) { return p8[0] | p8[1] << 8; };
  int exact = 0, loose = 0;
  auto expect = [&](int got, int want, int x, int y, int ch) {
    const int diff = std::abs(got - want);
    clear ? ++exact : ++loose;
    if (diff > (clear ? 0 : 1)) {
      ADD_FAILURE() << lm.level << " at (" << x << "," << y << ") channel " << ch << ": " << got << ", model " << want
                    << (clear ? " (clear of boundaries)" : "");
    }
    clear = true;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      switch (dt) {
        case f::BGR3:
        case f::BGR4: {
          const int bpp = dt == f::BGR4 ? 4 : 3;
          const uint8_t* o = d.line(y) + x * bpp;
          if (wide) {
            for (int c = 0; c < 3; ++c) expect(o[c], q(x, y, 2 - c, 65535.0) >> 8, x, y, c);
          } else {
            for (int c = 0; c < 3; ++c) expect(o[c], q(x, y, 2 - c, 255.0), x, y, c);
          }
          if (bpp == 4) {
            EXPECT_EQ(o[3], 255);
          }
          break;
        }
        case f::RGB6: {
          const uint8_t* o = d.line(y) + x * 8;
          for (int c = 0; c < 3; ++c) expect(u16(o + 2 * c), q(x, y, 2 - c, 65535.0), x, y, c);
          EXPECT_EQ(u16(o + 6), 65535);
          break;
        }
        case f::Y16: expect(u16(d.line(y) + 2 * x), q(x, y, 0, 65535.0), x, y, 0); break;
        case f::YU8p:
          for (int c = 0; c < 3; ++c) expect(d.line(y, c)[x], q(x, y, c, 255.0), x, y, c);
          break;
        case f::YUGp:
          for (int c = 0; c < 3; ++c) expect(u16(d.line(y, c) + 2 * x), q(x, y, c, 65535.0), x, y, c);
          break;
        case f::I420: {
          expect(d.line(y, 0)[x], q(x, y, 0, 255.0), x, y, 0);
          const int n = w / 2;
          if ((x & 1) || (y & 1)) break;
          // Chroma sample k: computed for 1..n-2; 0, 1 take 2, then n-2, n-1 take n-3.
          auto eff = [&](int k) {
            if (k <= 1) k = 2;
            if (k >= n - 2) k = n - 3;
            return k < 2 ? 2 : k;
          };
          const int k = eff(x / 2);
          for (int c = 1; c <= 2; ++c) {
            const int sum4 = q(2 * k, y, c, 255.0) + q(2 * k + 1, y, c, 255.0) + q(2 * k, y + 1, c, 255.0) +
                             q(2 * k + 1, y + 1, c, 255.0);
            const int want = lm.nearest ? sum4 >> 2 : (sum4 + 2) >> 2;
            expect(d.line(y / 2, c)[x / 2], want, x, y, c);
          }
          break;
        }
        default: FAIL();
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  counts.exact += exact;
  counts.loose += loose;
}

std::vector<params_t> parameter_sets() {
  std::vector<params_t> out(4);
  out[1].gains[0] = 1.3f, out[1].gains[2] = 0.7f, out[1].gains[3] = 1.1f;
  out[1].apply_matrix = 1;
  const float cm[9] = {1.2f, -0.1f, -0.1f, -0.2f, 1.3f, -0.1f, 0.0f, -0.3f, 1.3f};
  std::memcpy(out[1].color_matrix, cm, sizeof(cm));
  out[2].contrast = 0.6f, out[2].brightness = 0.1f, out[2].saturation = 1.4f, out[2].hue = 0.2f;
  out[3].contrast = -0.8f, out[3].brightness = -0.3f, out[3].saturation = 0.0f, out[3].hue = -0.5f;
  return out;
}

const std::vector<level_member>& members8() {
  static const std::vector<level_member> m = {
      {"c", img::simd_plain, matrix_debayer8_c, 8, false, false},
      {"sse41", img::simd_sse41, matrix_debayer8_sse41, 32, true, false},
      {"avx2", img::simd_avx2 | img::simd_fma, matrix_debayer8_avx2, 32, true, true},
  };
  return m;
}
const std::vector<level_member>& members16() {
  static const std::vector<level_member> m = {
      {"c", img::simd_plain, matrix_debayer16_c, 8, false, false},
      {"sse41", img::simd_sse41, matrix_debayer16_sse41, 16, true, false},
      {"avx2", img::simd_avx2 | img::simd_fma, matrix_debayer16_avx2, 32, true, false},
  };
  return m;
}
const std::vector<level_member>& members_i420() {
  static const std::vector<level_member> m = {
      {"c", img::simd_plain, matrix_debayer8_i420_c, 8, false, false},
      {"sse41", img::simd_sse41, matrix_debayer8_i420_sse41, 36, true, false},
  };
  return m;
}

void run_model_cases(const std::vector<level_member>& members, std::vector<img::fourcc_type> srcs,
                     std::vector<img::fourcc_type> dsts, std::vector<int32_t> widths) {
  const std::vector<image_layout> layouts = ovk_test::standard_layouts();
  const std::vector<params_t> ps = parameter_sets();
  uint32_t seed = 7;
  check_counts counts;
  for (const level_member& lm : members) {
    if (!ovk_test::cpu_has(lm.required)) continue;
    for (img::fourcc_type dt : dsts)
      for (size_t si = 0; si < srcs.size(); ++si)
        for (int32_t w : widths) {
          if (w < lm.min_width) continue;
          for (int32_t h : {4, 6, 10}) {
            ++seed;
            const size_t li = seed % layouts.size();
            const params_t& p = ps[seed % ps.size()];
            SCOPED_TRACE(std::string(lm.level) + " " + std::to_string(w) + "x" + std::to_string(h) + " src " +
                         std::to_string(srcs[si]) + " dst " + std::to_string(dt) + " " + layouts[li].name() +
                         " params " + std::to_string(seed % ps.size()));
            check_against_model(lm, srcs[si], dt, w, h, p, layouts[li], layouts[(li + 3) % layouts.size()], seed,
                                counts);
            if (::testing::Test::HasFailure()) return;
          }
        }
  }
  EXPECT_GT(counts.exact, counts.loose) << "too few values clear of boundaries to pin the arithmetic";
}

TEST(MatrixDebayer, Bayer8EveryLevelWithinOneOfTheModel) {
  run_model_cases(members8(), {f::BA81, f::GBRG, f::RGGB, f::GRBG}, {f::BGR4, f::BGR3, f::YU8p},
                  {8, 10, 32, 34, 36, 50, 66});
}

TEST(MatrixDebayer, Bayer16EveryLevelWithinOneOfTheModel) {
  run_model_cases(members16(), {f::BG16, f::GB16, f::RG16, f::BA16}, {f::YUGp, f::RGB6, f::Y16},
                  {8, 16, 18, 30, 32, 34, 50});
  // BGR4 from 16 bits has the plain member only.
  run_model_cases({members16()[0]}, {f::BG16, f::BA16}, {f::BGR4}, {8, 12, 40});
}

TEST(MatrixDebayer, I420EveryLevelWithinOneOfTheModel) {
  run_model_cases(members_i420(), {f::BA81, f::GBRG, f::RGGB, f::GRBG}, {f::I420}, {8, 10, 36, 38, 52, 70});
}

// A uniform 8-bit source with neutral parameters: luma is the sample, chroma
// sits at the chroma offset 127.5, which the plain level truncates to 127.
TEST(MatrixDebayer, NeutralChromaOfAFlatSource) {
  for (img::fourcc_type dt : {f::YU8p, f::I420}) {
    guarded_planes src(f::RGGB, 64, 8);
    src.fill(100);
    guarded_planes dst(dt, 64, 8);
    (dt == f::I420 ? matrix_debayer8_i420_c : matrix_debayer8_c)(dst.desc(), src.desc(), params_t{});
    const img::img_descriptor d = dst.desc();
    EXPECT_EQ(d.line(3, 0)[17], 100);
    EXPECT_EQ(d.line(2, 1)[5], 127);
    EXPECT_EQ(d.line(2, 2)[5], 127);
  }
  // Through YU8p to BGR on the plain level the 127 chroma shows: grey Y comes
  // out as (B, G, R) = (Y - 2, Y + 1, Y - 1).
  {
    guarded_planes src(f::BA81, 32, 4);
    src.fill(100);
    guarded_planes yuv(f::YU8p, 32, 4), bgr(f::BGR3, 32, 4);
    matrix_debayer8_c(yuv.desc(), src.desc(), params_t{});
    convert_yu8p_to_bgr3_c(bgr.desc(), yuv.desc());
    const uint8_t* p = bgr.desc().line(2) + 3 * 9;
    EXPECT_EQ(p[0], 98);
    EXPECT_EQ(p[1], 101);
    EXPECT_EQ(p[2], 99);
  }
  // A flat 16-bit source: U = V = 32767 on the plain level.
  guarded_planes src(f::BG16, 16, 4);
  src.fill(0x40);
  guarded_planes dst(f::YUGp, 16, 4);
  matrix_debayer16_c(dst.desc(), src.desc(), params_t{});
  const uint8_t* u = dst.desc().line(1, 1) + 10;
  EXPECT_EQ(u[0] | u[1] << 8, 32767);
  // SSE4.1 and AVX2 equal each other on a flat source (every vertical pair is even).
  if (ovk_test::cpu_has(img::simd_avx2 | img::simd_fma)) {
    guarded_planes s8(f::GRBG, 64, 8);
    s8.fill(77);
    guarded_planes a(f::BGR4, 64, 8), b(f::BGR4, 64, 8);
    matrix_debayer8_sse41(a.desc(), s8.desc(), params_t{});
    matrix_debayer8_avx2(b.desc(), s8.desc(), params_t{});
    EXPECT_EQ(a.rows(), b.rows());
  }
}

// I420 chroma is the mean of the level's own four 8-bit results, which the
// same level's YU8p output shows pixel by pixel: (sum4 + 2) >> 2 at the plain
// level, sum4 >> 2 at the SSE4.1 level, exactly. The source is a dark blue-less
// colour with a little noise, so U lies around 11 and blocks such as 10, 11,
// 12, 12 (-> 11) occur.
TEST(MatrixDebayer, I420ChromaIsTheMeanOfTheLevelsOwnFourResults) {
  struct member {
    const char* level;
    img::simd_level required;
    kernel_fn yu8p, i420;
    bool plus2;
  };
  const member members[] = {{"c", img::simd_plain, matrix_debayer8_c, matrix_debayer8_i420_c, true},
                            {"sse41", img::simd_sse41, matrix_debayer8_sse41, matrix_debayer8_i420_sse41, false}};
  const int32_t w = 64, h = 16;
  guarded_planes src(f::BA81, w, h);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int site = (y & 1 ? 2 : 0) ^ (x & 1);  // BA81: 0 blue, 1 and 2 green, 3 red
      const int base = site == 0 ? 1 : site == 3 ? 197 : 243;
      noise = noise * 1103515245u + 12345u;
      src.desc().line(y)[x] = static_cast<uint8_t>(base + (noise >> 16) % 7);
    }
  for (const member& m : members) {
    if (!ovk_test::cpu_has(m.required)) continue;
    SCOPED_TRACE(m.level);
    guarded_planes yuv(f::YU8p, w, h);
    yuv.fill(0x5A);
    m.yu8p(yuv.desc(), src.desc(), params_t{});
    const img::img_descriptor pix = yuv.desc();
    bool example = false, rounding_shows = false;
    for (uint8_t marker : {0x5A, 0xC3}) {
      guarded_planes out(f::I420, w, h);
      out.fill(marker);
      m.i420(out.desc(), src.desc(), params_t{});
      const img::img_descriptor d = out.desc();
      for (int32_t y = 0; y < h; ++y) ASSERT_EQ(std::memcmp(d.line(y, 0), pix.line(y, 0), w), 0) << "luma row " << y;
      for (int32_t j = 0; j < h / 2; ++j)
        for (int32_t k = 2; k < w / 2 - 2; ++k)
          for (int c = 1; c <= 2; ++c) {
            int four[4] = {pix.line(2 * j, c)[2 * k], pix.line(2 * j, c)[2 * k + 1], pix.line(2 * j + 1, c)[2 * k],
                           pix.line(2 * j + 1, c)[2 * k + 1]};
            const int sum4 = four[0] + four[1] + four[2] + four[3];
            const int want = m.plus2 ? (sum4 + 2) >> 2 : sum4 >> 2;
            ASSERT_EQ(d.line(j, c)[k], want) << "chroma " << c << " at (" << k << "," << j << ")";
            std::sort(four, four + 4);
            if (c == 1 && four[0] == 10 && four[1] == 11 && four[2] == 12 && four[3] == 12) {
              example = true;
              EXPECT_EQ(d.line(j, c)[k], 11);
            }
            if (sum4 % 4 >= 2) rounding_shows = true;
          }
    }
    EXPECT_TRUE(example) << "no block of 10, 11, 12, 12";
    EXPECT_TRUE(rounding_shows);
  }
}

// The AVX2 8-bit member takes every vertical pair (a, b) as 2 x ((a + b + 1) >> 1)
// (rows 10 and 11 count as 22), the SSE4.1 member the exact sum: away from
// rounding ties each equals its own model exactly, and the two models differ
// on a random image.
TEST(MatrixDebayer, Avx2VerticalPairsAreTwiceTheirRoundedMean) {
  if (!ovk_test::cpu_has(img::simd_avx2 | img::simd_fma)) GTEST_SKIP();
  guarded_planes src(f::GBRG, 64, 8);
  src.fill_random(3);
  guarded_planes a(f::BGR4, 64, 8), b(f::BGR4, 64, 8);
  matrix_debayer8_avx2(a.desc(), src.desc(), params_t{});
  matrix_debayer8_sse41(b.desc(), src.desc(), params_t{});
  const model_matrix m = model_of(params_t{}, false, 255.0);
  const model_source s = read_source(src, 1);
  int differing = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 2; x < 62; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        const double vp = model_value(s, m, x, y, ch, true), ve = model_value(s, m, x, y, ch, false);
        auto clear = [](double v) { return std::fabs(v - std::floor(v) - 0.5) > 0.02; };
        if (!clear(vp) || !clear(ve)) continue;
        EXPECT_EQ(a.desc().line(y)[x * 4 + 2 - ch], quantize(vp, 255, true)) << x << "," << y;
        EXPECT_EQ(b.desc().line(y)[x * 4 + 2 - ch], quantize(ve, 255, true)) << x << "," << y;
        if (quantize(vp, 255, true) != quantize(ve, 255, true)) ++differing;
      }
  EXPECT_GT(differing, 0);
}

// Channel values (ch 0, 1, 2) a kernel writes over a whole flat image, in the
// destination's layout; 16-bit destinations take 16-bit values.
void expect_flat_channels(const img::img_descriptor& d, const int v[3]) {
  auto put_ok = [](const uint8_t* p, int bytes, int want) {
    return bytes == 1 ? p[0] == want : (p[0] | p[1] << 8) == want;
  };
  int bad = 0;
  auto check = [&](const uint8_t* p, int bytes, int want, int x, int y, int plane) {
    if (put_ok(p, bytes, want) || ++bad > 3) return;
    ADD_FAILURE() << "plane " << plane << " at (" << x << "," << y << "): want " << want;
  };
  for (int32_t y = 0; y < d.height; ++y)
    for (int32_t x = 0; x < d.width; ++x) switch (d.type) {
        case f::BGR3:
        case f::BGR4: {
          const int bpp = d.type == f::BGR4 ? 4 : 3;
          for (int c = 0; c < 3; ++c) check(d.line(y) + x * bpp + c, 1, v[2 - c], x, y, 0);
          if (bpp == 4) check(d.line(y) + x * 4 + 3, 1, 255, x, y, 0);
          break;
        }
        case f::RGB6:
          for (int c = 0; c < 3; ++c) check(d.line(y) + x * 8 + 2 * c, 2, v[2 - c], x, y, 0);
          check(d.line(y) + x * 8 + 6, 2, 65535, x, y, 0);
          break;
        case f::Y16: check(d.line(y) + x * 2, 2, v[0], x, y, 0); break;
        case f::YU8p:
          for (int c = 0; c < 3; ++c) check(d.line(y, c) + x, 1, v[c], x, y, c);
          break;
        case f::YUGp:
          for (int c = 0; c < 3; ++c) check(d.line(y, c) + x * 2, 2, v[c], x, y, c);
          break;
        case f::I420:
          check(d.line(y, 0) + x, 1, v[0], x, y, 0);
          if (!(x & 1) && !(y & 1))
            for (int c = 1; c < 3; ++c) check(d.line(y / 2, c) + x / 2, 1, v[c], x, y, c);
          break;
        default: FAIL();
      }
}

// Sums far outside the output range, at or beyond 2^31 where a float to
// integer conversion fails, or not a number: every level gives the plain
// level's answer (saturation; NaN as 0). Two runs over different markers, so
// an untouched destination cannot pass.
TEST(MatrixDebayer, ExtremeSumsGiveThePlainAnswerAtEveryLevel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct extreme {
    const char* name;
    float gains[4];  // red, green (red rows), blue, green (blue rows)
    int rgb8[3], yuv8[3], rgb16[3], yuv16[3];
  };
  // Grey 200 (8-bit) or 40000 (16-bit) times these gains. Red above the rest
  // gives negative U and positive V; a blue-only gain the opposite, and a
  // slightly negative red.
  const std::vector<extreme> cases = {
      {"past 2^31", {3e7f, 1.5e7f, 1.5e7f, 1.5e7f}, {255, 255, 255}, {255, 0, 255}, {65535, 65535, 65535},
       {65535, 0, 65535}},
      {"far past", {2e30f, 1e30f, 1e30f, 1e30f}, {255, 255, 255}, {255, 0, 255}, {65535, 65535, 65535},
       {65535, 0, 65535}},
      {"blue only", {1.0f, 1.0f, 1e9f, 1.0f}, {0, 255, 255}, {255, 255, 0}, {0, 65535, 65535}, {65535, 65535, 0}},
      {"not a number", {nan, 1.0f, 1.0f, 1.0f}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"infinite", {INFINITY, INFINITY, INFINITY, INFINITY}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  struct pair {
    const std::vector<level_member>* members;
    img::fourcc_type src, dst;
    bool wide, yuv;
  };
  const std::vector<pair> pairs = {
      {&members8(), f::RGGB, f::BGR4, false, false},  {&members8(), f::GBRG, f::BGR3, false, false},
      {&members8(), f::BA81, f::YU8p, false, true},   {&members_i420(), f::GRBG, f::I420, false, true},
      {&members16(), f::RG16, f::RGB6, true, false},  {&members16(), f::BG16, f::YUGp, true, true},
      {&members16(), f::BA16, f::Y16, true, true},
  };
  for (const extreme& e : cases)
    for (const pair& pr : pairs)
      for (const level_member& lm : *pr.members) {
        if (!ovk_test::cpu_has(lm.required)) continue;
        SCOPED_TRACE(std::string(e.name) + " " + lm.level + " dst " + std::to_string(pr.dst));
        params_t p;
        std::memcpy(p.gains, e.gains, sizeof(p.gains));
        guarded_planes src(pr.src, 64, 8);
        if (pr.wide) {
          std::vector<uint8_t> rows;
          for (int i = 0; i < 64 * 8; ++i) rows.insert(rows.end(), {0x40, 0x9C});  // 40000
          src.plane(0).set_rows(rows);
        } else {
          src.fill(200);
        }
        const int* want = pr.wide ? (pr.yuv ? e.yuv16 : e.rgb16) : (pr.yuv ? e.yuv8 : e.rgb8);
        for (uint8_t marker : {0x5A, 0xC3}) {
          guarded_planes dst(pr.dst, 64, 8);
          dst.fill(marker);
          lm.k(dst.desc(), src.desc(), p);
          ASSERT_TRUE(dst.canaries_intact());
          expect_flat_channels(dst.desc(), want);
        }
        if (::testing::Test::HasFailure()) return;
      }
  // A 16-bit source to BGR4 has the plain member only: the 16-bit answer >> 8.
  params_t p;
  for (float& g : p.gains) g = 1e30f;
  guarded_planes src(f::BG16, 16, 4);
  src.fill(0x9C);
  for (uint8_t marker : {0x5A, 0xC3}) {
    guarded_planes dst(f::BGR4, 16, 4);
    dst.fill(marker);
    matrix_debayer16_c(dst.desc(), src.desc(), p);
    const int want[3] = {255, 255, 255};
    expect_flat_channels(dst.desc(), want);
  }
}

TEST(MatrixDebayer, BandsEqualTheWholeImage) {
  struct k {
    kernel_fn fn;
    img::simd_level required;
    img::fourcc_type src, dst;
    int32_t width;
  };
  const params_t p = parameter_sets()[2];
  const std::vector<k> ks = {
      {matrix_debayer8_c, img::simd_plain, f::RGGB, f::BGR4, 40},
      {matrix_debayer8_c, img::simd_plain, f::GBRG, f::YU8p, 40},
      {matrix_debayer8_i420_c, img::simd_plain, f::BA81, f::I420, 40},
      {matrix_debayer16_c, img::simd_plain, f::BA16, f::RGB6, 40},
      {matrix_debayer16_c, img::simd_plain, f::GB16, f::BGR4, 40},
      {matrix_debayer8_sse41, img::simd_sse41, f::GRBG, f::BGR3, 66},
      {matrix_debayer8_i420_sse41, img::simd_sse41, f::RGGB, f::I420, 66},
      {matrix_debayer16_sse41, img::simd_sse41, f::BG16, f::YUGp, 34},
      {matrix_debayer8_avx2, img::simd_avx2 | img::simd_fma, f::BA81, f::YU8p, 66},
      {matrix_debayer16_avx2, img::simd_avx2 | img::simd_fma, f::RG16, f::Y16, 66},
  };
  for (const k& c : ks) {
    if (!ovk_test::cpu_has(c.required)) continue;
    SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst));
    auto call = [&](const img::img_descriptor& d, const img::img_descriptor& s) { c.fn(d, s, p); };
    ovk_test::check_band_identity(call, c.src, c.dst, c.width, 24, 8);
    ovk_test::check_band_identity(call, c.src, c.dst, c.width, 256, 64);
  }
}

TEST(MatrixDebayer, EachLevelsTablesTakeTheirPairs) {
  auto fmt = [](img::fourcc_type t, int32_t w) { return img::make_img_format(t, w, 8); };
  struct row {
    img::fourcc_type dst, src;
    int32_t width;
    param_kernel c, sse41, avx2;
  };
  const std::vector<row> rows = {
      {f::BGR4, f::RGGB, 32, matrix_debayer8_c, matrix_debayer8_sse41, matrix_debayer8_avx2},
      {f::BGR4, f::RGGB, 30, matrix_debayer8_c, nullptr, nullptr},
      {f::I420, f::GRBG, 36, matrix_debayer8_i420_c, matrix_debayer8_i420_sse41, nullptr},
      {f::I420, f::GRBG, 34, matrix_debayer8_i420_c, nullptr, nullptr},
      {f::BGR4, f::BG16, 64, matrix_debayer16_c, nullptr, nullptr},
      {f::RGB6, f::BA16, 16, matrix_debayer16_c, matrix_debayer16_sse41, nullptr},
      {f::RGB6, f::BA16, 30, matrix_debayer16_c, matrix_debayer16_sse41, nullptr},
      {f::Y16, f::GB16, 32, matrix_debayer16_c, matrix_debayer16_sse41, matrix_debayer16_avx2},
      {f::YU8p, f::BA81, 9, nullptr, nullptr, nullptr},   // odd width
      {f::BGR3, f::BG16, 64, nullptr, nullptr, nullptr},  // no such pair
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.dst) + " <- " + std::to_string(r.src) + " w " + std::to_string(r.width));
    EXPECT_EQ(find_matrix_debayer_c(fmt(r.dst, r.width), fmt(r.src, r.width)), r.c);
    EXPECT_EQ(find_matrix_debayer_sse41(fmt(r.dst, r.width), fmt(r.src, r.width)), r.sse41);
    EXPECT_EQ(find_matrix_debayer_avx2(fmt(r.dst, r.width), fmt(r.src, r.width)), r.avx2);
  }
  // Different sizes find nothing.
  EXPECT_EQ(find_matrix_debayer_c(fmt(f::BGR4, 32), img::make_img_format(f::RGGB, 32, 10)), nullptr);
  EXPECT_EQ(get_matrix_debayer16_table_c().count, 16u);
  EXPECT_EQ(get_matrix_debayer8_table_c().count, 12u);
  EXPECT_EQ(get_matrix_debayer8_i420_table_c().count, 4u);
}

}  // namespace
