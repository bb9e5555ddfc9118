// White balance: fixed-point gains, the site pattern of every Bayer code,
// known answers, finders, and the SSE4.1 members against the plain ones.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "filter_test_util.h"
#include "kernels/white_balance.h"

namespace {

using namespace img_filter;
using ovk_test::mem_image;
namespace f = img::fcc;

// Gains are passed as red, green of red rows, blue, green of blue rows, and stored at indexes 0 to
// 3 in that order. This isn't the order of sites in any Bayer pattern, so a test has to map sites
// to gains itself.
filter_params wb(float r, float gr, float b, float gb, bool enable = true) {
  filter_params p;
  p.enable = enable;
  p.gains[0] = r, p.gains[1] = gr, p.gains[2] = b, p.gains[3] = gb;
  return p;
}

TEST(KernelWhiteBalance, FixedPointGains) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float gain;
    // Gain times 64, truncated and held to 0..255: 1.01 gives 64.64 and so 64, 0.015 gives 0.96
    // and so 0, and 4.0 would give 256 but stops at 255. 3.984375 is exactly 255/64, the largest
    // gain that can be represented. Negative and NaN gains become 0.
    int32_t g64;
  } rows[] = {{1.0f, 64}, {1.01f, 64}, {0.5f, 32}, {2.0f, 128}, {3.984375f, 255}, {3.99f, 255}, {4.0f, 255},
              {1000.0f, 255}, {-1.0f, 0}, {nan, 0}, {0.0f, 0}, {0.015f, 0}};
  for (const auto& r : rows) EXPECT_EQ(white_balance_gain64(r.gain), r.g64) << r.gain;
}

// Each site of a 4 x 3 image of value 64 becomes its gain in 1/64 units, so
// the image shows which gain each site took.
TEST(KernelWhiteBalance, EveryCodeTakesItsPattern) {
  // Gains 2, 3, 0.5, 1.5 in 1/64: red 128, green-red 192, blue 32, green-blue 96.
  const struct {
    img::fourcc_type t;
    // Green-red is the green that shares a row with red. BA81 therefore has blue 32 and green-blue
    // 96 in row 0, then green-red 192 and red 128 in row 1.
    int sites[2][2];  // [row % 2][column % 2]
  } rows[] = {
      {f::BA81, {{32, 96}, {192, 128}}}, {f::GBRG, {{96, 32}, {128, 192}}},
      {f::GRBG, {{192, 128}, {32, 96}}}, {f::RGGB, {{128, 192}, {96, 32}}},
      {f::BG16, {{32, 96}, {192, 128}}}, {f::GB16, {{96, 32}, {128, 192}}},
      {f::BA16, {{192, 128}, {32, 96}}}, {f::RG16, {{128, 192}, {96, 32}}},
  };
  const filter_params p = wb(2.0f, 3.0f, 0.5f, 1.5f);
  for (const auto& r : rows) {
    const bool wide = r.t == f::BG16 || r.t == f::GB16 || r.t == f::BA16 || r.t == f::RG16;
    // The odd width and height make the last column and row return to the even pattern, so a
    // kernel that handles sites in pairs must also get a lone last site right.
    mem_image im(r.t, 5, 3, 1, wide ? 2 : 1);
    // The cast to void gives both branches of the conditional the same type, as the language
    // requires when one of them is void.
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) wide ? im.set16(x, y, 64) : void(im.at8(x, y) = 64);
    const img_pipe::filter_kernel k = find_white_balance_c(img::to_format(im.desc));
    // Stops the test here, since the next line calls through the pointer.
    ASSERT_NE(k, nullptr);
    k(&im.desc, &p);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        const int expected = r.sites[y % 2][x % 2];
        EXPECT_EQ(wide ? im.get16(x, y) : im.at8(x, y), expected) << x << "," << y;
      }
  }
}

TEST(KernelWhiteBalance, KnownAnswers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    filter_params p;
    // Expected is value * gain64 / 64, truncated, then limited to 255. For example 200 * 128 / 64
    // = 400 becomes 255, 201 * 32 / 64 = 100.5 becomes 100, and 32 * 255 / 64 = 127.5 becomes 127.
    int value, expected;  // at the red site (0, 0) of an RGGB image
  } rows[] = {
      {"limited to 255", wb(2.0f, 1, 1, 1), 200, 255},
      {"no rounding", wb(0.5f, 1, 1, 1), 201, 100},
      {"largest gain 255/64", wb(4.0f, 1, 1, 1), 64, 255},
      {"3.99 acts as 255/64", wb(3.99f, 1, 1, 1), 32, 127},
      {"negative gain", wb(-1.0f, 1, 1, 1), 200, 0},
      {"NaN gain", wb(nan, 1, 1, 1), 200, 0},
      {"1.01 truncates to unity", wb(1.01f, 1.01f, 1.01f, 1.01f), 201, 201},
      {"disabled", wb(2.0f, 2, 2, 2, false), 100, 100},
  };
  for (const auto& r : rows) {
    for (auto finder : {find_white_balance_c, find_white_balance_sse41}) {
      // Running SSE4.1 instructions on a processor without them would end the whole test program.
      if (finder == find_white_balance_sse41 && !ovk_test::cpu_has(img::simd_sse41)) continue;
      // Width 17 is at least the 16 that the SSE4.1 finder needs; a narrower image would make it
      // return null, and the result is called unchecked below. It also leaves one pixel beyond a
      // full 16-byte step.
      mem_image im(f::RGGB, 17, 2, 1, 1);
      for (int32_t x = 0; x < 17; ++x) im.at8(x, 0) = static_cast<uint8_t>(r.value);
      finder(img::to_format(im.desc))(&im.desc, &r.p);
      // Every even column of row 0 is red; the odd width ends in a red site
      // that the SSE4.1 member reaches with its swapped last step.
      EXPECT_EQ(im.at8(0, 0), r.expected) << r.what;
      EXPECT_EQ(im.at8(16, 0), r.expected) << r.what;
    }
  }
  // 16-bit: 65535 x 255 does not wrap.
  mem_image w(f::RG16, 2, 1, 1, 2);
  // 65535 * 255 is 16711425, which needs more than 16 bits; divided by 64 it is still above 65535,
  // so the result is limited to 65535.
  w.set16(0, 0, 65535);
  // Column 1 of a red row takes the green-red gain: 40000 * 32 / 64 = 20000.
  w.set16(1, 0, 40000);
  const filter_params p = wb(4.0f, 0.5f, 1, 1);
  white_balance_bayer16_c(&w.desc, &p);
  EXPECT_EQ(w.get16(0, 0), 65535);
  EXPECT_EQ(w.get16(1, 0), 20000);
}

TEST(KernelWhiteBalance, FloatSitesLimitedAboveOnly) {
  mem_image im(f::RGf0, 3, 3, 1, 4);
  // 0.8 * 1.5 = 1.2 is cut to 1.0, while the -0.4 of the next site stays, as there is no lower
  // limit.
  im.setf(0, 0, 0.8f);   // red, gain 1.5
  im.setf(1, 0, -0.2f);  // green of red rows, gain 2
  im.setf(2, 2, 0.25f);  // row 2 uses the row-0 gains, column 2 the even-column gain
  im.setf(1, 1, 0.5f);   // blue, gain 0.5
  const filter_params p = wb(1.5f, 2.0f, 0.5f, 1.0f, false);  // the float member ignores `enable`
  find_white_balance_c(img::to_format(im.desc))(&im.desc, &p);
  EXPECT_FLOAT_EQ(im.getf(0, 0), 1.0f);
  EXPECT_FLOAT_EQ(im.getf(1, 0), -0.4f);
  EXPECT_FLOAT_EQ(im.getf(2, 2), 0.375f);
  EXPECT_FLOAT_EQ(im.getf(1, 1), 0.25f);
  // All gains exactly 1: untouched, NaN included.
  im.setf(0, 0, std::numeric_limits<float>::quiet_NaN());
  // NaN compares unequal to itself, so the check below uses isnan. It would catch a limiting step
  // that replaced NaN with 1.
  const filter_params unity = wb(1, 1, 1, 1);
  white_balance_bayerf_c(&im.desc, &unity);
  EXPECT_TRUE(std::isnan(im.getf(0, 0)));
}

TEST(KernelWhiteBalance, Finders) {
  const img::fourcc_type eight[] = {f::BA81, f::GBRG, f::GRBG, f::RGGB};
  const img::fourcc_type wide[] = {f::BG16, f::GB16, f::BA16, f::RG16};
  const img::fourcc_type flt[] = {f::BGf0, f::GBf0, f::BAf0, f::RGf0};
  // The three arrays run in parallel and must keep four entries each, to match this bound.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(find_white_balance_c(img::make_img_format(eight[i], 1, 1)), white_balance_bayer8_c);
    EXPECT_EQ(find_white_balance_c(img::make_img_format(wide[i], 1, 1)), white_balance_bayer16_c);
    EXPECT_EQ(find_white_balance_c(img::make_img_format(flt[i], 1, 1)), white_balance_bayerf_c);
    EXPECT_EQ(find_white_balance_sse41(img::make_img_format(eight[i], 16, 1)), white_balance_bayer8_sse41);
    // One pixel short of a 16-byte vector, so the finder refuses and a caller has to use the plain
    // member.
    EXPECT_EQ(find_white_balance_sse41(img::make_img_format(eight[i], 15, 1)), nullptr);
    EXPECT_EQ(find_white_balance_sse41(img::make_img_format(wide[i], 16, 1)), white_balance_bayer16_sse41);
    // Float has no SSE4.1 member, whatever the width.
    EXPECT_EQ(find_white_balance_sse41(img::make_img_format(flt[i], 64, 1)), nullptr);
  }
  // Y800 is not a Bayer format, so there are no sites to assign gains to.
  EXPECT_EQ(find_white_balance_c(img::make_img_format(f::Y800, 64, 4)), nullptr);
}

TEST(KernelWhiteBalance, LevelsAgreeOnGuardedImages) {
  using ovk_test::filter_level;
  // The first set has four different fractional gains, two of them above 1 enough to saturate
  // bright pixels. The second mixes the upper limit, unity and zero, in 1/64 units 19, 255, 64 and
  // 0.
  const filter_params gains[] = {wb(1.7f, 0.9f, 2.6f, 1.2f), wb(0.3f, 3.99f, 1.0f, 0.0f)};
  for (const filter_params& p : gains) {
    // These two patterns have their rows exchanged, so red and green-red fall on even rows in one
    // and on odd rows in the other.
    for (img::fourcc_type t : {f::RGGB, f::GBRG}) {
      auto c = ovk_test::make_case(t, t,
                                   {filter_level("c", img::simd_plain, white_balance_bayer8_c, p, t, 1),
                                    filter_level("sse41", img::simd_sse41, white_balance_bayer8_sse41, p, t, 16)},
                                   ovk_test::widths_around(16, 2));
      // Width 1 is below one vector, 17 and 33 leave a single pixel after full vectors, and 31
      // leaves 15.
      for (int32_t w : {1, 17, 31, 33}) c.widths.push_back(w);
      ovk_test::run_cross_level(c);
    }
    auto c16 = ovk_test::make_case(f::BA16, f::BA16,
                                   {filter_level("c", img::simd_plain, white_balance_bayer16_c, p, f::BA16, 1),
                                    filter_level("sse41", img::simd_sse41, white_balance_bayer16_sse41, p, f::BA16, 8)},
                                   ovk_test::widths_around(8, 2));
    // One pixel more than the eight 16-bit values that fill a 128-bit register.
    c16.widths.push_back(9);
    c16.element_bytes = 2;
    ovk_test::run_cross_level(c16);
  }
}

}  // namespace
