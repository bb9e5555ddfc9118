// Gamma tables, green smoothing of Bayer images and Y800 2x2 smoothing: known
// answers, defined tables for every gamma, the planes and samples each
// touches, finders, and the SSE4.1 members against the plain ones.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "filter_test_util.h"
#include "kernels/lut_smooth.h"

namespace {

using namespace img_filter;
using ovk_test::mem_image;
namespace f = img::fcc;

std::unique_ptr<gamma_luts> luts(float gamma) {
  auto t = std::make_unique<gamma_luts>();
  build_gamma_luts(t.get(), gamma);
  return t;
}

TEST(KernelGamma, KnownAnswers) {
  const auto one = luts(1.0f);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(one->lut8[i], i);
  EXPECT_EQ(one->lut16[65535], 65279);
  EXPECT_EQ(one->lut16[256], 255);
  EXPECT_EQ(one->lut16[0], 0);
  const auto half = luts(0.5f);
  EXPECT_EQ(half->lut8[64], 127);
  EXPECT_EQ(half->lut8[0], 0);
  EXPECT_EQ(half->lut8[255], 255);
  const auto zero = luts(0.0f);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(zero->lut8[i], 255);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(zero->lut16[i], 65280);
}

// Gammas that no pipe passes give defined tables: infinite powers saturate,
// undefined ones give 0.
TEST(KernelGamma, OutOfRangeGammasGiveDefinedTables) {
  const auto neg = luts(-1.0f);
  EXPECT_EQ(neg->lut8[0], 255);  // 0^-1 is infinite
  EXPECT_EQ(neg->lut16[0], 65535);
  EXPECT_EQ(neg->lut8[128], 255);
  EXPECT_EQ(neg->lut16[65535], 65280);
  const auto nan = luts(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(nan->lut8[0], 0);
  EXPECT_EQ(nan->lut8[100], 0);
  EXPECT_EQ(nan->lut8[255], 255);  // 1^NaN is 1
  EXPECT_EQ(nan->lut16[1000], 0);
  const auto big = luts(1e30f);
  EXPECT_EQ(big->lut8[254], 0);
  EXPECT_EQ(big->lut8[255], 255);
}

TEST(KernelGamma, AppliesToTheLumaPlaneOnly) {
  // A table that adds one: a sample mapped twice would show +2.
  auto t = std::make_unique<gamma_luts>();
  for (int i = 0; i < 256; ++i) t->lut8[i] = static_cast<uint8_t>(i + 1);
  for (int i = 0; i < 65536; ++i) t->lut16[i] = static_cast<uint16_t>(i + 1);

  mem_image yuv(f::YU8p, 5, 3, 3, 1);
  for (size_t i = 0; i < yuv.data.size(); ++i) yuv.data[i] = static_cast<uint8_t>(i);
  const std::vector<uint8_t> before = yuv.data;
  apply_lut_to_image(&yuv.desc, t.get());
  for (size_t i = 0; i < yuv.data.size(); ++i)
    ASSERT_EQ(yuv.data[i], i < 15 ? static_cast<uint8_t>(before[i] + 1) : before[i]) << i;

  mem_image bgr(f::BGR4, 4, 2, 1, 4);
  apply_lut_to_image(&bgr.desc, t.get());
  for (uint8_t b : bgr.data) ASSERT_EQ(b, 0);

  // Y16 of odd width with a pitch larger than the row, and YUGp as one run.
  for (int32_t pitch : {2 * 7 + 6, 2 * 7}) {
    const int32_t w = 7, h = 3;
    std::vector<uint8_t> mem(static_cast<size_t>(pitch) * h * 3, 0);
    img::img_descriptor d{};
    d.type = pitch == 2 * w ? f::YUGp : f::Y16;
    d.width = w;
    d.height = h;
    for (int p = 0; p < 3; ++p) d.planes[p] = {mem.data() + static_cast<size_t>(p) * pitch * h, pitch};
    apply_lut_to_image(&d, t.get());
    for (int p = 0; p < 3; ++p)
      for (int32_t y = 0; y < h; ++y)
        for (int32_t b = 0; b < pitch; b += 2) {
          const bool mapped = p == 0 && b < 2 * w;
          ASSERT_EQ(d.line(y, p)[b], mapped ? 1 : 0) << d.type << " plane " << p << " row " << y << " byte " << b;
        }
  }
}

// Every sample value through a random 8-bit table, at widths around the
// 32-sample step of the AVX2 rows and through apply_lut8's own choice.
TEST(KernelGamma, EightBitTableAtEveryWidth) {
  std::mt19937 rng(7);
  uint8_t table[256 + 64];  // the AVX2 rows read only the 256 entries
  for (auto& t : table) t = static_cast<uint8_t>(rng());
  for (int32_t w : {1, 31, 32, 33, 63, 64, 65, 256, 300}) {
    mem_image im(f::Y800, w, 3, 1, 1);
    for (size_t i = 0; i < im.data.size(); ++i) im.data[i] = static_cast<uint8_t>(i * 7 + i / 256);
    const std::vector<uint8_t> in = im.data;
    apply_lut8(&im.desc, table);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(im.data[i], table[in[i]]) << w << " " << i;
    if (ovk_test::cpu_has(img::simd_avx2)) {
      std::vector<uint8_t> row(in.begin(), in.begin() + w);
      apply_lut8_row_avx2(row.data(), w, table);
      for (int32_t x = 0; x < w; ++x) ASSERT_EQ(row[x], table[in[x]]) << w << " " << x;
    }
  }
}

TEST(KernelBayerSmooth, KnownAnswers) {
  // 4 x 4 RGGB: greens of row 1 lie in columns 0 and 2, outside 1..W-3, so only
  // the green at row 2, column 1 changes.
  mem_image src(f::RGGB, 4, 4, 1, 1);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) src.at8(x, y) = static_cast<uint8_t>(10 * y + x);
  mem_image dst(f::RGGB, 4, 4, 1, 1);
  const img::img_format df = img::to_format(dst.desc), sf = img::to_format(src.desc);
  find_bayer_2x2_smooth_c(&df, &sf)(&dst.desc, &src.desc);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      // (10 + 12 + 30 + 32 + 4 x 21 + 4) >> 3 = 21: a linear ramp keeps its value;
      // a bump on the centre shows the weight.
      EXPECT_EQ(dst.at8(x, y), src.at8(x, y)) << x << "," << y;
    }
  src.at8(1, 2) = 101;
  find_bayer_2x2_smooth_c(&df, &sf)(&dst.desc, &src.desc);
  EXPECT_EQ(dst.at8(1, 2), (10 + 12 + 30 + 32 + 4 * 101 + 4) >> 3);
  src.at8(2, 1) = 200;  // a green of row 1 in column 2 = W - 2: copied
  find_bayer_2x2_smooth_c(&df, &sf)(&dst.desc, &src.desc);
  EXPECT_EQ(dst.at8(2, 1), 200);
  EXPECT_EQ(dst.at8(1, 2), (10 + 200 + 30 + 32 + 4 * 101 + 4) >> 3);

  // 16-bit, green in the top-left corner: the green at (1, 1) is smoothed.
  mem_image s16(f::GB16, 5, 4, 1, 2), d16(f::GB16, 5, 4, 1, 2);
  s16.set16(1, 1, 60000);
  const img::img_format f16 = img::to_format(s16.desc);
  find_bayer_2x2_smooth_c(&f16, &f16)(&d16.desc, &s16.desc);
  EXPECT_EQ(d16.get16(1, 1), (4 * 60000 + 4) >> 3);
  EXPECT_EQ(d16.get16(2, 1), 0);
}

TEST(KernelBayerSmooth, Finders) {
  auto fmt = [](img::fourcc_type t, int32_t w, int32_t h) { return img::make_img_format(t, w, h); };
  const struct {
    img::img_format dst, src;
    bayer_smooth_kernel c, sse;
  } rows[] = {
      {fmt(f::RGGB, 8, 8), fmt(f::RGGB, 8, 8), bayer_2x2_smooth_8_c, bayer_2x2_smooth_8_sse41},
      {fmt(f::Y800, 8, 8), fmt(f::GBRG, 8, 8), bayer_2x2_smooth_8_c, bayer_2x2_smooth_8_sse41},
      {fmt(f::BA16, 4, 4), fmt(f::BA16, 4, 4), bayer_2x2_smooth_16_c, bayer_2x2_smooth_16_sse41},
      {fmt(f::BA81, 8, 3), fmt(f::BA81, 8, 3), nullptr, nullptr},
      {fmt(f::BA81, 3, 8), fmt(f::BA81, 3, 8), nullptr, nullptr},
      {fmt(f::RGGB, 8, 6), fmt(f::RGGB, 8, 8), nullptr, nullptr},
      {fmt(f::Y800, 8, 8), fmt(f::Y800, 8, 8), nullptr, nullptr},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(find_bayer_2x2_smooth_c(&r.dst, &r.src), r.c);
    EXPECT_EQ(find_bayer_2x2_smooth_sse41(&r.dst, &r.src), r.sse);
  }
}

ovk_test::kernel_call smooth_call(bayer_smooth_kernel k) {
  return [k](const img::img_descriptor& d, const img::img_descriptor& s) { k(&d, &s); };
}

TEST(KernelBayerSmooth, LevelsAgreeOnGuardedImages) {
  const struct {
    img::fourcc_type t;
    bayer_smooth_kernel c, sse;
  } rows[] = {{f::RGGB, bayer_2x2_smooth_8_c, bayer_2x2_smooth_8_sse41},
              {f::GRBG, bayer_2x2_smooth_8_c, bayer_2x2_smooth_8_sse41},
              {f::BG16, bayer_2x2_smooth_16_c, bayer_2x2_smooth_16_sse41},
              {f::GB16, bayer_2x2_smooth_16_c, bayer_2x2_smooth_16_sse41}};
  for (const auto& r : rows) {
    std::vector<int32_t> widths = {4, 5, 6, 7, 10, 11, 12, 13, 19, 20, 1922};
    auto c = ovk_test::make_case(r.t, r.t,
                                 {{"c", img::simd_plain, smooth_call(r.c), 4, 4, 1, 1},
                                  {"sse41", img::simd_sse41, smooth_call(r.sse), 4, 4, 1, 1}},
                                 widths);
    c.heights = {4, 5, 6, 9};
    c.element_bytes = r.t == f::BG16 || r.t == f::GB16 ? 2 : 1;
    ovk_test::run_cross_level(c);
  }
}

TEST(KernelSmooth2x2, KnownAnswers) {
  const filter_params p;
  mem_image one(f::Y800, 1, 4, 1, 1);
  one.at8(0, 0) = 9;
  smooth_2x2_y8_c(&one.desc, &p);
  EXPECT_EQ(one.at8(0, 0), 9);
  mem_image sq(f::Y800, 2, 2, 1, 1);
  sq.at8(1, 1) = 4;
  smooth_2x2_y8_c(&sq.desc, &p);
  EXPECT_EQ(sq.data, (std::vector<uint8_t>{1, 0, 0, 4}));
  // Every value comes from the input: a column of 8s left of zeros.
  mem_image col(f::Y800, 3, 2, 1, 1);
  col.at8(0, 0) = col.at8(0, 1) = 8;
  smooth_2x2_y8_c(&col.desc, &p);
  EXPECT_EQ(col.data, (std::vector<uint8_t>{4, 0, 0, 8, 0, 0}));
  // The SSE4.1 member's rounded averages: block 0 0 over 1 0 gives 1, the
  // exact formula 0.
  if (ovk_test::cpu_has(img::simd_sse41)) {
    mem_image a(f::Y800, 40, 2, 1, 1), b(f::Y800, 40, 2, 1, 1);
    a.at8(0, 1) = b.at8(0, 1) = 1;
    smooth_2x2_y8_c(&a.desc, &p);
    smooth_2x2_y8_sse41(&b.desc, &p);
    EXPECT_EQ(a.at8(0, 0), 0);
    EXPECT_EQ(b.at8(0, 0), 1);
  }
}

TEST(KernelSmooth2x2, LevelsWithinOneOnGuardedImages) {
  using ovk_test::filter_level;
  const filter_params p;
  auto c = ovk_test::make_case(f::Y800, f::Y800,
                               {filter_level("c", img::simd_plain, smooth_2x2_y8_c, p, f::Y800, 1),
                                filter_level("sse41", img::simd_sse41, smooth_2x2_y8_sse41, p, f::Y800, 1)},
                               {1, 2, 31, 32, 33, 40, 47, 48, 49, 63, 64, 65, 1922});
  c.max_diff = 1;
  ovk_test::run_cross_level(c);
}

TEST(KernelFilters, FlatImagesStayFlat) {
  const filter_params p;
  for (int32_t w : {7, 40, 100}) {
    mem_image y(f::Y800, w, 6, 1, 1);
    std::fill(y.data.begin(), y.data.end(), 137);
    smooth_2x2_y8_c(&y.desc, &p);
    if (ovk_test::cpu_has(img::simd_sse41)) smooth_2x2_y8_sse41(&y.desc, &p);
    for (uint8_t v : y.data) ASSERT_EQ(v, 137);
    mem_image s(f::BA81, w, 6, 1, 1), d(f::BA81, w, 6, 1, 1);
    std::fill(s.data.begin(), s.data.end(), 201);
    const img::img_format sf = img::to_format(s.desc);
    find_bayer_2x2_smooth_sse41(&sf, &sf)(&d.desc, &s.desc);
    EXPECT_EQ(d.data, s.data);
  }
}

}  // namespace
