// Tonemapping: the power approximation, smoothing, statistics and automatic
// factors over successive frames, the curve and its derived tables, manual
// factors, the kernels' row rules and known answers, limits on table indexes
// and 0/0 quotients, and the SIMD members against the plain ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>

#include "filter_test_util.h"
#include "kernels/tonemap.h"

namespace {

using namespace img_filter;
using ovk_test::mem_image;
namespace f = img::fcc;

std::unique_ptr<img_pipe::lut_context> new_lut() { return std::make_unique<img_pipe::lut_context>(); }

// Runs a slot-4 kernel with factors `fa` on the lut_context and a scratch
// block of the size the pipeline gives (or `scratch_bytes`).
void run_kernel(img_pipe::filter_kernel k, const img::img_descriptor& image, const tonemap_factors& fa,
                img_pipe::lut_context& lut, int32_t scratch_bytes = -1) {
  std::vector<uint8_t> scratch(static_cast<size_t>(std::max(1, tonemap_line_scratch_size(image))));
  filter_params p;
  p.tonemap = &fa;
  p.lut = &lut;
  p.tonemap_scratch = {scratch.data(), scratch_bytes < 0 ? scratch.size() : static_cast<size_t>(scratch_bytes)};
  k(&image, &p);
}

tonemap_factors manual(float mean, float exponent, float gain, float offset, float intensity = 0.0f,
                       float weight = 0.0f) {
  tonemap_factors fa;
  fa.intensity = intensity;
  fa.global_weight = weight;
  const float m[4] = {mean, exponent, gain, offset};
  init_tonemap_params(&fa, m);
  return fa;
}

TEST(KernelTonemapCurve, PowFastAndLogTable) {
  for (float x : {1e-4f, 0.01f, 0.25f, 0.5f, 0.9f, 1.0f, 3.0f}) {
    for (float e : {0.3f, 0.5f, 1.0f, 1.7f}) {
      const float want = std::pow(x, e);
      EXPECT_NEAR(pow_fast(x, e), want, 2e-4f * want + 1e-7f) << x << "^" << e;
    }
  }
  EXPECT_EQ(pow_fast(0.0f, 1000.0f), 0.0f);  // underflows to 0: the kernels must survive 0/0
  EXPECT_TRUE(std::isinf(pow_fast(1e30f, 1000.0f)));
  EXPECT_FALSE(std::isnan(pow_fast(0.5f, std::numeric_limits<float>::quiet_NaN())));
  const float* log = tonemap_log_table();
  EXPECT_FLOAT_EQ(log[0], -10.6800165f);
  EXPECT_NEAR(log[65535], std::log(1.000023f), 1e-6f);
  EXPECT_NEAR(log[32768], std::log(32768 * 1.5259022e-5f + 0.000023f), 1e-6f);
}

TEST(KernelTonemapCurve, Smoothing) {
  tonemap_smoother s;
  EXPECT_FLOAT_EQ(smooth_tonemap_value(s, 0.8f), 0.8f);
  // Before the window is full an outlier moves the value by 0.2 of the difference.
  EXPECT_FLOAT_EQ(smooth_tonemap_value(s, 1.8f), 0.8f + 0.2f * 1.0f);
  tonemap_smoother full;
  for (int i = 0; i < 21; ++i) smooth_tonemap_value(full, 0.5f);
  EXPECT_EQ(full.count, 21);
  // After 21 equal values one outlier is the window's maximum, not its median.
  EXPECT_FLOAT_EQ(smooth_tonemap_value(full, 9.0f), 0.5f);
  EXPECT_FLOAT_EQ(full.window[20], 9.0f);
  EXPECT_FLOAT_EQ(full.window[0], 0.5f);
}

// A Y16 image with a horizontal ramp (deterministic statistics).
mem_image ramp16(int32_t w, int32_t h, int32_t scale = 1000) {
  mem_image im(f::Y16, w, h, 1, 2);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) im.set16(x, y, static_cast<uint16_t>(std::min(65535, 200 + scale * x + 37 * y)));
  return im;
}

TEST(KernelTonemapFactors, NoStatisticsGiveZeroFactors) {
  auto lut = new_lut();
  mem_image flat(f::Y16, 64, 32, 1, 2);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 64; ++x) flat.set16(x, y, 30000);
  const tonemap_factors z = calc_tonemapping_factors(flat.desc, *lut, 0, 0);
  EXPECT_EQ(z.gain, 0.0f);
  EXPECT_EQ(z.exponent, 0.0f);
  EXPECT_EQ(lut->tonemap.exponent.count, 0) << "history must stay untouched";
  for (auto [w, h] : {std::pair{4, 30}, std::pair{30, 3}}) {
    mem_image small = ramp16(w, h);
    EXPECT_EQ(calc_tonemapping_factors(small.desc, *lut, 0, 0).gain, 0.0f) << w << "x" << h;
  }
  mem_image bgr(f::BGR4, 32, 32, 1, 4);
  EXPECT_EQ(calc_tonemapping_factors(bgr.desc, *lut, 0, 0).gain, 0.0f);
}

TEST(KernelTonemapFactors, FirstFrameAndHistory) {
  auto lut = new_lut();
  mem_image im = ramp16(200, 40);
  const tonemap_stats st = tonemap_statistics(im.desc);
  ASSERT_GT(st.exponent, 0.3f);
  // Intensity 20 is used as 8, global weight -1 as 0.
  const tonemap_factors fa = calc_tonemapping_factors(im.desc, *lut, 20.0f, -1.0f);
  EXPECT_EQ(fa.intensity, 8.0f);
  EXPECT_EQ(fa.global_weight, 0.0f);
  EXPECT_FLOAT_EQ(fa.exponent, st.exponent);
  EXPECT_FLOAT_EQ(fa.mean, st.mean);
  std::vector<float> c(65537);
  build_tonemap_curve(c.data(), 8.0f, 0.0f, st.mean, st.exponent);
  const tonemap_range r = tonemap_response_range(im.desc, c.data());
  EXPECT_FLOAT_EQ(fa.gain, 1.0f / (r.hi - r.lo));
  EXPECT_FLOAT_EQ(fa.offset, r.lo / (r.lo - r.hi));
  EXPECT_EQ(lut->tonemap.valid, 1);
  // A second frame with other statistics moves the exponent by 0.2 of the step.
  mem_image other = ramp16(200, 40, 300);
  const float m2 = tonemap_statistics(other.desc).exponent;
  const tonemap_factors fb = calc_tonemapping_factors(other.desc, *lut, 0.0f, 0.0f);
  EXPECT_NEAR(fb.exponent, st.exponent + 0.2f * (m2 - st.exponent), 1e-6f);
  // Reset: the next frame starts a new history.
  reset_tonemap_history(lut.get());
  EXPECT_FLOAT_EQ(calc_tonemapping_factors(other.desc, *lut, 0.0f, 0.0f).exponent, m2);
  reset_tonemap_history(nullptr);
  // A second converter keeps its own history.
  auto lut2 = new_lut();
  EXPECT_FLOAT_EQ(calc_tonemapping_factors(im.desc, *lut2, 0.0f, 0.0f).exponent, st.exponent);
}

TEST(KernelTonemapFactors, ManualFactorsAndSizes) {
  const tonemap_factors fa = manual(3.0f, 2000.0f, -1.0f, -0.25f);
  EXPECT_EQ(fa.mean, 1.0f);
  EXPECT_EQ(fa.exponent, 1000.0f);
  EXPECT_EQ(fa.gain, 0.0f);
  EXPECT_EQ(fa.offset, -0.25f);
  EXPECT_EQ(tonemap_scratch_size(f::Y800, 640), 0);
  EXPECT_EQ(tonemap_scratch_size(f::Y16, 640), 0);
  EXPECT_EQ(tonemap_scratch_size(f::RG16, 640), 2560);
  EXPECT_EQ(tonemap_scratch_size(f::RGGB, 641), 1282);
  EXPECT_EQ(tonemap_scratch_size(f::I420, 640), 1920);
  img::img_descriptor d{};
  d.type = f::I420;
  d.width = 640;
  EXPECT_EQ(tonemap_line_scratch_size(d), 0);
  d.type = f::RGf0;
  EXPECT_EQ(tonemap_line_scratch_size(d), 5120);
}

TEST(KernelTonemapCurve, CurveKeyAndDerivedTables) {
  auto lut = new_lut();
  tonemap_curve& c = lut->tonemap.curve;
  tonemap_factors fa = manual(0.4f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f);
  const float* curve = get_tonemap_curve(c, fa);
  // Global weight 1: C is the same everywhere.
  for (int k = 0; k <= 65536; k += 4096) ASSERT_EQ(curve[k], curve[0]) << k;
  EXPECT_EQ(c.key[0], 0.0f);
  EXPECT_EQ(c.key[2], 0.4f);
  tonemap_table_8(c, fa);
  EXPECT_EQ((std::vector<int>{c.valid[0], c.valid[1], c.valid[2], c.valid[3]}), (std::vector<int>{1, 0, 0, 0}));
  tonemap_float_table(c, fa);
  EXPECT_EQ((std::vector<int>{c.valid[0], c.valid[1], c.valid[2], c.valid[3]}), (std::vector<int>{0, 0, 0, 1}));
  fa.exponent = 0.7f;
  get_tonemap_curve(c, fa);
  EXPECT_EQ(c.valid[3], 0) << "a new curve invalidates the tables";
  // NaN in the key compares equal: no rebuild.
  tonemap_float_table(c, fa);
  tonemap_factors nan = fa;
  nan.mean = std::numeric_limits<float>::quiet_NaN();
  get_tonemap_curve(c, nan);
  EXPECT_EQ(c.valid[3], 1);
}

// Known answers worked out by hand from the formulas, for the Y16 and 8-bit
// Bayer statistics, the curve and the Y16 and 8-bit Bayer tables.
//
// Statistics: a 19 x 11 image has the grid points (2, 2) and (10, 2). Around
// the first every sample is 0.2 of full scale, around the second 0.8, so s1 =
// 0.2, s2 = 0.8, mean 0.5; LOG[13107] and LOG[52428] give geo = 0.4000288, k =
// ln(0.8 / geo) / ln(0.8 / 0.2) = 0.4999482 and m = 0.3 + 0.7 k^1.4 = 0.565212.
TEST(KernelTonemapKnownAnswers, StatisticsOfY16AndBayer8) {
  struct image_case {
    img::fourcc_type type;
    int bytes;
    uint16_t low, high;  // 0.2 and 0.8 of full scale
  };
  for (const image_case& c : {image_case{f::Y16, 2, 13107, 52428}, image_case{f::BA81, 1, 51, 204}}) {
    SCOPED_TRACE(c.type);
    mem_image im(c.type, 19, 11, 1, c.bytes);
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 19; ++x) {
        const uint16_t v = x < 7 ? c.low : c.high;
        if (c.bytes == 2) im.set16(x, y, v);
        else im.at8(x, y) = static_cast<uint8_t>(v);
      }
    const tonemap_stats s = tonemap_statistics(im.desc);
    EXPECT_NEAR(s.mean, 0.5f, 1e-6f);
    EXPECT_NEAR(s.exponent, 0.565212f, 2e-5f);
  }
}

// Curve: global weight 1, mean 0.25, intensity 0, exponent 1 makes x = 0.25
// for every k: mantissa 1 and exponent -2 give log2 x = -2 exactly, y = -2,
// n = -2 (ties to even from -2.5), f = 0, so C = 0.9999252 x 2^-2 everywhere.
// Global weight 0 and exponent 1: C[k] is k x 1.5259022e-5 within the
// polynomials' 1e-4.
TEST(KernelTonemapKnownAnswers, CurveValues) {
  auto lut = new_lut();
  const float* c = get_tonemap_curve(lut->tonemap.curve, manual(0.25f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f));
  for (int k : {0, 1, 4096, 65535, 65536}) EXPECT_EQ(c[k], 0.9999252f * 0.25f) << k;
  c = get_tonemap_curve(lut->tonemap.curve, manual(0.25f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f));
  for (int k : {1, 256, 4096, 12800, 32768, 65536}) {
    const double x = k * 1.5259022e-5;
    EXPECT_NEAR(c[k], x, 1e-4 * x) << k;
  }
  EXPECT_EQ(c[0], c[1]);
}

// Y16 table with the constant curve above (65535 C = 16382.52):
// T16[k] = trunc((k / (k + 16382.52) x g + o) x 65535), clamped.
TEST(KernelTonemapKnownAnswers, Y16Table) {
  auto lut = new_lut();
  struct entry {
    int k, want;
  };
  // g 1, o 0: 1000 -> 3770.17, 5000 -> 15324.43, 30000 -> 42387.73,
  // 50000 -> 49361.64, 65535 -> 52428.78.
  const uint16_t* t = tonemap_table_16(lut->tonemap.curve, manual(0.25f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f));
  for (entry e : {entry{0, 0}, {1000, 3770}, {5000, 15324}, {30000, 42387}, {50000, 49361}, {65535, 52428}})
    EXPECT_EQ(t[e.k], e.want) << e.k;
  // g 1.5, o -0.1: 1000 -> -898 (0), 5000 -> 16433.15, 16383 -> 42598.46,
  // 50000 -> 67488.95 (65535).
  t = tonemap_table_16(lut->tonemap.curve, manual(0.25f, 1.0f, 1.5f, -0.1f, 0.0f, 1.0f));
  for (entry e : {entry{0, 0}, {1000, 0}, {5000, 16433}, {16383, 42598}, {50000, 65535}, {65535, 65535}})
    EXPECT_EQ(t[e.k], e.want) << e.k;
}

// 8-bit Bayer table, global weight 0, exponent 1: C[256 j] = 256 j x
// 1.5259022e-5 (within 1e-4), I = i x 0.003921569, T2[i][j] = trunc((I / (I +
// C[256 j]) x g + o) x 255), clamped; the adaptation column j matters.
TEST(KernelTonemapKnownAnswers, Bayer8Table) {
  auto lut = new_lut();
  struct entry {
    int i, j, want;
  };
  // g 1, o 0: (128, 128) 127.75, (200, 50) 204.16, (10, 200) 12.19,
  // (100, 30) 196.33, (64, 16) 204.16, (0, j) 0.
  const uint8_t* t = tonemap_table_2d_8(lut->tonemap.curve, manual(0.25f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f));
  for (entry e : {entry{128, 128, 127}, {200, 50, 204}, {10, 200, 12}, {100, 30, 196}, {64, 16, 204}, {0, 77, 0}})
    EXPECT_EQ(t[e.i * 256 + e.j], e.want) << e.i << "," << e.j;
  // g 1.2, o -0.1: 127.80, 219.49, -10.87 (0), 210.10.
  t = tonemap_table_2d_8(lut->tonemap.curve, manual(0.25f, 1.0f, 1.2f, -0.1f, 0.0f, 0.0f));
  for (entry e : {entry{128, 128, 127}, {200, 50, 219}, {10, 200, 0}, {100, 30, 210}})
    EXPECT_EQ(t[e.i * 256 + e.j], e.want) << e.i << "," << e.j;
}

TEST(KernelTonemapKernels, ChangingGainChangesTheNextY800Frame) {
  auto lut = new_lut();
  mem_image a(f::Y800, 16, 2, 1, 1);
  for (int32_t x = 0; x < 16; ++x) a.at8(x, 0) = a.at8(x, 1) = static_cast<uint8_t>(16 * x);
  mem_image b = a;
  run_kernel(tonemap_y800_c, a.desc, manual(0.4f, 0.5f, 1.0f, 0.0f), *lut);
  run_kernel(tonemap_y800_c, b.desc, manual(0.4f, 0.5f, 1.5f, 0.0f), *lut);
  EXPECT_NE(a.data, b.data);
  EXPECT_LT(a.at8(8, 0), b.at8(8, 0));
}

TEST(KernelTonemapKernels, FlatHalfRange) {
  // Gain 0.000001 and offset 0.5: 128 for Y800 (x256 table), 32767 for 16-bit
  // Bayer (plain; the SIMD members round to 32768), 0.5 for float.
  const tonemap_factors fa = manual(0.4f, 0.5f, 0.000001f, 0.5f);
  auto lut = new_lut();
  mem_image y(f::Y800, 20, 4, 1, 1);
  std::mt19937 rng(1);
  for (auto& v : y.data) v = static_cast<uint8_t>(rng());
  run_kernel(tonemap_y800_c, y.desc, fa, *lut);
  for (uint8_t v : y.data) ASSERT_EQ(v, 128);
  struct {
    img_pipe::filter_kernel k;
    img::simd_level level;
    int expected;
  } members16[] = {{tonemap_bayer16_c, img::simd_plain, 32767},
                   {tonemap_bayer16_sse41, img::simd_sse41, 32768},
                   {tonemap_bayer16_avx2, img::simd_avx2 | img::simd_fma, 32768}};
  for (const auto& m : members16) {
    if (!ovk_test::cpu_has(m.level)) continue;
    mem_image b(f::RG16, 21, 5, 1, 2);
    for (int32_t yy = 0; yy < 5; ++yy)
      for (int32_t x = 0; x < 21; ++x) b.set16(x, yy, static_cast<uint16_t>(rng()));
    run_kernel(m.k, b.desc, fa, *lut);
    for (int32_t yy = 0; yy < 5; ++yy)
      for (int32_t x = 0; x < 21; ++x) ASSERT_EQ(b.get16(x, yy), m.expected) << x << "," << yy;
  }
  mem_image fl(f::BGf0, 3, 3, 1, 4);
  for (int32_t yy = 0; yy < 3; ++yy)
    for (int32_t x = 0; x < 3; ++x) fl.setf(x, yy, 0.1f * static_cast<float>(x + yy));
  run_kernel(tonemap_bayerf_c, fl.desc, fa, *lut);
  for (int32_t yy = 0; yy < 3; ++yy)
    for (int32_t x = 0; x < 3; ++x) EXPECT_NEAR(fl.getf(x, yy), 0.5f, 1e-6f);
}

// With global weight 1 and gain 1, offset 0 the response depends on the pixel
// alone; an exponent near 0 makes C about 1, so v becomes about
// 65535 x (v / 65535) / (v / 65535 + 1).
TEST(KernelTonemapKernels, ExponentNearZero) {
  auto lut = new_lut();
  const tonemap_factors fa = manual(0.4f, 1e-6f, 1.0f, 0.0f);
  mem_image b(f::GB16, 4, 2, 1, 2);
  const uint16_t values[4] = {0, 1000, 32768, 65535};
  for (int32_t x = 0; x < 4; ++x) b.set16(x, 0, values[x]), b.set16(x, 1, values[x]);
  run_kernel(tonemap_bayer16_c, b.desc, fa, *lut);
  for (int32_t x = 0; x < 4; ++x) {
    const double i = values[x] / 65535.0;
    EXPECT_NEAR(b.get16(x, 0), 65535.0 * i / (i + 1.0), 3.0) << values[x];
  }
}

// Which three input values a pixel's adaptation takes: a 2 x 2 image and an
// odd-width image through the 8-bit kernel, against a direct model of the
// row rules (the Bayer table is a function of (pixel, sum3 / 3)).
TEST(KernelTonemapKernels, RowRules) {
  auto lut = new_lut();
  const tonemap_factors fa = manual(0.3f, 0.8f, 1.2f, -0.05f);
  for (img::fourcc_type t : {f::RGGB, f::GRBG}) {
    for (auto [w, h] : {std::pair{2, 2}, std::pair{5, 3}, std::pair{6, 4}}) {
      mem_image im(t, w, h, 1, 1);
      std::mt19937 rng(static_cast<uint32_t>(w * 10 + h));
      for (auto& v : im.data) v = static_cast<uint8_t>(rng());
      const mem_image in = im;
      run_kernel(tonemap_bayer8_c, im.desc, fa, *lut);
      const uint8_t* table = tonemap_table_2d_8(lut->tonemap.curve, fa);
      const bool a0 = t == f::RGGB;
      for (int32_t y = 0; y < h; ++y) {
        const int32_t qy = y + 1 < h ? y + 1 : h - 2;
        const bool a = a0 == (y % 2 == 0);
        auto p = [&](int32_t x) { return in.desc.line(y)[x]; };
        auto q = [&](int32_t x) { return in.desc.line(qy)[x]; };
        for (int32_t x = 0; x < w; ++x) {
          int sum3;
          if (x == w - 1) sum3 = p(x) + p(x - 1) + q(a ? w - 1 : w - 2);
          else sum3 = p(x) + p(x + 1) + q(((x % 2 == 0) == a) ? x + 1 : x);
          ASSERT_EQ(im.desc.line(y)[x], table[p(x) * 256 + sum3 / 3]) << t << " " << w << "x" << h << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(KernelTonemapKernels, ScratchTooSmallLeavesTheImage) {
  auto lut = new_lut();
  mem_image im(f::BG16, 20, 4, 1, 2);
  std::mt19937 rng(2);
  for (auto& v : im.data) v = static_cast<uint8_t>(rng());
  const std::vector<uint8_t> before = im.data;
  run_kernel(tonemap_bayer16_c, im.desc, manual(0.4f, 0.5f, 1.0f, 0.0f), *lut, tonemap_line_scratch_size(im.desc) - 1);
  EXPECT_EQ(im.data, before);
}

// Float samples outside 0..1 and NaN, and curves that underflow to 0, stay
// inside the tables and give results in 0..1 (0 for 0/0).
TEST(KernelTonemapKernels, OutOfRangeInputsAndZeroCurve) {
  auto lut = new_lut();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {-10.0f, 10.0f, nan, 0.0f, 0.5f, std::numeric_limits<float>::infinity(), 1.0f, -0.0f};
  for (const tonemap_factors& fa : {manual(0.4f, 0.5f, 1.0f, 0.0f), manual(0.0f, 1000.0f, 1.0f, 0.0f, 0.0f, 1.0f)}) {
    for (img_pipe::filter_kernel k : {tonemap_bayerf_c, tonemap_bayerf_sse41}) {
      if (k == tonemap_bayerf_sse41 && !ovk_test::cpu_has(img::simd_sse41)) continue;
      mem_image im(f::RGf0, 16, 3, 1, 4);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 16; ++x) im.setf(x, y, values[(x + y) % 8]);
      run_kernel(k, im.desc, fa, *lut);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 16; ++x) {
          const float v = im.getf(x, y);
          ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << x << "," << y << " " << v;
        }
    }
    // 16-bit zeros with a zero curve: 0/0 gives 0 at every level.
    for (img_pipe::filter_kernel k : {tonemap_bayer16_c, tonemap_bayer16_sse41, tonemap_bayer16_avx2}) {
      if (k == tonemap_bayer16_sse41 && !ovk_test::cpu_has(img::simd_sse41)) continue;
      if (k == tonemap_bayer16_avx2 && !ovk_test::cpu_has(img::simd_avx2 | img::simd_fma)) continue;
      mem_image im(f::RG16, 16, 2, 1, 2);
      run_kernel(k, im.desc, fa, *lut);
      for (uint8_t b : im.data) ASSERT_EQ(b, 0);
    }
  }
  // The automatic statistics of a float image with such values stay defined.
  mem_image im(f::RGf0, 40, 20, 1, 4);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x) im.setf(x, y, values[(x * 3 + y) % 8]);
  const tonemap_factors fa = calc_tonemapping_factors(im.desc, *lut, 0.0f, 0.5f);
  EXPECT_FALSE(std::isnan(fa.gain));
}

// Results far outside 0..65535 (at or beyond 2^31 before the conversion) and
// quotients that are not a number (0/0 on black pixels of a curve that
// underflowed to 0) give the plain member's answer at every level: saturation,
// and a NaN quotient counted as 0 so that the offset still applies. Columns
// x % 3 == 0 are black, the others bright; widths 16 and 21 (a tail group and
// the last pixel), each over two different bright contents.
TEST(KernelTonemapKernels, ExtremesGiveThePlainAnswerAtEveryLevel) {
  struct extreme {
    const char* name;
    tonemap_factors fa;
    int black, bright;  // 16-bit results
  };
  auto with_gain = [](tonemap_factors fa, float gain) {
    fa.gain = gain;
    return fa;
  };
  const tonemap_factors zero_curve = manual(0.0f, 1000.0f, 1.0f, 0.2f, 0.0f, 1.0f);
  const std::vector<extreme> cases = {
      // 65535 x 40000 is past 2^31 on every pixel.
      {"offset past 2^31", manual(0.4f, 0.5f, 1.0f, 40000.0f), 65535, 65535},
      {"offset below -2^31", manual(0.4f, 0.5f, 1.0f, -40000.0f), 0, 0},
      // Black pixels: 0 / (0 + C) = 0, t = 0; bright ones far past 2^31.
      {"gain past 2^31", with_gain(manual(0.4f, 0.5f, 1.0f, 0.0f), 1e6f), 0, 65535},
      // Black pixels: 0/0 counts as 0, t = 65535 x 0.2 = 13107; bright: 1 + 0.2.
      {"0/0 with an offset", zero_curve, 13107, 65535},
  };
  struct member {
    img_pipe::filter_kernel k;
    img::simd_level level;
  };
  const member members[] = {{tonemap_bayer16_c, img::simd_plain},
                            {tonemap_bayer16_sse41, img::simd_sse41},
                            {tonemap_bayer16_avx2, img::simd_avx2 | img::simd_fma}};
  for (const extreme& e : cases)
    for (const member& m : members) {
      if (!ovk_test::cpu_has(m.level)) continue;
      for (int32_t w : {16, 21})
        for (uint16_t shift : {0, 1000}) {
          SCOPED_TRACE(std::string(e.name) + " width " + std::to_string(w) + " level " + std::to_string(m.level));
          auto lut = new_lut();
          mem_image im(f::GB16, w, 3, 1, 2);
          for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < w; ++x)
              im.set16(x, y, x % 3 == 0 ? 0 : static_cast<uint16_t>(10000 + 2500 * x + 300 * y - shift));
          run_kernel(m.k, im.desc, e.fa, *lut);
          for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < w; ++x)
              ASSERT_EQ(im.get16(x, y), x % 3 == 0 ? e.black : e.bright) << x << "," << y;
        }
    }
  // Float: black pixels of the zero curve give the offset, bright ones 1.
  for (img_pipe::filter_kernel k : {tonemap_bayerf_c, tonemap_bayerf_sse41}) {
    if (k == tonemap_bayerf_sse41 && !ovk_test::cpu_has(img::simd_sse41)) continue;
    for (int32_t w : {16, 21}) {
      SCOPED_TRACE("float width " + std::to_string(w));
      auto lut = new_lut();
      mem_image im(f::RGf0, w, 3, 1, 4);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < w; ++x) im.setf(x, y, x % 3 == 0 ? 0.0f : 0.2f + 0.03f * static_cast<float>(x));
      run_kernel(k, im.desc, zero_curve, *lut);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < w; ++x) ASSERT_EQ(im.getf(x, y), x % 3 == 0 ? 0.2f : 1.0f) << x << "," << y;
    }
  }
}

TEST(KernelTonemapKernels, RawStatistics) {
  // A packed 12-bit ramp and the same ramp as Y16 give the same mean.
  const int32_t w = 64, h = 20;
  mem_image y16(f::Y16, w, h, 1, 2);
  std::vector<uint8_t> packed(static_cast<size_t>(w / 2 * 3 * h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; x += 2) {
      const uint16_t a = static_cast<uint16_t>((x * 60 + y) & 0xFFF), b = static_cast<uint16_t>(((x + 1) * 60 + y) & 0xFFF);
      y16.set16(x, y, static_cast<uint16_t>(a << 4));
      y16.set16(x + 1, y, static_cast<uint16_t>(b << 4));
      uint8_t* g = packed.data() + (y * w / 2 + x / 2) * 3;
      g[0] = static_cast<uint8_t>(a);
      g[1] = static_cast<uint8_t>((a >> 8) | (b << 4));
      g[2] = static_cast<uint8_t>(b >> 4);
    }
  img::img_descriptor p{};
  p.type = f::Y12p;
  p.width = w;
  p.height = h;
  p.planes[0] = {packed.data(), w / 2 * 3};
  const tonemap_stats a = tonemap_statistics(y16.desc), b = tonemap_statistics(p);
  EXPECT_NEAR(a.mean, b.mean, 1e-4f);
  EXPECT_NEAR(a.exponent, b.exponent, 1e-3f);
  EXPECT_GT(b.exponent, 0.0f);
}

TEST(KernelTonemapKernels, Finders) {
  auto fmt = [](img::fourcc_type t, int32_t w, int32_t h) { return img::make_img_format(t, w, h); };
  EXPECT_EQ(find_tonemap_kernel_c(fmt(f::Y800, 1, 1)), tonemap_y800_c);
  EXPECT_EQ(find_tonemap_kernel_c(fmt(f::Y16, 1, 1)), tonemap_y16_c);
  EXPECT_EQ(find_tonemap_kernel_c(fmt(f::GBRG, 2, 2)), tonemap_bayer8_c);
  EXPECT_EQ(find_tonemap_kernel_c(fmt(f::GBRG, 1, 2)), nullptr);
  EXPECT_EQ(find_tonemap_kernel_c(fmt(f::BA16, 2, 2)), tonemap_bayer16_c);
  EXPECT_EQ(find_tonemap_kernel_c(fmt(f::BAf0, 2, 2)), tonemap_bayerf_c);
  EXPECT_EQ(find_tonemap_kernel_c(fmt(f::BGR4, 64, 64)), nullptr);
  EXPECT_EQ(find_tonemap_kernel_sse41(fmt(f::BA16, 15, 2)), nullptr);
  EXPECT_EQ(find_tonemap_kernel_sse41(fmt(f::BA16, 16, 2)), tonemap_bayer16_sse41);
  EXPECT_EQ(find_tonemap_kernel_sse41(fmt(f::RGf0, 16, 2)), tonemap_bayerf_sse41);
  EXPECT_EQ(find_tonemap_kernel_sse41(fmt(f::RGGB, 64, 2)), nullptr);
  EXPECT_EQ(find_tonemap_kernel_avx2(fmt(f::RG16, 16, 2)), tonemap_bayer16_avx2);
  EXPECT_EQ(find_tonemap_kernel_avx2(fmt(f::RG16, 16, 1)), nullptr);
  EXPECT_EQ(find_tonemap_kernel_avx2(fmt(f::RGf0, 64, 2)), nullptr);
}

TEST(KernelTonemapKernels, LevelsAgreeOnGuardedImages) {
  auto lut = new_lut();
  mem_image stats = ramp16(200, 40);
  const tonemap_factors fa = calc_tonemapping_factors(stats.desc, *lut, 0.5f, 0.3f);
  ASSERT_GT(fa.gain, 0.0f);
  std::vector<uint8_t> scratch(1 << 16);
  filter_params p;
  p.tonemap = &fa;
  p.lut = lut.get();
  p.tonemap_scratch = {scratch.data(), scratch.size()};
  using ovk_test::filter_level;
  for (img::fourcc_type t : {f::RG16, f::GB16}) {
    auto c = ovk_test::make_case(t, t,
                                 {filter_level("c", img::simd_plain, tonemap_bayer16_c, p, t, 2),
                                  filter_level("sse41", img::simd_sse41, tonemap_bayer16_sse41, p, t, 16),
                                  filter_level("avx2", img::simd_avx2 | img::simd_fma, tonemap_bayer16_avx2, p, t, 16)},
                                 {2, 3, 16, 17, 23, 24, 25, 1922});
    c.heights = {2, 3, 4, 7};
    c.element_bytes = 2;
    c.max_diff = 4;  // a few codes: the SIMD index (sum3 x 2730) >> 13, the refined reciprocal and rounding
    ovk_test::run_cross_level(c);
  }
  // Float: the SSE4.1 member may use the next curve index and rounds its
  // reciprocal; compare values.
  for (int32_t w : {16, 17, 19, 33}) {
    mem_image a(f::BAf0, w, 5, 1, 4);
    std::mt19937 rng(static_cast<uint32_t>(w));
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < w; ++x) a.setf(x, y, u(rng));
    mem_image b = a;
    if (!ovk_test::cpu_has(img::simd_sse41)) break;
    run_kernel(tonemap_bayerf_c, a.desc, fa, *lut);
    run_kernel(tonemap_bayerf_sse41, b.desc, fa, *lut);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < w; ++x) ASSERT_NEAR(a.getf(x, y), b.getf(x, y), 2e-3f) << w << " " << x << "," << y;
  }
}

}  // namespace

namespace {

// Converters on several threads: the first use of the process-wide logarithm
// table races with nothing, and each converter's history and curve are its
// own (equal inputs give equal factors and pixels on every thread).
TEST(KernelTonemapThreads, ConvertersInParallel) {
  mem_image im = ramp16(256, 64);
  constexpr int n = 4;
  std::vector<tonemap_factors> got(n);
  std::vector<std::vector<uint8_t>> pixels(n);
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t) {
    threads.emplace_back([&, t] {
      auto lut = new_lut();
      for (int frame = 0; frame < 3; ++frame) got[t] = calc_tonemapping_factors(im.desc, *lut, 0.5f, 0.25f);
      mem_image out = im;
      run_kernel(tonemap_y16_c, out.desc, got[t], *lut);
      pixels[t] = out.data;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < n; ++t) {
    EXPECT_EQ(got[t].exponent, got[0].exponent);
    EXPECT_EQ(got[t].gain, got[0].gain);
    EXPECT_EQ(pixels[t], pixels[0]);
  }
  EXPECT_GT(got[0].gain, 0.0f);
}

}  // namespace
