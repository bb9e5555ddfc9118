// Polarization: the products' known values, the code tables against the
// formulas, pixel layouts of every product, argument checks, finders, the
// SSE4.1 visualization below its minimum widths, and every level against the
// plain member, on top-down, padded and bottom-up images.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "harness/cross_level.h"
#include "img/img_type_info.h"
#include "img_pipe/transform_functions.h"
#include "img_pipe/transform_state.h"
#include "kernels/polarization.h"
#include "kernels/raw_unpack_rules.h"

namespace {

using namespace img_filter;
using ovk_test::guarded_image;
namespace f = img::fcc;

// These tests pin down the polarization kernels, which turn each 2 x 2 super-pixel into angle,
// degree and intensity codes, a reordered pixel, or one visualization byte. Hand-worked numbers
// first fix the scalar product functions; those functions then judge the plain kernels, and the
// plain kernels judge the SSE4.1 and AVX2 ones. Sources are built from lists of four-sample groups
// or filled from fixed seeds, so a failure repeats. Guarded images supply the memory, and their
// canaries show writes outside the rows. Vector kernels are called directly only after a CPU
// check, which any new direct call needs too.
struct quad {
  int tl, tr, bl, br;
};

// Sets the super-pixels of a source of `bytes` bytes per sample to `quads`, row-major.
void set_quads(guarded_image& src, int bytes, const std::vector<quad>& quads) {
  // The size comes from the image, so `quads` must hold at least (w / 2) * (h / 2) entries. An odd
  // last column or row would stay unset, because both loops stop at the halved size.
  const int32_t w = src.desc().width, h = src.desc().height;
  // Two-byte samples are stored low byte first: 1000 = 0x03E8 becomes E8 03. With one byte per
  // sample just the low eight bits are kept, so callers pass 0..255.
  auto put = [&](int32_t x, int32_t y, int v) {
    uint8_t* p = src.row(y) + x * bytes;
    p[0] = static_cast<uint8_t>(v);
    if (bytes == 2) p[1] = static_cast<uint8_t>(v >> 8);
  };
  for (int32_t j = 0; j < h / 2; ++j)
    for (int32_t i = 0; i < w / 2; ++i) {
      const quad& q = quads[static_cast<size_t>(j) * (w / 2) + i];
      put(2 * i, 2 * j, q.tl);
      put(2 * i + 1, 2 * j, q.tr);
      put(2 * i, 2 * j + 1, q.bl);
      put(2 * i + 1, 2 * j + 1, q.br);
    }
}

TEST(KernelPolarization, KnownProducts) {
  // One group of samples with its expected products in both code widths. The same small numbers go
  // through the 8-bit and the 16-bit function, so intensity agrees while angle and degree scale
  // up.
  struct ka {
    quad q;
    pol_products p8, p16;
  };
  // The rows follow from x = br - tl, y = tr - bl and S = tl + br. For {0, 255, 0, 1}, x = 1 and y
  // = 255 put the angle just short of a quarter turn above the middle code: 192 in 8 bits, 49111
  // in 16. S = 1 gives intensity (1 + 1) / 2 = 1. At an angle of pi the code would be 256 or
  // 65536, so it is held at 255 or 65535.
  const ka cases[] = {
      {{77, 77, 77, 77}, {128, 0, 77}, {32768, 0, 77}},               // uniform: atan2(0, 0) = 0
      {{0, 0, 0, 200}, {128, 179, 100}, {32768, 46340, 100}},         // m = 141, D = 255 x 141 / 200
      {{200, 50, 50, 0}, {255, 179, 100}, {65535, 46340, 100}},       // atan2(0, -200) = pi
      {{0, 10, 0, 0}, {192, 0, 0}, {49152, 0, 0}},                    // S = 0: D = 0
      {{0, 255, 0, 1}, {192, 255, 1}, {49111, 65535, 1}},             // m = 180: D saturates
  };
  for (const ka& c : cases) {
    SCOPED_TRACE(std::to_string(c.q.tl) + "," + std::to_string(c.q.tr) + "," + std::to_string(c.q.bl) + "," +
                 std::to_string(c.q.br));
    const pol_products p8 = pol8_products(c.q.tl, c.q.tr, c.q.bl, c.q.br);
    EXPECT_EQ(p8.angle, c.p8.angle);
    EXPECT_EQ(p8.degree, c.p8.degree);
    EXPECT_EQ(p8.intensity, c.p8.intensity);
    const pol_products p16 = pol16_products(c.q.tl, c.q.tr, c.q.bl, c.q.br);
    EXPECT_EQ(p16.angle, c.p16.angle);
    EXPECT_EQ(p16.degree, c.p16.degree);
    EXPECT_EQ(p16.intensity, c.p16.intensity);
  }
  // 16-bit degree at its ends: exactly 65535, and saturated.
  EXPECT_EQ(pol16_products(0, 65535, 0, 65535).degree, 65535u);
  // Here S is 1 while y is 65535, so the ratio is far above one and the clamp decides the result.
  // In the check before it, numerator and S are equal and the top code is reached without
  // clamping.
  EXPECT_EQ(pol16_products(0, 65535, 0, 1).degree, 65535u);
}

// The tables give the formulas' codes for every (x, y) pair; checked through
// the kernel on one image holding all 511 x 511 differences.
TEST(KernelPolarization, TablesEqualTheFormulas) {
  const int32_t n = 511;
  std::vector<quad> quads;
  for (int x = -255; x <= 255; ++x)
    for (int y = -255; y <= 255; ++y) {
      // These are the smallest samples that keep both members of a pair non-negative. For x =
      // -255, tl = 255 and br = 0; for x = 100, tl = 0 and br = 100. The same holds for y with bl
      // and tr.
      int tl = std::max(0, -x), bl = std::max(0, -y);
      // A common offset where it fits varies S without changing x and y.
      const int o = (x * 7 + y) & 15;
      // Adding o to tl also raises br, which is built as tl + x, so x stays and S grows by 2 * o.
      // For x = 10, y = 3, o = 73 & 15 = 9: tl = 9, br = 19, S = 28 instead of 10. Where either
      // sample would pass 255 the pair stays unshifted, so every difference is still present.
      if (tl + x + o <= 255 && tl + o <= 255) tl += o;
      quads.push_back({tl, bl + y, bl, tl + x});
    }
  guarded_image src(f::P180, 2 * n, 2 * n, (2 * n) * 1);
  set_quads(src, 1, quads);
  guarded_image dst(f::ADI1, n, n, 4 * n);
  ASSERT_TRUE(pol8_to_adi_c(dst.desc(), src.desc()));
  // Output pixel k belongs to quads[k], since both run row-major over 511 columns. A failing k
  // therefore gives x = k / 511 - 255 and y = k % 511 - 255.
  for (int32_t k = 0; k < n * n; ++k) {
    const quad& q = quads[static_cast<size_t>(k)];
    const pol_products p = pol8_products(q.tl, q.tr, q.bl, q.br);
    const uint8_t* d = dst.row(k / n) + 4 * (k % n);
    ASSERT_EQ(d[0], p.angle) << k;
    ASSERT_EQ(d[1], p.degree) << k;
    ASSERT_EQ(d[2], p.intensity) << k;
    ASSERT_EQ(d[3], 0) << k;
  }
  const pol8_tables& t = get_pol8_tables();
  // The degree table is also read directly, because the image above reaches only some (S, m)
  // combinations. S = 0 has to be split off before the division; S = 200 with m = 141 gives 35955
  // / 200 = 179, and quotients above 255 are clamped.
  for (int s = 0; s < 512; ++s)
    for (int m = 0; m < 256; ++m) ASSERT_EQ(t.degree[s][m], s == 0 ? 0 : std::min(255 * m / s, 255)) << s << "," << m;
}

TEST(KernelPolarization, ProductLayouts) {
  // 4 x 2 sources: two super-pixels.
  const std::vector<quad> q8 = {{0, 0, 0, 200}, {10, 20, 30, 40}};
  guarded_image s8(f::P180, 4, 2, (4) * 1);
  // The first super-pixel has products known from the table of cases above, so its bytes are
  // written out below. Angle and degree of the second come from the scalar function, which leaves
  // these checks to test placement.
  set_quads(s8, 1, q8);
  {
    // The order is br, tr, tl, bl: the samples {10, 20, 30, 40} come out as 40, 20, 10, 30.
    guarded_image d(f::PPM1, 2, 1, 8);
    ASSERT_TRUE(pol8_reorder_c(d.desc(), s8.desc()));
    EXPECT_EQ(d.rows(), (std::vector<uint8_t>{200, 0, 0, 0, 40, 20, 10, 30}));
  }
  // Intensity is still written by hand below as 25, from S = 10 + 40 = 50.
  const pol_products p1 = pol8_products(10, 20, 30, 40);
  {
    guarded_image d(f::ADI1, 2, 1, 8);
    ASSERT_TRUE(pol8_to_adi_c(d.desc(), s8.desc()));
    EXPECT_EQ(d.rows(), (std::vector<uint8_t>{128, 179, 100, 0, static_cast<uint8_t>(p1.angle),
                                              static_cast<uint8_t>(p1.degree), 25, 0}));
  }
  {
    // The planes follow each other in one buffer as angle, degree, intensity and zero. The image
    // is thus declared four rows high although each plane has one row of two pixels.
    guarded_image d(f::ADp1, 2, 4, 2);  // four planes of one row
    ASSERT_TRUE(pol8_to_adi_planar_c(d.desc(), s8.desc()));
    EXPECT_EQ(d.rows(), (std::vector<uint8_t>{128, static_cast<uint8_t>(p1.angle), 179,
                                              static_cast<uint8_t>(p1.degree), 100, 25, 0, 0}));
  }
  {
    // Angle and degree keep their places, but the third byte is a constant 255 instead of the
    // intensity, so two super-pixels of different brightness get the same value there.
    guarded_image d(f::HSV4, 2, 1, 8);
    ASSERT_TRUE(pol8_to_hsv_c(d.desc(), s8.desc()));
    EXPECT_EQ(d.rows(), (std::vector<uint8_t>{128, 179, 255, 0, static_cast<uint8_t>(p1.angle),
                                              static_cast<uint8_t>(p1.degree), 255, 0}));
  }
  {
    // One byte comes out per super-pixel: 0 from the first and 10 from the second, the smallest of
    // the four samples in each.
    guarded_image d(f::Y800, 2, 1, 2);
    ASSERT_TRUE(pol8_min_c(d.desc(), s8.desc()));
    EXPECT_EQ(d.rows(), (std::vector<uint8_t>{0, 10}));
  }
  {
    // Unpolarized part of three angle/degree/intensity pixels.
    guarded_image adi(f::ADI1, 3, 1, 12);
    // The degree sets how much intensity is removed: 255 removes all of 255, 128 leaves 50 of 100,
    // and 0 leaves 77 untouched. The angle byte 9 in the last pixel must have no effect.
    adi.set_rows({0, 255, 255, 0, 0, 128, 100, 0, 9, 0, 77, 0});
    guarded_image d(f::Y800, 3, 1, 3);
    ASSERT_TRUE(adi8_unpolarized_c(d.desc(), adi.desc()));
    EXPECT_EQ(d.rows(), (std::vector<uint8_t>{0, 50, 77}));
  }
  const std::vector<quad> q16 = {{0, 65535, 0, 65535}, {1000, 2000, 3000, 4000}};
  guarded_image s16(f::P116, 4, 2, (4) * 2);
  // The first super-pixel sits at the top of the range: S = 65535 gives intensity (65535 + 1) / 2
  // = 32768, which would go wrong if the sum were cut to 16 bits. The second has S = 5000 and
  // intensity 2500.
  set_quads(s16, 2, q16);
  {
    guarded_image d(f::PPM2, 2, 1, 16);
    ASSERT_TRUE(pol16_reorder_c(d.desc(), s16.desc()));
    EXPECT_EQ(d.rows(), ovk_test::le16({65535, 65535, 0, 0, 4000, 2000, 1000, 3000}));
  }
  const pol_products a = pol16_products(0, 65535, 0, 65535), b = pol16_products(1000, 2000, 3000, 4000);
  const auto u16 = [](uint32_t v) { return static_cast<uint16_t>(v); };
  {
    guarded_image d(f::ADI2, 2, 1, 16);
    ASSERT_TRUE(pol16_to_adi_c(d.desc(), s16.desc()));
    EXPECT_EQ(d.rows(), ovk_test::le16({u16(a.angle), 65535, 32768, 0, u16(b.angle), u16(b.degree), 2500, 0}));
  }
  {
    // Each plane row holds two 16-bit samples, hence a pitch of 4 bytes where the interleaved
    // image needs 16.
    guarded_image d(f::ADp2, 2, 4, 4);
    ASSERT_TRUE(pol16_to_adi_planar_c(d.desc(), s16.desc()));
    EXPECT_EQ(d.rows(), ovk_test::le16({u16(a.angle), u16(b.angle), 65535, u16(b.degree), 32768, 2500, 0, 0}));
  }
}

TEST(KernelPolarization, AccumulationArrangement) {
  // Small widths on both sides of 4 and 8 leave different numbers of pixels over after any vector
  // step. The width seeds the generator, so each case can be repeated alone.
  for (int32_t w : {1, 3, 4, 5, 9}) {
    std::mt19937 rng(static_cast<uint32_t>(w));
    for (int bytes : {1, 2}) {
      SCOPED_TRACE(std::to_string(w) + " " + std::to_string(bytes));
      guarded_image mono(bytes == 1 ? f::Y800 : f::Y16, w, 2, w * bytes);
      guarded_image adi(bytes == 1 ? f::ADI1 : f::ADI2, w, 2, 4 * w * bytes);
      // The colour input has four samples per pixel in both depths. The fourth is random here and
      // must not reach the output, whose last sample is 0.
      guarded_image color(bytes == 1 ? f::BGR4 : f::RGB6, w, 2, 4 * w * bytes);
      mono.fill_random(rng());
      adi.fill_random(rng());
      color.fill_random(rng());
      const auto dt = bytes == 1 ? f::ADC1 : f::ADC2;
      guarded_image plain(dt, w, 2, 8 * w * bytes), sse(dt, w, 2, 8 * w * bytes);
      // The found kernels take descriptor addresses, so the descriptors need names that outlive
      // the calls. All inputs are shared by both levels; only the destinations differ.
      const img::img_descriptor pd = plain.desc(), sd = sse.desc(), md = mono.desc(), ad = adi.desc(),
                                cd = color.desc();
      ASSERT_TRUE(find_pol_accumulate_c(dt)(&pd, &md, &ad, &cd));
      // {mono, adi bytes 2, 1, 0, colour bytes 2, 1, 0, 0} per pixel.
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < w; ++x) {
          // `i` counts samples, not pixels, so callers multiply by 4 or 8 and add the channel. The
          // two-byte case joins low and high byte.
          auto at = [bytes](const guarded_image& im, int32_t yy, int32_t i) {
            const uint8_t* p = im.row(yy) + i * bytes;
            return bytes == 1 ? p[0] : p[0] | p[1] << 8;
          };
          const int expected[8] = {at(mono, y, x),          at(adi, y, 4 * x + 2),   at(adi, y, 4 * x + 1),
                                   at(adi, y, 4 * x),       at(color, y, 4 * x + 2), at(color, y, 4 * x + 1),
                                   at(color, y, 4 * x),     0};
          for (int k = 0; k < 8; ++k) ASSERT_EQ(at(plain, y, 8 * x + k), expected[k]) << x << "," << y << " " << k;
        }
      // The plain output has just been proven sample by sample, so a comparison of whole rows is
      // enough for SSE4.1.
      if (ovk_test::cpu_has(img::simd_sse41)) {
        ASSERT_TRUE(find_pol_accumulate_sse41(dt)(&sd, &md, &ad, &cd));
        EXPECT_EQ(sse.rows(), plain.rows());
        EXPECT_TRUE(sse.canaries_intact());
      }
    }
  }
  // A destination format that is not an accumulation format must yield null, not some default
  // kernel.
  EXPECT_EQ(find_pol_accumulate_c(f::ADI1), nullptr);
}

// Arguments that do not fit give false and leave the destination untouched,
// at every level.
TEST(KernelPolarization, RefusesArgumentsThatDoNotFit) {
  using kernel = bool (*)(const img::img_descriptor&, const img::img_descriptor&);
  // `bytes` is the size of a source sample, and `out_bytes` that of a destination pixel within one
  // row. For planar members this is one plane's sample, so pol8_to_adi_planar_c has 1 where
  // pol8_to_adi_c has 4.
  struct member {
    const char* name;
    kernel k;
    img::fourcc_type src;
    int bytes, out_bytes;
    bool planar;
  };
  const member members[] = {
      {"pol8_to_adi_c", pol8_to_adi_c, f::P180, 1, 4, false},
      {"pol8_to_adi_sse41", pol8_to_adi_sse41, f::P180, 1, 4, false},
      {"pol8_reorder_c", pol8_reorder_c, f::P180, 1, 4, false},
      {"pol8_reorder_sse41", pol8_reorder_sse41, f::P180, 1, 4, false},
      {"pol8_reorder_avx2", pol8_reorder_avx2, f::P180, 1, 4, false},
      {"pol8_to_hsv_sse41", pol8_to_hsv_sse41, f::P180, 1, 4, false},
      {"pol8_min_c", pol8_min_c, f::P180, 1, 1, false},
      {"pol8_min_sse41", pol8_min_sse41, f::P180, 1, 1, false},
      {"pol8_to_adi_planar_c", pol8_to_adi_planar_c, f::P180, 1, 1, true},
      {"pol16_to_adi_c", pol16_to_adi_c, f::P116, 2, 8, false},
      {"pol16_to_adi_sse41", pol16_to_adi_sse41, f::P116, 2, 8, false},
      {"pol16_reorder_avx2", pol16_reorder_avx2, f::P116, 2, 8, false},
      {"pol16_to_adi_planar_sse41", pol16_to_adi_planar_sse41, f::P116, 2, 2, true},
  };
  // Each case bends a correct descriptor pair in one way. The deltas are added to pitch and size
  // fields only, while the memory behind them keeps its full extent.
  struct bad {
    const char* what;
    int32_t w, h;
    int32_t src_pitch_delta, dst_pitch_delta, size_delta;
    bool bottom_up;
  };
  // The first case is the control: without it, a kernel that refused everything would pass. The -1
  // deltas sit one byte below the requirement, so they test the exact limit.
  const bad cases[] = {
      {"fits", 64, 4, 0, 0, 0, false},
      {"odd width (3 x 4)", 3, 4, 0, 0, 0, false},
      {"odd height", 64, 3, 0, 0, 0, false},
      {"empty", 0, 4, 0, 0, 0, false},
      {"source pitch short", 64, 4, -1, 0, 0, false},
      {"destination pitch short", 64, 4, 0, -1, 0, false},
      {"destination size short", 64, 4, 0, 0, -1, false},
      {"bottom-up source pitch short", 64, 4, -1, 0, 0, true},
  };
  for (const member& m : members) {
    // The required CPU level is read from the end of the name. A new entry must keep that suffix,
    // or it would execute unsupported instructions on an older CPU.
    if (std::string(m.name).ends_with("sse41") && !ovk_test::cpu_has(img::simd_sse41)) continue;
    if (std::string(m.name).ends_with("avx2") && !ovk_test::cpu_has(img::simd_avx2)) continue;
    for (const bad& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.what);
      // The allocation is kept at two or more each way, so the empty case still has real rows to
      // compare. The width and height under test are put into the descriptor afterwards.
      const int32_t w = std::max(c.w, 2), h = std::max(c.h, 2);
      guarded_image src(m.src, w, h, w * m.bytes);
      src.fill_random(1);
      const int32_t dst_rows = m.planar ? 4 * (h / 2) : h / 2;
      guarded_image dst(f::RAW1, w / 2, dst_rows, (w / 2) * m.out_bytes);
      dst.fill(0x5A);
      img::img_descriptor s = src.desc(), d = dst.desc();
      s.width = c.w;
      s.height = c.h;
      s.planes[0].pitch += c.src_pitch_delta;
      d.planes[0].pitch += c.dst_pitch_delta;
      d.size += c.size_delta;
      // Turning the image over must come after the pitch delta. 64 - 1 = 63 becomes -63, still one
      // byte short of a row; applied to -64 the same delta would give -65, which is long enough.
      // The data pointer moves to the last row first, using the still positive pitch.
      if (c.bottom_up) {
        s.planes[0].data += static_cast<intptr_t>(h - 1) * s.planes[0].pitch;
        s.planes[0].pitch = -s.planes[0].pitch;
      }
      const bool fits = std::string(c.what) == "fits";
      EXPECT_EQ(m.k(d, s), fits);
      if (!fits) {
        // The whole destination must still hold the fill byte, so a kernel has to check everything
        // before it writes its first row.
        EXPECT_EQ(dst.rows(), std::vector<uint8_t>(static_cast<size_t>(dst_rows) * dst.row_bytes(), 0x5A));
      }
      EXPECT_TRUE(dst.canaries_intact());
    }
  }
  // The unpolarized part: same-size pitches.
  guarded_image adi(f::ADI1, 4, 2, 16), out(f::Y800, 4, 2, 4);
  // The descriptors are copies, so fields can be changed one at a time while the images stay
  // intact. The first call shows that the unchanged pair is accepted.
  img::img_descriptor a = adi.desc(), o = out.desc();
  EXPECT_TRUE(adi8_unpolarized_c(o, a));
  o.size -= 1;
  EXPECT_FALSE(adi8_unpolarized_c(o, a));
  // The size is restored first, so that the refusal below can come only from the pitch: 15 bytes
  // for four pixels of 4 bytes.
  o = out.desc();
  a.planes[0].pitch = 15;
  EXPECT_FALSE(adi8_unpolarized_c(o, a));
}

// A bottom-up or padded source or destination gives the bytes of the top-down
// images, at every level, and every byte of the destination's lines is written
// (two markers in two runs).
TEST(KernelPolarization, EveryLayoutGivesTheTopDownBytes) {
  using kernel = bool (*)(const img::img_descriptor&, const img::img_descriptor&);
  struct member {
    const char* name;
    kernel k;
    img::fourcc_type src;
    int bytes, out_bytes;
    bool planar;
    img::simd_level level;
  };
  const member members[] = {
      {"pol8_to_adi_c", pol8_to_adi_c, f::P180, 1, 4, false, img::simd_plain},
      {"pol8_to_adi_sse41", pol8_to_adi_sse41, f::P180, 1, 4, false, img::simd_sse41},
      {"pol8_to_adi_planar_c", pol8_to_adi_planar_c, f::P180, 1, 1, true, img::simd_plain},
      {"pol8_to_adi_planar_sse41", pol8_to_adi_planar_sse41, f::P180, 1, 1, true, img::simd_sse41},
      {"pol8_reorder_c", pol8_reorder_c, f::P180, 1, 4, false, img::simd_plain},
      {"pol8_reorder_sse41", pol8_reorder_sse41, f::P180, 1, 4, false, img::simd_sse41},
      {"pol8_reorder_avx2", pol8_reorder_avx2, f::P180, 1, 4, false, img::simd_avx2},
      {"pol8_to_hsv_c", pol8_to_hsv_c, f::P180, 1, 4, false, img::simd_plain},
      {"pol8_to_hsv_sse41", pol8_to_hsv_sse41, f::P180, 1, 4, false, img::simd_sse41},
      {"pol8_min_c", pol8_min_c, f::P180, 1, 1, false, img::simd_plain},
      {"pol8_min_sse41", pol8_min_sse41, f::P180, 1, 1, false, img::simd_sse41},
      {"pol16_to_adi_c", pol16_to_adi_c, f::P116, 2, 8, false, img::simd_plain},
      {"pol16_to_adi_sse41", pol16_to_adi_sse41, f::P116, 2, 8, false, img::simd_sse41},
      {"pol16_to_adi_planar_c", pol16_to_adi_planar_c, f::P116, 2, 2, true, img::simd_plain},
      {"pol16_to_adi_planar_sse41", pol16_to_adi_planar_sse41, f::P116, 2, 2, true, img::simd_sse41},
      {"pol16_reorder_c", pol16_reorder_c, f::P116, 2, 8, false, img::simd_plain},
      {"pol16_reorder_sse41", pol16_reorder_sse41, f::P116, 2, 8, false, img::simd_sse41},
      {"pol16_reorder_avx2", pol16_reorder_avx2, f::P116, 2, 8, false, img::simd_avx2},
      {"adi8_unpolarized_c", adi8_unpolarized_c, f::ADI1, 4, 1, false, img::simd_plain},
      {"adi8_unpolarized_sse41", adi8_unpolarized_sse41, f::ADI1, 4, 1, false, img::simd_sse41},
  };
  // The unpadded, unflipped layout has to stay first. The first pass of both loops pairs it with
  // itself, and that result becomes the reference for the other fifteen pairs.
  const ovk_test::image_layout layouts[] = {{0, false, false, false}, {9, false, false, false},
                                            {0, true, false, false}, {5, true, true, false}};
  // 128 is at or above every minimum width used in this test program, so the vector members can
  // run their own loops here.
  const int32_t w = 128, h = 6;
  for (const member& m : members) {
    if (!ovk_test::cpu_has(m.level)) continue;
    // The unpolarized part keeps the size; the others halve it.
    const bool same_size = m.src == f::ADI1;
    const int32_t out_w = same_size ? w : w / 2, out_h = same_size ? h : h / 2;
    const int32_t dst_rows = m.planar ? 4 * out_h : out_h;
    std::vector<uint8_t> top_down;
    for (const auto& sl : layouts) {
      for (const auto& dl : layouts) {
        SCOPED_TRACE(std::string(m.name) + ": source " + sl.name() + ", destination " + dl.name());
        guarded_image src(m.src, w, h, w * m.bytes, sl);
        // The seed is the same for every layout, because the results are compared across layouts
        // and must come from the same pixels.
        src.fill_random(3);
        std::vector<uint8_t> runs[2];
        // One marker alone could hide a gap where the right output happens to be 0x5A. A skipped
        // byte keeps 0x5A in one run and 0xA5 in the other, so the two results differ.
        for (int run = 0; run < 2; ++run) {
          guarded_image dst(f::RAW1, out_w, dst_rows, out_w * m.out_bytes, dl);
          dst.fill(run == 0 ? 0x5A : 0xA5);
          ASSERT_TRUE(m.k(dst.desc(), src.desc()));
          EXPECT_TRUE(dst.canaries_intact());
          runs[run] = dst.rows();
        }
        EXPECT_EQ(runs[0], runs[1]) << "bytes left unwritten";
        // The reference is declared inside the member loop, so each kernel is compared with its
        // own first result and not with another member's.
        if (top_down.empty()) top_down = runs[0];
        EXPECT_EQ(runs[0], top_down) << "the layout changes the products";
      }
    }
  }
}

TEST(KernelPolarization, Finders) {
  auto fmt = [](img::fourcc_type t, int32_t w, int32_t h) { return img::make_img_format(t, w, h); };
  // The two flags say whether a vector version of the conversion exists at all; the minimum width
  // is applied separately in the loop.
  struct pair {
    img::fourcc_type src, dst;
    bool sse41, avx2;
  };
  const pair pairs[] = {{f::P180, f::ADI1, true, false}, {f::P180, f::ADp1, true, false},
                        {f::P280, f::ADp1, true, false}, {f::P180, f::PPM1, true, true},
                        {f::P280, f::PPB1, true, true},  {f::P116, f::ADI2, true, false},
                        {f::P116, f::ADp2, true, false}, {f::P216, f::ADp2, true, false},
                        {f::P116, f::PPM2, true, true},  {f::P216, f::PPB2, true, true}};
  for (const pair& p : pairs) {
    SCOPED_TRACE(std::to_string(p.src) + " -> " + std::to_string(p.dst));
    // 14 and 16 lie on either side of the SSE4.1 minimum, 30 and 32 on either side of the AVX2
    // one. The plain finder must answer at each width, since narrow images depend on it.
    for (int32_t w : {2, 14, 16, 30, 32, 64}) {
      const img::img_format s = fmt(p.src, w, 4), d = fmt(p.dst, w / 2, 2);
      EXPECT_NE(find_pol_convert_c(&d, &s), nullptr);
      EXPECT_EQ(find_pol_convert_sse41(&d, &s) != nullptr, p.sse41 && w >= 16) << w;
      EXPECT_EQ(find_pol_convert_avx2(&d, &s) != nullptr, p.avx2 && w >= 32) << w;
    }
    const img::img_format s = fmt(p.src, 64, 4);
    // A destination must be halved both ways. `same` keeps the full size and `tall` halves only
    // the width, so each must be refused.
    const img::img_format same = fmt(p.dst, 64, 4), tall = fmt(p.dst, 32, 4);
    EXPECT_EQ(find_pol_convert_c(&same, &s), nullptr);
    EXPECT_EQ(find_pol_convert_c(&tall, &s), nullptr);
  }
  // Here 1 / 2 = 0 matches the halving rule, so only a check for an empty result can refuse this
  // pair.
  const img::img_format tiny = fmt(f::P180, 1, 2), tiny_d = fmt(f::ADI1, 0, 1);
  EXPECT_EQ(find_pol_convert_c(&tiny_d, &tiny), nullptr);
  const img::img_format p280 = fmt(f::P280, 64, 4), adi1 = fmt(f::ADI1, 32, 2), p116 = fmt(f::P116, 64, 4);
  EXPECT_EQ(find_pol_convert_c(&adi1, &p280), nullptr);  // no ADI1 from colour sensors
  EXPECT_EQ(find_pol_convert_c(&adi1, &p116), nullptr);
  // The answer depends on the source format. Both images are 8 x 8 although some modes halve the
  // size, because the mode arrives only with the kernel's parameters.
  for (img::fourcc_type t : {f::P180, f::ADI1, f::P280, f::ADC1}) {
    EXPECT_EQ(find_pol_visualization_c(fmt(f::Y800, 8, 8), fmt(t, 8, 8)), pol_visualization_c);
    EXPECT_EQ(find_pol_visualization_sse41(fmt(f::Y800, 8, 8), fmt(t, 8, 8)), pol_visualization_sse41);
  }
  EXPECT_EQ(find_pol_visualization_c(fmt(f::Y800, 8, 8), fmt(f::P116, 8, 8)), nullptr);
}

// The SSE4.1 slot-10 finder cannot see the mode and accepts any width; below
// a mode's minimum width the dispatcher's result is the plain member's.
TEST(KernelPolarization, Sse41VisualizationBelowItsMinimumWidths) {
  if (!ovk_test::cpu_has(img::simd_sse41)) GTEST_SKIP() << "no SSE4.1";
  for (int32_t mode : {2, 3, 4, 7}) {
    // The widths lie around 16, 32 and 64, the minimum widths that the level comparison further
    // down gives its SSE4.1 members.
    for (int32_t w : {2, 8, 16, 30, 32, 62, 64, 66}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " width " + std::to_string(w));
      const bool adi_input = mode == 4;
      guarded_image src(adi_input ? f::ADI1 : f::P180, w, 4, adi_input ? 4 * w : w);
      src.fill_random(static_cast<uint32_t>(w));
      // Mode 4 reads pixels that already hold angle, degree and intensity, and keeps their size.
      // The others read super-pixels: mode 2 at width 30 gives 15 x 2 pixels of 4 bytes, mode 3
      // gives single bytes.
      const int32_t dw = adi_input ? w : w / 2, dh = adi_input ? 4 : 2, bpp = mode == 2 ? 4 : 1;
      guarded_image plain(f::RAW1, dw, dh, dw * bpp), sse(f::RAW1, dw, dh, dw * bpp);
      // The fills differ, so in modes 2 and 3, where no difference is allowed, a byte that both
      // members skipped would show.
      plain.fill(1);
      sse.fill(2);
      filter_params p;
      p.mode = mode;
      const img::img_descriptor pd = plain.desc(), sd = sse.desc(), s = src.desc();
      const bool rc = pol_visualization_c(&pd, &s, &p), rs = pol_visualization_sse41(&sd, &s, &p);
      EXPECT_EQ(rc, mode != 7);
      EXPECT_EQ(rs, rc);
      // Mode 7 is refused by both levels, so there is no output to compare.
      if (mode == 7) continue;
      const std::vector<uint8_t> a = plain.rows(), b = sse.rows();
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) {
        // The unpolarized part of the SSE4.1 member may be one above.
        const int diff = b[i] - a[i];
        ASSERT_TRUE(diff == 0 || (mode == 4 && diff == 1)) << i << ": " << diff;
      }
    }
  }
}

// Adapts a kernel that returns bool to the comparison harness, whose callbacks return nothing; a
// refusal becomes a test failure inside the lambda. The trailing 2s keep sizes even, as 2 x 2
// super-pixels require. A kernel for single pixels must override them.
ovk_test::level_kernel member(const char* level, img::simd_level req, bool (*k)(const img::img_descriptor&,
                                                                              const img::img_descriptor&),
                              int32_t min_width) {
  return {level, req, [k](const img::img_descriptor& d, const img::img_descriptor& s) { ASSERT_TRUE(k(d, s)); },
          min_width, 2, 2, 2};
}

TEST(KernelPolarization, LevelsAgreeOnGuardedImages) {
  struct conv {
    img::fourcc_type src, dst;
    std::vector<ovk_test::level_kernel> levels;
    int32_t dst_pixel_bytes;
    bool planar;
  };
  // The number closing each member is the smallest source width it is run at, counted in samples
  // before halving. pol8_min_sse41 needs 32 where the other SSE4.1 members here need 16.
  const std::vector<conv> convs = {
      {f::P180, f::ADI1, {member("c", img::simd_plain, pol8_to_adi_c, 2), member("sse41", img::simd_sse41, pol8_to_adi_sse41, 16)}, 4, false},
      {f::P180, f::ADp1, {member("c", img::simd_plain, pol8_to_adi_planar_c, 2), member("sse41", img::simd_sse41, pol8_to_adi_planar_sse41, 16)}, 1, true},
      {f::P180, f::HSV4, {member("c", img::simd_plain, pol8_to_hsv_c, 2), member("sse41", img::simd_sse41, pol8_to_hsv_sse41, 16)}, 4, false},
      {f::P180, f::Y800, {member("c", img::simd_plain, pol8_min_c, 2), member("sse41", img::simd_sse41, pol8_min_sse41, 32)}, 1, false},
      {f::P280, f::PPB1, {member("c", img::simd_plain, pol8_reorder_c, 2), member("sse41", img::simd_sse41, pol8_reorder_sse41, 16),
                          member("avx2", img::simd_avx2, pol8_reorder_avx2, 32)}, 4, false},
      {f::P216, f::PPB2, {member("c", img::simd_plain, pol16_reorder_c, 2), member("sse41", img::simd_sse41, pol16_reorder_sse41, 16),
                          member("avx2", img::simd_avx2, pol16_reorder_avx2, 32)}, 8, false},
  };
  std::vector<int32_t> widths = ovk_test::widths_around(32, 2);
  // The generated widths centre on 32, so these add the region around 16 and the smallest even
  // sizes.
  for (int32_t w : {2, 4, 14, 16, 18, 30, 48}) widths.push_back(w);
  for (const conv& c : convs) {
    SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst));
    auto cc = ovk_test::make_case(c.src, c.dst, c.levels, widths);
    cc.heights = {2, 4, 6, 18};
    const int32_t bytes = c.dst_pixel_bytes;
    const bool planar = c.planar;
    // Returns the row count and the bytes per row of the destination. For a 32 x 4 source, ADp1
    // needs 8 rows of 16 bytes and PPB1 2 rows of 64. The values are captured by copy, so the
    // function does not depend on the loop variable.
    cc.dst_rows = [bytes, planar](int32_t w, int32_t h) {
      return std::pair{planar ? 4 * (h / 2) : h / 2, (w / 2) * bytes};
    };
    ovk_test::run_cross_level(cc);
  }
  // The unpolarized part: one above the plain member at most.
  auto cu = ovk_test::make_case(f::ADI1, f::Y800,
                                {member("c", img::simd_plain, adi8_unpolarized_c, 1),
                                 member("sse41", img::simd_sse41, adi8_unpolarized_sse41, 64)},
                                {1, 63, 64, 65, 80, 127, 128, 1922});
  // member() set these to 2 for super-pixels. This kernel works on single pixels, so they go back
  // to 1, which admits the odd widths 1, 63 and 65 and a height of 1.
  for (auto& l : cu.levels) l.height_step = l.width_step = l.min_height = 1;
  cu.heights = {1, 3};
  cu.max_diff = 1;
  ovk_test::run_cross_level(cu);
}

// Every (I, D) pair: the SSE4.1 unpolarized part is the plain one or one above.
TEST(KernelPolarization, UnpolarizedPartOverAllPairs) {
  if (!ovk_test::cpu_has(img::simd_sse41)) GTEST_SKIP() << "no SSE4.1";
  // Row number is intensity and column number is degree, so one 256 x 256 image holds every pair,
  // and a failing position names its inputs.
  guarded_image adi(f::ADI1, 256, 256, 1024);
  for (int32_t i = 0; i < 256; ++i)
    for (int32_t d = 0; d < 256; ++d) {
      uint8_t* p = adi.row(i) + 4 * d;
      p[0] = 0;
      p[1] = static_cast<uint8_t>(d);
      p[2] = static_cast<uint8_t>(i);
      p[3] = 0;
    }
  guarded_image a(f::Y800, 256, 256, 256), b(f::Y800, 256, 256, 256);
  ASSERT_TRUE(adi8_unpolarized_c(a.desc(), adi.desc()));
  ASSERT_TRUE(adi8_unpolarized_sse41(b.desc(), adi.desc()));
  // The largest product shows the gap between the two methods: 65025 / 255 is exactly 255, while
  // 65025 x 257 / 65536 is 254.998 and is cut to 254, leaving 1.
  EXPECT_EQ(a.row(255)[255], 0);  // I = D = 255
  EXPECT_EQ(b.row(255)[255], 1);  // 65025 x 257 >> 16 = 254
  for (int32_t i = 0; i < 256; ++i)
    for (int32_t d = 0; d < 256; ++d) {
      // 257 / 65536 is slightly below 1 / 255, so the amount taken away can come out too small but
      // not too large. The difference therefore has one sign, and -1 is a failure.
      const int diff = b.row(i)[d] - a.row(i)[d];
      ASSERT_TRUE(diff == 0 || diff == 1) << i << "," << d;
    }
}

// 16-bit angle and degree in single precision: a few codes from the plain
// member (the angle compared around the circle, 65536 wrapping to 0);
// intensity and the fourth sample exact.
TEST(KernelPolarization, SixteenBitWithinAFewCodes) {
  if (!ovk_test::cpu_has(img::simd_sse41)) GTEST_SKIP() << "no SSE4.1";
  std::mt19937 rng(9);
  for (int32_t w : {16, 18, 34, 1922}) {
    const int32_t h = 6;
    std::vector<quad> quads;
    // The bound is the number of super-pixels: for w = 18 and h = 6, 9 * 6 / 2 = 27, which is 9
    // columns by 3 rows.
    for (int32_t k = 0; k < w / 2 * h / 2; ++k) {
      // Full-range, small and equal samples, so that near-zero differences occur.
      const int range = k % 3 == 0 ? 65536 : k % 3 == 1 ? 16 : 1;
      // The modulus keeps base + range - 1 within 16 bits. Range 65536 forces base 0; range 16
      // allows base up to 65520, so samples end at 65535; range 1 gives four equal samples of any
      // value.
      const int base = static_cast<int>(rng() % static_cast<uint32_t>(65537 - range));
      auto v = [&] { return base + static_cast<int>(rng() % static_cast<uint32_t>(range)); };
      // Braced initializers are evaluated left to right, so the four draws land in a fixed order
      // and the data is the same on every platform.
      quads.push_back({v(), v(), v(), v()});
    }
    guarded_image src(f::P116, w, h, (w) * 2);
  set_quads(src, 2, quads);
    guarded_image a(f::ADI2, w / 2, h / 2, w / 2 * 8), b(f::ADI2, w / 2, h / 2, w / 2 * 8);
    ASSERT_TRUE(pol16_to_adi_c(a.desc(), src.desc()));
    ASSERT_TRUE(pol16_to_adi_sse41(b.desc(), src.desc()));
    // Four planes of h / 2 rows make 2 * h rows, and w / 2 samples of 2 bytes make a pitch of w.
    guarded_image pa(f::ADp2, w / 2, 2 * h, w), pb(f::ADp2, w / 2, 2 * h, w);
    ASSERT_TRUE(pol16_to_adi_planar_c(pa.desc(), src.desc()));
    ASSERT_TRUE(pol16_to_adi_planar_sse41(pb.desc(), src.desc()));
    for (int32_t j = 0; j < h / 2; ++j)
      for (int32_t i = 0; i < w / 2; ++i) {
        SCOPED_TRACE(std::to_string(w) + " pixel " + std::to_string(i) + "," + std::to_string(j));
        const uint8_t* pr = a.row(j) + 8 * i;
        const uint8_t* ps = b.row(j) + 8 * i;
        // The cast to 16 bits measures the short way round the circle: codes 0 and 65535 differ by
        // -65535, which becomes 1.
        const int angle_diff = static_cast<int16_t>(rows::load_u16(ps, 0) - rows::load_u16(pr, 0));
        ASSERT_LE(std::abs(angle_diff), 2);
        // Degree does not wrap, so a plain absolute difference is right here; 0 against 65535
        // would be a real error.
        ASSERT_LE(std::abs(rows::load_u16(ps, 1) - rows::load_u16(pr, 1)), 2);
        ASSERT_EQ(rows::load_u16(ps, 2), rows::load_u16(pr, 2));
        ASSERT_EQ(rows::load_u16(ps, 3), 0);
        // The planar member writes the same values.
        for (int k = 0; k < 4; ++k) ASSERT_EQ(rows::load_u16(pb.row(k * (h / 2) + j), i), rows::load_u16(ps, k));
      }
  }
}

// Through the providers: the special finders and slot 10 of the state's
// levels, including an image narrower than the SSE4.1 minimum of mode 3.
TEST(KernelPolarization, ReachedThroughTheProviders) {
  img_pipe::transform_state_params sp;
  img_pipe::transform_state_ptr state = img_pipe::make_transform_state(sp);
  img_pipe::apply_transform_options(*state, img_pipe::transform_options{});
  guarded_image src(f::P180, 64, 4, 64);
  src.fill_random(4);
  guarded_image via(f::ADI1, 32, 2, 128), direct(f::ADI1, 32, 2, 128);
  ASSERT_TRUE(img_pipe::functions::transform_image(*state, via.desc(), src.desc()));
  ASSERT_TRUE(pol8_to_adi_c(direct.desc(), src.desc()));
  // Equality with the plain kernel holds whichever level the state picked, because the 8-bit
  // levels give identical bytes.
  EXPECT_EQ(via.rows(), direct.rows());
  guarded_image narrow(f::P180, 8, 2, 8);
  narrow.fill_random(5);
  guarded_image vis(f::Y800, 4, 1, 4), ref(f::Y800, 4, 1, 4);
  // The fill keeps leftover memory from passing for a result if the call wrote nothing. Mode 3
  // corresponds to pol8_min_c, whose SSE4.1 version needs width 32, so width 8 has to end in plain
  // code.
  vis.fill(0xEE);
  EXPECT_TRUE(img_pipe::transform_pol_fmt_to_visualization(*state, vis.desc(), narrow.desc(), 3));
  ASSERT_TRUE(pol8_min_c(ref.desc(), narrow.desc()));
  EXPECT_EQ(vis.rows(), ref.rows());
}

}  // namespace
