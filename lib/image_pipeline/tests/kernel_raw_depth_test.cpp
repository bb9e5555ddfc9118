// Bit depth and RAW unpacking kernels: known answers, partial groups, finders
// and tables, and every level against the plain member on guarded images.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "harness/cross_level.h"
#include "img/img_type_info.h"
#include "kernels/raw_depth.h"

namespace {

using namespace img_filter;
using ovk_test::guarded_image;
using ovk_test::le16;
using ovk_test::level_kernel;
namespace f = img::fcc;

// Ties one packing to its four kernels: plain and SSE4.1, each to 16 and to 8 bit. Both the finder
// test and the cross-level test walk this list, so a packing added there is covered by both.
struct unpack_pair {
  const char* name;
  img::fourcc_type src;
  img_pipe::transform_kernel c16, s16, c8, s8;
  // Passed on when the cross-level widths are chosen. Packings that store each sample in its own
  // 16-bit word have 1 here.
  int32_t group;  // samples per group
};

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Each packing is represented by one source format.
const std::vector<unpack_pair>& unpack_pairs() {
  static const std::vector<unpack_pair> p = {
      {"raw10", f::Y10, raw10_to_16_c, raw10_to_16_sse41, raw10_to_8_c, raw10_to_8_sse41, 1},
      {"raw10g", f::Y10P, raw10g_to_16_c, raw10g_to_16_sse41, raw10g_to_8_c, raw10g_to_8_sse41, 4},
      {"raw10p", f::Y10p, raw10p_to_16_c, raw10p_to_16_sse41, raw10p_to_8_c, raw10p_to_8_sse41, 4},
      {"raw12", f::Y12, raw12_to_16_c, raw12_to_16_sse41, raw12_to_8_c, raw12_to_8_sse41, 1},
      {"raw12g", f::Y1DP, raw12g_to_16_c, raw12g_to_16_sse41, raw12g_to_8_c, raw12g_to_8_sse41, 2},
      {"raw12packed", f::Y12P, raw12packed_to_16_c, raw12packed_to_16_sse41, raw12packed_to_8_c,
       raw12packed_to_8_sse41, 2},
      {"raw12p", f::Y12p, raw12p_to_16_c, raw12p_to_16_sse41, raw12p_to_8_c, raw12p_to_8_sse41, 2},
  };
  return p;
}

// Runs a kernel on a one-row image made of `bytes` repeated `repeat` times and
// returns the destination samples (8- or 16-bit).
std::vector<uint32_t> run_row(img_pipe::transform_kernel k, img::fourcc_type st, img::fourcc_type dt,
                              const std::vector<uint8_t>& bytes, int32_t width, int repeat = 1) {
  std::vector<uint8_t> row;
  // Joining copies gives a valid longer row only if `bytes` holds whole groups. The partial group
  // cases therefore keep the default of one copy.
  for (int i = 0; i < repeat; ++i) row.insert(row.end(), bytes.begin(), bytes.end());
  const int32_t w = width * repeat;
  guarded_image src(st, w, 1, img::calc_line_bytes(st, w));
  // A wrong byte count in a test case is reported here, before the kernel's output can mislead.
  EXPECT_EQ(static_cast<size_t>(src.row_bytes()), row.size());
  src.set_rows(row);
  guarded_image dst(dt, w, 1, img::calc_line_bytes(dt, w));
  k(dst.desc(), src.desc());
  EXPECT_TRUE(dst.canaries_intact());
  // The sample size comes from the destination row itself, 1 or 2 bytes, so the same helper serves
  // both output depths.
  const int bytes_per = dst.row_bytes() / w;
  std::vector<uint32_t> out;
  for (int32_t x = 0; x < w; ++x) {
    const uint8_t* p = dst.row(0) + x * bytes_per;
    // 16-bit samples are put together from bytes, low byte first, which does not depend on the
    // alignment of the row.
    out.push_back(bytes_per == 2 ? static_cast<uint32_t>(p[0] | p[1] << 8) : p[0]);
  }
  return out;
}

// Holds one group and its expected samples. The test repeats both, so `expected` needs exactly
// `width` entries.
struct known_answer {
  const char* what;
  img::fourcc_type src, dst;
  std::vector<uint8_t> bytes;  // one group (or one sample)
  int32_t width;               // samples in `bytes`
  std::vector<uint32_t> expected;
};

// Samples are aligned to the top bits and are neither scaled nor rounded: 255 becomes 0xFF00 =
// 65280 and not 65535, and 0x01FF becomes 1. A 10-bit sample moves up by 6, so 1023 gives 65472,
// while a stray bit 10 (0x0400 << 6 = 0x10000) falls out of the 16 bits and leaves 0.
std::vector<known_answer> known_answers() {
  // The same bytes 12 34 56 tell the 12-bit packings apart. Y12p runs from the low bits up: 0x412
  // and 0x563. Y12P keeps the nibbles in the middle byte: 0x124 and 0x563. Y1DP keeps them in the
  // last byte: 0x126 and 0x345. In Y10P the fifth byte holds four pairs of low bits, lowest pair
  // first, so 0xE4 gives 0, 1, 2 and 3.
  return {
      {"BA81 255 -> BG16", f::BA81, f::BG16, {255}, 1, {65280}},
      {"BG16 65535 -> BA81", f::BG16, f::BA81, le16({65535}), 1, {255}},
      {"BG16 0x01FF -> BA81", f::BG16, f::BA81, le16({0x01FF}), 1, {1}},
      {"Y10 1023 -> Y16", f::Y10, f::Y16, le16({1023}), 1, {65472}},
      {"Y10 1023 -> Y800", f::Y10, f::Y800, le16({1023}), 1, {255}},
      {"Y10 3 -> Y800", f::Y10, f::Y800, le16({3}), 1, {0}},
      {"Y12 4095 -> Y16", f::Y12, f::Y16, le16({4095}), 1, {65520}},
      {"Y12 4095 -> Y800", f::Y12, f::Y800, le16({4095}), 1, {255}},
      {"Y12 0x00F -> Y800", f::Y12, f::Y800, le16({0x00F}), 1, {0}},
      {"Y10 bit 10 shifted out (8)", f::Y10, f::Y800, le16({0x0400}), 1, {0}},
      {"Y10 bit 10 shifted out (16)", f::Y10, f::Y16, le16({0x0400}), 1, {0}},
      {"Y12p -> Y800", f::Y12p, f::Y800, {0x12, 0x34, 0x56}, 2, {0x41, 0x56}},
      {"Y12p -> Y16", f::Y12p, f::Y16, {0x12, 0x34, 0x56}, 2, {0x4120, 0x5630}},
      {"Y12P -> Y800", f::Y12P, f::Y800, {0x12, 0x34, 0x56}, 2, {0x12, 0x56}},
      {"Y12P -> Y16", f::Y12P, f::Y16, {0x12, 0x34, 0x56}, 2, {0x1240, 0x5630}},
      {"Y1DP -> Y800", f::Y1DP, f::Y800, {0x12, 0x34, 0x56}, 2, {0x12, 0x34}},
      {"Y1DP -> Y16", f::Y1DP, f::Y16, {0x12, 0x34, 0x56}, 2, {0x1260, 0x3450}},
      {"Y10p -> Y800", f::Y10p, f::Y800, {0xFF, 0x03, 0x00, 0x00, 0x00}, 4, {255, 0, 0, 0}},
      {"Y10p -> Y16", f::Y10p, f::Y16, {0xFF, 0x03, 0x00, 0x00, 0x00}, 4, {65472, 0, 0, 0}},
      {"Y10P -> Y800", f::Y10P, f::Y800, {0x80, 0x40, 0x20, 0x10, 0xE4}, 4, {0x80, 0x40, 0x20, 0x10}},
      {"Y10P -> Y16", f::Y10P, f::Y16, {0x80, 0x40, 0x20, 0x10, 0xE4}, 4, {0x8000, 0x4040, 0x2080, 0x10C0}},
      {"BGCp -> Y800 unpacks like Y12p", f::BGCp, f::Y800, {0x12, 0x34, 0x56}, 2, {0x41, 0x56}},
      {"RGAp -> BA81 unpacks like Y10p", f::RGAp, f::BA81, {0xFF, 0x03, 0x00, 0x00, 0x00}, 4, {255, 0, 0, 0}},
  };
}

// The kernel for a pair at each level, as the tables and finders give it.
std::vector<std::pair<const char*, img_pipe::transform_kernel>> kernels_for(img::fourcc_type dt, img::fourcc_type st,
                                                                           int32_t w) {
  std::vector<std::pair<const char*, img_pipe::transform_kernel>> out;
  // The finders compare sizes as well as types, so both formats are made with the same width and a
  // height of 1.
  const img::img_format d = img::make_img_format(dt, w, 1), s = img::make_img_format(st, w, 1);
  auto from_table = [&](img_pipe::fcc_transform_table t) { return img_pipe::find_in_table(t.rows, t.count, d, s); };
  // The depth tables are asked first and then the two raw finders. The finders refuse sources that
  // are not raw, so an 8 to 16 bit pair can only come from a table.
  img_pipe::transform_kernel c = from_table(get_depth_8_to_16_table_c());
  if (!c) c = from_table(get_depth_16_to_8_table_c());
  if (!c) c = find_raw_unpack_16_c(&d, &s);
  if (!c) c = find_raw_unpack_8_c(&d, &s);
  if (c) out.emplace_back("c", c);
  // The SSE4.1 kernels are offered only where the CPU can run them, because the caller runs each
  // entry it gets.
  if (ovk_test::cpu_has(img::simd_sse41)) {
    img_pipe::transform_kernel k = from_table(get_depth_8_to_16_table_sse41());
    if (!k) k = from_table(get_depth_16_to_8_table_sse41());
    if (!k) k = find_raw_unpack_16_sse41(&d, &s);
    if (!k) k = find_raw_unpack_8_sse41(&d, &s);
    // Nothing is added when the width is below the level's minimum, so for a single group the list
    // holds only the plain kernel.
    if (k) out.emplace_back("sse41", k);
  }
  return out;
}

TEST(KernelRawDepth, KnownAnswersAtEveryLevel) {
  for (const known_answer& ka : known_answers()) {
    // Once as a single group (plain only), once repeated to 32 or more samples
    // so that the SIMD members take it too.
    for (int repeat : {1, 32 / ka.width + 3}) {
      // The repeat count 32 / width + 3 gives 35, 38 or 44 samples for groups of 1, 2 or 4. Each
      // is above the SSE4.1 minimum of 8 or 16, and none is a multiple of 16, so samples are left
      // over at the end of the row.
      const auto ks = kernels_for(ka.dst, ka.src, ka.width * repeat);
      ASSERT_FALSE(ks.empty()) << ka.what;
      if (repeat > 1) {
        // On a CPU with SSE4.1 the long row must find both levels; otherwise a missing SIMD entry
        // would pass unnoticed.
        EXPECT_EQ(ks.size(), ovk_test::cpu_has(img::simd_sse41) ? 2u : 1u) << ka.what;
      }
      for (const auto& [level, k] : ks) {
        const std::vector<uint32_t> got = run_row(k, ka.src, ka.dst, ka.bytes, ka.width, repeat);
        for (size_t i = 0; i < got.size(); ++i)
          ASSERT_EQ(got[i], ka.expected[i % ka.expected.size()]) << ka.what << " level " << level << " sample " << i;
      }
    }
  }
}

// A width that is not a whole number of groups: the last partial group reads
// only the row's bytes (width x bits / 8, rounded down) and writes only the
// row's samples; bits in bytes that do not exist count as zero.
TEST(KernelRawDepth, PartialLastGroup) {
  struct partial_case {
    const char* what;
    img::fourcc_type src;
    std::vector<uint8_t> bytes;
    int32_t width;
    std::vector<uint32_t> expected16;
  };
  // The byte counts follow from rounding down: 3 x 12 / 8 = 4.5 gives 4 bytes, 5 x 10 / 8 = 6.25
  // gives 6, and 6 x 10 / 8 = 7.5 gives 7. In Y12p the lone byte 0x78 is the low part of the
  // sample, so it becomes 0x0780; in Y12P and Y1DP it is the high part and becomes 0x7800.
  const std::vector<partial_case> cases = {
      // 3 samples in 4 bytes: sample 2 has its low byte, its high nibble is missing.
      {"Y12p width 3", f::Y12p, {0x12, 0x34, 0x56, 0x78}, 3, {0x4120, 0x5630, 0x0780}},
      {"Y12P width 3", f::Y12P, {0x12, 0x34, 0x56, 0x78}, 3, {0x1240, 0x5630, 0x7800}},
      {"Y1DP width 3", f::Y1DP, {0x12, 0x34, 0x56, 0x78}, 3, {0x1260, 0x3450, 0x7800}},
      // 5 samples in 6 bytes (Y10p): sample 4 keeps the 8 bits of byte 5.
      {"Y10p width 5", f::Y10p, {0xFF, 0x03, 0x00, 0x00, 0x00, 0xAB}, 5, {65472, 0, 0, 0, 0xAB << 6}},
      // 6 samples in 7 bytes (Y10P): high bytes exist, the low-bit byte does not.
      {"Y10P width 6", f::Y10P, {0x80, 0x40, 0x20, 0x10, 0xE4, 0x11, 0x22}, 6,
       {0x8000, 0x4040, 0x2080, 0x10C0, 0x1100, 0x2200}},
  };
  for (const partial_case& pc : cases) {
    const img::img_format d16 = img::make_img_format(f::Y16, pc.width, 1), s = img::make_img_format(pc.src, pc.width, 1);
    const img::img_format d8 = img::make_img_format(f::Y800, pc.width, 1);
    // With a height of 1 the image size is the row length, so this checks the rounding rule itself
    // before a kernel runs on the row.
    ASSERT_EQ(s.size, static_cast<int32_t>(pc.bytes.size())) << pc.what;
    // Only the plain finders are asked, because these widths of 3 to 6 lie below the SSE4.1
    // minimum of 8.
    const std::vector<uint32_t> got16 = run_row(find_raw_unpack_16_c(&d16, &s), pc.src, f::Y16, pc.bytes, pc.width);
    EXPECT_EQ(got16, pc.expected16) << pc.what;
    std::vector<uint32_t> expected8;
    // The 8-bit result must be the high byte of the 16-bit one, also for the incomplete sample:
    // 0xAB << 6 = 0x2AC0 gives 0x2A.
    for (uint32_t v : pc.expected16) expected8.push_back(v >> 8);
    EXPECT_EQ(run_row(find_raw_unpack_8_c(&d8, &s), pc.src, f::Y800, pc.bytes, pc.width), expected8) << pc.what;
  }
}

TEST(KernelRawDepth, FindersAndTables) {
  auto fmt = [](img::fourcc_type t, int32_t w, int32_t h) { return img::make_img_format(t, w, h); };
  const img::img_format y16 = fmt(f::Y16, 64, 4), y800 = fmt(f::Y800, 64, 4);
  const img::img_format y12p = fmt(f::Y12p, 64, 4);
  // Sizes that differ never match.
  const img::img_format y12p_other = fmt(f::Y12p, 64, 6);
  // The source has 6 rows and the destination 4, while the types alone would match.
  EXPECT_EQ(find_raw_unpack_16_c(&y16, &y12p_other), nullptr);
  EXPECT_EQ(find_raw_unpack_8_sse41(&y800, &y12p_other), nullptr);
  // Destination lists.
  EXPECT_EQ(find_raw_unpack_16_c(&y16, &y12p), raw12p_to_16_c);
  // Each finder accepts only destinations of its own depth, so the 16-bit finder has to refuse
  // Y800 even though an 8-bit kernel exists for this source.
  EXPECT_EQ(find_raw_unpack_16_c(&y800, &y12p), nullptr);
  EXPECT_EQ(find_raw_unpack_8_c(&y800, &y12p), raw12p_to_8_c);
  const img::img_format bgr4 = fmt(f::BGR4, 64, 4);
  EXPECT_EQ(find_raw_unpack_8_c(&bgr4, &y12p), nullptr);
  // Sources that are not raw.
  const img::img_format ba81 = fmt(f::BA81, 64, 4), bg16 = fmt(f::BG16, 64, 4);
  // Plain 8 and 16 bit formats belong to the depth tables. The raw finders must return null for
  // them, which the lookup chain in kernels_for relies on.
  EXPECT_EQ(find_raw_unpack_16_c(&bg16, &ba81), nullptr);
  EXPECT_EQ(find_raw_unpack_8_c(&ba81, &bg16), nullptr);
  // Every kind at both levels.
  const std::pair<img::fourcc_type, raw_packing> kinds[] = {
      {f::RG10, raw_packing::raw10},   {f::GRAP, raw_packing::raw10g},      {f::BGAp, raw_packing::raw10p},
      {f::BA12, raw_packing::raw12},   {f::GBDP, raw_packing::raw12g},      {f::RGCP, raw_packing::raw12packed},
      {f::GRCp, raw_packing::raw12p},  {f::Y800, raw_packing::not_raw},     {f::BG16, raw_packing::not_raw}};
  // The formats here use other colour patterns than unpack_pairs, which shows that the packing is
  // recognised whatever the pattern.
  for (auto [t, kind] : kinds) EXPECT_EQ(raw_packing_kind(t), kind);
  for (const unpack_pair& p : unpack_pairs()) {
    const img::img_format s = fmt(p.src, 64, 4);
    EXPECT_EQ(find_raw_unpack_16_c(&y16, &s), p.c16) << p.name;
    EXPECT_EQ(find_raw_unpack_8_c(&y800, &s), p.c8) << p.name;
    EXPECT_EQ(find_raw_unpack_16_sse41(&y16, &s), p.s16) << p.name;
    EXPECT_EQ(find_raw_unpack_8_sse41(&y800, &s), p.s8) << p.name;
  }
  // Below width 8 the SSE4.1 finders step aside for the plain ones.
  for (int32_t w : {1, 4, 6, 7, 8}) {
    const img::img_format d = fmt(f::Y800, w, 2), s = fmt(f::Y10, w, 2);
    // The unpack kernels start at width 8, lower than the 16 of the depth tables checked below.
    EXPECT_EQ(find_raw_unpack_8_sse41(&d, &s) != nullptr, w >= 8) << w;
    EXPECT_NE(find_raw_unpack_8_c(&d, &s), nullptr) << w;
  }
  // The 8 <-> 16 bit tables: six rows each in the fixed order, SSE4.1 from width 16.
  const img::fourcc_type eight[] = {f::BA81, f::GBRG, f::RGGB, f::GRBG, f::Y800, f::RAW1};
  const img::fourcc_type sixteen[] = {f::BG16, f::GB16, f::RG16, f::BA16, f::Y16, f::RAW2};
  for (auto getter : {get_depth_8_to_16_table_c, get_depth_8_to_16_table_sse41}) {
    const auto t = getter();
    // ASSERT ends the test before the loop can index past a shorter table.
    ASSERT_EQ(t.count, 6u);
    // The order is pinned as well as the content: row i pairs the 8 and 16 bit formats of the same
    // position in both lists.
    for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(t.rows[i].dst == sixteen[i] && t.rows[i].src == eight[i]) << i;
  }
  for (auto getter : {get_depth_16_to_8_table_c, get_depth_16_to_8_table_sse41}) {
    const auto t = getter();
    ASSERT_EQ(t.count, 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(t.rows[i].dst == eight[i] && t.rows[i].src == sixteen[i]) << i;
  }
  auto lookup = [](img_pipe::fcc_transform_table t, img::img_format d, img::img_format s) {
    return img_pipe::find_in_table(t.rows, t.count, d, s);
  };
  // At width 15 the SSE4.1 table finds nothing while the plain table still answers, so a caller
  // that tries the faster table first needs the plain one behind it.
  EXPECT_EQ(lookup(get_depth_8_to_16_table_sse41(), fmt(f::Y16, 15, 3), fmt(f::Y800, 15, 3)), nullptr);
  EXPECT_EQ(lookup(get_depth_8_to_16_table_c(), fmt(f::Y16, 15, 3), fmt(f::Y800, 15, 3)), convert_8_to_16_c);
  EXPECT_EQ(lookup(get_depth_8_to_16_table_sse41(), fmt(f::Y16, 16, 3), fmt(f::Y800, 16, 3)), convert_8_to_16_sse41);
}

// Wraps a plain kernel as a level with a minimum width of 1, so it can take part at each width and
// serve as the reference for the others.
level_kernel plain(img_pipe::transform_kernel k, int32_t step = 1) {
  return {"c", img::simd_plain, [k](const img::img_descriptor& d, const img::img_descriptor& s) { k(d, s); }, 1, 1,
          step, 1};
}
// The minimum width is given by the caller and has to match the finder or table that hands out the
// kernel: 16 for the depth conversions, 8 for the unpackers.
level_kernel sse41(img_pipe::transform_kernel k, int32_t min_width, int32_t step = 1) {
  return {"sse41", img::simd_sse41, [k](const img::img_descriptor& d, const img::img_descriptor& s) { k(d, s); },
          min_width, 1, step, 1};
}

TEST(KernelRawDepth, LevelsAgreeOnGuardedImages) {
  {
    // make_case takes the source format first and the destination second, the reverse of
    // kernels_for and the finders.
    auto c = ovk_test::make_case(f::Y800, f::Y16, {plain(convert_8_to_16_c), sse41(convert_8_to_16_sse41, 16)},
                                 ovk_test::widths_around(16, 1));
    // Widths 15 and 1 are below the SSE4.1 minimum of 16.
    c.widths.push_back(15);
    c.widths.push_back(1);
    ovk_test::run_cross_level(c);
  }
  {
    auto c = ovk_test::make_case(f::Y16, f::Y800, {plain(convert_16_to_8_c), sse41(convert_16_to_8_sse41, 16)},
                                 ovk_test::widths_around(16, 1));
    ovk_test::run_cross_level(c);
  }
  for (const unpack_pair& p : unpack_pairs()) {
    // Adds the packing's name to failures inside the loop, since the shared cross-level code
    // cannot know it.
    SCOPED_TRACE(p.name);
    // Widths around both vector steps, and widths that end in a partial group.
    std::vector<int32_t> widths = ovk_test::widths_around(8, p.group);
    // The odd widths end in a partial group for the packings with groups of 2 or 4. For example,
    // 1921 leaves one sample over in both cases.
    for (int32_t w : {1, 2, 3, 5, 7, 9, 13, 17, 21, 27, 33, 1921}) widths.push_back(w);
    auto c16 = ovk_test::make_case(p.src, f::Y16, {plain(p.c16), sse41(p.s16, 8)}, widths);
    ovk_test::run_cross_level(c16);
    auto c8 = ovk_test::make_case(p.src, f::Y800, {plain(p.c8), sse41(p.s8, 8)}, widths);
    ovk_test::run_cross_level(c8);
  }
}

// A kernel must give the same rows whether it gets the image in one piece or in bands, so it may
// not depend on rows outside the band it was given. One packed source and one vector kernel are
// checked.
TEST(KernelRawDepth, BandsEqualTheWholeImage) {
  ovk_test::check_band_identity([](const img::img_descriptor& d, const img::img_descriptor& s) { raw12p_to_16_c(d, s); },
                                f::Y12p, f::Y16, 66, 24, 8);
  // The kernel is called directly here, with no finder or level list to hold it back, so the CPU
  // has to be checked first.
  if (ovk_test::cpu_has(img::simd_sse41))
    ovk_test::check_band_identity(
        [](const img::img_descriptor& d, const img::img_descriptor& s) { convert_16_to_8_sse41(d, s); }, f::Y16,
        f::Y800, 40, 24, 8);
}

}  // namespace
