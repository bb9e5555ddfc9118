// Mono, RGB and HSV conversion kernels: known answers, the documented bounds
// between levels over all 8-bit inputs, guarded cross-level runs and OpenCV's
// grey to BGR conversion as an independent reference.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "harness/cross_level.h"
#include "img/img_type_info.h"
#include "kernels/mono_rgb.h"
#include "kernels/mono_rgb_rules.h"

#ifdef OVK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace img_filter;
using ovk_test::guarded_image;
using ovk_test::le16;
using ovk_test::level_kernel;
namespace f = img::fcc;

using kernel = img_pipe::transform_kernel;

// Runs k on a one-row image holding `src` and returns the destination row.
std::vector<uint8_t> run1(kernel k, img::fourcc_type st, img::fourcc_type dt, const std::vector<uint8_t>& src,
                          int32_t width) {
  // Source and destination use exactly the line size that calc_line_bytes gives for their type, so
  // both can be filled and read back as packed bytes.
  guarded_image s(st, width, 1, img::calc_line_bytes(st, width));
  s.set_rows(src);
  guarded_image d(dt, width, 1, img::calc_line_bytes(dt, width));
  k(d.desc(), s.desc());
  // A kernel that writes outside the destination row fails here, even when the pixels it returns
  // are right. EXPECT lets the caller's comparison still run.
  EXPECT_TRUE(d.canaries_intact());
  return d.rows();
}

// Appends n copies of v, so n = 0 gives an empty vector. A call with a braced list must name T, as
// in repeat<uint8_t>({...}, 16), because T cannot be deduced from the braces.
template <class T>
std::vector<T> repeat(const std::vector<T>& v, int n) {
  std::vector<T> out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), v.begin(), v.end());
  return out;
}

// The members of one conversion. A null sse41 or avx2 means the conversion has no such member,
// while c must be set because it is called without a check.
struct level_set {
  kernel c, sse41, avx2;
};

// The members of a conversion that this CPU runs (plain first).
std::vector<std::pair<const char*, kernel>> members(const level_set& l) {
  std::vector<std::pair<const char*, kernel>> out{{"c", l.c}};
  // Both conditions matter: a null pointer cannot be called, and a member built for instructions
  // the CPU lacks would stop the test program.
  if (l.sse41 && ovk_test::cpu_has(img::simd_sse41)) out.emplace_back("sse41", l.sse41);
  if (l.avx2 && ovk_test::cpu_has(img::simd_avx2)) out.emplace_back("avx2", l.avx2);
  return out;
}

TEST(KernelMonoRgb, CopyLikeKnownAnswersAtEveryLevel) {
  struct ka {
    const char* what;
    level_set k;
    img::fourcc_type src, dst;
    std::vector<uint8_t> in, out;  // one pixel
  };
  // Widening from 8 to 16 bits multiplies by 256, so 255 becomes 65280 and not 65535, while an
  // added alpha is full scale. Narrowing keeps the high byte without rounding: 0x01FF gives 1
  // although 511 / 256 is almost 2.
  const std::vector<ka> cases = {
      {"Y800 255 -> BGR4", {y800_to_bgr4_c, y800_to_bgr4_sse41, nullptr}, f::Y800, f::BGR4, {255}, {255, 255, 255, 255}},
      {"Y800 7 -> BGR3", {y800_to_bgr3_c, y800_to_bgr3_sse41, nullptr}, f::Y800, f::BGR3, {7}, {7, 7, 7}},
      {"Y800 255 -> RGB6", {y800_to_rgb6_c, y800_to_rgb6_sse41, nullptr}, f::Y800, f::RGB6, {255},
       le16({65280, 65280, 65280, 65535})},
      {"Y16 0x01FF -> BGR3", {y16_to_bgr3_c, y16_to_bgr3_sse41, nullptr}, f::Y16, f::BGR3, le16({0x01FF}), {1, 1, 1}},
      {"Y16 0xABFF -> BGR4", {y16_to_bgr4_c, y16_to_bgr4_sse41, nullptr}, f::Y16, f::BGR4, le16({0xABFF}),
       {0xAB, 0xAB, 0xAB, 255}},
      {"Y16 0x1234 -> RGB6", {y16_to_rgb6_c, y16_to_rgb6_sse41, nullptr}, f::Y16, f::RGB6, le16({0x1234}),
       le16({0x1234, 0x1234, 0x1234, 65535})},
      {"RGB6 alpha passes -> BGR4", {rgb6_to_bgr4_c, rgb6_to_bgr4_sse41, nullptr}, f::RGB6, f::BGR4,
       le16({0x0102, 0x03FF, 0xFE00, 0x1234}), {0x01, 0x03, 0xFE, 0x12}},
      {"RGB6 -> BGR3 (B first)", {rgb6_to_bgr3_c, rgb6_to_bgr3_sse41, nullptr}, f::RGB6, f::BGR3, le16({1 << 8, 2 << 8, 3 << 8, 4 << 8}),
       {1, 2, 3}},
  };
  for (const ka& c : cases) {
    for (const auto& [level, k] : members(c.k)) {
      // 37 is no multiple of 4, 8 or 16, the block sizes of the SSE4.1 members here, so pixels are
      // left over after the last full block: 5 for blocks of 16 or 8, and 1 for blocks of 4.
      const int n = 37;  // every member takes 37 pixels (overlapping last block)
      EXPECT_EQ(run1(k, c.src, c.dst, repeat(c.in, n), n), repeat(c.out, n)) << c.what << " " << level;
    }
  }
}

TEST(KernelMonoRgb, LumaKnownAnswers) {
  // White and black at every level.
  for (const auto& [level, k] : members({bgr3_to_y800_c, bgr3_to_y800_sse41, bgr3_to_y800_avx2})) {
    // 16 pixels is the minimum width of the AVX2 member and two blocks of the SSE4.1 one, so a
    // single width serves all three levels.
    EXPECT_EQ(run1(k, f::BGR3, f::Y800, repeat<uint8_t>({255, 255, 255}, 16), 16), std::vector<uint8_t>(16, 255)) << level;
    EXPECT_EQ(run1(k, f::BGR3, f::Y800, std::vector<uint8_t>(48, 0), 16), std::vector<uint8_t>(16, 0)) << level;
  }
  // The fourth element of each RGB6 pixel is 0 and the result is still 65535, so alpha has no
  // share in the luma.
  for (const auto& [level, k] : members({rgb6_to_y16_c, rgb6_to_y16_sse41, rgb6_to_y16_avx2}))
    EXPECT_EQ(run1(k, f::RGB6, f::Y16, repeat(le16({65535, 65535, 65535, 0}), 16), 16), repeat(le16({65535}), 16))
        << level;
  // Plain: R = 1 gives 0.299 + 0.5, truncated to 0; R = 2 gives 1.
  EXPECT_EQ(run1(bgr3_to_y800_c, f::BGR3, f::Y800, {0, 0, 1, 0, 0, 2}, 2), (std::vector<uint8_t>{0, 1}));
  // Same two pixels as in the BGR3 line above, with a fourth byte of 9 that must not change the
  // result.
  EXPECT_EQ(run1(bgr4_to_y800_c, f::BGR4, f::Y800, {0, 0, 1, 9, 0, 0, 2, 9}, 2), (std::vector<uint8_t>{0, 1}));
  // RGB6 to Y800: the weighted sum / 256 rounded half up.
  EXPECT_EQ(run1(rgb6_to_y800_c, f::RGB6, f::Y800, le16({65535, 65535, 65535, 0, 128, 128, 128, 0}), 2),
            (std::vector<uint8_t>{255, 1}));
}

// The double-precision form of fma used by the plain and SSE4.1 members is
// exact for these operands, so it equals a fused multiply-add.
TEST(KernelMonoRgb, ExactFmaMatchesFusedMultiplyAdd) {
  // The fixed seed makes each run draw the same operands, so a failure can be repeated. All
  // operands are integers from 0 to 65535, which a float holds exactly.
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) {
    const float a = static_cast<float>(rng() & 0xFFFF), b = static_cast<float>(rng() & 0xFFFF);
    const float c = static_cast<float>(rng() & 0xFFFF);
    // This product is rounded to float before it becomes the addend, so the check below covers a
    // sum whose addend already carries a rounding error.
    const float t = b * rows::luma_wb;
    ASSERT_EQ(rows::fma_exact(a, rows::luma_wg, t), std::fma(a, rows::luma_wg, t));
    // s1 is chained into the next two checks, so fma_exact is also tested on a fractional result
    // of its own and not just on whole numbers. The last check multiplies by 0.00390625, which is
    // 1 / 256, and adds the half used for rounding.
    const float s1 = rows::fma_exact(c, rows::luma_wr, a * rows::luma_wg);
    ASSERT_EQ(s1, std::fma(c, rows::luma_wr, a * rows::luma_wg));
    ASSERT_EQ(rows::fma_exact(b, rows::luma_wb, s1), std::fma(b, rows::luma_wb, s1));
    ASSERT_EQ(rows::fma_exact(s1, 0.00390625f, 0.5f), std::fma(s1, 0.00390625f, 0.5f));
  }
}

TEST(KernelMonoRgb, ClampBeforeTruncation) {
  // Converting NaN or an out-of-range float to an integer is undefined in C++, so the limits must
  // be applied while the value is still a float. NaN has to end at 0, the lower limit.
  EXPECT_EQ(rows::trunc_clamp(std::nanf(""), 255.0f), 0);
  EXPECT_EQ(rows::trunc_clamp(-3.7f, 255.0f), 0);
  EXPECT_EQ(rows::trunc_clamp(1e30f, 255.0f), 255);
  EXPECT_EQ(rows::trunc_clamp(255.9f, 255.0f), 255);
  // Inside the range the fraction is dropped, not rounded: 254.99 gives 254. Callers that want
  // rounding must add 0.5 first.
  EXPECT_EQ(rows::trunc_clamp(254.99f, 255.0f), 254);
  EXPECT_EQ(rows::trunc_clamp(65535.5f, 65535.0f), 65535);
}

// Every 8-bit BGR value as a 4096 x 4096 BGR3 image.
std::vector<uint8_t> all_bgr() {
  std::vector<uint8_t> v(size_t{3} << 24);
  for (uint32_t i = 0; i < (1u << 24); ++i) {
    // Pixel i holds B in its low byte, then G, then R, so the index alone identifies the colour: i
    // = 0x010203 is B 3, G 2, R 1. The tests below rely on this to print the failing input without
    // reading the source.
    v[i * 3] = static_cast<uint8_t>(i);
    v[i * 3 + 1] = static_cast<uint8_t>(i >> 8);
    v[i * 3 + 2] = static_cast<uint8_t>(i >> 16);
  }
  return v;
}

// Describes memory that the caller owns. The vector behind data must stay alive and keep its size
// while the descriptor is in use, and must hold w x h pixels without padding between rows.
img::img_descriptor tight(img::fourcc_type t, int32_t w, int32_t h, uint8_t* data) {
  return img::make_img_descriptor_for_memory(img::make_img_format(t, w, h), data);
}

TEST(KernelMonoRgb, LumaLevelsStayWithinTheirBoundsOverAllInputs) {
  if (!ovk_test::cpu_has(img::simd_sse41)) GTEST_SKIP() << "no SSE4.1";
  const int32_t w = 4096, h = 4096;
  std::vector<uint8_t> src = all_bgr();
  std::vector<uint8_t> yc(size_t{1} << 24), ys(size_t{1} << 24);
  // 4096 x 4096 is 2^24, one pixel for each BGR value. The width is a multiple of 16, so this test
  // sees full blocks only; leftover pixels are covered by the guarded runs further down.
  bgr3_to_y800_c(tight(f::Y800, w, h, yc.data()), tight(f::BGR3, w, h, src.data()));
  bgr3_to_y800_sse41(tight(f::Y800, w, h, ys.data()), tight(f::BGR3, w, h, src.data()));
  size_t equal = 0;
  for (uint32_t i = 0; i < (1u << 24); ++i) {
    // The bytes are promoted to int before the subtraction, so a negative difference reaches
    // std::abs intact.
    ASSERT_LE(std::abs(yc[i] - ys[i]), 1) << "BGR " << (i & 255) << "," << (i >> 8 & 255) << "," << (i >> 16);
    // The SSE4.1 member must match the scalar rule luma_q15 bit for bit, not just stay near the
    // plain member. A change to either one has to be made in both.
    ASSERT_EQ(ys[i], rows::luma_q15(src[i * 3], src[i * 3 + 1], src[i * 3 + 2]));
    equal += yc[i] == ys[i];
  }
  // About two thirds agree exactly.
  EXPECT_GT(equal, (size_t{1} << 24) / 2);
  // The upper limit, 13,981,013 matches, fails the test when the two levels agree too often, for
  // example if both names led to the same arithmetic.
  EXPECT_LT(equal, (size_t{1} << 24) * 5 / 6);
  if (ovk_test::cpu_has(img::simd_avx2)) {
    std::vector<uint8_t> ya(size_t{1} << 24);
    bgr3_to_y800_avx2(tight(f::Y800, w, h, ya.data()), tight(f::BGR3, w, h, src.data()));
    // Since ys was checked against luma_q15 above, equality here ties the AVX2 member to the same
    // scalar rule.
    EXPECT_TRUE(ya == ys);
  }
}

TEST(KernelMonoRgb, HsvLevelsStayWithinFourOverAllInputs) {
  if (!ovk_test::cpu_has(img::simd_sse41)) GTEST_SKIP() << "no SSE4.1";
  const int32_t w = 4096, h = 4096;
  std::vector<uint8_t> src = all_bgr();  // read as H, S, V
  std::vector<uint8_t> oc(size_t{4} << 24), os(size_t{4} << 24);
  hsv3_to_bgr4_c(tight(f::BGR4, w, h, oc.data()), tight(f::HSV3, w, h, src.data()));
  hsv3_to_bgr4_sse41(tight(f::BGR4, w, h, os.data()), tight(f::HSV3, w, h, src.data()));
  size_t all_equal = 0;
  for (uint32_t i = 0; i < (1u << 24); ++i) {
    bool same = true;
    // Only B, G and R may differ between levels. Alpha is left out of the loop and must be exactly
    // 255.
    for (int ch = 0; ch < 3; ++ch) {
      const int d = std::abs(oc[i * 4 + ch] - os[i * 4 + ch]);
      ASSERT_LE(d, 4) << "HSV " << (i & 255) << "," << (i >> 8 & 255) << "," << (i >> 16) << " channel " << ch;
      same = same && d == 0;
    }
    ASSERT_EQ(os[i * 4 + 3], 255);
    // Counts a pixel once, and only if all three channels agree. The limits below are therefore on
    // whole pixels: 5,872,025 and 10,066,329 of 16,777,216.
    all_equal += same;
  }
  // Roughly half of the values agree in every channel.
  EXPECT_GT(all_equal, (size_t{1} << 24) * 35 / 100);
  EXPECT_LT(all_equal, (size_t{1} << 24) * 60 / 100);
}

TEST(KernelMonoRgb, HsvKnownAnswers) {
  // Unpacks the packed pixel with B in bits 0 to 7, G in 8 to 15 and R in 16 to 23, and drops the
  // top byte. Returning int makes gtest print numbers instead of characters.
  auto bgr = [](uint8_t h, uint8_t s, uint8_t v) {
    const uint32_t p = hsv_to_bgr_pixel(h, s, v);
    return std::vector<int>{static_cast<int>(p & 255), static_cast<int>(p >> 8 & 255), static_cast<int>(p >> 16 & 255)};
  };
  for (int v = 0; v < 256; ++v) {
    // With saturation 0 the result is grey at v for the hues tried, except at v = 1, which has its
    // own expectation below.
    if (v == 1) continue;
    for (int h : {0, 40, 128, 200, 255})
      ASSERT_EQ(bgr(static_cast<uint8_t>(h), 0, static_cast<uint8_t>(v)), (std::vector<int>{v, v, v})) << h << " " << v;
  }
  // v = 1: the channel that takes v is 1, the others come out 0.
  EXPECT_EQ(bgr(0, 0, 1), (std::vector<int>{0, 0, 1}));  // sector 0: R = v
  EXPECT_EQ(bgr(0, 255, 255), (std::vector<int>{0, 0, 255}));
  // Hue 255 is sector 6 on the plain level, treated like sector 0 (R = v).
  EXPECT_EQ(bgr(255, 255, 255)[2], 255);
  // The SSE4.1 member puts hue 255 in sector 5: R = v, B = q (> 0 here).
  if (ovk_test::cpu_has(img::simd_sse41)) {
    // A single pixel is less than one block of 8, yet the SSE4.1 HSV members accept it. The
    // source's fourth byte is 0 and the output's is 255, so alpha is set and not copied.
    const auto out = run1(hsv4_to_bgr4_sse41, f::HSV4, f::BGR4, {255, 255, 255, 0}, 1);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[3], 255);
    EXPECT_GT(out[0], 0);
    // Pure red comes out with a little green (the widened hue of 0 is 63).
    const auto red = run1(hsv4_to_bgr4_sse41, f::HSV4, f::BGR4, {0, 255, 255, 0}, 1);
    EXPECT_EQ(red[0], 0);
    // The plain member gives exactly 0 green for this input. The limit of 4 is the same one the
    // test over all inputs allows between levels.
    EXPECT_LE(red[1], 4);
    EXPECT_EQ(red[2], 255);
  }
}

// Wraps a plain function pointer in the form the cross-level harness takes. The lambda captures k
// by value, so the result can outlive this call.
level_kernel lk(const char* name, img::simd_level req, kernel k, int32_t min_width) {
  return {name, req, [k](const img::img_descriptor& d, const img::img_descriptor& s) { k(d, s); }, min_width};
}

TEST(KernelMonoRgb, LevelsAgreeOnGuardedImages) {
  struct conv {
    const char* what;
    img::fourcc_type src, dst;
    level_set k;
    // Minimum width and block size are separate because they can differ: Y16->RGB6 needs 16 pixels
    // but works in blocks of 8, and the HSV members accept 1 pixel with blocks of 8. avx_min is 0
    // where there is no AVX2 member.
    int32_t sse_min, sse_block, avx_min;
    // bound is the largest difference allowed per element, and element_bytes says how wide an
    // element is. RGB6->Y16 needs 2: the values 0x00FF and 0x0100 differ by 1, but their low bytes
    // differ by 255.
    int32_t bound, element_bytes;
    // True where AVX2 is compared with SSE4.1 for identical bytes in a run of its own, instead of
    // with plain inside the bound.
    bool avx_equals_sse;
  };
  const std::vector<conv> convs = {
      {"Y800->BGR3", f::Y800, f::BGR3, {y800_to_bgr3_c, y800_to_bgr3_sse41, nullptr}, 16, 16, 0, 0, 1, false},
      {"Y800->BGR4", f::Y800, f::BGR4, {y800_to_bgr4_c, y800_to_bgr4_sse41, nullptr}, 16, 16, 0, 0, 1, false},
      {"Y800->RGB6", f::Y800, f::RGB6, {y800_to_rgb6_c, y800_to_rgb6_sse41, nullptr}, 16, 16, 0, 0, 1, false},
      {"Y16->BGR3", f::Y16, f::BGR3, {y16_to_bgr3_c, y16_to_bgr3_sse41, nullptr}, 16, 16, 0, 0, 1, false},
      {"Y16->BGR4", f::Y16, f::BGR4, {y16_to_bgr4_c, y16_to_bgr4_sse41, nullptr}, 16, 16, 0, 0, 1, false},
      {"Y16->RGB6", f::Y16, f::RGB6, {y16_to_rgb6_c, y16_to_rgb6_sse41, nullptr}, 16, 8, 0, 0, 1, false},
      {"RGB6->BGR3", f::RGB6, f::BGR3, {rgb6_to_bgr3_c, rgb6_to_bgr3_sse41, nullptr}, 16, 16, 0, 0, 1, false},
      {"RGB6->BGR4", f::RGB6, f::BGR4, {rgb6_to_bgr4_c, rgb6_to_bgr4_sse41, nullptr}, 4, 4, 0, 0, 1, false},
      {"BGR3->Y800", f::BGR3, f::Y800, {bgr3_to_y800_c, bgr3_to_y800_sse41, bgr3_to_y800_avx2}, 8, 8, 16, 1, 1, true},
      {"BGR4->Y800", f::BGR4, f::Y800, {bgr4_to_y800_c, bgr4_to_y800_sse41, bgr4_to_y800_avx2}, 8, 8, 16, 1, 1, true},
      {"RGB6->Y800", f::RGB6, f::Y800, {rgb6_to_y800_c, rgb6_to_y800_sse41, rgb6_to_y800_avx2}, 8, 8, 16, 2, 1, true},
      {"RGB6->Y16", f::RGB6, f::Y16, {rgb6_to_y16_c, rgb6_to_y16_sse41, rgb6_to_y16_avx2}, 8, 8, 16, 1, 2, true},
      {"HSV4->BGR4", f::HSV4, f::BGR4, {hsv4_to_bgr4_c, hsv4_to_bgr4_sse41, nullptr}, 1, 8, 0, 4, 1, false},
      {"HSV3->BGR4", f::HSV3, f::BGR4, {hsv3_to_bgr4_c, hsv3_to_bgr4_sse41, nullptr}, 1, 8, 0, 4, 1, false},
  };
  for (const conv& c : convs) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> widths = ovk_test::widths_around(c.sse_block, 1);
    // These lie one pixel either side of 8, 16 and 32, plus a single pixel, and are tried whatever
    // the block size of the conversion is.
    for (int32_t w : {1, 7, 9, 15, 17, 31, 33}) widths.push_back(w);
    auto cl = ovk_test::make_case(c.src, c.dst, {lk("c", img::simd_plain, c.k.c, 1), lk("sse41", img::simd_sse41, c.k.sse41, c.sse_min)},
                                  widths);
    cl.max_diff = c.bound;
    cl.element_bytes = c.element_bytes;
    if (c.k.avx2 && !c.avx_equals_sse) cl.levels.push_back(lk("avx2", img::simd_avx2, c.k.avx2, c.avx_min));
    ovk_test::run_cross_level(cl);
    if (c.k.avx2) {
      // The SSE4.1 and AVX2 members give identical bytes.
      std::vector<int32_t> aw = ovk_test::widths_around(16, 1);
      // 17 leaves one pixel after a block of 16.
      aw.push_back(17);
      // c.bound is deliberately not carried over to this case, since it applies to the distance
      // from plain. The AVX2 member is listed as needing FMA as well.
      auto same = ovk_test::make_case(c.src, c.dst,
                                      {lk("sse41", img::simd_sse41, c.k.sse41, c.sse_min),
                                       lk("avx2", img::simd_avx2 | img::simd_fma, c.k.avx2, c.avx_min)},
                                      aw);
      same.heights = {1, 3};
      ovk_test::run_cross_level(same);
    }
  }
}

TEST(KernelMonoRgb, TablesHoldTheirRowsAndMinimumWidths) {
  struct t {
    img_pipe::fcc_transform_table (*getter)();
    size_t rows;
    // Minimum width of the first row only. Rows of one table can differ, as the separate check of
    // the RGB6 to BGR table shows with 16 and then 4.
    uint32_t min_width0;
  };
  const t tables[] = {
      {get_hsv_to_bgr4_table_c, 2, 1},      {get_y800_to_rgb_table_c, 3, 1},      {get_y16_to_rgb_table_c, 3, 1},
      {get_rgb6_to_bgr_table_c, 2, 1},      {get_rgb_to_y800_table_c, 3, 1},      {get_rgb6_to_y16_table_c, 1, 1},
      {get_hsv_to_bgr4_table_sse41, 2, 1},  {get_y800_to_rgb_table_sse41, 3, 16}, {get_y16_to_rgb_table_sse41, 3, 16},
      {get_rgb6_to_bgr_table_sse41, 2, 16}, {get_rgb_to_y800_table_sse41, 3, 8},  {get_rgb6_to_y16_table_sse41, 1, 8},
      {get_rgb_to_y800_table_avx2, 3, 16},  {get_rgb6_to_y16_table_avx2, 1, 16},
  };
  for (const t& x : tables) {
    const auto tb = x.getter();
    // Stops the test on a wrong count, before rows[0] and the loop read the table.
    ASSERT_EQ(tb.count, x.rows);
    EXPECT_EQ(tb.rows[0].min_width, x.min_width0);
    for (size_t i = 0; i < tb.count; ++i) EXPECT_NE(tb.rows[i].kernel, nullptr);
  }
  EXPECT_EQ(get_rgb6_to_bgr_table_sse41().rows[1].min_width, 4u);
  // A BGR3 image 8 wide takes the SSE4.1 row, 7 wide falls through.
  auto find = [](img_pipe::fcc_transform_table tb, int32_t w) {
    // The destination format comes first and the source second, the same order as in the kernel
    // calls.
    return img_pipe::find_in_table(tb.rows, tb.count, img::make_img_format(f::Y800, w, 1),
                                   img::make_img_format(f::BGR3, w, 1));
  };
  EXPECT_EQ(find(get_rgb_to_y800_table_sse41(), 8), bgr3_to_y800_sse41);
  EXPECT_EQ(find(get_rgb_to_y800_table_sse41(), 7), nullptr);
  // The plain row has a minimum width of 1, so it still serves the width that the SSE4.1 table
  // turned down.
  EXPECT_EQ(find(get_rgb_to_y800_table_c(), 7), bgr3_to_y800_c);
}

TEST(KernelMonoRgb, BandsEqualTheWholeImage) {
  ovk_test::check_band_identity([](const img::img_descriptor& d, const img::img_descriptor& s) { y800_to_bgr4_c(d, s); },
                                f::Y800, f::BGR4, 50, 20, 4);
  if (ovk_test::cpu_has(img::simd_sse41))
    ovk_test::check_band_identity(
        [](const img::img_descriptor& d, const img::img_descriptor& s) { hsv3_to_bgr4_sse41(d, s); }, f::HSV3,
        f::BGR4, 41, 20, 4);
}

#ifdef OVK_HAVE_OPENCV
// OpenCV's grey to BGR and BGRA conversions as an independent reference.
TEST(KernelMonoRgb, GreyToBgrMatchesOpenCv) {
  // 1922 is 120 blocks of 16 plus 2 pixels, so the SSE4.1 members must also handle a short end on
  // each row.
  const int32_t w = 1922, h = 7;
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
  std::mt19937 rng(3);
  for (auto& v : grey) v = static_cast<uint8_t>(rng());
  // cv::Mat takes rows before columns, the reverse of tight, and uses grey's memory without
  // copying it, so grey must not be resized while g is in use.
  const cv::Mat g(h, w, CV_8UC1, grey.data());
  for (const auto& [code, fcc, bpp, ks] :
       {std::tuple{cv::COLOR_GRAY2BGR, f::BGR3, 3, level_set{y800_to_bgr3_c, y800_to_bgr3_sse41, nullptr}},
        std::tuple{cv::COLOR_GRAY2BGRA, f::BGR4, 4, level_set{y800_to_bgr4_c, y800_to_bgr4_sse41, nullptr}}}) {
    cv::Mat ref;
    cv::cvtColor(g, ref, code);
    // The single memcmp below spans all rows, which is valid only if OpenCV's result has no
    // padding between them.
    ASSERT_TRUE(ref.isContinuous());
    for (const auto& [level, k] : members(ks)) {
      // A new zeroed buffer for each level keeps one member's output from hiding pixels that the
      // next one fails to write.
      std::vector<uint8_t> out(static_cast<size_t>(w) * h * bpp);
      k(tight(fcc, w, h, out.data()), tight(f::Y800, w, h, grey.data()));
      EXPECT_EQ(std::memcmp(out.data(), ref.data, out.size()), 0) << level << " bpp " << bpp;
    }
  }
}
#endif

}  // namespace
