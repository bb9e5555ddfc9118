// Bayer mosaics from colour images: the channel of every site for each
// pattern (odd sizes included), the fourth byte never read, depth reduction,
// the tables, SSE4.1 against plain on guarded images, and mosaic then
// demosaic of a flat colour.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "harness/cross_level.h"
#include "img/img_type_info.h"
#include "kernels/bayer_mosaic.h"
#include "kernels/edge_debayer.h"

namespace {

using namespace img_filter;
using ovk_test::guarded_image;
namespace f = img::fcc;

// One Bayer type with its site colours and the kernels that produce it. The sites string is the
// reference: expected_site derives every expected value from it, independently of the kernels.
struct pattern {
  img::fourcc_type dst;
  const char* sites;  // colours of (0,0), (1,0), (0,1), (1,1)
  img_pipe::transform_kernel bgr3_c, bgr4_c, bgr3_sse41, bgr4_sse41;
};
const pattern patterns8[] = {
    {f::BA81, "BGGR", mosaic_bgr3_to_ba81_c, mosaic_bgr4_to_ba81_c, mosaic_bgr3_to_ba81_sse41, mosaic_bgr4_to_ba81_sse41},
    {f::GBRG, "GBRG", mosaic_bgr3_to_gbrg_c, mosaic_bgr4_to_gbrg_c, mosaic_bgr3_to_gbrg_sse41, mosaic_bgr4_to_gbrg_sse41},
    {f::GRBG, "GRBG", mosaic_bgr3_to_grbg_c, mosaic_bgr4_to_grbg_c, mosaic_bgr3_to_grbg_sse41, mosaic_bgr4_to_grbg_sse41},
    {f::RGGB, "RGGB", mosaic_bgr3_to_rggb_c, mosaic_bgr4_to_rggb_c, mosaic_bgr3_to_rggb_sse41, mosaic_bgr4_to_rggb_sse41},
};

// Index of a colour within a pixel stored as B, G, R; whatever is not B or G counts as red.
int channel_of(char colour) { return colour == 'B' ? 0 : colour == 'G' ? 1 : 2; }

// The expected site value: the pattern's channel of the source pixel.
template <typename T>
T expected_site(const pattern& p, const std::vector<T>& src, int32_t w, int32_t x, int32_t y, int bpp) {
  // Only the parity of the position matters: x = 1, y = 2 gives index 1, which is R in GRBG.
  const char colour = p.sites[(y & 1) * 2 + (x & 1)];
  // The source has no line padding, and bpp counts elements of T, not bytes: 3 for BGR3, 4 for
  // BGR4 and also 4 for the 16-bit RGB6. With w = 3 and bpp = 3, red at (1,2) is element 7 x 3 + 2
  // = 23.
  return src[(static_cast<size_t>(y) * w + x) * bpp + channel_of(colour)];
}

// A single pixel has only site (0,0), so the result is the first letter of the pattern and the
// kernel has no neighbour to use.
TEST(KernelBayerMosaic, OnePixelTakesThePatternsChannel) {
  const std::vector<uint8_t> px = {10, 20, 30};  // B, G, R
  const uint8_t expected[] = {10, 20, 20, 30};   // BA81, GBRG, GRBG, RGGB
  for (size_t i = 0; i < std::size(patterns8); ++i) {
    guarded_image src(f::BGR3, 1, 1, 3);
    src.set_rows(px);
    guarded_image dst(patterns8[i].dst, 1, 1, 1);
    patterns8[i].bgr3_c(dst.desc(), src.desc());
    EXPECT_EQ(dst.rows()[0], expected[i]) << patterns8[i].sites;
  }
}

// Odd widths and heights end in the even column and row colours; BGR4's fourth
// byte never shows.
TEST(KernelBayerMosaic, EverySiteOfOddAndEvenSizes) {
  std::mt19937 rng(3);
  // The sizes cover each mix of odd and even width and height, plus a single column.
  for (auto [w, h] : {std::pair{2, 2}, std::pair{3, 3}, std::pair{5, 2}, std::pair{4, 5}, std::pair{1, 3}}) {
    std::vector<uint8_t> bgr3(static_cast<size_t>(w) * h * 3), bgr4(static_cast<size_t>(w) * h * 4);
    for (auto& b : bgr3) b = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      for (int c = 0; c < 3; ++c) bgr4[i * 4 + c] = bgr3[i * 3 + c];
      // The fourth byte is random while the expected values come from bgr3 alone, so a BGR4 kernel
      // that let it through would fail.
      bgr4[i * 4 + 3] = static_cast<uint8_t>(rng());
    }
    for (const pattern& p : patterns8) {
      SCOPED_TRACE(std::string(p.sites) + " " + std::to_string(w) + "x" + std::to_string(h));
      std::vector<uint8_t> expected;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) expected.push_back(expected_site(p, bgr3, w, x, y, 3));
      guarded_image s3(f::BGR3, w, h, w * 3), s4(f::BGR4, w, h, w * 4);
      s3.set_rows(bgr3);
      s4.set_rows(bgr4);
      guarded_image d3(p.dst, w, h, w), d4(p.dst, w, h, w);
      p.bgr3_c(d3.desc(), s3.desc());
      p.bgr4_c(d4.desc(), s4.desc());
      EXPECT_EQ(d3.rows(), expected);
      EXPECT_EQ(d4.rows(), expected);
    }
  }
}

// Reducing the depth must truncate, not round: 0xFFFF >> 6 is 1023, whereas rounding up would give
// 1024 and leave the 10-bit range.
TEST(KernelBayerMosaic, Rgb6KeepsTheTopBits) {
  struct deep {
    img::fourcc_type dst;
    const char* sites;
    img_pipe::transform_kernel k;
    // The shift is 16 minus the destination depth: 0, 6 or 4 for 16, 10 or 12 bits.
    int shift;
  };
  // The letters BA do not stand for one pattern: BA81 above is BGGR, while BA16, BA10 and BA12 are
  // GRBG.
  const deep kernels[] = {
      {f::BG16, "BGGR", mosaic_rgb6_to_bg16_c, 0}, {f::GB16, "GBRG", mosaic_rgb6_to_gb16_c, 0},
      {f::BA16, "GRBG", mosaic_rgb6_to_ba16_c, 0}, {f::RG16, "RGGB", mosaic_rgb6_to_rg16_c, 0},
      {f::BG10, "BGGR", mosaic_rgb6_to_bg10_c, 6}, {f::GB10, "GBRG", mosaic_rgb6_to_gb10_c, 6},
      {f::BA10, "GRBG", mosaic_rgb6_to_ba10_c, 6}, {f::RG10, "RGGB", mosaic_rgb6_to_rg10_c, 6},
      {f::BG12, "BGGR", mosaic_rgb6_to_bg12_c, 4}, {f::GB12, "GBRG", mosaic_rgb6_to_gb12_c, 4},
      {f::BA12, "GRBG", mosaic_rgb6_to_ba12_c, 4}, {f::RG12, "RGGB", mosaic_rgb6_to_rg12_c, 4},
  };
  // 3 x 3 pixels; the channels hold 0xFFFF, 0x003F and random values.
  std::mt19937 rng(4);
  const int32_t w = 3, h = 3;
  std::vector<uint16_t> px(static_cast<size_t>(w) * h * 4);
  for (auto& v : px) v = static_cast<uint16_t>(rng());
  px[0] = 0xFFFF;  // B of (0,0)
  // 63 is the largest value that a shift by 6 turns into 0; a rounding kernel would give 1.
  px[1] = 0x003F;  // G of (0,0)
  px[2] = 0xFFFF;  // R of (0,0)
  // The image is filled from bytes, so each 16-bit channel is written low byte first.
  std::vector<uint8_t> bytes;
  for (uint16_t v : px) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  for (const deep& k : kernels) {
    SCOPED_TRACE(k.sites + std::to_string(k.shift));
    guarded_image src(f::RGB6, w, h, w * 8);
    src.set_rows(bytes);
    guarded_image dst(k.dst, w, h, w * 2);
    k.k(dst.desc(), src.desc());
    // Built only to reuse expected_site, which reads nothing but the sites, so the kernel pointers
    // can stay null.
    const pattern p{k.dst, k.sites, nullptr, nullptr, nullptr, nullptr};
    const std::vector<uint8_t> out = dst.rows();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        // The shift binds tighter than the bitwise or, so this joins the low and high byte. The
        // reduced value must sit in the low bits of the 16-bit sample.
        EXPECT_EQ(out[2 * i] | out[2 * i + 1] << 8, expected_site(p, px, w, x, y, 4) >> k.shift) << x << "," << y;
      }
    const int first = out[0] | out[1] << 8;
    // Patterns that start with G see the 0x003F of the first pixel, the others its 0xFFFF in B or
    // R.
    if (k.sites[0] != 'G') EXPECT_EQ(first, 0xFFFF >> k.shift);  // 65535, 1023, 4095
    else EXPECT_EQ(first, 0x003F >> k.shift);                    // 63, 0, 3
  }
}

TEST(KernelBayerMosaic, Tables) {
  auto fmt = [](img::fourcc_type t, int32_t w, int32_t h) { return img::make_img_format(t, w, h); };
  // Eight rows are four patterns times two source types; the deeper tables have four rows because
  // RGB6 is their only source.
  EXPECT_EQ(get_mosaic_bayer8_table_c().count, 8u);
  EXPECT_EQ(get_mosaic_bayer16_table_c().count, 4u);
  EXPECT_EQ(get_mosaic_bayer10_table_c().count, 4u);
  EXPECT_EQ(get_mosaic_bayer12_table_c().count, 4u);
  EXPECT_EQ(get_mosaic_bayer8_table_sse41().count, 8u);
  // Both formats share the width but take separate heights, the destination's first and the
  // source's last.
  auto lookup = [&](img_pipe::fcc_transform_table t, img::fourcc_type d, img::fourcc_type s, int32_t w, int32_t h,
                    int32_t sh) { return img_pipe::find_in_table(t.rows, t.count, fmt(d, w, h), fmt(s, w, sh)); };
  for (const pattern& p : patterns8) {
    EXPECT_EQ(lookup(get_mosaic_bayer8_table_c(), p.dst, f::BGR3, 1, 1, 1), p.bgr3_c);
    EXPECT_EQ(lookup(get_mosaic_bayer8_table_c(), p.dst, f::BGR4, 7, 3, 3), p.bgr4_c);
    // SSE4.1: even widths of at least 16.
    EXPECT_EQ(lookup(get_mosaic_bayer8_table_sse41(), p.dst, f::BGR3, 18, 3, 3), p.bgr3_sse41);
    EXPECT_EQ(lookup(get_mosaic_bayer8_table_sse41(), p.dst, f::BGR4, 16, 1, 1), p.bgr4_sse41);
    // 14 is even but too narrow, and 17 below is wide enough but odd; each breaks just one of the
    // two conditions.
    EXPECT_EQ(lookup(get_mosaic_bayer8_table_sse41(), p.dst, f::BGR3, 14, 3, 3), nullptr);
    EXPECT_EQ(lookup(get_mosaic_bayer8_table_sse41(), p.dst, f::BGR3, 17, 3, 3), nullptr);
  }
  EXPECT_EQ(lookup(get_mosaic_bayer16_table_c(), f::BA16, f::RGB6, 5, 5, 5), mosaic_rgb6_to_ba16_c);
  EXPECT_EQ(lookup(get_mosaic_bayer10_table_c(), f::RG10, f::RGB6, 5, 5, 5), mosaic_rgb6_to_rg10_c);
  EXPECT_EQ(lookup(get_mosaic_bayer12_table_c(), f::GB12, f::RGB6, 5, 5, 5), mosaic_rgb6_to_gb12_c);
  // No SSE4.1 rows for RGB6.
  EXPECT_EQ(lookup(get_mosaic_bayer8_table_sse41(), f::BG16, f::RGB6, 64, 4, 4), nullptr);
}

TEST(KernelBayerMosaic, Sse41AgreesWithPlainOnGuardedImages) {
  std::vector<int32_t> widths = ovk_test::widths_around(16, 2);
  // Past the last whole 16 pixels these widths leave 0, 2, 4, 2 and 14, which exercises the end of
  // a line.
  for (int32_t w : {16, 18, 20, 34, 46}) widths.push_back(w);
  for (const pattern& p : patterns8) {
    SCOPED_TRACE(p.sites);
    for (auto [src_type, c, s] : {std::tuple{f::BGR3, p.bgr3_c, p.bgr3_sse41}, std::tuple{f::BGR4, p.bgr4_c, p.bgr4_sse41}}) {
      auto run = [](img_pipe::transform_kernel k) {
        // The kernel is captured by value because the returned function is called after run has
        // ended.
        return [k](const img::img_descriptor& d, const img::img_descriptor& src) { k(d, src); };
      };
      // The 16 and the 2 of the SSE4.1 entry repeat its table limits, a minimum width of 16 and
      // even widths.
      auto cc = ovk_test::make_case(src_type, p.dst,
                                    {{"c", img::simd_plain, run(c), 1, 1, 1, 1},
                                     {"sse41", img::simd_sse41, run(s), 16, 1, 2, 1}},
                                    widths);
      ovk_test::run_cross_level(cc);
    }
  }
  // This check calls the SSE4.1 kernel directly, so it must be skipped on a CPU that lacks the
  // instructions.
  if (ovk_test::cpu_has(img::simd_sse41))
    ovk_test::check_band_identity(
        [](const img::img_descriptor& d, const img::img_descriptor& s) { mosaic_bgr3_to_grbg_sse41(d, s); }, f::BGR3,
        f::GRBG, 34, 24, 8);
}

// A flat colour mosaicked and demosaicked again gives the colour back.
TEST(KernelBayerMosaic, FlatColourRoundTripsThroughTheDemosaic) {
  // Both sizes are even, as the demosaic's table rows require.
  const int32_t w = 24, h = 10;
  std::vector<uint8_t> flat;
  // B, G and R differ, so a mosaic and a demosaic that disagree about the pattern would swap
  // channels and fail.
  for (int32_t i = 0; i < w * h; ++i) flat.insert(flat.end(), {40, 120, 210});
  for (const pattern& p : patterns8) {
    SCOPED_TRACE(p.sites);
    guarded_image src(f::BGR3, w, h, w * 3);
    src.set_rows(flat);
    guarded_image bayer(p.dst, w, h, w);
    p.bgr3_c(bayer.desc(), src.desc());
    guarded_image back(f::BGR3, w, h, w * 3);
    // Averages of equal samples are exact even when truncated, so the colour must come back
    // without any tolerance.
    edge_debayer_bgr3_c(back.desc(), bayer.desc(), transform::transform_params{});
    EXPECT_EQ(back.rows(), flat);
  }
}

}  // namespace
