/*
 * Queries the pipe table for destinations, sources, in-place types and single pairs, and checks
 * what the set-up of a row writes into its descriptor. The set-up tests fetch a descriptor through
 * find_transform_pipe, or call a set-up function directly, and compare its scratch bytes with the
 * images the pipe will need. No pixels are converted and the tests share only two small helpers,
 * so they can run in any order. Many expected lists follow the order of the table rows, so adding
 * or moving a row can change them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "img/fourcc.h"
#include "img_pipe/pipe_setup.h"
#include "img_pipe/pipe_table.h"

using namespace img_pipe;
namespace fcc = img::fcc;
using codes = std::vector<img::fourcc_type>;

namespace {

// Turns codes into readable text, lowest byte first: 0x44434241 becomes "ABCD" and a space.
// Comparing the strings checks order and length together, and a failure prints letters instead of
// numbers.
std::string text(const codes& list) {
  std::string s;
  for (img::fourcc_type f : list) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(f >> (8 * i));
    s += ' ';
  }
  return s;
}

// Looks up a pair with the same size on both sides. A miss is recorded as a failure and the
// default descriptor is returned, because the fatal assertions of the test library cannot be used
// in a function that returns a value.
transform_pipe_desc pipe_of(img::fourcc_type dst, img::fourcc_type src, int32_t w = 64, int32_t h = 48) {
  transform_pipe_desc desc;
  EXPECT_TRUE(find_transform_pipe(desc, img::make_img_format(dst, w, h), img::make_img_format(src, w, h)));
  return desc;
}

}  // namespace

TEST(PipeTable, TargetsOfASourceInTableOrder) {
  EXPECT_EQ(text(enum_transform_targets(fcc::BA81)),
            text({fcc::BGR4, fcc::BGR3, fcc::I420, fcc::YV12, fcc::BA81, fcc::RAW1, fcc::Y800}));
  EXPECT_EQ(text(enum_transform_targets(fcc::BGR4)), text({fcc::Y800})) << "the identity row is hidden";
  // A type that is known but has no visible row and a code that no row mentions give the same
  // answer, an empty list.
  EXPECT_TRUE(enum_transform_targets(fcc::RAW4).empty());
  EXPECT_TRUE(enum_transform_targets(img::make_fourcc("ABCD")).empty());
}

// Zero means any type in the enumerating calls. can_transform, tested below, takes it as a type
// that is not in the table.
TEST(PipeTable, TargetsOfAnyTypeListEveryVisibleDestinationOnce) {
  const codes all = enum_transform_targets(0);
  // The size is asserted first because begin() + 4 would run past the end of a shorter list.
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(text(codes(all.begin(), all.begin() + 4)), text({fcc::BGR4, fcc::RGB6, fcc::Y800, fcc::Y16}));
  for (size_t i = 0; i < all.size(); ++i) {
    for (size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i], all[j]) << text({all[i]});
  }
  // The reverse check: whatever can be reached from one particular source must also be in the list
  // for any type.
  for (img::fourcc_type src : enum_transform_sources(0)) {
    for (img::fourcc_type dst : enum_transform_targets(src)) {
      EXPECT_NE(std::find(all.begin(), all.end(), dst), all.end()) << text({dst});
    }
  }
  EXPECT_EQ(std::find(all.begin(), all.end(), fcc::BGR3) != all.end(), true);
}

// A pair is looked up in one direction only: RGB6 to BGR4 is found, BGR4 to RGB6 is not. Identity
// rows that the listings hide are found here. The probes name the destination first, while the
// failure text prints the source first.
TEST(PipeTable, CanTransformAnswersFromTheTable) {
  struct probe {
    img::fourcc_type dst, src;
    bool found;
  };
  const probe probes[] = {
      {fcc::Y16, fcc::Y800, false},  {fcc::BGR4, fcc::BGR4, true},  {fcc::BGR3, fcc::BGR3, true},
      {fcc::BGR4, fcc::RGB6, true},  {fcc::RGB6, fcc::BGR4, false}, {fcc::BGR4, 0, false},
      {0, fcc::Y800, false},         {fcc::RGB6, fcc::GRCp, true},  {fcc::Y16, fcc::BG16, true},
      {fcc::BGR4, fcc::P280, true},  {fcc::ADC2, fcc::P2Cp, true},  {fcc::I420, fcc::YV12, false},
  };
  for (const probe& p : probes) {
    EXPECT_EQ(can_transform(p.dst, p.src).found, p.found) << text({p.src, p.dst});
  }
  // Capabilities come from the row's set-up for 256 x 256 probes.
  const transform_capability bayer = can_transform(fcc::BGR4, fcc::RGGB);
  // Entries 0 to 6 are set for plain Bayer and 7 to 9 are clear; the PWL source below sets entry
  // 9.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bayer.caps[i], i <= 6 ? 1 : 0) << i;
  const transform_capability pwl = can_transform(fcc::BGR4, fcc::PWL2);
  EXPECT_EQ(pwl.caps[9], 1);
  EXPECT_EQ(pwl.caps[7], 0);
  const transform_capability none = can_transform(fcc::BGR3, fcc::RGB6);
  // Where no capabilities apply the array is zeroed, so it can be read without looking at the
  // found flag first.
  for (uint8_t c : none.caps) EXPECT_EQ(c, 0);
}

TEST(PipeTable, SourcesOfADestination) {
  const codes rgb6 = enum_transform_sources(fcc::RGB6);
  // The exact count makes the test notice a row added for this destination or lost from it, even
  // in the middle of the list.
  ASSERT_EQ(rgb6.size(), 32u);
  EXPECT_EQ(text(codes(rgb6.begin(), rgb6.begin() + 4)), text({fcc::BG10, fcc::GB10, fcc::BA10, fcc::RG10}));
  EXPECT_EQ(rgb6.back(), fcc::RG16);
  const codes bgr4 = enum_transform_sources(fcc::BGR4);
  EXPECT_EQ(std::find(bgr4.begin(), bgr4.end(), fcc::BGR4), bgr4.end()) << "hidden rows are skipped";
}

TEST(PipeTable, InplaceFormats) {
  const codes all = enum_inplace_formats();
  ASSERT_EQ(all.size(), 46u);
  EXPECT_EQ(text(codes(all.begin(), all.begin() + 4)), text({fcc::BA81, fcc::GBRG, fcc::GRBG, fcc::RGGB}));
  EXPECT_EQ(text(codes(all.end() - 3, all.end())), text({fcc::YUY2, fcc::Y412, fcc::Y411}));
  EXPECT_TRUE(can_transform_inplace(fcc::Y10p).found);
  EXPECT_FALSE(can_transform_inplace(fcc::BGR4).found);
  EXPECT_FALSE(can_transform_inplace(0).found);
  transform_pipe_desc desc;
  ASSERT_TRUE(find_inplace_pipe(desc, img::make_img_format(fcc::YUY2, 64, 4)));
  // An in-place set-up fills run_inplace only. A caller that used run on such a descriptor would
  // call a null pointer.
  EXPECT_EQ(desc.run, nullptr);
  EXPECT_NE(desc.run_inplace, nullptr);
}

TEST(PipeSetup, ScratchBytesFollowTheImagesEachPipeTakes) {
  // At 64 x 48 an image takes 384 bytes for each bit of pixel depth, which is a multiple of 32.
  // The arena's rounding therefore adds nothing, and plain sums of image sizes can be expected.
  const int32_t w = 64, h = 48;
  auto S = [&](img::fourcc_type f) { return uint64_t(img::calc_data_size(f, w, h)); };
  struct row {
    img::fourcc_type dst, src;
    uint64_t bytes;
  };
  const row rows[] = {
      {fcc::RAW2, fcc::BG12, S(fcc::RAW2)},  // even without smoothing
      {fcc::Y16, fcc::BG16, 0},             // a 16-bit Bayer source is used as it is
      {fcc::Y16, fcc::RG12, S(fcc::RAW2)},
      {fcc::Y16, fcc::GRCp, S(fcc::RAW2)},
      {fcc::Y800, fcc::RGGB, S(fcc::BGR3)},
      {fcc::Y800, fcc::BA10, S(fcc::BGR3) + S(fcc::RAW1)},
      {fcc::BA81, fcc::BA81, 0},
      {fcc::BGR4, fcc::YUY2, 0},
      {fcc::YUY2, fcc::YUY2, 2 * S(fcc::YU8p)},
      {fcc::RGB6, fcc::GB16, 2 * uint64_t(w * 64 / 8) + 2 * S(fcc::YUGp)},
      {fcc::BGR4, fcc::P180, S(fcc::ADp1) + S(fcc::Y800)},
      {fcc::BGR4, fcc::BA81, 2 * uint64_t(w * 4) + 2 * S(fcc::YU8p) + S(fcc::BA81)},
  };
  for (const row& r : rows) EXPECT_EQ(pipe_of(r.dst, r.src, w, h).scratch_bytes, r.bytes) << text({r.src, r.dst});
}

TEST(PipeSetup, ScratchImagesAreCountedInWholeArenaGrains) {
  // 101 x 75 mono images are 7575 bytes; the arena hands out 7584 for each.
  EXPECT_EQ(scratch_image_bytes(fcc::Y800, 101, 75), 7584u);
  // The set-up has to reserve the rounded size. With the bare image size the later allocation,
  // which rounds up, would not fit.
  EXPECT_EQ(pipe_of(fcc::Y800, fcc::RGGB, 101, 75).scratch_bytes, scratch_image_bytes(fcc::BGR3, 101, 75));
  // A compressed type has no size that follows from width and height, so nothing is reserved.
  EXPECT_EQ(scratch_image_bytes(fcc::MJPG, 8, 8), 0u);
}

TEST(PipeSetup, PolarizationDisplayServesOnlyItsSources) {
  transform_pipe_desc desc;
  const img::img_format bgr4 = img::make_img_format(fcc::BGR4, 64, 64);
  // The set-up function returns nothing, so a source it does not serve shows only in the
  // descriptor: run stays null. This call comes first, while the descriptor is still fresh, so no
  // pointer from an accepted source can hide the refusal.
  setup_transform_polarization_img_to_XX(desc, bgr4, img::make_img_format(fcc::P116, 64, 64));
  EXPECT_EQ(desc.run, nullptr);
  EXPECT_EQ(desc.scratch_bytes, 0u);
  setup_transform_polarization_img_to_XX(desc, bgr4, img::make_img_format(fcc::P180, 64, 64));
  EXPECT_NE(desc.run, nullptr);
  EXPECT_EQ(desc.caps[8], 1);
  setup_transform_polarization_img_to_XX(desc, bgr4, img::make_img_format(fcc::P280, 64, 64));
  EXPECT_EQ(desc.caps[7], 1);
  // A 12-bit packed source reserves its unpacked image at the source's size.
  setup_transform_polarization_img_to_XX(desc, img::make_img_format(fcc::RAW2, 64, 64),
                                         img::make_img_format(fcc::P1Cp, 64, 64));
  // Two bytes for each of 64 x 64 pixels make 8192 bytes.
  EXPECT_EQ(desc.scratch_bytes, uint64_t(img::calc_data_size(fcc::Y16, 64, 64)));
}
