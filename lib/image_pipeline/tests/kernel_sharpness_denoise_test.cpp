// Sharpness and denoise: coefficient tables, known answers (plain and SIMD
// rounding), copied borders, chroma planes, bands, finders, and the SIMD
// members against the plain ones on guarded images.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "filter_test_util.h"
#include "kernels/sharpness_denoise.h"

namespace {

using namespace img_filter;
using ovk_test::mem_image;
namespace f = img::fcc;

// Takes sharpness first, while the coefficient functions take denoise first; swapped arguments
// would still compile.
transform::transform_params sd(int32_t sharpness, int32_t denoise) {
  transform::transform_params p;
  p.sharpness = sharpness;
  p.denoise = denoise;
  return p;
}

// One implementation of the filter. `required` holds the CPU features that must be present before
// `kernel` may run, so the tests check it with cpu_has first. `min_width` is the narrowest image
// given to the member, the same limit that the finder test expects.
struct member {
  const char* name;
  img::simd_level required;
  img_pipe::param_kernel kernel;
  int32_t min_width;
};
// The plain member must stay first: centre8 returns its results in this order, and the
// known-answer test reads entry 0 as plain and entry 1 as SSE4.1.
const member members8[] = {{"c", img::simd_plain, sharpness_denoise_8_c, 1},
                           {"sse41", img::simd_sse41, sharpness_denoise_8_sse41, 32}};
// The AVX2 member also needs FMA, so both bits are required together.
const member members16[] = {{"c", img::simd_plain, sharpness_denoise_16_c, 1},
                            {"sse41", img::simd_sse41, sharpness_denoise_16_sse41, 8},
                            {"avx2", img::simd_avx2 | img::simd_fma, sharpness_denoise_16_avx2, 16}};

TEST(KernelSharpnessDenoise, CoefficientTables) {
  // Indexed by denoise 0..25. These are the float coefficients in fixed point, the slope times 64
  // and the offset times 256: denoise 25 gives 96 / 64 = 1.5 and -112 / 256 = -0.4375, the values
  // in the float list below.
  const int32_t slope[26] = {0,  4,  7,  10, 13, 16, 20, 23, 26, 29, 32, 36, 39,
                             42, 45, 49, 52, 55, 58, 61, 64, 70, 76, 83, 89, 96};
  const int32_t offset[26] = {0,   -4,  -8,  -8,  -12, -16, -20, -24, -24, -28, -32, -36,  -40,
                              -40, -44, -48, -52, -56, -56, -60, -64, -76, -84, -92, -100, -112};
  for (int32_t d = 0; d <= 25; ++d) {
    const sharpness_denoise_coeffs_8 k = get_sharpness_denoise_coeffs_8(d, 0);
    EXPECT_EQ(k.denoise_slope, slope[d]) << d;
    EXPECT_EQ(k.denoise_offset, offset[d]) << d;
  }
  // Out of range: denoise 30 acts as 25, negative as 0; sharpness outside 1..14 is off.
  EXPECT_EQ(get_sharpness_denoise_coeffs_8(30, 0).denoise_slope, 96);
  EXPECT_EQ(get_sharpness_denoise_coeffs_8(-3, 0).denoise_slope, 0);
  for (int32_t s : {0, 15, -2}) EXPECT_EQ(get_sharpness_denoise_coeffs_8(0, s).centre_gain, 0) << s;
  EXPECT_EQ(get_sharpness_denoise_coeffs_8(0, 7).centre_gain, 8200);
  EXPECT_EQ(get_sharpness_denoise_coeffs_8(0, 7).sum_gain, 164);
  EXPECT_EQ(get_sharpness_denoise_coeffs_8(0, 14).centre_gain, 26912);
  const struct {
    int32_t d;
    float slope, offset;
  } fl[] = {{0, 0.0f, 0.0f}, {10, 0.5f, -0.125f}, {20, 1.0f, -0.25f}, {25, 1.5f, -0.4375f}};
  for (const auto& r : fl) {
    const sharpness_denoise_coeffs_float k = get_sharpness_denoise_coeffs_float(r.d, 1);
    EXPECT_NEAR(k.denoise_slope, r.slope, 1e-6f) << r.d;
    EXPECT_NEAR(k.denoise_offset, r.offset, 1e-6f) << r.d;
    EXPECT_FLOAT_EQ(k.centre_gain, 5125.0f / 4096.0f);
    EXPECT_FLOAT_EQ(k.sum_gain, 41.0f / 4096.0f);
  }
}

// A 40 x 5 Y800 image whose columns 18..22 are `window_cols` (repeated
// outwards) on every row, with `centre_value` at column 20 of row 2; filters
// row 2 alone as a band with rows above and below and returns its column 20
// at each 8-bit level.
std::vector<int> centre8(const std::vector<int>& window_cols, int centre_value, const transform::transform_params& p) {
  std::vector<int> out;
  for (const member& m : members8) {
    // A level the CPU lacks is left out, so the result may have a single entry and callers must
    // check the size before reading entry 1.
    if (!ovk_test::cpu_has(m.required)) continue;
    mem_image src(f::Y800, 40, 5, 1, 1), dst(f::Y800, 40, 5, 1, 1);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        // Columns up to 18 take the first value and columns from 22 on the last, so column 20 gets
        // the middle one and its 5 x 5 window sees exactly the five given values.
        const int col = std::clamp(x - 18, 0, 4);
        src.at8(x, y) = static_cast<uint8_t>(window_cols[col]);
      }
    src.at8(20, 2) = static_cast<uint8_t>(centre_value);
    // The descriptors are copied so that moving their data pointers leaves the images' own
    // descriptors, still needed for reading the result, unchanged.
    img::img_descriptor s = src.desc, d = dst.desc;
    s.planes[0].data = src.desc.line(2);
    d.planes[0].data = dst.desc.line(2);
    s.height = d.height = 1;
    // Without these flags the single row would count as the top and bottom edge of an image and be
    // copied. With them the kernel may read rows 0, 1, 3 and 4 around it.
    s.flags = img::img_flag_lines_above | img::img_flag_lines_below;
    m.kernel(d, s, p);
    out.push_back(dst.at8(20, 2));
  }
  return out;
}

TEST(KernelSharpnessDenoise, KnownAnswers8) {
  // The worked example: columns 100 100 100 130 130, centre 100; S 2800, E 180.
  EXPECT_EQ(sharpness_denoise_pixel_8(100, 180, 2800, get_sharpness_denoise_coeffs_8(0, 7)), 91);
  EXPECT_EQ(sharpness_denoise_pixel_8(100, 180, 2800, get_sharpness_denoise_coeffs_8(10, 0)), 100);
  const std::vector<int> edge_sharp = centre8({100, 100, 100, 130, 130}, 100, sd(7, 0));
  EXPECT_EQ(edge_sharp[0], 91);
  // The SIMD member rounds differently and lands one higher; the check runs only where the CPU has
  // SSE4.1.
  if (edge_sharp.size() > 1) {
    EXPECT_EQ(edge_sharp[1], 92);
  }
  EXPECT_EQ(centre8({100, 100, 100, 130, 130}, 100, sd(0, 10))[0], 100);
  // A hot pixel of 120 in a field of 100 (E 0): W 95, mean 101, 112; SIMD 113.
  const std::vector<int> hot = centre8({100, 100, 100, 100, 100}, 120, sd(7, 10));
  EXPECT_EQ(hot[0], 112);
  if (hot.size() > 1) {
    EXPECT_EQ(hot[1], 113);
  }
}

// The plain member against the window formulas computed directly for every
// interior pixel of a random image.
TEST(KernelSharpnessDenoise, PlainMatchesTheWindowFormulas) {
  const int32_t w = 37, h = 11;
  mem_image src(f::Y800, w, h, 1, 1), dst(f::Y800, w, h, 1, 1);
  std::mt19937 rng(21);
  // About two thirds of the pixels lie in 120..127 and the rest are random, so windows with weak
  // and with capped edges both occur.
  for (auto& b : src.data) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 120 + rng() % 8);
  // Both controls on, both at their maximum, sharpness alone and denoise alone.
  for (auto [sharpness, denoise] : {std::pair{7, 10}, std::pair{14, 25}, std::pair{3, 0}, std::pair{0, 17}}) {
    const sharpness_denoise_coeffs_8 k = get_sharpness_denoise_coeffs_8(denoise, sharpness);
    sharpness_denoise_8_c(dst.desc, src.desc, sd(sharpness, denoise));
    // The two outer rows and columns have no full 5 x 5 window; the border test covers them.
    for (int32_t y = 2; y < h - 2; ++y)
      for (int32_t x = 2; x < w - 2; ++x) {
        auto p = [&](int32_t dx, int32_t dy) { return static_cast<int32_t>(src.at8(x + dx, y + dy)); };
        int32_t s = 0;
        for (int32_t j = -2; j <= 2; ++j)
          for (int32_t i = -2; i <= 2; ++i) s += p(i, j);
        const int32_t gx = p(1, -1) + p(1, 0) + p(1, 1) - p(-1, -1) - p(-1, 0) - p(-1, 1);
        const int32_t gy = p(-1, 1) + p(0, 1) + p(1, 1) - p(-1, -1) - p(0, -1) - p(1, -1);
        // The 3 x 3 gradients can reach 765 each, so the doubled sum is capped to fit 8 bits.
        const int32_t e = std::min(2 * (std::abs(gx) + std::abs(gy)), 255);
        // The expected value uses the library's own pixel function, so this checks how the kernel
        // gathers S and E; the arithmetic itself is pinned by the known answers.
        ASSERT_EQ(dst.at8(x, y), sharpness_denoise_pixel_8(p(0, 0), e, s, k)) << x << "," << y;
      }
  }
}

// Fills a harness image with a smooth ramp plus noise, so that edges and flat
// parts both occur.
void natural_fill(ovk_test::guarded_image& g, uint32_t seed) {
  std::mt19937 rng(seed);
  const img::img_descriptor d = g.desc();
  const int32_t bytes = g.row_bytes();
  for (int32_t y = 0; y < g.height(); ++y)
    for (int32_t b = 0; b < bytes; ++b)
      d.line(y)[b] = static_cast<uint8_t>(((b * 3 + y * 5) & 0xFF) ^ (rng() % 16 == 0 ? rng() : 0));
}

// Presents the harness's single-plane image to the kernel as `planes` planes stacked vertically,
// so its height must be a multiple of `planes`. All arguments are captured by value because the
// call outlives this function.
ovk_test::kernel_call stacked(img_pipe::param_kernel k, transform::transform_params p, img::fourcc_type t, int planes) {
  return [=](const img::img_descriptor& dst, const img::img_descriptor& src) {
    k(ovk_test::stacked_view(dst, t, planes), ovk_test::stacked_view(src, t, planes), p);
  };
}

TEST(KernelSharpnessDenoise, NeutralSettingsAndFlatImagesChangeNothing) {
  for (img::fourcc_type t : {f::Y800, f::Y16}) {
    const bool wide = t == f::Y16;
    // The two arrays differ in length, so both are turned into spans to give the conditional one
    // type.
    for (const member& m : wide ? std::span<const member>(members16) : std::span<const member>(members8)) {
      if (!ovk_test::cpu_has(m.required)) continue;
      mem_image src(t, 48, 9, 1, wide ? 2 : 1), dst(t, 48, 9, 1, wide ? 2 : 1);
      std::mt19937 rng(3);
      for (auto& b : src.data) b = static_cast<uint8_t>(rng());
      m.kernel(dst.desc, src.desc, sd(0, 0));
      EXPECT_EQ(dst.data, src.data) << m.name;
      for (int v : {0, 77, 255}) {
        // Filling bytes also gives a flat 16-bit image: 77 becomes 0x4D4D in every sample. On flat
        // input the mean equals the centre and there is no edge, so no strength may change a
        // pixel.
        std::fill(src.data.begin(), src.data.end(), static_cast<uint8_t>(v));
        for (auto [s, d] : {std::pair{14, 25}, std::pair{7, 10}, std::pair{1, 1}}) {
          m.kernel(dst.desc, src.desc, sd(s, d));
          EXPECT_EQ(dst.data, src.data) << m.name << " flat " << v << " sharpness " << s << " denoise " << d;
        }
      }
    }
  }
}

TEST(KernelSharpnessDenoise, BordersAndSmallImagesAreCopied) {
  for (auto [w, h] : {std::pair{40, 4}, std::pair{4, 9}, std::pair{40, 9}}) {
    mem_image src(f::Y800, w, h, 1, 1), dst(f::Y800, w, h, 1, 1);
    std::mt19937 rng(5);
    for (auto& b : src.data) b = static_cast<uint8_t>(rng());
    sharpness_denoise_8_c(dst.desc, src.desc, sd(14, 25));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // With 4 rows or 4 columns this holds for every pixel, so those images must come back
        // whole. The 40 x 9 image has an interior, which is not compared here.
        const bool border = y < 2 || y >= h - 2 || x < 2 || x >= w - 2;
        if (border) {
          ASSERT_EQ(dst.at8(x, y), src.at8(x, y)) << w << "x" << h << " at " << x << "," << y;
        }
      }
  }
}

TEST(KernelSharpnessDenoise, ChromaPlanes) {
  for (const member& m : members16) {
    if (!ovk_test::cpu_has(m.required)) continue;
    // Neutral chroma stays neutral (the 16-bit box mean divides by 25 on every level).
    mem_image src(f::YUGp, 24, 8, 3, 2), dst(f::YUGp, 24, 8, 3, 2);
    for (int p = 1; p <= 2; ++p)
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 24; ++x) src.set16(x, y, 32768, p);
    m.kernel(dst.desc, src.desc, sd(0, 12));
    for (int p = 1; p <= 2; ++p)
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 24; ++x) ASSERT_EQ(dst.get16(x, y, p), 32768) << m.name << " " << x << "," << y;
  }
  // 8-bit: the interior becomes the box mean with denoise on, a copy with
  // denoise 0 or negative (one clamped value steers luma and chroma).
  mem_image src(f::YU8p, 40, 8, 3, 1);
  std::mt19937 rng(9);
  for (auto& b : src.data) b = static_cast<uint8_t>(rng());
  for (const member& m : members8) {
    if (!ovk_test::cpu_has(m.required)) continue;
    for (int32_t d : {0, -5}) {
      mem_image dst(f::YU8p, 40, 8, 3, 1);
      m.kernel(dst.desc, src.desc, sd(9, d));
      // The first 320 bytes are the 40 x 8 luma plane, which sharpness 9 may change; only the two
      // chroma planes after it must be copies.
      EXPECT_TRUE(std::equal(dst.data.begin() + 320, dst.data.end(), src.data.begin() + 320)) << m.name << " " << d;
    }
    mem_image dst(f::YU8p, 40, 8, 3, 1);
    m.kernel(dst.desc, src.desc, sd(0, 3));
    for (int p = 1; p <= 2; ++p)
      for (int32_t y = 2; y < 6; ++y)
        for (int32_t x = 2; x < 38; ++x) {
          int s = 0;
          for (int32_t j = -2; j <= 2; ++j)
            for (int32_t i = -2; i <= 2; ++i) s += src.at8(x + i, y + j, p);
          // The plain member truncates, the SIMD one multiplies by 1310 / 32768, close to 1 / 25,
          // and rounds. A sum of 2520 gives 100 and 101. The denoise strength does not enter: once
          // it is on, chroma is the full box mean.
          const int expected = m.kernel == sharpness_denoise_8_c ? s / 25 : (s * 1310 + 16384) >> 15;
          ASSERT_EQ(dst.at8(x, y, p), expected) << m.name << " plane " << p << " " << x << "," << y;
        }
  }
}

TEST(KernelSharpnessDenoise, BandsEqualTheWholeImage) {
  for (const member& m : members8) {
    if (!ovk_test::cpu_has(m.required)) continue;
    const img_pipe::param_kernel k = m.kernel;
    ovk_test::check_band_identity(
        [k](const img::img_descriptor& d, const img::img_descriptor& s) { k(d, s, sd(8, 12)); }, f::Y800, f::Y800, 40,
        24, 8, 1, natural_fill);
  }
  for (const member& m : members16) {
    if (!ovk_test::cpu_has(m.required)) continue;
    const img_pipe::param_kernel k = m.kernel;
    ovk_test::check_band_identity(
        [k](const img::img_descriptor& d, const img::img_descriptor& s) { k(d, s, sd(5, 20)); }, f::Y16, f::Y16, 24,
        24, 8, 1, natural_fill);
  }
}

// Bands of a three-plane image, cut as the band runner cuts them (every plane
// advanced by the band's first row, flags 2 / 3 / 1), give the whole-image
// result in all planes, chroma box means included.
TEST(KernelSharpnessDenoise, PlanarBandsEqualTheWholeImage) {
  // Three bands of 8 rows, so there is a first, a middle and a last band, each with its own flags.
  const int32_t w = 40, h = 24, lines = 8;
  for (auto [t, bytes] : {std::pair{f::YU8p, 1}, std::pair{f::YUGp, 2}}) {
    for (const member& m : bytes == 1 ? std::span<const member>(members8) : std::span<const member>(members16)) {
      if (!ovk_test::cpu_has(m.required)) continue;
      mem_image src(t, w, h, 3, bytes), whole(t, w, h, 3, bytes), banded(t, w, h, 3, bytes);
      std::mt19937 rng(11);
      for (auto& b : src.data) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 100);
      const transform::transform_params p = sd(6, 14);
      m.kernel(whole.desc, src.desc, p);
      for (int32_t i = 0; i < h / lines; ++i) {
        auto band = [&](const img::img_descriptor& d) {
          img::img_descriptor b = d;
          b.height = lines;
          b.flags = i == 0 ? img::img_flag_lines_below
                           : (i + 1 == h / lines ? img::img_flag_lines_above
                                                 : img::img_flag_lines_above | img::img_flag_lines_below);
          // Every plane has to move, since chroma is filtered from its own neighbouring rows. Here
          // all planes have full height, so the same row offset fits each.
          for (int pl = 0; pl < 3; ++pl) b.planes[pl].data = d.line(i * lines, pl);
          return b;
        };
        // The source is a separate image and stays unfiltered, so a band still reads original rows
        // across its border after the previous band has been written.
        m.kernel(band(banded.desc), band(src.desc), p);
      }
      EXPECT_EQ(banded.data, whole.data) << m.name << " " << t;
    }
  }
}

TEST(KernelSharpnessDenoise, Finders) {
  auto fmt = [](img::fourcc_type t, int32_t w, int32_t h = 4) { return img::make_img_format(t, w, h); };
  const struct {
    img::img_format dst, src;
    img_pipe::param_kernel c, sse, avx;
  } rows[] = {
      {fmt(f::Y800, 31), fmt(f::Y800, 31), sharpness_denoise_8_c, nullptr, nullptr},
      {fmt(f::YU8p, 32), fmt(f::YU8p, 32), sharpness_denoise_8_c, sharpness_denoise_8_sse41, nullptr},
      {fmt(f::Y16, 7), fmt(f::Y16, 7), sharpness_denoise_16_c, nullptr, nullptr},
      {fmt(f::YUGp, 8), fmt(f::YUGp, 8), sharpness_denoise_16_c, sharpness_denoise_16_sse41, nullptr},
      {fmt(f::Y16, 16), fmt(f::Y16, 16), sharpness_denoise_16_c, sharpness_denoise_16_sse41, sharpness_denoise_16_avx2},
      {fmt(f::Y16, 16), fmt(f::Y800, 16), nullptr, nullptr, nullptr},
      {fmt(f::Y800, 64, 4), fmt(f::Y800, 64, 6), nullptr, nullptr, nullptr},
      {fmt(f::BGR4, 64), fmt(f::BGR4, 64), nullptr, nullptr, nullptr},
  };
  // The rows sit on either side of the width limits (31 and 32 for 8 bits, 7, 8 and 16 for 16
  // bits). The last three have differing formats, differing heights and an unsupported format, and
  // no finder may return a kernel for them.
  for (const auto& r : rows) {
    EXPECT_EQ(find_sharpness_denoise_c(r.dst, r.src), r.c);
    EXPECT_EQ(find_sharpness_denoise_sse41(r.dst, r.src), r.sse);
    EXPECT_EQ(find_sharpness_denoise_avx2(r.dst, r.src), r.avx);
  }
}

TEST(KernelSharpnessDenoise, LevelsAgreeOnGuardedImages) {
  const transform::transform_params settings[] = {sd(7, 10), sd(14, 0), sd(0, 25), sd(3, 21)};
  for (const transform::transform_params& p : settings) {
    SCOPED_TRACE("sharpness " + std::to_string(p.sharpness) + " denoise " + std::to_string(p.denoise));
    for (auto [t, planes] : {std::pair{f::Y800, 1}, std::pair{f::YU8p, 3}}) {
      std::vector<ovk_test::level_kernel> levels;
      for (const member& m : members8)
        levels.push_back({m.name, m.required, stacked(m.kernel, p, t, planes), m.min_width, planes, 1, planes});
      // 5 leaves only the plain member, 31, 32 and 33 surround the SSE4.1 limit, and the others
      // give tails of different lengths.
      auto c = ovk_test::make_case(f::Y800, f::Y800, levels, {5, 31, 32, 33, 40, 47, 1922});
      // 1, 4 and 7 rows per plane: the first two are all border, 7 leaves three interior rows.
      c.heights = {static_cast<int32_t>(planes), 4 * planes, 7 * planes};
      // The levels round differently, as the known answers show (91 against 92), so a few codes
      // are allowed.
      c.max_diff = 4;
      c.fill = natural_fill;
      ovk_test::run_cross_level(c);
    }
    for (auto [t, planes] : {std::pair{f::Y16, 1}, std::pair{f::YUGp, 3}}) {
      std::vector<ovk_test::level_kernel> levels;
      for (const member& m : members16)
        levels.push_back({m.name, m.required, stacked(m.kernel, p, t, planes), m.min_width, planes, 1, planes});
      // 8 and 9 start at the SSE4.1 limit; 15, 16 and 17 surround the AVX2 one.
      auto c = ovk_test::make_case(f::Y16, f::Y16, levels, {5, 8, 9, 15, 16, 17, 23, 1922});
      c.heights = {static_cast<int32_t>(planes), 4 * planes, 7 * planes};
      c.max_diff = 2;
      c.element_bytes = 2;
      c.fill = natural_fill;
      ovk_test::run_cross_level(c);
    }
  }
}

}  // namespace
