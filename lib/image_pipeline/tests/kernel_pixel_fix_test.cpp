// Pixel fix: scratch size, the size conditions of both members, images whose
// gains are all 1, the periodic-gain example, Y16 against Y800, SSE4.1
// against plain, and a scratch that is too small.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "harness/cross_level.h"
#include "img/img_type_info.h"
#include "kernels/pixel_fix.h"
#include "kernels/raw_unpack_rules.h"

namespace {

using namespace img_filter;
using ovk_test::guarded_image;
namespace f = img::fcc;

using fix_kernel = void (*)(const img::img_descriptor*, const filter_params*);

// Scratch memory of the size the pipe reserves, 32-byte aligned like the arena's blocks.
struct scratch {
  explicit scratch(const img::img_descriptor& d)
      : bytes(pixelfix_scratch_size(img::to_format(d)).bytes),
        data(static_cast<uint8_t*>(::operator new(bytes, std::align_val_t{32}))) {}
  ~scratch() { ::operator delete(data, std::align_val_t{32}); }
  size_t bytes;
  uint8_t* data;
  filter_params params(size_t size_delta = 0) const {
    filter_params p;
    p.scratch = data;
    p.scratch_size = bytes - size_delta;
    return p;
  }
};

// Runs a member in place and returns the rows.
std::vector<uint8_t> fix(fix_kernel k, guarded_image& im, size_t size_delta = 0) {
  const img::img_descriptor d = im.desc();
  scratch s(d);
  const filter_params p = s.params(size_delta);
  k(&d, &p);
  EXPECT_TRUE(im.canaries_intact());
  return im.rows();
}

// Position 0 of every 2 x 4 cell at `low`, the others at `high`.
void fill_pattern(guarded_image& im, int low, int high, int scale = 1) {
  const img::img_descriptor d = im.desc();
  for (int32_t y = 0; y < d.height; ++y)
    for (int32_t x = 0; x < d.width; ++x) {
      const int v = ((y % 4) == 0 && (x % 2) == 0 ? low : high) * scale;
      if (d.type == f::Y16) rows::store_u16(im.row(y), x, static_cast<uint16_t>(v));
      else im.row(y)[x] = static_cast<uint8_t>(v);
    }
}

TEST(KernelPixelFix, ScratchSize) {
  EXPECT_EQ(sizeof(pixelfix_scratch), 8784u);
  const pixelfix_scratch_need n = pixelfix_scratch_size(img::make_img_format(f::Y800, 1920, 1080));
  EXPECT_EQ(n.bytes, static_cast<size_t>((1920 / 4 + 1) * (1080 / 8 + 1)) * 4 + 8784);
  EXPECT_EQ(n.block_rows, 1080 / 8 + 1);
  EXPECT_EQ(pixelfix_scratch_size(img::make_img_format(f::Y16, 6, 4)).bytes, 2u * 1 * 4 + 8784);
}

// Sizes outside a member's condition, and types other than Y800 and Y16, are
// left as they are; a width of 6 is corrected by the plain member only.
TEST(KernelPixelFix, SizeConditionsAndTypes) {
  struct size_case {
    img::fourcc_type type;
    int32_t w, h;
    bool plain_changes, sse_changes;
  };
  const size_case cases[] = {
      {f::Y800, 7, 8, false, false},  {f::Y800, 8, 6, false, false}, {f::Y800, 6, 8, true, false},
      {f::Y800, 8, 8, true, true},    {f::Y16, 8, 4, true, true},    {f::RGGB, 8, 8, false, false},
      {f::BA16, 8, 8, false, false},
  };
  for (const size_case& c : cases) {
    for (auto [level, k, changes] : {std::tuple{"c", &pixel_fix_c, c.plain_changes},
                                     std::tuple{"sse41", &pixel_fix_sse41, c.sse_changes}}) {
      if (std::string(level) == "sse41" && !ovk_test::cpu_has(img::simd_sse41)) continue;
      SCOPED_TRACE(std::string(level) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
      const int bytes = c.type == f::Y16 || c.type == f::BA16 ? 2 : 1;
      guarded_image im(c.type, c.w, c.h, c.w * bytes);
      fill_pattern(im, 100, 125);
      const std::vector<uint8_t> before = im.rows();
      EXPECT_EQ(fix(k, im) != before, changes);
    }
  }
}

// All gains are 1 when every class with samples has equal means (a uniform
// image) and when no block is sampled (mean at or above 240).
TEST(KernelPixelFix, ImagesWhoseGainsAreOne) {
  for (int value : {0, 37, 239, 250, 255}) {
    for (fix_kernel k : {&pixel_fix_c, &pixel_fix_sse41}) {
      if (k == &pixel_fix_sse41 && !ovk_test::cpu_has(img::simd_sse41)) continue;
      guarded_image im(f::Y800, 64, 32, 64);
      im.fill(static_cast<uint8_t>(value));
      EXPECT_EQ(fix(k, im), std::vector<uint8_t>(64 * 32, static_cast<uint8_t>(value))) << value;
    }
  }
}

// 256 x 1024 pixels (8,192 blocks), position 0 at 100 and the rest at 125:
// every block is in class 3 at level 121, position 0 gets gain 1.25 at every
// level and ends at 125 like the others. Y16 at 256 times the values gets the
// same gains.
TEST(KernelPixelFix, PeriodicGainPatternIsEvenedOut) {
  guarded_image im(f::Y800, 256, 1024, 256);
  fill_pattern(im, 100, 125);
  EXPECT_EQ(fix(pixel_fix_c, im), std::vector<uint8_t>(256 * 1024, 125));

  const img::img_descriptor d8 = im.desc();
  fill_pattern(im, 100, 125);
  scratch s8(d8);
  const filter_params p8 = s8.params();
  ASSERT_NE(pixelfix_prepare(d8, p8), nullptr);
  const auto* t8 = reinterpret_cast<const pixelfix_scratch*>(s8.data);
  EXPECT_EQ(t8->bins[3].count, 8192u);
  EXPECT_TRUE(t8->bins[3].usable);
  EXPECT_EQ(t8->block_levels[0], 121);
  for (int level : {0, 121, 255}) {
    EXPECT_FLOAT_EQ(t8->table[level][0], 1.25f) << level;
    for (int k = 1; k < 8; ++k) EXPECT_FLOAT_EQ(t8->table[level][k], 1.0f) << level << " " << k;
  }

  guarded_image im16(f::Y16, 256, 1024, 512);
  fill_pattern(im16, 100, 125, 256);
  const img::img_descriptor d16 = im16.desc();
  scratch s16(d16);
  const filter_params p16 = s16.params();
  ASSERT_NE(pixelfix_prepare(d16, p16), nullptr);
  const auto* t16 = reinterpret_cast<const pixelfix_scratch*>(s16.data);
  EXPECT_EQ(t16->block_levels[0], 121);
  EXPECT_EQ(std::memcmp(t16->table, t8->table, sizeof t8->table), 0);
  std::vector<uint8_t> expected16;
  for (int i = 0; i < 256 * 1024; ++i) expected16.insert(expected16.end(), {0x00, 125});
  EXPECT_EQ(fix(pixel_fix_c, im16), expected16);
}

// A small image has no class with more than 4,096 blocks: every level gets
// the gains of the overall means.
TEST(KernelPixelFix, SmallImagesUseTheOverallMeans) {
  guarded_image im(f::Y800, 64, 64, 64);
  std::mt19937 rng(2);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) im.row(y)[x] = static_cast<uint8_t>(((y % 4) * 2 + x % 2) * 10 + rng() % 100);
  const img::img_descriptor d = im.desc();
  scratch s(d);
  const filter_params p = s.params();
  const pixelfix_scratch* fx = pixelfix_prepare(d, p);
  ASSERT_NE(fx, nullptr);
  for (int i = 1; i < 7; ++i) EXPECT_FALSE(fx->bins[i].usable) << i;
  for (int level = 0; level < 256; ++level)
    for (int k = 0; k < 8; ++k) ASSERT_NEAR(fx->table[level][k], fx->table[0][k], 1e-6f) << level << " " << k;
  EXPECT_GT(fx->table[0][0], 1.0f);  // position 0 is the darkest
}

// SSE4.1 rounds where plain truncates: equal or one above.
TEST(KernelPixelFix, Sse41IsPlainOrOneAbove) {
  if (!ovk_test::cpu_has(img::simd_sse41)) GTEST_SKIP() << "no SSE4.1";
  for (img::fourcc_type t : {f::Y800, f::Y16}) {
    const int bytes = t == f::Y16 ? 2 : 1;
    for (auto [w, h] : {std::pair{256, 1024}, std::pair{68, 36}}) {
      SCOPED_TRACE(std::to_string(t) + " " + std::to_string(w) + "x" + std::to_string(h));
      guarded_image a(t, w, h, w * bytes, {13, false, false, false}), b(t, w, h, w * bytes, {0, false, true, false});
      std::mt19937 rng(static_cast<uint32_t>(w));
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          // A gradient over the image with a per-position offset and noise.
          const int v = (y * 200 / h) + ((y % 4) * 2 + x % 2) * 3 + static_cast<int>(rng() % 5);
          for (guarded_image* im : {&a, &b}) {
            if (bytes == 2) rows::store_u16(im->row(y), x, static_cast<uint16_t>(v * 256 + x % 256));
            else im->row(y)[x] = static_cast<uint8_t>(v);
          }
        }
      const std::vector<uint8_t> before = a.rows();
      const std::vector<uint8_t> pa = fix(pixel_fix_c, a), pb = fix(pixel_fix_sse41, b);
      EXPECT_NE(pa, before);
      ASSERT_EQ(pa.size(), pb.size());
      for (size_t i = 0; i < pa.size(); i += bytes) {
        const int va = bytes == 2 ? pa[i] | pa[i + 1] << 8 : pa[i];
        const int vb = bytes == 2 ? pb[i] | pb[i + 1] << 8 : pb[i];
        ASSERT_TRUE(vb == va || vb == va + 1) << "element " << i / bytes << ": " << va << " vs " << vb;
      }
    }
  }
}

// A scratch smaller than pixelfix_scratch_size leaves the image as it is.
TEST(KernelPixelFix, TooSmallScratchLeavesTheImage) {
  for (fix_kernel k : {&pixel_fix_c, &pixel_fix_sse41}) {
    if (k == &pixel_fix_sse41 && !ovk_test::cpu_has(img::simd_sse41)) continue;
    guarded_image im(f::Y800, 64, 32, 64);
    fill_pattern(im, 100, 125);
    const std::vector<uint8_t> before = im.rows();
    EXPECT_EQ(fix(k, im, 1), before);
    const img::img_descriptor d = im.desc();
    filter_params none;
    k(&d, &none);
    EXPECT_EQ(im.rows(), before);
  }
}

}  // namespace
