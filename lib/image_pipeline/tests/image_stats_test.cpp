/*
 * Checks image statistics against values worked out by hand from small synthetic images. The
 * sampling tests let sample_color_cells fill a caller's buffer through a stats_sample_list, then
 * pass that list to whitebalance_from_samples, while empia_whitebalance_stats takes a vector and
 * sizes it itself. The list points into the vector's storage, so the vector has to outlive it and
 * must not be resized while the list is in use.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "harness/plain_image.h"
#include "img_pipe/image_stats.h"

using namespace img_pipe;
using img::img_descriptor;
namespace fcc = img::fcc;

namespace {

using image = ovk_test::plain_image;

// An RGGB mosaic with constant red, greens and blue.
image rggb(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  image im(fcc::RGGB, w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const bool even_row = y % 2 == 0, even_col = x % 2 == 0;
      // Even rows alternate r and g, odd rows g and b. The index relies on rows of exactly w
      // bytes.
      im.bytes[size_t(y * w + x)] = even_row ? (even_col ? r : g) : (even_col ? g : b);
    }
  }
  // Moving the vector keeps its buffer, so desc stays valid in the returned image. The desc of a
  // copy would still point at the original's bytes.
  return im;
}

}  // namespace

TEST(ImageStats, RawPacking) {
  struct row {
    img::fourcc_type f;
    uint32_t kind;
    bool mono;
    uint8_t phase;
  };
  const row rows[] = {{fcc::BA12, 3, false, 2}, {fcc::Y10p, 2, true, 0}, {fcc::RGDP, 4, false, 3},
                      {fcc::GBCP, 5, false, 1}, {fcc::BGAP, 1, false, 0}, {fcc::Y12, 3, true, 0}};
  for (const row& r : rows) {
    const raw_packing_info info = get_raw_packing(r.f);
    EXPECT_EQ(info.kind, r.kind) << r.f;
    EXPECT_EQ(info.mono, r.mono) << r.f;
    if (!r.mono) {
      EXPECT_EQ(info.phase, r.phase) << r.f;
    }
  }
  EXPECT_EQ(get_raw_packing(fcc::BA81).kind, 7u);
  EXPECT_EQ(get_raw_packing(fcc::BGR4).kind, 7u);
}

TEST(ImageStats, GridSteps) {
  struct row {
    int32_t w, h, sx, sy;
  };
  // One side of 3 zeroes both steps. The last two sizes pin the change of step: 81 x 61 still has
  // 1, 82 x 62 has 2.
  const row rows[] = {{3, 100, 0, 0}, {100, 3, 0, 0}, {40, 30, 1, 1}, {4100, 3100, 100, 100}, {81, 61, 1, 1},
                      {82, 62, 2, 2}};
  for (const row& r : rows) {
    const grid_step s = stats_grid_step(image(fcc::Y800, r.w, r.h).desc);
    EXPECT_EQ(s.x, r.sx) << r.w;
    EXPECT_EQ(s.y, r.sy) << r.h;
  }
}

TEST(ImageStats, WhiteBalanceFromBayerCells) {
  std::vector<uint32_t> buffer(max_stats_samples);
  stats_sample_list list{0, buffer.data(), buffer.size()};
  const image im = rggb(40, 30, 200, 100, 50);
  // Steps of 1 from (1, 1): 38 x 28 cells, each in the image's own colours.
  EXPECT_EQ(sample_color_cells(im.desc, list), 38u * 28u);
  // Red sits in the lowest byte, followed by green, blue and the second green: 200, 100, 50 and
  // 100 pack to 0x643264C8.
  EXPECT_EQ(list.samples[0], 200u | 100u << 8 | 50u << 16 | 100u << 24);
  EXPECT_EQ(list.samples[1], list.samples[0]);
  const whitebalance_params wb = whitebalance_from_samples(list);
  EXPECT_EQ(wb.enable, 1);
  // The gains lift the colours to the strongest one, red at 200: 200 / 200 = 1, 200 / 100 = 2 for
  // both greens and 200 / 50 = 4 for blue.
  EXPECT_FLOAT_EQ(wb.gains[0], 1.0f);
  EXPECT_FLOAT_EQ(wb.gains[1], 2.0f);
  EXPECT_FLOAT_EQ(wb.gains[2], 4.0f);
  EXPECT_FLOAT_EQ(wb.gains[3], 2.0f);

  // No finite gain lifts a blue of 0 to 200, so the expected result is disabled with neutral
  // gains.
  const image no_blue = rggb(40, 30, 200, 100, 0);
  sample_color_cells(no_blue.desc, list);
  const whitebalance_params neutral = whitebalance_from_samples(list);
  EXPECT_EQ(neutral.enable, 0);
  for (float g : neutral.gains) EXPECT_EQ(g, 1.0f);
}

TEST(ImageStats, BgrAndUnsampledTypes) {
  std::vector<uint32_t> buffer(max_stats_samples);
  stats_sample_list list{0, buffer.data(), buffer.size()};
  image bgr(fcc::BGR3, 40, 30);
  for (size_t i = 0; i < bgr.bytes.size(); i += 3) bgr.bytes[i] = 10, bgr.bytes[i + 1] = 20, bgr.bytes[i + 2] = 30;
  EXPECT_EQ(sample_color_cells(bgr.desc, list), 38u * 29u);
  // Pixel bytes are stored blue, green, red, while a sample starts with red and holds green twice.
  EXPECT_EQ(list.samples[0], 30u | 20u << 8 | 10u << 16 | 20u << 24);
  EXPECT_EQ(sample_color_cells(image(fcc::YUY2, 40, 30).desc, list), 0u);
  EXPECT_EQ(sample_color_cells(image(fcc::RGGB, 3, 100).desc, list), 0u);
}

TEST(ImageStats, SamplesFitTheWorstCaseBuffer) {
  std::vector<uint32_t> buffer;
  // 81 x 61 is the largest size in GridSteps with a step of 1. It yields 79 x 59 = 4661 mosaic
  // samples and 79 x 60 = 4740 for BGR4, both within the 80 x 60 = 4800 entries of the buffer.
  const image worst = rggb(81, 61, 90, 90, 90);
  const whitebalance_params wb = empia_whitebalance_stats(image(fcc::Y800, 81, 61, 90).desc, buffer);
  EXPECT_EQ(buffer.size(), 80u * 60u);
  EXPECT_EQ(wb.enable, 1);
  // Built after the call above, because sizing the buffer there can move its storage.
  stats_sample_list list{0, buffer.data(), buffer.size()};
  EXPECT_EQ(sample_color_cells(worst.desc, list), 79u * 59u);
  EXPECT_EQ(sample_color_cells(image(fcc::BGR4, 81, 61).desc, list), 79u * 60u);
}

TEST(ImageStats, EmpiaStatsReadMonoAsBayer) {
  std::vector<uint32_t> buffer;
  image mono(fcc::Y800, 40, 30);
  const image colours = rggb(40, 30, 200, 100, 50);
  mono.bytes = colours.bytes;
  // Assigning the vector can move its storage, so the descriptor is pointed at it again.
  mono.desc.planes[0].data = mono.bytes.data();
  const whitebalance_params wb = empia_whitebalance_stats(mono.desc, buffer);
  EXPECT_FLOAT_EQ(wb.gains[2], 4.0f);
  EXPECT_EQ(empia_whitebalance_stats(image(fcc::BGR4, 40, 30).desc, buffer).enable, 0);
}

TEST(ImageStats, Brightness) {
  struct row {
    img::fourcc_type f;
    int32_t w, h;
    uint8_t fill;
    float mean, clipped;
  };
  // A value of 240 counts as clipped and 239 does not; -1 is expected for an image that is too
  // small or of an unsampled type. Two 0xF0 bytes make the Y16 sample 0xF0F0, and 61680 / 65535
  // equals 240 / 255.
  const row rows[] = {
      {fcc::Y800, 40, 30, 240, 240.0f / 255, 1.0f}, {fcc::Y800, 40, 30, 239, 239.0f / 255, 0.0f},
      {fcc::Y800, 3, 100, 10, -1.0f, -1.0f},        {fcc::YUY2, 40, 30, 10, -1.0f, -1.0f},
      {fcc::RAW1, 40, 30, 10, 0.5f, 0.0f},          {fcc::Y16, 40, 30, 0xF0, 240.0f / 255, 1.0f},
  };
  for (const row& r : rows) {
    const brightness_stats s = calc_brightness_stats(image(r.f, r.w, r.h, r.fill).desc);
    EXPECT_FLOAT_EQ(s.mean, r.mean) << r.f << " " << int(r.fill);
    EXPECT_FLOAT_EQ(s.clipped, r.clipped) << r.f << " " << int(r.fill);
  }
}

TEST(ImageStats, AutoSamplingAndFormatClasses) {
  auto samples = std::make_unique<auto_samples>();
  image floats(fcc::RGf0, 40, 30);
  auto* f = reinterpret_cast<float*>(floats.bytes.data());
  for (int32_t y = 0; y < 30; ++y) {
    // The greens are 0.4 on even rows and 0.2 on odd ones, so the expected 0.3 shows that a cell's
    // two greens are averaged.
    for (int32_t x = 0; x < 40; ++x) f[y * 40 + x] = (y % 2 == 0) ? (x % 2 == 0 ? 0.8f : 0.4f) : (x % 2 == 0 ? 0.2f : 0.1f);
  }
  ASSERT_TRUE(auto_sample_by_img(floats.desc, *samples));
  EXPECT_EQ(samples->is_float, 1u);
  EXPECT_FLOAT_EQ(samples->floats[0].red, 0.8f);
  EXPECT_FLOAT_EQ(samples->floats[0].green, 0.3f);
  EXPECT_FLOAT_EQ(samples->floats[0].blue, 0.1f);
  // Reusing the same object checks that is_float returns to 0 after a float image.
  ASSERT_TRUE(auto_sample_by_img(rggb(40, 30, 9, 9, 9).desc, *samples));
  EXPECT_EQ(samples->is_float, 0u);

  EXPECT_TRUE(is_cell_sampled_format(fcc::BA16));
  EXPECT_TRUE(is_cell_sampled_format(fcc::GRCp));
  EXPECT_TRUE(is_cell_sampled_format(fcc::BGR3));
  EXPECT_FALSE(is_cell_sampled_format(fcc::Y10));
  EXPECT_FALSE(is_cell_sampled_format(fcc::YUY2));
  EXPECT_TRUE(can_auto_sample(fcc::PWL1));
  EXPECT_TRUE(can_auto_sample(fcc::BAf0));
  EXPECT_FALSE(can_auto_sample(fcc::Y800));
}
