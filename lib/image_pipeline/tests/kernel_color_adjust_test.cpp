// Brightness, contrast, saturation and hue: coefficients, known answers, the
// planes each filter leaves alone, finders, and the SSE4.1 members against the
// plain ones (equal for brightness and contrast, at most 2 or 1 below for
// saturation and hue).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "filter_test_util.h"
#include "kernels/color_adjust.h"

namespace {

using namespace img_filter;
using ovk_test::mem_image;
namespace f = img::fcc;

// Sets only the two fields this filter uses and leaves the rest at their defaults; sh below does
// the same for saturation and hue.
filter_params bc(float brightness, float contrast) {
  filter_params p;
  p.brightness = brightness;
  p.contrast = contrast;
  return p;
}
filter_params sh(float saturation, float hue) {
  filter_params p;
  p.saturation = saturation;
  p.hue = hue;
  return p;
}

// Every 8-bit value through a one-row Y800 image at both levels.
std::vector<int> luma_map(const filter_params& p, bool sse41) {
  mem_image im(f::Y800, 256, 1, 1, 1);
  // Column v holds value v, so the index into the returned vector is the input value.
  for (int v = 0; v < 256; ++v) im.at8(v, 0) = static_cast<uint8_t>(v);
  (sse41 ? brightness_contrast_8_sse41 : brightness_contrast_8_c)(&im.desc, &p);
  // Widened to int so that comparisons and failure messages deal in numbers, not characters.
  return {im.data.begin(), im.data.end()};
}

// Contrast scales around 128: contrast 1 doubles the slope, 2 (y - 128) + 128 = 2y - 128, and
// contrast -1 halves it, y / 2 + 64. Brightness adds 256 times its value, so 0.5 adds 128. The
// last two rows pin the limits applied to the parameters themselves: contrast stops at 2 and
// brightness at -1.
TEST(KernelBrightnessContrast, KnownAnswers) {
  const struct {
    const char* what;
    filter_params p;
    std::function<int(int)> expected;
  } rows[] = {
      {"neutral", bc(0, 0), [](int y) { return y; }},
      {"brightness 0.5", bc(0.5f, 0), [](int y) { return std::min(y + 128, 255); }},
      {"contrast 1", bc(0, 1), [](int y) { return std::clamp(2 * y - 128, 0, 255); }},
      {"contrast -1", bc(0, -1), [](int y) { return 64 + y / 2; }},
      {"contrast 5 acts as 2", bc(0, 5), [](int y) { return std::clamp(3 * y - 256, 0, 255); }},
      {"brightness -3 acts as -1", bc(-3, 0), [](int) { return 0; }},
  };
  for (const auto& r : rows) {
    for (bool sse : {false, true}) {
      // Calling the SSE4.1 member on a CPU without it would fault, so that half is skipped.
      if (sse && !ovk_test::cpu_has(img::simd_sse41)) continue;
      const std::vector<int> got = luma_map(r.p, sse);
      for (int y = 0; y < 256; ++y) ASSERT_EQ(got[y], r.expected(y)) << r.what << " Y " << y << (sse ? " sse41" : "");
    }
  }
  // 64 + 255 / 2 is 191.5 before truncation, so this pins the rounding direction at the top end.
  EXPECT_EQ(luma_map(bc(0, -1), false)[255], 191);
  // 16-bit: offset 0.25 adds 16384; the chroma planes stay as they were.
  mem_image im(f::YUGp, 16, 1, 3, 2);
  for (int p = 0; p < 3; ++p)
    for (int32_t x = 0; x < 16; ++x) im.set16(x, 0, static_cast<uint16_t>(1000 * x + p), p);
  // No row check is needed on the chroma planes' values beyond equality: each sample carries its
  // plane number, so planes that were mixed up would show.
  const filter_params q = bc(0.25f, 0);
  for (auto k : {brightness_contrast_16_c, brightness_contrast_16_sse41}) {
    if (k == brightness_contrast_16_sse41 && !ovk_test::cpu_has(img::simd_sse41)) continue;
    // The filters work in place, so each level needs a fresh copy of the input.
    mem_image copy = im;
    k(&copy.desc, &q);
    for (int32_t x = 0; x < 16; ++x) {
      EXPECT_EQ(copy.get16(x, 0, 0), std::min(1000 * x + 16384, 65535));
      EXPECT_EQ(copy.get16(x, 0, 1), 1000 * x + 1);
      EXPECT_EQ(copy.get16(x, 0, 2), 1000 * x + 2);
    }
  }
}

// (U, V) -> (U', V') through the plain 8-bit member.
std::pair<int, int> chroma8(const filter_params& p, int u, int v) {
  // A single pixel in three planes; luma holds a marker value that the filter must leave alone.
  mem_image im(f::YU8p, 1, 1, 3, 1);
  im.at8(0, 0, 0) = 77;
  im.at8(0, 0, 1) = static_cast<uint8_t>(u);
  im.at8(0, 0, 2) = static_cast<uint8_t>(v);
  saturation_hue_8_c(&im.desc, &p);
  EXPECT_EQ(im.at8(0, 0, 0), 77) << "luma changed";
  return {im.at8(0, 0, 1), im.at8(0, 0, 2)};
}

// Each output is a mix of U and V plus an offset that keeps neutral chroma near 128. Saturation 2
// on (100, 200) gives 2 x 100 - 128 = 72 and 2 x 200 - 128 = 272, limited to 255. Hue 0.5 gives
// its own plane no weight and the other one full weight, hence the swap.
TEST(KernelSaturationHue, KnownAnswers) {
  const struct {
    const char* what;
    filter_params p;
    int u, v, eu, ev;
  } rows[] = {
      {"neutral", sh(1, 0), 30, 200, 30, 200},
      {"saturation 0 is grey", sh(0, 0), 30, 200, 128, 128},
      {"hue 0.5 swaps the planes", sh(1, 0.5f), 30, 200, 200, 30},
      {"hue 1 mirrors, limited", sh(1, 1), 0, 128, 255, 128},
      {"saturation 2", sh(2, 0), 100, 200, 72, 255},
      {"saturation 4 acts as 3.99999 (kc 127, offset -383)", sh(4, 0), 129, 128, 128, 125},
  };
  for (const auto& r : rows) {
    const auto [u, v] = chroma8(r.p, r.u, r.v);
    EXPECT_EQ(u, r.eu) << r.what;
    EXPECT_EQ(v, r.ev) << r.what;
  }
  // The 8-bit coefficients are in steps of 1/32: 3.99999 x 32 truncates to 127. For U = 129 this
  // gives 129 x 127 / 32 = 511, and 511 - 383 = 128.
  EXPECT_EQ(saturation_hue_int_coeffs(4.0f, 0.0f, false).cs, 127);
  // The offset is half the range times (1 - cs - sn): 128 x (1 - 2) = -128 here, and 128 x (1 + 1)
  // = 256 for hue 1 below.
  EXPECT_EQ(saturation_hue_int_coeffs(2.0f, 0.0f, false).offset, -128);
  EXPECT_EQ(saturation_hue_int_coeffs(1.0f, 1.0f, false).offset, 256);
  // Neutral chroma stays neutral at 16 bits.
  mem_image im(f::YUGp, 1, 1, 3, 2);
  im.set16(0, 0, 32768, 1);
  im.set16(0, 0, 32768, 2);
  // With saturation 0 both coefficients vanish, so the offset alone must supply 32768.
  const filter_params p = sh(0.0f, 0.0f);
  saturation_hue_16_c(&im.desc, &p);
  EXPECT_EQ(im.get16(0, 0, 1), 32768);
  EXPECT_EQ(im.get16(0, 0, 2), 32768);
}

// 16-bit saturation and hue on non-neutral chroma, where the coefficients'
// 1/64 steps show. Hue 0.1: cs = 0.9510565, sn = 0.3090170, off = -0.1300368,
// so kc = trunc(60.868) = 60, ks = trunc(19.777) = 19, o = trunc(-8522.09) =
// -8522. (U, V) = (40000, 20000): U' = -8522 + 2780000 / 64 = 34915 (exact
// coefficients would give 35700), V' = -8522 + 1960000 / 64 = 22103.
// Hue 0.9: kc = -60, ks = 19, o = trunc(53806.35) = 53806; U' takes
// -2020000 / 64 = -31562.5, truncated by the plain member (22244) and floored
// by the SSE4.1 member (22243); V' takes -440000 / 64 = -6875 exactly (46931).
TEST(KernelSaturationHue, Wide16BitKnownAnswers) {
  // Input chroma with separate expectations per level, because the two members round negative sums
  // differently.
  struct pixel {
    uint16_t u, v;
    int plain_u, plain_v, sse41_u, sse41_v;
  };
  struct row {
    float hue;
    std::vector<pixel> pixels;
  };
  // For (1000, 60000) at hue 0.1, U' = (60 x 1000 + 19 x 60000) / 64 - 8522 = 10228. The sums are
  // positive at this hue, where truncating and flooring agree, so both levels share one answer.
  const std::vector<row> rows = {
      {0.1f, {{40000, 20000, 34915, 22103, 34915, 22103}, {1000, 60000, 10228, 48024, 10228, 48024}}},
      {0.9f, {{40000, 20000, 22244, 46931, 22243, 46931}}},
  };
  for (const row& r : rows) {
    const filter_params p = sh(1.0f, r.hue);
    for (bool sse41 : {false, true}) {
      if (sse41 && !ovk_test::cpu_has(img::simd_sse41)) continue;
      SCOPED_TRACE(std::string(sse41 ? "sse41" : "c") + " hue " + std::to_string(r.hue));
      // Width 19: a full group and an overlapping last one.
      mem_image im(f::YUGp, 19, 2, 3, 2);
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 19; ++x) {
          // Where a row has two pixels they alternate along x and y, so a result written to the
          // wrong column or line does not match.
          const pixel& px = r.pixels[static_cast<size_t>(x + y) % r.pixels.size()];
          im.set16(x, y, static_cast<uint16_t>(7 * x + y), 0);
          im.set16(x, y, px.u, 1);
          im.set16(x, y, px.v, 2);
        }
      (sse41 ? saturation_hue_16_sse41 : saturation_hue_16_c)(&im.desc, &p);
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 19; ++x) {
          const pixel& px = r.pixels[static_cast<size_t>(x + y) % r.pixels.size()];
          ASSERT_EQ(im.get16(x, y, 0), 7 * x + y) << "luma untouched";
          ASSERT_EQ(im.get16(x, y, 1), sse41 ? px.sse41_u : px.plain_u) << x << "," << y;
          ASSERT_EQ(im.get16(x, y, 2), sse41 ? px.sse41_v : px.plain_v) << x << "," << y;
        }
    }
  }
  // The last argument selects the 16-bit scale, with coefficients in steps of 1/64 instead of
  // 1/32.
  const auto k = saturation_hue_int_coeffs(1.0f, 0.1f, true);
  EXPECT_EQ(k.cs, 60);
  EXPECT_EQ(k.sn, 19);
  EXPECT_EQ(k.offset, -8522);
}

// The plain members accept a width of 1, the SSE4.1 ones need 16. Brightness also takes luma-only
// images, whereas saturation and hue need chroma planes, so Y800 finds nothing there.
TEST(KernelColorAdjust, Finders) {
  auto fmt = [](img::fourcc_type t, int32_t w) { return img::make_img_format(t, w, 2); };
  EXPECT_EQ(find_brightness_contrast_c(fmt(f::Y800, 1)), brightness_contrast_8_c);
  EXPECT_EQ(find_brightness_contrast_c(fmt(f::YU8p, 1)), brightness_contrast_8_c);
  EXPECT_EQ(find_brightness_contrast_c(fmt(f::Y16, 1)), brightness_contrast_16_c);
  EXPECT_EQ(find_brightness_contrast_c(fmt(f::YUGp, 1)), brightness_contrast_16_c);
  EXPECT_EQ(find_brightness_contrast_c(fmt(f::BGR4, 64)), nullptr);
  EXPECT_EQ(find_brightness_contrast_sse41(fmt(f::Y800, 15)), nullptr);
  EXPECT_EQ(find_brightness_contrast_sse41(fmt(f::Y800, 16)), brightness_contrast_8_sse41);
  EXPECT_EQ(find_brightness_contrast_sse41(fmt(f::YUGp, 16)), brightness_contrast_16_sse41);
  EXPECT_EQ(find_saturation_hue_c(fmt(f::YU8p, 1)), saturation_hue_8_c);
  EXPECT_EQ(find_saturation_hue_c(fmt(f::YUGp, 1)), saturation_hue_16_c);
  EXPECT_EQ(find_saturation_hue_c(fmt(f::Y800, 64)), nullptr);
  EXPECT_EQ(find_saturation_hue_sse41(fmt(f::YU8p, 15)), nullptr);
  EXPECT_EQ(find_saturation_hue_sse41(fmt(f::YU8p, 16)), saturation_hue_8_sse41);
  EXPECT_EQ(find_saturation_hue_sse41(fmt(f::YUGp, 16)), saturation_hue_16_sse41);
}

TEST(KernelColorAdjust, LevelsAgreeOnGuardedImages) {
  using ovk_test::filter_level;
  auto widths = [](int32_t n) {
    std::vector<int32_t> w = ovk_test::widths_around(n, 1);
    // 17 leaves one pixel beyond whole groups of either 16 or 8.
    w.push_back(17);
    return w;
  };
  for (const filter_params& p : {bc(0.3f, 0.7f), bc(-0.2f, -1.5f), bc(1.0f, 2.0f)}) {
    auto c8 = ovk_test::make_case(f::Y800, f::Y800,
                                  {filter_level("c", img::simd_plain, brightness_contrast_8_c, p, f::Y800, 1),
                                   filter_level("sse41", img::simd_sse41, brightness_contrast_8_sse41, p, f::Y800, 16)},
                                  widths(16));
    ovk_test::run_cross_level(c8);
    auto c16 = ovk_test::make_case(f::Y16, f::Y16,
                                   {filter_level("c", img::simd_plain, brightness_contrast_16_c, p, f::Y16, 1),
                                    filter_level("sse41", img::simd_sse41, brightness_contrast_16_sse41, p, f::Y16, 8)},
                                   widths(8));
    c16.element_bytes = 2;
    ovk_test::run_cross_level(c16);
  }
  // Three stacked planes; the SSE4.1 results lie at most 2 (8-bit) or 1
  // (16-bit) below the plain ones.
  for (const filter_params& p : {sh(1.6f, 0.3f), sh(0.4f, -0.8f), sh(4.0f, 1.0f)}) {
    // The harness sees one tall single-plane image, while the filter is given a planar type with a
    // third of the rows in each plane.
    auto c8 = ovk_test::make_case(f::Y800, f::Y800,
                                  {filter_level("c", img::simd_plain, saturation_hue_8_c, p, f::YU8p, 1, 3),
                                   filter_level("sse41", img::simd_sse41, saturation_hue_8_sse41, p, f::YU8p, 16, 3)},
                                  widths(16));
    // Heights must divide by 3 to split into planes; 15 gives five rows each.
    c8.heights = {3, 6, 15};
    c8.max_diff = 2;
    ovk_test::run_cross_level(c8);
    auto c16 = ovk_test::make_case(f::Y16, f::Y16,
                                   {filter_level("c", img::simd_plain, saturation_hue_16_c, p, f::YUGp, 1, 3),
                                    filter_level("sse41", img::simd_sse41, saturation_hue_16_sse41, p, f::YUGp, 8, 3)},
                                   widths(8));
    c16.heights = {3, 6, 15};
    c16.max_diff = 1;
    // The limit of 1 has to apply to whole 16-bit samples: 0x0100 and 0x00FF are one apart, yet
    // their low bytes differ by 255.
    c16.element_bytes = 2;
    ovk_test::run_cross_level(c16);
  }
}

// The SSE4.1 saturation/hue results are never above the plain ones.
TEST(KernelSaturationHue, SimdRoundsDown) {
  if (!ovk_test::cpu_has(img::simd_sse41)) GTEST_SKIP();
  // U is the column and V the row, so the 65536 pixels cover every 8-bit chroma pair once.
  mem_image a(f::YU8p, 256, 256, 3, 1);
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) a.at8(x, y, 1) = static_cast<uint8_t>(x), a.at8(x, y, 2) = static_cast<uint8_t>(y);
  // Copied before either call, since both filters overwrite their input.
  mem_image b = a;
  const filter_params p = sh(1.3f, -0.4f);
  saturation_hue_8_c(&a.desc, &p);
  saturation_hue_8_sse41(&b.desc, &p);
  // Starts after the 256 x 256 luma plane, so only chroma is compared.
  for (size_t i = 65536; i < a.data.size(); ++i) {
    const int d = b.data[i] - a.data[i];
    ASSERT_TRUE(d <= 0 && d >= -2) << i << " " << d;
  }
}

}  // namespace
