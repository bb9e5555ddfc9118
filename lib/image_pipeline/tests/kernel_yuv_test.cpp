// Packed and planar 8-bit YUV conversions: the two arithmetics over all 2^24
// inputs, the documented colour values at every level, OpenCV's full-range
// YCrCb conversion as an independent reference, guarded cross-level runs, the
// chroma averages and the level each size reaches.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "harness/band_split.h"
#include "harness/cross_level.h"
#include "img/img_type_info.h"
#include "img_pipe/transform_functions.h"
#include "img_pipe/transform_state.h"
#include "img_pipe/work_pool.h"
#include "kernels/matrix_debayer.h"
#include "kernels/store_kind.h"
#include "kernels/yuv_packed.h"
#include "kernels/yuv_planar.h"
#include "kernels/yuv_rules.h"

#ifdef OVK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace img_filter;
using ovk_test::guarded_planes;
using ovk_test::level_kernel;
namespace f = img::fcc;
using kernel = img_pipe::transform_kernel;

// The fields are int so that test lambdas can compute freely; write_yuv cuts each one to a byte
// when it stores it.
struct yuv {
  int y, u, v;
};
using yuv_at = std::function<yuv(int32_t x, int32_t y)>;

// Writes an image of a YUV type from a per-pixel function; a packed group or
// an I420 block takes the chroma of its first pixel.
void write_yuv(guarded_planes& img, const yuv_at& at) {
  const img::img_descriptor d = img.desc();
  // A group covers px pixels in the given number of bytes; yo lists the byte of each Y, uo and vo
  // those of the shared chroma. For UYVY, pixel 5 is the second of group 2, which starts at byte
  // 8, so its Y goes to byte 11. The width has to be a multiple of px, because the last group is
  // written whole.
  auto group = [&](int px, int bytes, const int* yo, int uo, int vo) {
    for (int32_t r = 0; r < d.height; ++r)
      for (int32_t x = 0; x < d.width; x += px) {
        uint8_t* g = d.line(r) + x / px * bytes;
        g[uo] = static_cast<uint8_t>(at(x, r).u);
        g[vo] = static_cast<uint8_t>(at(x, r).v);
        for (int i = 0; i < px; ++i) g[yo[i]] = static_cast<uint8_t>(at(x + i, r).y);
      }
  };
  static constexpr int yuy2_y[] = {0, 2}, uyvy_y[] = {1, 3}, y411_y[] = {1, 2, 4, 5}, y412_y[] = {0, 1, 3, 4};
  switch (d.type) {
    case f::YUY2: group(2, 4, yuy2_y, 1, 3); break;
    case f::UYVY: group(2, 4, uyvy_y, 0, 2); break;
    case f::Y411: group(4, 6, y411_y, 0, 3); break;
    case f::Y412: group(4, 6, y412_y, 2, 5); break;
    case f::YU8p:
      for (int32_t r = 0; r < d.height; ++r)
        for (int32_t x = 0; x < d.width; ++x) {
          const yuv p = at(x, r);
          d.line(r, 0)[x] = static_cast<uint8_t>(p.y);
          d.line(r, 1)[x] = static_cast<uint8_t>(p.u);
          d.line(r, 2)[x] = static_cast<uint8_t>(p.v);
        }
      break;
    case f::I420:
      for (int32_t r = 0; r < d.height; ++r)
        for (int32_t x = 0; x < d.width; ++x) {
          const yuv p = at(x, r);
          d.line(r, 0)[x] = static_cast<uint8_t>(p.y);
          // Chroma is taken from even columns of even rows only, so a 4x2 image uses pixels (0,0)
          // and (2,0). Both sizes have to be even, because the chroma planes hold whole 2x2
          // blocks.
          if (!(x & 1) && !(r & 1)) {
            d.line(r / 2, 1)[x / 2] = static_cast<uint8_t>(p.u);
            d.line(r / 2, 2)[x / 2] = static_cast<uint8_t>(p.v);
          }
        }
      break;
    default: FAIL() << "not a YUV type";
  }
}

// Y, U, V of pixel (x, y) of a YUV image, the inverse of write_yuv.
yuv read_yuv(const img::img_descriptor& d, int32_t x, int32_t y) {
  // x / px selects the group and x % px the Y inside it. Pixel 6 of a Y411 line is in the group at
  // byte 6: its Y is byte 10, its U byte 6 and its V byte 9.
  auto group = [&](int px, int bytes, const int* yo, int uo, int vo) {
    const uint8_t* g = d.line(y) + x / px * bytes;
    return yuv{g[yo[x % px]], g[uo], g[vo]};
  };
  // These offsets have to match the ones in write_yuv, or the model would read other samples than
  // the tests wrote.
  static constexpr int yuy2_y[] = {0, 2}, uyvy_y[] = {1, 3}, y411_y[] = {1, 2, 4, 5}, y412_y[] = {0, 1, 3, 4};
  switch (d.type) {
    case f::YUY2: return group(2, 4, yuy2_y, 1, 3);
    case f::UYVY: return group(2, 4, uyvy_y, 0, 2);
    case f::Y411: return group(4, 6, y411_y, 0, 3);
    case f::Y412: return group(4, 6, y412_y, 2, 5);
    case f::YU8p: return yuv{d.line(y, 0)[x], d.line(y, 1)[x], d.line(y, 2)[x]};
    // Halving both coordinates lets the four pixels of a block share one chroma sample, which
    // repeats chroma without interpolating.
    case f::I420: return yuv{d.line(y, 0)[x], d.line(y / 2, 1)[x / 2], d.line(y / 2, 2)[x / 2]};
    default: return {};
  }
}

// The vector arithmetic as a scalar kernel into BGR4, BGR3 or an 8-bit Bayer type.
void vector_model(const img::img_descriptor& d, const img::img_descriptor& s) {
  // The loops follow the source's size, so the destination must be at least as large. Each pixel
  // is computed on its own, which makes the result independent of block sizes and row remainders.
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      const yuv p = read_yuv(s, x, y);
      const rows::bgr_pixel q = rows::yuv_to_bgr_vector(p.y, p.u, p.v);
      const uint8_t bgr[3] = {q.b, q.g, q.r};
      // An odd row flips bit 1 and an odd column flips bit 0 of the top-left site. From phase 0
      // the first row runs 0, 1 (B, G) and the second 2, 3 (G, R). The BGR cases below do not use
      // the value.
      const int site = matrix_bayer_phase(d.type) ^ (y & 1 ? 2 : 0) ^ (x & 1);  // 0 B, 1/2 G, 3 R
      switch (d.type) {
        case f::BGR4: std::memcpy(d.line(y) + 4 * x, bgr, 3), d.line(y)[4 * x + 3] = 255; break;
        case f::BGR3: std::memcpy(d.line(y) + 3 * x, bgr, 3); break;
        default: d.line(y)[x] = site == 0 ? q.b : (site == 3 ? q.r : q.g); break;
      }
    }
}

// A null member means that the conversion has none at that level; members() and the cross-level
// test check for it before use.
struct levels {
  kernel c, sse41, avx2;
};

// The members of a conversion that this CPU runs, with the flag "vector arithmetic".
std::vector<std::tuple<const char*, kernel, bool>> members(const levels& l) {
  // The plain member comes first and needs no CPU check, so the list is never empty.
  std::vector<std::tuple<const char*, kernel, bool>> out{{"c", l.c, false}};
  if (l.sse41 && ovk_test::cpu_has(img::simd_sse41)) out.emplace_back("sse41", l.sse41, true);
  if (l.avx2 && ovk_test::cpu_has(img::simd_avx2)) out.emplace_back("avx2", l.avx2, true);
  return out;
}

// One colour conversion with its levels; src and dst tell the tests how to build the images and
// how many bytes a pixel takes.
struct to_bgr_conversion {
  img::fourcc_type src, dst;
  levels k;
};

// The order is part of the contract: EveryLevelAgainstThePlainMember picks entries by index, for
// example 8 and 9 for YU8p and 10 and 11 for I420. Moving an entry would pair its kernels with the
// wrong types there.
const std::vector<to_bgr_conversion>& bgr_conversions() {
  static const std::vector<to_bgr_conversion> v = {
      {f::YUY2, f::BGR4, {convert_yuy2_to_bgr4_c, convert_yuy2_to_bgr4_sse41, convert_yuy2_to_bgr4_avx2}},
      {f::UYVY, f::BGR4, {convert_uyvy_to_bgr4_c, convert_uyvy_to_bgr4_sse41, convert_uyvy_to_bgr4_avx2}},
      {f::YUY2, f::BGR3, {convert_yuy2_to_bgr3_c, convert_yuy2_to_bgr3_sse41, convert_yuy2_to_bgr3_avx2}},
      {f::UYVY, f::BGR3, {convert_uyvy_to_bgr3_c, convert_uyvy_to_bgr3_sse41, convert_uyvy_to_bgr3_avx2}},
      {f::Y411, f::BGR4, {convert_y411_to_bgr4_c, convert_y411_to_bgr4_sse41, convert_y411_to_bgr4_avx2}},
      {f::Y412, f::BGR4, {convert_y412_to_bgr4_c, convert_y412_to_bgr4_sse41, convert_y412_to_bgr4_avx2}},
      {f::Y411, f::BGR3, {convert_y411_to_bgr3_c, convert_y411_to_bgr3_sse41, convert_y411_to_bgr3_avx2}},
      {f::Y412, f::BGR3, {convert_y412_to_bgr3_c, convert_y412_to_bgr3_sse41, convert_y412_to_bgr3_avx2}},
      {f::YU8p, f::BGR4, {convert_yu8p_to_bgr4_c, convert_yu8p_to_bgr4_sse41, convert_yu8p_to_bgr4_avx2}},
      {f::YU8p, f::BGR3, {convert_yu8p_to_bgr3_c, convert_yu8p_to_bgr3_sse41, convert_yu8p_to_bgr3_avx2}},
      {f::I420, f::BGR4, {convert_i420_to_bgr4_c, convert_i420_to_bgr4_sse41, convert_i420_to_bgr4_avx2}},
      {f::I420, f::BGR3, {convert_i420_to_bgr3_c, convert_i420_to_bgr3_sse41, convert_i420_to_bgr3_avx2}},
  };
  return v;
}

TEST(YuvArithmetic, VectorFormStaysWithinItsBoundsOfThePlainFormForAllInputs) {
  // Smallest and largest signed difference, vector minus plain, per channel in the order B, G, R.
  int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int y = 0; y < 256; ++y)
    for (int u = 0; u < 256; ++u)
      for (int v = 0; v < 256; ++v) {
        const rows::bgr_pixel p = rows::yuv_to_bgr_plain(y, u, v), q = rows::yuv_to_bgr_vector(y, u, v);
        // The channels promote to int before the subtraction, so a negative difference is kept. Y
        // 149, U 43, V 21 gives G 252 in the plain form and 251 in the vector form, hence -1.
        const int d[3] = {q.b - p.b, q.g - p.g, q.r - p.r};
        for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], d[c]), hi[c] = std::max(hi[c], d[c]);
      }
  // Both ends are tested for equality, so the test also fails when the two forms move closer
  // together. The -2 for G is the reason the cross-level runs of the colour conversions allow a
  // difference of 2.
  EXPECT_EQ(lo[0], 0);
  EXPECT_EQ(hi[0], 1);  // B
  EXPECT_EQ(lo[1], -2);
  EXPECT_EQ(hi[1], 1);  // G
  EXPECT_EQ(lo[2], 0);
  EXPECT_EQ(hi[2], 1);  // R
}

// Every kernel from YU8p over all 2^24 (Y, U, V): the plain members give the
// plain form, the SIMD members the vector form, byte for byte.
TEST(YuvArithmetic, Yu8pKernelsGiveTheirLevelsFormForAllInputs) {
  // 4096 x 4096 is 2^24 pixels, so one image holds each (Y, U, V) triple exactly once.
  const int32_t w = 4096, h = 4096;
  guarded_planes src(f::YU8p, w, h);
  write_yuv(src, [](int32_t x, int32_t y) {
    // The pixel index is the triple: Y in the low byte, U in the next, V on top. Pixel (5, 1) has
    // index 4101, which is Y 5, U 16, V 0. The check below unpacks it in the same way.
    const int i = y * 4096 + x;
    return yuv{i & 255, (i >> 8) & 255, i >> 16};
  });
  for (const to_bgr_conversion& c : bgr_conversions()) {
    // Only the conversion to BGR3 passes this filter, so the full sweep runs once per level.
    if (c.src != f::YU8p || c.dst != f::BGR3) continue;
    for (auto [level, k, vector] : members(c.k)) {
      SCOPED_TRACE(level);
      guarded_planes dst(f::BGR3, w, h);
      k(dst.desc(), src.desc());
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* d = dst.desc().line(y);
        for (int32_t x = 0; x < w; ++x) {
          const int i = y * 4096 + x;
          const rows::bgr_pixel p = vector ? rows::yuv_to_bgr_vector(i & 255, (i >> 8) & 255, i >> 16)
                                           : rows::yuv_to_bgr_plain(i & 255, (i >> 8) & 255, i >> 16);
          // A plain comparison keeps the loop over 16 million pixels cheap; the message is built
          // only on a mismatch, and FAIL then ends the test.
          if (d[3 * x] != p.b || d[3 * x + 1] != p.g || d[3 * x + 2] != p.r) {
            FAIL() << "Y " << (i & 255) << " U " << ((i >> 8) & 255) << " V " << (i >> 16);
          }
        }
      }
    }
  }
}

// The documented (B, G, R) values of the plain and the vector arithmetic, for
// every source type, destination and level.
TEST(YuvConversions, KnownColoursAtEveryLevel) {
  struct ka {
    yuv in;
    uint8_t plain[3], vector[3];
  };
  // Black already separates the two forms: the vector arithmetic gives B 1 where the plain one
  // gives 0. The last two rows use chroma at the ends of its range, where B and R are held at 0 or
  // 255.
  const std::vector<ka> table = {
      {{0, 128, 128}, {0, 0, 0}, {1, 0, 0}},
      {{255, 128, 128}, {255, 255, 255}, {255, 255, 255}},
      {{100, 128, 128}, {100, 100, 100}, {101, 100, 100}},
      {{76, 85, 255}, {1, 1, 251}, {2, 1, 251}},
      {{149, 43, 21}, {2, 252, 2}, {2, 251, 3}},
      {{29, 255, 107}, {249, 2, 0}, {250, 1, 1}},
      {{0, 0, 0}, {0, 132, 0}, {0, 131, 0}},
      {{255, 255, 255}, {255, 124, 255}, {255, 124, 255}},
  };
  for (const to_bgr_conversion& c : bgr_conversions()) {
    const int bpp = c.dst == f::BGR4 ? 4 : 3;
    for (const ka& row : table) {
      // Width 32 is a whole number of two- and four-pixel groups and meets the largest minimum
      // among the AVX2 members; two lines make whole I420 blocks.
      guarded_planes src(c.src, 32, 2);
      write_yuv(src, [&](int32_t, int32_t) { return row.in; });
      for (auto [level, k, vector] : members(c.k)) {
        SCOPED_TRACE(std::string(level) + " " + std::to_string(c.src) + " -> " + std::to_string(c.dst) + " Y " +
                     std::to_string(row.in.y) + " U " + std::to_string(row.in.u) + " V " + std::to_string(row.in.v));
        guarded_planes dst(c.dst, 32, 2);
        k(dst.desc(), src.desc());
        // The expected triple depends on the arithmetic alone, so all SIMD levels and all source
        // types share one.
        const uint8_t* want = vector ? row.vector : row.plain;
        for (int32_t y = 0; y < 2; ++y)
          for (int32_t x = 0; x < 32; ++x) {
            const uint8_t* p = dst.desc().line(y) + x * bpp;
            ASSERT_EQ(p[0], want[0]);
            ASSERT_EQ(p[1], want[1]);
            ASSERT_EQ(p[2], want[2]);
            // Only BGR4 has a fourth byte; in BGR3 that position belongs to the next pixel.
            if (bpp == 4) {
              ASSERT_EQ(p[3], 255);
            }
          }
      }
    }
  }
}

// Chroma belongs to its pair, group or 2x2 block only: a sharp chroma edge
// between two groups stays sharp.
TEST(YuvConversions, ChromaIsRepeatedNeverInterpolated) {
  for (const to_bgr_conversion& c : bgr_conversions()) {
    guarded_planes src(c.src, 64, 4);
    // The edge at 32 is a multiple of both group sizes, so no group or block straddles it. Y is
    // equal on both sides, which leaves chroma as the only cause of a difference.
    write_yuv(src, [](int32_t x, int32_t) { return x < 32 ? yuv{120, 30, 220} : yuv{120, 220, 30}; });
    for (auto [level, k, vector] : members(c.k)) {
      SCOPED_TRACE(std::string(level) + " " + std::to_string(c.src) + " -> " + std::to_string(c.dst));
      guarded_planes dst(c.dst, 64, 4);
      k(dst.desc(), src.desc());
      const int bpp = c.dst == f::BGR4 ? 4 : 3;
      const rows::bgr_pixel left =
          vector ? rows::yuv_to_bgr_vector(120, 30, 220) : rows::yuv_to_bgr_plain(120, 30, 220);
      const rows::bgr_pixel right =
          vector ? rows::yuv_to_bgr_vector(120, 220, 30) : rows::yuv_to_bgr_plain(120, 220, 30);
      // These are the two pixels on either side of the edge. Averaging across it would give a
      // chroma of (30 + 220) / 2 = 125 and change B and R clearly.
      for (int32_t x : {30, 31, 32, 33}) {
        const rows::bgr_pixel e = x < 32 ? left : right;
        // The last line is checked, which for I420 takes its chroma from the second chroma row.
        const uint8_t* p = dst.desc().line(3) + x * bpp;
        EXPECT_EQ(p[0], e.b) << x;
        EXPECT_EQ(p[2], e.r) << x;
      }
    }
  }
}

#ifdef OVK_HAVE_OPENCV
// OpenCV's YCrCb to BGR is the same full-range BT.601 transform in its own
// fixed point: over all 2^24 inputs the plain form stays within 5/4/4 and the
// vector form within 6/5/5 (B/G/R) of it.
TEST(YuvConversions, AllInputsStayNearOpenCvsFullRangeYCrCb) {
  const int n = 4096;
  cv::Mat ycrcb(n, n, CV_8UC3);
  for (int i = 0; i < n * n; ++i) {
    // Addressing by a flat index needs rows without padding, which a newly allocated cv::Mat has.
    uint8_t* p = ycrcb.data + 3 * i;
    p[0] = static_cast<uint8_t>(i & 255);
    p[1] = static_cast<uint8_t>(i >> 16);         // Cr = V
    p[2] = static_cast<uint8_t>((i >> 8) & 255);  // Cb = U
  }
  cv::Mat bgr;
  cv::cvtColor(ycrcb, bgr, cv::COLOR_YCrCb2BGR);
  // Largest absolute difference from OpenCV per channel, kept apart for the two forms because
  // their limits differ.
  int worst_plain[3] = {}, worst_vector[3] = {};
  for (int i = 0; i < n * n; ++i) {
    const uint8_t* o = bgr.data + 3 * i;
    const int y = i & 255, u = (i >> 8) & 255, v = i >> 16;
    const rows::bgr_pixel p = rows::yuv_to_bgr_plain(y, u, v), q = rows::yuv_to_bgr_vector(y, u, v);
    const int dp[3] = {p.b - o[0], p.g - o[1], p.r - o[2]}, dq[3] = {q.b - o[0], q.g - o[1], q.r - o[2]};
    for (int c = 0; c < 3; ++c) {
      worst_plain[c] = std::max(worst_plain[c], std::abs(dp[c]));
      worst_vector[c] = std::max(worst_vector[c], std::abs(dq[c]));
    }
  }
  // These are upper limits, unlike the exact bounds between the two forms above: a result nearer
  // to OpenCV's passes too.
  EXPECT_LE(worst_plain[0], 5);
  EXPECT_LE(worst_plain[1], 4);
  EXPECT_LE(worst_plain[2], 4);
  EXPECT_LE(worst_vector[0], 6);
  EXPECT_LE(worst_vector[1], 5);
  EXPECT_LE(worst_vector[2], 5);
}
#endif

// Every conversion at every level on guarded images of many sizes and
// layouts, against its plain member, within the Part's bounds.
TEST(YuvConversions, EveryLevelAgainstThePlainMember) {
  struct conv {
    img::fourcc_type src, dst;
    levels k;
    // step is the number of pixels that share a group horizontally, height_step is 2 where I420
    // needs line pairs, and max_diff is the allowed distance from the plain member.
    int32_t step, height_step, max_diff;
    // Minimum widths for the SIMD members unless a row overrides them: YU8p to BGR3 lowers AVX2 to
    // 16, and YU8p to I420 raises SSE4.1 to 32.
    int32_t sse_min = 16, avx_min = 32;
  };
  // A max_diff of 0 marks conversions whose levels must agree exactly, 1 those whose chroma
  // averages round differently, and 2 the colour conversions. The value 2 also switches on the
  // exact comparison with the vector model further down, so it must not be given to a destination
  // that vector_model cannot write.
  const std::vector<conv> convs = {
      {f::YUY2, f::BGR4, bgr_conversions()[0].k, 2, 1, 2},
      {f::UYVY, f::BGR4, bgr_conversions()[1].k, 2, 1, 2},
      {f::YUY2, f::BGR3, bgr_conversions()[2].k, 2, 1, 2},
      {f::UYVY, f::BGR3, bgr_conversions()[3].k, 2, 1, 2},
      {f::Y411, f::BGR4, bgr_conversions()[4].k, 4, 1, 2},
      {f::Y412, f::BGR4, bgr_conversions()[5].k, 4, 1, 2},
      {f::Y411, f::BGR3, bgr_conversions()[6].k, 4, 1, 2},
      {f::Y412, f::BGR3, bgr_conversions()[7].k, 4, 1, 2},
      {f::YUY2, f::Y800, {convert_yuy2_to_y800_c, convert_yuy2_to_y800_sse41, nullptr}, 2, 1, 0},
      {f::UYVY, f::Y800, {convert_uyvy_to_y800_c, convert_uyvy_to_y800_sse41, nullptr}, 2, 1, 0},
      {f::Y411, f::Y800, {convert_y411_to_y800_c, convert_y411_to_y800_sse41, nullptr}, 4, 1, 0},
      {f::Y412, f::Y800, {convert_y412_to_y800_c, convert_y412_to_y800_sse41, nullptr}, 4, 1, 0},
      {f::YUY2, f::YU8p, {convert_yuy2_to_yu8p_c, convert_yuy2_to_yu8p_sse41, nullptr}, 2, 1, 0},
      {f::Y411, f::YU8p, {convert_y411_to_yu8p_c, convert_y411_to_yu8p_sse41, nullptr}, 4, 1, 0},
      {f::Y412, f::YU8p, {convert_y412_to_yu8p_c, convert_y412_to_yu8p_sse41, nullptr}, 4, 1, 0},
      {f::YU8p, f::YUY2, {convert_yu8p_to_yuy2_c, convert_yu8p_to_yuy2_sse41, nullptr}, 2, 1, 1},
      {f::YU8p, f::Y411, {convert_yu8p_to_y411_c, convert_yu8p_to_y411_sse41, nullptr}, 4, 1, 0},
      {f::YU8p, f::Y412, {convert_yu8p_to_y412_c, convert_yu8p_to_y412_sse41, nullptr}, 4, 1, 0},
      {f::YUY2, f::I420, {convert_yuy2_to_i420_c, convert_yuy2_to_i420_sse41, nullptr}, 2, 2, 1},
      {f::Y411, f::I420, {convert_y411_to_i420_c, convert_y411_to_i420_sse41, nullptr}, 4, 2, 1},
      {f::Y412, f::I420, {convert_y412_to_i420_c, convert_y412_to_i420_sse41, nullptr}, 4, 2, 1},
      {f::YU8p, f::BGR4, bgr_conversions()[8].k, 1, 1, 2},
      {f::YU8p, f::BGR3, bgr_conversions()[9].k, 1, 1, 2, 16, 16},
      {f::I420, f::BGR4, bgr_conversions()[10].k, 2, 2, 2, 16, 16},
      {f::I420, f::BGR3, bgr_conversions()[11].k, 2, 2, 2, 16, 16},
      {f::YU8p, f::BA81, {convert_yu8p_to_ba81_c, convert_yu8p_to_ba81_sse41, convert_yu8p_to_ba81_avx2}, 2, 1, 2},
      {f::YU8p, f::GBRG, {convert_yu8p_to_gbrg_c, convert_yu8p_to_gbrg_sse41, convert_yu8p_to_gbrg_avx2}, 2, 1, 2},
      {f::YU8p, f::RGGB, {convert_yu8p_to_rggb_c, convert_yu8p_to_rggb_sse41, convert_yu8p_to_rggb_avx2}, 2, 1, 2},
      {f::YU8p, f::GRBG, {convert_yu8p_to_grbg_c, convert_yu8p_to_grbg_sse41, convert_yu8p_to_grbg_avx2}, 2, 1, 2},
      {f::YU8p, f::I420, {convert_yu8p_to_i420_c, convert_yu8p_to_i420_sse41, nullptr}, 2, 2, 1, 32, 32},
      {f::YU8p, f::Y800, {copy_luma_plane_c, nullptr, nullptr}, 1, 1, 0},
      {f::I420, f::Y800, {convert_i420_to_y800_c, nullptr, nullptr}, 1, 2, 0},
      {f::Y800, f::I420, {convert_y800_to_i420_c, nullptr, nullptr}, 1, 2, 0},
  };
  for (const conv& c : convs) {
    SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst));
    // Builds one level's entry. The kernel is captured by value because the stored function is
    // called later, in the runner; the steps come from the current row.
    auto lk = [&](const char* name, img::simd_level req, kernel k, int32_t min_w) {
      level_kernel l;
      l.level = name;
      l.required = req;
      l.run = [k](const img::img_descriptor& d, const img::img_descriptor& s) { k(d, s); };
      l.min_width = min_w;
      l.width_step = c.step;
      l.height_step = c.height_step;
      // The smallest height equals the height step, so a conversion with I420 declares two lines
      // as its least.
      l.min_height = c.height_step;
      return l;
    };
    // The plain member has to be entry 0, because the exact run below replaces that entry with the
    // model.
    std::vector<level_kernel> ls = {lk("c", img::simd_plain, c.k.c, c.step == 1 ? 1 : c.step)};
    if (c.k.sse41) ls.push_back(lk("sse41", img::simd_sse41, c.k.sse41, c.sse_min));
    if (c.k.avx2) ls.push_back(lk("avx2", img::simd_avx2, c.k.avx2, c.avx_min));
    // The widths cluster around 16 and 32, the two minimum widths that occur in the table, where a
    // member begins to apply or leaves a remainder.
    std::vector<int32_t> widths = ovk_test::widths_around(16, c.step);
    for (int32_t w : ovk_test::widths_around(32, c.step)) widths.push_back(w);
    // Adds sizes under 16 that only the plain member accepts: 4 and 12 for four-pixel groups, 2
    // and 6 for the rest.
    widths.push_back(c.step == 4 ? 4 : 2);
    widths.push_back(c.step == 4 ? 12 : 6);
    if (c.step == 1) widths.push_back(17);
    ovk_test::cross_level_case cc = ovk_test::make_case(c.src, c.dst, ls, widths);
    cc.heights = {1, 2, 3, 4, 6};
    cc.max_diff = c.max_diff;
    ovk_test::run_cross_level(cc);
    // The SIMD members of the colour conversions give the vector arithmetic byte for byte.
    if (c.max_diff == 2 && ls.size() > 1) {
      // A copy is changed so that the model takes the plain member's place and the SIMD members
      // are held against it. The 2 units of tolerance set above are not carried over to this run.
      std::vector<level_kernel> exact = ls;
      exact[0].level = "vector model";
      exact[0].run = vector_model;
      ovk_test::cross_level_case v = ovk_test::make_case(c.src, c.dst, exact, {16, 20, 32, 36, 48, 66, 1924});
      // Even heights only, so that the I420 sources fit.
      v.heights = {2, 4};
      ovk_test::run_cross_level(v);
    }
  }
}

// Which outputs stream: aligned bands always (the runner splits only large
// images), aligned whole images from stream_bytes up, nothing unaligned.
TEST(YuvConversions, LargeAlignedOutputsStream) {
  // The second value makes a layout bottom-up and the last one aligns its rows; loose has neither.
  const ovk_test::image_layout aligned{0, false, false, true}, flipped{0, true, false, true}, loose{4, false, false, false};
  struct row {
    int32_t w, h;
    ovk_test::image_layout layout;
    uint32_t flags;
    bool streams;
  };
  // One line is 4096 bytes, so this many lines reach the threshold and one fewer stays a line
  // below it. The rows below test both sides.
  const int32_t big = static_cast<int32_t>(rows::stream_bytes / (4 * 1024));  // lines of 1024 BGR4 pixels
  // Either band flag is enough for an aligned output of any size, while the same 64x4 image
  // without flags does not stream. The loose rows show that neither size nor a flag makes up for
  // missing alignment.
  for (const row& r : {row{64, 4, aligned, img::img_flag_lines_below, true},
                       row{64, 4, aligned, img::img_flag_lines_above, true},
                       row{64, 4, flipped, img::img_flag_lines_above | img::img_flag_lines_below, true},
                       row{64, 4, aligned, 0, false}, row{1024, big - 1, aligned, 0, false},
                       row{1024, big, aligned, 0, true}, row{1024, big, flipped, 0, true},
                       row{1024, big, loose, 0, false}, row{64, 4, loose, img::img_flag_lines_below, false}}) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " " + r.layout.name() + " flags " +
                 std::to_string(r.flags));
    guarded_planes d(f::BGR4, r.w, r.h, r.layout);
    img::img_descriptor desc = d.desc();
    // The flags are added, so those already set in the descriptor remain.
    desc.flags |= r.flags;
    EXPECT_EQ(rows::streams_output(desc, 32), r.streams);
  }
}

// The AVX2 BGR4 members on streaming outputs (bands and a large image, widths
// with and without a partial last step, top-down and bottom-up) give the vector
// arithmetic byte for byte and write nothing outside the rows.
TEST(YuvConversions, StreamedBgr4OutputsGiveTheVectorArithmetic) {
  if (!ovk_test::cpu_has(img::simd_avx2)) GTEST_SKIP() << "no AVX2";
  struct conv {
    img::fourcc_type src;
    kernel k;
  };
  struct shape {
    int32_t w, h;
    uint32_t flags;
  };
  // Rounding the quotient down to even and adding 2 gives an even height above it: 2043 and 2042
  // both become 2044. The result is at least one line more than the quotient, so the image always
  // passes the threshold of stream_bytes.
  const int32_t big = static_cast<int32_t>(rows::stream_bytes / (4 * 1026)) / 2 * 2 + 2;  // even, for I420
  for (conv c : {conv{f::YUY2, convert_yuy2_to_bgr4_avx2}, conv{f::UYVY, convert_uyvy_to_bgr4_avx2},
                 conv{f::I420, convert_i420_to_bgr4_avx2}}) {
    // Widths 32 and 1920 are multiples of 32, while 34, 1026 and 1986 leave two pixels over. The
    // first four shapes stream because of a band flag, the last because of its size.
    for (shape s : {shape{32, 4, img::img_flag_lines_below}, shape{34, 2, img::img_flag_lines_above},
                    shape{1920, 4, img::img_flag_lines_above | img::img_flag_lines_below},
                    shape{1986, 6, img::img_flag_lines_below}, shape{1026, big, 0}}) {
      for (bool flip : {false, true}) {
        SCOPED_TRACE(std::to_string(c.src) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " flags " +
                     std::to_string(s.flags) + (flip ? " bottom-up" : ""));
        guarded_planes src(c.src, s.w, s.h);
        // The seed follows from the size, so a failing shape can be run again with the same data.
        src.fill_random(static_cast<uint32_t>(s.w + s.h));
        guarded_planes want(f::BGR4, s.w, s.h);
        vector_model(want.desc(), src.desc());
        // Two fill values expose an unwritten byte: it could match the expected value by chance
        // under one marker, but not under both 0x00 and 0xA7.
        for (uint8_t marker : {0x00, 0xA7}) {
          guarded_planes dst(f::BGR4, s.w, s.h, {0, flip, false, true});
          dst.fill(marker);
          img::img_descriptor d = dst.desc();
          d.flags |= s.flags;
          // Without this check a change in the streaming rule could turn the test into a run of
          // ordinary stores that still passes.
          ASSERT_TRUE(rows::streams_output(d, 32));
          c.k(d, src.desc());
          EXPECT_TRUE(dst.canaries_intact());
          ASSERT_EQ(dst.rows(), want.rows());
        }
      }
    }
  }
}

// The averages that differ by level, and the 4:1:1 ones that do not.
TEST(YuvConversions, ChromaAveragesRoundAsEachLevelDoes) {
  // The plain results are checked on every CPU; the SSE4.1 expectations only where that level can
  // run.
  const bool sse = ovk_test::cpu_has(img::simd_sse41);
  {  // YU8p to YUY2: U(x) = 10, U(x+1) = 11.
    guarded_planes src(f::YU8p, 16, 1);
    // Each pair averages to 10.5 for U and 200.5 for V. The plain member cuts this to 10 and 200,
    // the SSE4.1 member rounds up to 11 and 201.
    write_yuv(src, [](int32_t x, int32_t) { return yuv{50, 10 + (x & 1), 200 + (x & 1)}; });
    guarded_planes a(f::YUY2, 16, 1), b(f::YUY2, 16, 1);
    convert_yu8p_to_yuy2_c(a.desc(), src.desc());
    EXPECT_EQ(a.desc().line(0)[1], 10);
    EXPECT_EQ(a.desc().line(0)[3], 200);
    if (sse) {
      convert_yu8p_to_yuy2_sse41(b.desc(), src.desc());
      EXPECT_EQ(b.desc().line(0)[1], 11);
      EXPECT_EQ(b.desc().line(0)[3], 201);
    }
  }
  {  // YU8p to Y411 with U samples 1, 1, 1, 2: 1 at both levels.
    guarded_planes src(f::YU8p, 16, 1);
    // The mean is 5 / 4 = 1.25. Averaging in pairs with rounding up would give 1 and 2 and then 2,
    // so the expected 1 rules that method out.
    write_yuv(src, [](int32_t x, int32_t) { return yuv{9, (x & 3) == 3 ? 2 : 1, 7}; });
    // Without SSE4.1 the plain member simply runs twice, which keeps the list valid.
    for (kernel k : {convert_yu8p_to_y411_c, sse ? convert_yu8p_to_y411_sse41 : convert_yu8p_to_y411_c}) {
      guarded_planes d(f::Y411, 16, 1);
      k(d.desc(), src.desc());
      EXPECT_EQ(d.desc().line(0)[0], 1);
      EXPECT_EQ(d.desc().line(0)[1], 9);
    }
  }
  {  // YUY2 to I420: U 10 over 11.
    guarded_planes src(f::YUY2, 16, 2);
    // Here the average is taken between two lines: 10.5 for U and 100.5 for V, cut by the plain
    // member and rounded up by the SSE4.1 one.
    write_yuv(src, [](int32_t, int32_t y) { return yuv{5, 10 + y, 100 + y}; });
    guarded_planes a(f::I420, 16, 2), b(f::I420, 16, 2);
    convert_yuy2_to_i420_c(a.desc(), src.desc());
    EXPECT_EQ(a.desc().line(0, 1)[3], 10);
    EXPECT_EQ(a.desc().line(0, 2)[3], 100);
    if (sse) {
      convert_yuy2_to_i420_sse41(b.desc(), src.desc());
      EXPECT_EQ(b.desc().line(0, 1)[3], 11);
      EXPECT_EQ(b.desc().line(0, 2)[3], 101);
    }
  }
  {  // Y411 to I420: one group's mean in two neighbouring chroma samples.
    guarded_planes src(f::Y411, 16, 2);
    // A Y411 chroma sample covers four pixels and an I420 one covers two, so each group fills two
    // neighbours: pixels 0 to 3 give u[0] and u[1], and u[2] starts the next group. The lines are
    // equal, so rounding plays no part.
    write_yuv(src, [](int32_t x, int32_t) { return yuv{5, x < 4 ? 40 : 90, 60}; });
    guarded_planes a(f::I420, 16, 2);
    convert_y411_to_i420_c(a.desc(), src.desc());
    const uint8_t* u = a.desc().line(0, 1);
    EXPECT_EQ(u[0], 40);
    EXPECT_EQ(u[1], 40);
    EXPECT_EQ(u[2], 90);
  }
  {  // YU8p to I420: chroma 0, 0 over 0, 1 is 0 (plain) and 1 (SSE4.1).
    // Width 32 is the least this SSE4.1 member is given in the level table.
    guarded_planes src(f::YU8p, 32, 2);
    // Only the lower right sample of each block is 1, so the mean is 0.25. Two successive averages
    // that each round up turn it into 1, while truncating the sum of four gives 0.
    write_yuv(src, [](int32_t x, int32_t y) { return yuv{0, (x & 1) && y ? 1 : 0, 0}; });
    guarded_planes a(f::I420, 32, 2), b(f::I420, 32, 2);
    convert_yu8p_to_i420_c(a.desc(), src.desc());
    EXPECT_EQ(a.desc().line(0, 1)[4], 0);
    if (sse) {
      convert_yu8p_to_i420_sse41(b.desc(), src.desc());
      EXPECT_EQ(b.desc().line(0, 1)[4], 1);
    }
  }
}

// reduce_plane_2x2 ignores a last odd row and never reads past a row, also
// for an odd width (its last column has no partner and is ignored).
TEST(YuvConversions, ReducePlaneReadsOnlyWholeBlocks) {
  // Input size and the output size expected from it, both halved and rounded down.
  struct c {
    int32_t w, h, out_w, out_h;
  };
  // The cases cover an odd last row, a single row that yields no output, an odd last column and a
  // single column that yields no output.
  for (c t : {c{6, 5, 3, 2}, c{6, 1, 3, 0}, c{5, 4, 2, 2}, c{1, 2, 0, 1}}) {
    SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h));
    guarded_planes src(f::Y800, t.w, t.h);  // rows end against the guard page
    src.fill(0);
    // The odd columns carry an extra 1, so truncation shows: the first block is 0, 5 over 4, 9,
    // its sum 18 and the result 4, where rounding would give 5.
    for (int32_t y = 0; y < t.h; ++y)
      for (int32_t x = 0; x < t.w; ++x) src.desc().line(y)[x] = static_cast<uint8_t>(4 * (x + y) + (x & 1));
    // An image of at least 1x1 is made even when no output is expected, so there is a pixel whose
    // fill value can prove that nothing was written.
    guarded_planes dst(f::Y800, std::max(t.out_w, 1), std::max(t.out_h, 1));
    dst.fill(0xEE);
    reduce_plane_2x2(dst.desc(), src.desc());
    EXPECT_TRUE(dst.canaries_intact());
    for (int32_t y = 0; y < std::max(t.out_h, 1); ++y)
      for (int32_t x = 0; x < std::max(t.out_w, 1); ++x) {
        const uint8_t got = dst.desc().line(y)[x];
        // Pixels beyond the expected output must still hold the fill value.
        if (y >= t.out_h || x >= t.out_w) {
          EXPECT_EQ(got, 0xEE);
          continue;
        }
        const uint8_t* a = src.desc().line(2 * y);
        const uint8_t* b = src.desc().line(2 * y + 1);
        EXPECT_EQ(got, (a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) >> 2);
      }
  }
}

// Luma has to survive the way to I420 and back unchanged, while the chroma planes are filled with
// the neutral 128. The odd width shows that the chroma width rounds down: 5 pixels give 2 samples.
TEST(YuvConversions, MonoAndI420) {
  guarded_planes y8(f::Y800, 5, 2);
  y8.fill_random(4);
  guarded_planes i420(f::I420, 5, 2);
  convert_y800_to_i420_c(i420.desc(), y8.desc());
  EXPECT_TRUE(i420.canaries_intact());  // planes 1 and 2: one row of two samples
  EXPECT_EQ(i420.plane(1).rows(), (std::vector<uint8_t>{128, 128}));
  EXPECT_EQ(i420.plane(2).rows(), (std::vector<uint8_t>{128, 128}));
  guarded_planes back(f::Y800, 5, 2);
  convert_i420_to_y800_c(back.desc(), i420.desc());
  EXPECT_EQ(back.rows(), y8.rows());
}

// YU8p to Bayer writes the pattern's channel per site; parity counts from the
// call's first row; an odd width ends with an even-parity column.
TEST(YuvConversions, BayerPatternsFromYu8p) {
  // U lies well above 128 and V well below, so B, G and R come out far apart and a channel written
  // to the wrong site cannot pass unnoticed.
  const yuv px{100, 200, 60};
  const rows::bgr_pixel e = rows::yuv_to_bgr_plain(px.y, px.u, px.v);
  guarded_planes src(f::YU8p, 3, 3);
  write_yuv(src, [&](int32_t, int32_t) { return px; });
  struct c {
    kernel k;
    img::fourcc_type t;
    // The two channels that alternate along an even row and along an odd row, starting at column
    // 0.
    uint8_t even[2], odd[2];
  };
  for (c t : {c{convert_yu8p_to_ba81_c, f::BA81, {e.b, e.g}, {e.g, e.r}},
              c{convert_yu8p_to_gbrg_c, f::GBRG, {e.g, e.b}, {e.r, e.g}},
              c{convert_yu8p_to_rggb_c, f::RGGB, {e.r, e.g}, {e.g, e.b}},
              c{convert_yu8p_to_grbg_c, f::GRBG, {e.g, e.r}, {e.b, e.g}}}) {
    guarded_planes d(t.t, 3, 3);
    t.k(d.desc(), src.desc());
    // The third row and column repeat the first ones, which checks the odd last line and column of
    // the 3x3 image.
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 3; ++x)
        EXPECT_EQ(d.desc().line(y)[x], ((y & 1) ? t.odd : t.even)[x & 1]) << x << "," << y;
  }
}

// The level each size reaches through the providers, and banded runs on a
// real pool equal to one whole-image call.
class YuvProviderPath : public ::testing::Test {
 protected:
  // The pool has to exist before the state, which is given its pointer. The thread count of 4 is
  // set for the pool, the state and the options alike, so the runs below can be split.
  void SetUp() override {
    img_pipe::pool_create_params pp;
    pp.name = "yuvtest";
    pp.thread_count = 4;
    pool_ = img_pipe::create_work_pool(pp);
    img_pipe::transform_state_params sp;
    sp.use_pool = true;
    sp.pool = pool_;
    sp.use_thread_count = true;
    sp.thread_count = 4;
    state_ = img_pipe::make_transform_state(sp);
    img_pipe::transform_options o;
    o.thread_count = 4;
    img_pipe::apply_transform_options(*state_, o);
  }
  // The state goes first because it was built on the pool, which must outlive it.
  void TearDown() override {
    state_.reset();
    img_pipe::release_work_pool(pool_);
  }
  // Walks the providers and their tables in order and returns the first kernel that accepts both
  // formats, or null when none does. The answer therefore depends on the table order: a plain
  // table placed ahead of a SIMD one would hide it.
  kernel first(img::fourcc_type d, img::fourcc_type s, int32_t w, int32_t h = 4) const {
    const img::img_format df = img::make_img_format(d, w, h), sf = img::make_img_format(s, w, h);
    for (const img_pipe::transform_provider& p : *state_->providers)
      for (img_pipe::table_getter g : p.tables) {
        const auto t = g();
        if (auto k = img_pipe::find_in_table(t.rows, t.count, df, sf)) return k;
      }
    return nullptr;
  }
  img_pipe::parallel_kesil::kesils_work_pool* pool_ = nullptr;
  img_pipe::transform_state_ptr state_;
};

TEST_F(YuvProviderPath, EachSizeReachesItsLevel) {
  // The expected kernels depend on the CPU, so each check names what a machine without the higher
  // level should reach.
  const bool sse = ovk_test::cpu_has(img::simd_sse41), avx = ovk_test::cpu_has(img::simd_avx2);
  // For this pair width 32 reaches AVX2, 30 falls back to SSE4.1, and 14 is below both minimum
  // widths.
  EXPECT_EQ(first(f::BGR4, f::YUY2, 32), avx ? convert_yuy2_to_bgr4_avx2 : convert_yuy2_to_bgr4_sse41);
  EXPECT_EQ(first(f::BGR4, f::YUY2, 30), sse ? convert_yuy2_to_bgr4_sse41 : convert_yuy2_to_bgr4_c);
  EXPECT_EQ(first(f::BGR4, f::YUY2, 14), convert_yuy2_to_bgr4_c);
  // Width 16 is already enough for AVX2 here, unlike YU8p to BGR4 on the next line, where 20
  // pixels still go to SSE4.1.
  EXPECT_EQ(first(f::BGR3, f::YU8p, 16), avx ? convert_yu8p_to_bgr3_avx2 : convert_yu8p_to_bgr3_sse41);
  EXPECT_EQ(first(f::BGR4, f::YU8p, 20), sse ? convert_yu8p_to_bgr4_sse41 : convert_yu8p_to_bgr4_c);
  EXPECT_EQ(first(f::BGR4, f::YU8p, 15), convert_yu8p_to_bgr4_c);
  // 33 pixels would be wide enough for either SIMD level, but the width is odd and only the plain
  // member takes it.
  EXPECT_EQ(first(f::BA81, f::YU8p, 33), convert_yu8p_to_ba81_c);
  EXPECT_EQ(first(f::I420, f::YU8p, 30), convert_yu8p_to_i420_c);
  EXPECT_EQ(first(f::I420, f::YU8p, 32), sse ? convert_yu8p_to_i420_sse41 : convert_yu8p_to_i420_c);
  EXPECT_EQ(first(f::BGR4, f::I420, 16, 3), nullptr);  // odd height
  EXPECT_EQ(first(f::YU8p, f::UYVY, 32), nullptr);     // no such conversion
  EXPECT_EQ(first(f::Y800, f::YU8p, 64), copy_luma_plane_c);
}

TEST_F(YuvProviderPath, BandedRunsEqualTheWholeImageCall) {
  // 1924 is 4 x 481 and leaves 4 pixels after the last multiple of 16, so remainders occur in
  // every row; the even height suits I420.
  const int32_t w = 1924, h = 1040;  // whole 4:1:1 groups, large enough to be split
  struct conv {
    img::fourcc_type src, dst;
  };
  for (conv c : {conv{f::YUY2, f::BGR4}, conv{f::UYVY, f::BGR3}, conv{f::Y411, f::I420}, conv{f::YUY2, f::I420},
                 conv{f::YU8p, f::I420}, conv{f::I420, f::BGR4}, conv{f::YU8p, f::RGGB}, conv{f::YU8p, f::YUY2},
                 conv{f::Y800, f::I420}, conv{f::YUGp, f::RGB6}}) {
    SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst));
    // If the runner did not split this size, the comparison would say nothing about bands.
    ASSERT_TRUE(ovk_test::runner_splits(c.src, c.dst, w, h, 4));
    // The source is bottom-up and the banded output has another layout than the whole one, so the
    // pixels must not depend on the memory layout either.
    guarded_planes src(c.src, w, h, {5, true, false, false});
    src.fill_random(21);
    guarded_planes banded(c.dst, w, h, {3, false, false, false});
    guarded_planes whole(c.dst, w, h);
    ASSERT_TRUE(img_pipe::functions::transform_image(*state_, banded.desc(), src.desc()));
    // The kernel is looked up for the whole size and called once. Equality then requires that the
    // bands use the same arithmetic and start on suitable rows: the Bayer kernels count parity
    // from the first row of a call, so a band starting on an odd row would swap the pattern.
    const kernel k = first(c.dst, c.src, w, h);
    ASSERT_NE(k, nullptr);
    k(whole.desc(), src.desc());
    EXPECT_TRUE(banded.canaries_intact());
    EXPECT_EQ(banded.rows(), whole.rows());
  }
  // The by-matrix demosaic through its slot, I420 included.
  for (img::fourcc_type dt : {f::I420, f::YU8p, f::BGR4}) {
    transform::transform_params p;
    p.saturation = 1.2f;
    p.contrast = 0.3f;
    ASSERT_TRUE(ovk_test::runner_splits(f::GRBG, dt, w, h, 4));
    guarded_planes src(f::GRBG, w, h, {0, false, true, false});
    src.fill_random(5);
    guarded_planes banded(dt, w, h, {0, false, false, true});
    guarded_planes whole(dt, w, h);
    img_pipe::functions::transform_by_matrix_to_dst(*state_, banded.desc(), src.desc(), p);
    // Kernels with parameters are found through a slot of the state, not through the tables that
    // first() walks. The direct call gets the same p as the banded run, so any difference comes
    // from the split.
    const img_pipe::param_kernel k = img_pipe::find_param_slot_kernel(
        img_pipe::kernel_slot::by_matrix, *state_, img::to_format(whole.desc()), img::to_format(src.desc()));
    ASSERT_NE(k, nullptr);
    k(whole.desc(), src.desc(), p);
    EXPECT_TRUE(banded.canaries_intact());
    EXPECT_EQ(banded.rows(), whole.rows());
  }
}

}  // namespace
