// Packing to the 10- and 12-bit layouts: the known byte groups, Bayer sites
// of RGB6 sources, pack then unpack, the tables, and SSE4.1 against plain on
// guarded images.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "harness/cross_level.h"
#include "img/img_type_info.h"
#include "kernels/raw_depth.h"
#include "kernels/raw_pack.h"

namespace {

using namespace img_filter;
using ovk_test::guarded_image;
using ovk_test::le16;
namespace f = img::fcc;

// Ties a packed mono layout to its kernels. `group` is the smallest run of pixels that fills whole
// bytes: 2 x 12 bits make 3 bytes, 4 x 10 bits make 5. `bits` is how many top bits of a 16-bit
// sample survive packing; the round-trip test builds its mask from it.
struct mono_pack {
  img::fourcc_type dst;
  img_pipe::transform_kernel c, sse41;  // sse41 null: plain only
  int32_t group;
  int bits;
};
const mono_pack mono_packs[] = {
    {f::Y12p, pack_y16_to_12p_c, pack_y16_to_12p_sse41, 2, 12},
    {f::Y12P, pack_y16_to_12packed_c, pack_y16_to_12packed_sse41, 2, 12},
    {f::Y1DP, pack_y16_to_12g_c, pack_y16_to_12g_sse41, 2, 12},
    {f::Y10p, pack_y16_to_10p_c, nullptr, 4, 10},
    {f::Y10P, pack_y16_to_10g_c, nullptr, 4, 10},
};

// Runs kernel `k` on a one-row Y16 image and returns the packed bytes. The number of samples must
// be a whole number of groups for `dt`, since the kernels are called directly here and no finder
// checks the width. A damaged canary fails the test but the row is still returned, so the caller's
// comparison also reports.
std::vector<uint8_t> pack_row(img_pipe::transform_kernel k, img::fourcc_type dt, const std::vector<uint16_t>& samples) {
  const auto w = static_cast<int32_t>(samples.size());
  guarded_image src(f::Y16, w, 1, w * 2);
  std::vector<uint8_t> bytes;
  // Y16 samples are stored low byte first: 0x1234 goes in as 0x34, 0x12.
  for (uint16_t s : samples) bytes.insert(bytes.end(), {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)});
  src.set_rows(bytes);
  guarded_image dst(dt, w, 1, img::calc_line_bytes(dt, w));
  k(dst.desc(), src.desc());
  EXPECT_TRUE(dst.canaries_intact());
  return dst.rows();
}

TEST(KernelRawPack, KnownGroupsAtEveryLevel) {
  struct ka {
    img::fourcc_type dst;
    std::vector<uint16_t> samples;
    std::vector<uint8_t> bytes;
  };
  // Only the top bits are kept, so 0x1234 and 0x5678 become 0x123 and 0x567. Y12p puts the low
  // byte first: 0x23, then 7 and 1 sharing 0x71, then 0x56. Y12P keeps the high bytes outside and
  // the low nibbles between them (0x12, 0x73, 0x56); Y1DP moves the nibbles to the end. In Y10P
  // the fifth byte collects the low two bits, first sample lowest: 0, 1, 2, 3 give 0xE4.
  const ka cases[] = {
      {f::Y12p, {0x1234, 0x5678}, {0x23, 0x71, 0x56}},
      {f::Y12P, {0x1234, 0x5678}, {0x12, 0x73, 0x56}},
      {f::Y1DP, {0x1234, 0x5678}, {0x12, 0x56, 0x73}},
      {f::Y10p, {0x0040, 0, 0, 0}, {0x01, 0x00, 0x00, 0x00, 0x00}},
      {f::Y10P, {0x0040, 0, 0, 0}, {0x00, 0x00, 0x00, 0x00, 0x01}},
      {f::Y12p, {0xFFFF, 0xFFFF}, {0xFF, 0xFF, 0xFF}},
      {f::Y12P, {0xFFFF, 0xFFFF}, {0xFF, 0xFF, 0xFF}},
      {f::Y1DP, {0xFFFF, 0xFFFF}, {0xFF, 0xFF, 0xFF}},
      {f::Y10p, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {f::Y10P, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      // 0x003F: 0 in 10 bits, 3 in 12 bits.
      {f::Y12p, {0x003F, 0}, {0x03, 0x00, 0x00}},
      {f::Y12P, {0x003F, 0}, {0x00, 0x03, 0x00}},
      {f::Y1DP, {0x003F, 0}, {0x00, 0x00, 0x03}},
      {f::Y10p, {0x003F, 0x003F, 0x003F, 0x003F}, {0, 0, 0, 0, 0}},
      {f::Y10P, {0x003F, 0x003F, 0x003F, 0x003F}, {0, 0, 0, 0, 0}},
      // The Y10P unpacking example, packed back.
      {f::Y10P, {0x8000, 0x4040, 0x2080, 0x10C0}, {0x80, 0x40, 0x20, 0x10, 0xE4}},
  };
  for (const ka& c : cases) {
    for (const mono_pack& m : mono_packs) {
      if (m.dst != c.dst) continue;
      SCOPED_TRACE(std::to_string(c.dst) + " " + std::to_string(c.samples[0]));
      EXPECT_EQ(pack_row(m.c, c.dst, c.samples), c.bytes);
      // The SSE4.1 run needs both a member for this layout and a CPU that can execute it;
      // otherwise the plain check above is all that applies.
      if (m.sse41 == nullptr || !ovk_test::cpu_has(img::simd_sse41)) continue;
      // Repeated over 30 samples: vector steps and plain groups.
      std::vector<uint16_t> many;
      std::vector<uint8_t> expected;
      // Each two-sample group packs to exactly 3 bytes, so repeating the samples 15 times must
      // repeat the bytes 15 times: 30 samples, 45 bytes. The width also meets the 16 pixels that
      // the SSE4.1 table asks for.
      for (int i = 0; i < 15; ++i) {
        many.insert(many.end(), c.samples.begin(), c.samples.end());
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
      }
      EXPECT_EQ(pack_row(m.sse41, c.dst, many), expected);
    }
  }
}

// `sites` names the colours of a 2 x 2 cell in reading order, top row first, so the colour at (x,
// y) is sites[(y & 1) * 2 + (x & 1)].
struct bayer_pack {
  img::fourcc_type dst;
  const char* sites;
  img_pipe::transform_kernel c, sse41;
};
const bayer_pack bayer_packs[] = {
    {f::GRCP, "GRBG", pack_rgb6_to_gr12packed_c, pack_rgb6_to_gr12packed_sse41},
    {f::RGCP, "RGGB", pack_rgb6_to_rg12packed_c, pack_rgb6_to_rg12packed_sse41},
    {f::GBCP, "GBRG", pack_rgb6_to_gb12packed_c, pack_rgb6_to_gb12packed_sse41},
    {f::BGCP, "BGGR", pack_rgb6_to_bg12packed_c, pack_rgb6_to_bg12packed_sse41},
    {f::GRDP, "GRBG", pack_rgb6_to_gr12g_c, pack_rgb6_to_gr12g_sse41},
    {f::RGDP, "RGGB", pack_rgb6_to_rg12g_c, pack_rgb6_to_rg12g_sse41},
    {f::GBDP, "GBRG", pack_rgb6_to_gb12g_c, pack_rgb6_to_gb12g_sse41},
    {f::BGDP, "BGGR", pack_rgb6_to_bg12g_c, pack_rgb6_to_bg12g_sse41},
    {f::GRCp, "GRBG", pack_rgb6_to_gr12p_c, pack_rgb6_to_gr12p_sse41},
    {f::RGCp, "RGGB", pack_rgb6_to_rg12p_c, pack_rgb6_to_rg12p_sse41},
    {f::GBCp, "GBRG", pack_rgb6_to_gb12p_c, pack_rgb6_to_gb12p_sse41},
    {f::BGCp, "BGGR", pack_rgb6_to_bg12p_c, pack_rgb6_to_bg12p_sse41},
    {f::GRAp, "GRBG", pack_rgb6_to_gr10p_c, nullptr},
    {f::RGAp, "RGGB", pack_rgb6_to_rg10p_c, nullptr},
    {f::GBAp, "GBRG", pack_rgb6_to_gb10p_c, nullptr},
    {f::BGAp, "BGGR", pack_rgb6_to_bg10p_c, nullptr},
    {f::GRAP, "GRBG", pack_rgb6_to_gr10g_c, nullptr},
    {f::RGAP, "RGGB", pack_rgb6_to_rg10g_c, nullptr},
    {f::GBAP, "GBRG", pack_rgb6_to_gb10g_c, nullptr},
    {f::BGAP, "BGGR", pack_rgb6_to_bg10g_c, nullptr},
};

// Random RGB6 rows; w x h pixels.
std::vector<uint16_t> random_rgb6(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  // Four 16-bit channels per pixel. The cast comes first so that the product is computed in
  // size_t.
  std::vector<uint16_t> px(static_cast<size_t>(w) * h * 4);
  for (auto& v : px) v = static_cast<uint16_t>(rng());
  return px;
}
std::vector<uint8_t> bytes_of(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> b;
  for (uint16_t v : words) b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  return b;
}

// Packing then unpacking gives each site's channel with the low bits cleared:
// for RGB6 sources of odd height (last row in the even-row colours) and for
// random Y16 rows.
TEST(KernelRawPack, UnpackingGivesTheSamplesBack) {
  // 20 pixels are whole groups for both the 2-pixel and the 4-pixel layouts, so one width serves
  // the full table.
  const int32_t w = 20, h = 5;
  const std::vector<uint16_t> px = random_rgb6(w, h, 7);
  for (const bayer_pack& b : bayer_packs) {
    SCOPED_TRACE(b.sites + std::to_string(b.dst));
    const img::img_type_info info = img::get_img_type_info(b.dst);
    const int bits = info.bits_per_pixel;
    // The cast drops what the shift pushes past bit 15: 12 bits give 0xFFF0, 10 bits give 0xFFC0.
    // A plain mask is enough because packing truncates and does not round.
    const auto mask = static_cast<uint16_t>(0xFFFF << (16 - bits));
    guarded_image src(f::RGB6, w, h, w * 8);
    src.set_rows(bytes_of(px));
    guarded_image packed(b.dst, w, h, img::calc_line_bytes(b.dst, w));
    b.c(packed.desc(), src.desc());
    guarded_image unpacked(f::Y16, w, h, w * 2);
    const img::img_format d16 = img::make_img_format(f::Y16, w, h), sp = img::make_img_format(b.dst, w, h);
    // The unpacker is picked by format and called at once, so every layout in the table needs a
    // plain unpacker to Y16.
    find_raw_unpack_16_c(&d16, &sp)(unpacked.desc(), packed.desc());
    const std::vector<uint8_t> out = unpacked.rows();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // In a GRBG layout, (1, 0) has index 1 and is R, (0, 1) has index 2 and is B. Row 4, the
        // last one, has y & 1 = 0 and so uses the first two letters again.
        const char colour = b.sites[(y & 1) * 2 + (x & 1)];
        // RGB6 stores blue, green, red and a fourth channel that packing ignores.
        const int ch = colour == 'B' ? 0 : colour == 'G' ? 1 : 2;
        const size_t i = static_cast<size_t>(y) * w + x;
        ASSERT_EQ(out[2 * i] | out[2 * i + 1] << 8, px[i * 4 + ch] & mask) << x << "," << y;
      }
  }
  std::mt19937 rng(8);
  // 40 samples are again whole groups for 2 and for 4.
  std::vector<uint16_t> samples(40);
  for (auto& s : samples) s = static_cast<uint16_t>(rng());
  for (const mono_pack& m : mono_packs) {
    const std::vector<uint8_t> packed = pack_row(m.c, m.dst, samples);
    const auto w = static_cast<int32_t>(samples.size());
    guarded_image p(m.dst, w, 1, static_cast<int32_t>(packed.size()));
    p.set_rows(packed);
    guarded_image u(f::Y16, w, 1, w * 2);
    const img::img_format d16 = img::make_img_format(f::Y16, w, 1), sp = img::make_img_format(m.dst, w, 1);
    find_raw_unpack_16_c(&d16, &sp)(u.desc(), p.desc());
    std::vector<uint16_t> expected;
    for (uint16_t s : samples) expected.push_back(static_cast<uint16_t>(s & (0xFFFF << (16 - m.bits))));
    EXPECT_EQ(u.rows(), bytes_of(expected)) << m.dst;
  }
}

TEST(KernelRawPack, Tables) {
  // 12 is three 12-bit layouts times four Bayer orders, 8 is two 10-bit layouts times four. A
  // kernel added to a table needs its count changed here and a row in the arrays above.
  EXPECT_EQ(get_pack_bayer12_table_c().count, 12u);
  EXPECT_EQ(get_pack_bayer10_table_c().count, 8u);
  EXPECT_EQ(get_pack_mono10_table_c().count, 2u);
  EXPECT_EQ(get_pack_mono12_table_c().count, 3u);
  EXPECT_EQ(get_pack_bayer12_table_sse41().count, 12u);
  EXPECT_EQ(get_pack_mono12_table_sse41().count, 3u);
  auto lookup = [](img_pipe::fcc_transform_table t, img::fourcc_type d, img::fourcc_type s, int32_t w, int32_t h) {
    return img_pipe::find_in_table(t.rows, t.count, img::make_img_format(d, w, h), img::make_img_format(s, w, h));
  };
  // Searches the plain tables in turn and returns the first hit, or a null kernel when no table
  // has the pair.
  auto find_c = [&](img::fourcc_type d, img::fourcc_type s, int32_t w, int32_t h) {
    for (auto g : {get_pack_bayer12_table_c, get_pack_bayer10_table_c, get_pack_mono10_table_c, get_pack_mono12_table_c})
      if (auto k = lookup(g(), d, s, w, h)) return k;
    return img_pipe::transform_kernel{};
  };
  auto find_sse = [&](img::fourcc_type d, img::fourcc_type s, int32_t w, int32_t h) {
    for (auto g : {get_pack_bayer12_table_sse41, get_pack_mono12_table_sse41})
      if (auto k = lookup(g(), d, s, w, h)) return k;
    return img_pipe::transform_kernel{};
  };
  for (const bayer_pack& b : bayer_packs) {
    // A null SSE4.1 member stands for a 10-bit layout here, whose groups hold 4 pixels. A 10-bit
    // row that gains an SSE4.1 member would need another way to find its group.
    const int32_t group = b.sse41 ? 2 : 4;
    EXPECT_EQ(find_c(b.dst, f::RGB6, group, 1), b.c);
    EXPECT_EQ(find_c(b.dst, f::RGB6, group * 3, 7), b.c);  // any height
    EXPECT_EQ(find_c(b.dst, f::RGB6, group + 1, 2), nullptr);  // not whole groups
    // 16 is the narrowest width accepted; 14 is whole pairs but too narrow, 17 is wide enough but
    // leaves half a pair. For the 10-bit rows the expected kernel is null as well.
    EXPECT_EQ(find_sse(b.dst, f::RGB6, 16, 3), b.sse41);
    EXPECT_EQ(find_sse(b.dst, f::RGB6, 14, 3), nullptr);
    EXPECT_EQ(find_sse(b.dst, f::RGB6, 17, 3), nullptr);
  }
  for (const mono_pack& m : mono_packs) {
    EXPECT_EQ(find_c(m.dst, f::Y16, m.group, 1), m.c);
    EXPECT_EQ(find_c(m.dst, f::Y16, m.group * 5 + 1, 1), nullptr);
    EXPECT_EQ(find_sse(m.dst, f::Y16, 18, 2), m.sse41);
  }
  // 4 x 4 suits every group size, so these are refused for their formats: mono layouts take no
  // RGB6 source, Bayer layouts no Y16.
  EXPECT_EQ(find_c(f::Y12p, f::RGB6, 4, 4), nullptr);
  EXPECT_EQ(find_c(f::BGCP, f::Y16, 4, 4), nullptr);
}

TEST(KernelRawPack, Sse41AgreesWithPlainOnGuardedImages) {
  auto run = [](img_pipe::transform_kernel k) {
    return [k](const img::img_descriptor& d, const img::img_descriptor& s) { k(d, s); };
  };
  std::vector<int32_t> widths = ovk_test::widths_around(16, 2);
  // All even, because a 12-bit group needs two pixels. From 16 up they leave every even remainder
  // modulo 16, from 0 (16) to 14 (30), so each possible tail length after a 16-pixel block occurs.
  for (int32_t w : {2, 4, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 36, 40}) widths.push_back(w);
  for (const mono_pack& m : mono_packs) {
    if (m.sse41 == nullptr) continue;
    ovk_test::run_cross_level(ovk_test::make_case(
        f::Y16, m.dst, {{"c", img::simd_plain, run(m.c), 2, 1, 2, 1}, {"sse41", img::simd_sse41, run(m.sse41), 16, 1, 2, 1}},
        widths));
  }
  for (const bayer_pack& b : bayer_packs) {
    if (b.sse41 == nullptr) continue;
    SCOPED_TRACE(b.sites + std::to_string(b.dst));
    ovk_test::run_cross_level(ovk_test::make_case(
        f::RGB6, b.dst, {{"c", img::simd_plain, run(b.c), 2, 1, 2, 1}, {"sse41", img::simd_sse41, run(b.sse41), 16, 1, 2, 1}},
        widths));
  }
  // 34 is even and above 16, so the SSE4.1 member is allowed and has a tail to handle. Bands of 8
  // rows start on even rows, which keeps the Bayer rows in phase with the whole image.
  if (ovk_test::cpu_has(img::simd_sse41))
    ovk_test::check_band_identity(
        [](const img::img_descriptor& d, const img::img_descriptor& s) { pack_rgb6_to_bg12p_sse41(d, s); }, f::RGB6,
        f::BGCp, 34, 24, 8);
}

}  // namespace
