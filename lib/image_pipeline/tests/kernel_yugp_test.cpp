// 16-bit planar YUV to RGB: the documented values of each level's arithmetic,
// guarded cross-level runs (streaming stores on aligned rows included) and the
// level each width reaches.

#include <gtest/gtest.h>

#include <vector>

#include "harness/cross_level.h"
#include "img/img_type_info.h"
#include "kernels/yugp.h"

namespace {

using namespace img_filter;
using ovk_test::guarded_planes;
using ovk_test::level_kernel;
namespace f = img::fcc;
using kernel = img_pipe::transform_kernel;

// Holds one conversion's three members in the order plain, SSE4.1, AVX2; the aggregates below fill
// it by position, so the order matters.
struct levels {
  kernel c, sse41, avx2;
};
const levels rgb6{convert_yugp_to_rgb6_c, convert_yugp_to_rgb6_sse41, convert_yugp_to_rgb6_avx2};
const levels bgr4{convert_yugp_to_bgr4_c, convert_yugp_to_bgr4_sse41, convert_yugp_to_bgr4_avx2};
const levels bgr3{convert_yugp_to_bgr3_c, convert_yugp_to_bgr3_sse41, convert_yugp_to_bgr3_avx2};

// Gives each of the three planes one constant value. Every plane is walked over the full width and
// height, so this fits only a planar type without chroma subsampling.
void fill_yugp(guarded_planes& img, uint16_t y, uint16_t u, uint16_t v) {
  const img::img_descriptor d = img.desc();
  const uint16_t s[3] = {y, u, v};
  for (int p = 0; p < 3; ++p)
    for (int32_t r = 0; r < d.height; ++r)
      for (int32_t x = 0; x < d.width; ++x) {
        // A sample is stored low byte first: 25600 is 0x6400 and becomes the bytes 0x00, 0x64.
        d.line(r, p)[2 * x] = static_cast<uint8_t>(s[p]);
        d.line(r, p)[2 * x + 1] = static_cast<uint8_t>(s[p] >> 8);
      }
}

TEST(Yugp, KnownValuesOfEachLevel) {
  struct ka {
    uint16_t y, u, v;
    uint16_t c[3], sse41[3], avx2[3];  // B, G, R
  };
  // The expectations are exact, not tolerances. Y 25600 with neutral chroma gives G 25599 in the
  // plain member but 25600 in both SIMD members, and the last row tells all three levels apart.
  const std::vector<ka> table = {
      {25600, 32768, 32768, {25600, 25599, 25600}, {25600, 25600, 25600}, {25600, 25600, 25600}},
      {1, 32768, 32768, {1, 0, 1}, {1, 1, 1}, {1, 1, 1}},
      {0, 0, 0, {0, 34668, 0}, {0, 34668, 0}, {0, 34669, 0}},
      {65535, 65535, 65535, {65535, 30866, 65535}, {65535, 30868, 65535}, {65535, 30868, 65535}},
      {32768, 0, 65535, {0, 20644, 65535}, {0, 20644, 65535}, {0, 20645, 65535}},
      {1000, 32767, 32767, {999, 1000, 999}, {998, 1001, 998}, {998, 1001, 999}},
  };
  for (const ka& row : table) {
    // Width 17 is one more than the 16 pixels at which the SIMD members start, so the last pixel
    // lies outside a full group of 16.
    guarded_planes src(f::YUGp, 17, 2);
    fill_yugp(src, row.y, row.u, row.v);
    struct lv {
      const char* name;
      img::simd_level req;
      const uint16_t* want;
      kernel k6, k4, k3;
    };
    for (lv l : {lv{"c", img::simd_plain, row.c, rgb6.c, bgr4.c, bgr3.c},
                 lv{"sse41", img::simd_sse41, row.sse41, rgb6.sse41, bgr4.sse41, bgr3.sse41},
                 lv{"avx2", img::simd_avx2 | img::simd_fma, row.avx2, rgb6.avx2, bgr4.avx2, bgr3.avx2}}) {
      // A member must not run on a CPU without its instructions, so its level is passed over.
      if (!ovk_test::cpu_has(l.req)) continue;
      SCOPED_TRACE(std::string(l.name) + " Y " + std::to_string(row.y) + " U " + std::to_string(row.u) + " V " +
                   std::to_string(row.v));
      guarded_planes d6(f::RGB6, 17, 2), d4(f::BGR4, 17, 2), d3(f::BGR3, 17, 2);
      l.k6(d6.desc(), src.desc());
      l.k4(d4.desc(), src.desc());
      l.k3(d3.desc(), src.desc());
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 17; ++x) {
          const uint8_t* p6 = d6.desc().line(y) + 8 * x;
          const uint8_t* p4 = d4.desc().line(y) + 4 * x;
          const uint8_t* p3 = d3.desc().line(y) + 3 * x;
          for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(p6[2 * c] | p6[2 * c + 1] << 8, l.want[c]) << "RGB6 channel " << c << " x " << x;
            // The 8-bit outputs drop the low byte without rounding, so one unit can show: 25599 >>
            // 8 is 99, while 25600 >> 8 is 100.
            ASSERT_EQ(p4[c], l.want[c] >> 8) << "BGR4";
            ASSERT_EQ(p3[c], l.want[c] >> 8) << "BGR3";
          }
          // The fourth channel is expected at full scale in both depths, whatever the source.
          ASSERT_EQ(p6[6] | p6[7] << 8, 65535);
          ASSERT_EQ(p4[3], 255);
        }
    }
  }
}

// Levels differ by a few units of the 16-bit value (at most 1 after >> 8).
// The standard layouts include 64-byte aligned rows, which take the streaming
// stores; odd widths put the row's last step off the alignment.
TEST(Yugp, EveryLevelAgainstThePlainMember) {
  // RGB6 is compared as two-byte elements, because a difference of 1 can look large in bytes:
  // 25599 and 25600 are FF 63 and 00 64.
  for (auto [dst, k, diff, bytes] :
       {std::tuple{f::RGB6, rgb6, 3, 2}, std::tuple{f::BGR4, bgr4, 1, 1}, std::tuple{f::BGR3, bgr3, 1, 1}}) {
    SCOPED_TRACE(std::to_string(dst));
    auto lk = [](const char* n, img::simd_level req, kernel fn, int32_t min_w) {
      level_kernel l;
      l.level = n;
      l.required = req;
      // The kernel is captured by value, since the stored function is called after this helper has
      // returned.
      l.run = [fn](const img::img_descriptor& d, const img::img_descriptor& s) { fn(d, s); };
      l.min_width = min_w;
      return l;
    };
    // Widths 1, 7 and 15 lie below the SIMD minimum of 16, so only the plain member is declared
    // for them.
    ovk_test::cross_level_case c =
        ovk_test::make_case(f::YUGp, dst,
                            {lk("c", img::simd_plain, k.c, 1), lk("sse41", img::simd_sse41, k.sse41, 16),
                             lk("avx2", img::simd_avx2 | img::simd_fma, k.avx2, 16)},
                            {1, 7, 15, 16, 17, 18, 19, 24, 31, 32, 33, 1922});
    c.max_diff = diff;
    c.element_bytes = bytes;
    c.heights = {1, 2, 3};
    ovk_test::run_cross_level(c);
  }
}

TEST(Yugp, TablesTakeWidthsFromTheirMinimum) {
  auto fmt = [](img::fourcc_type t, int32_t w) { return img::make_img_format(t, w, 3); };
  using getter = img_pipe::table_getter;
  for (auto [get, min_w] :
       {std::pair<getter, int>{get_yugp_to_rgb_table_c, 1}, std::pair<getter, int>{get_yugp_to_rgb_table_sse41, 16},
        std::pair<getter, int>{get_yugp_to_rgb_table_avx2, 16}}) {
    const auto t = get();
    ASSERT_EQ(t.count, 3u);
    for (img::fourcc_type d : {f::RGB6, f::BGR4, f::BGR3}) {
      // Width 15 has to be found in the plain table and missed in the two SIMD tables, so a lookup
      // can fall through to the plain member.
      EXPECT_EQ(img_pipe::find_in_table(t.rows, t.count, fmt(d, 15), fmt(f::YUGp, 15)) != nullptr, min_w <= 15);
      EXPECT_NE(img_pipe::find_in_table(t.rows, t.count, fmt(d, 16), fmt(f::YUGp, 16)), nullptr);
      EXPECT_NE(img_pipe::find_in_table(t.rows, t.count, fmt(d, 17), fmt(f::YUGp, 17)), nullptr);
    }
  }
}

}  // namespace
