/*
 * Checks the image type table, the size arithmetic built on it, and the routines that copy and
 * fill images through a descriptor. The path runs from a type code to a format with a byte size,
 * then to a descriptor whose plane pointers and pitches lie over memory the test owns, then to the
 * copy or fill call. Several tests prefill the destination with 0xEE, so that a write into line
 * padding or past the stated size shows up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "img/image_copy.h"
#include "img/img_descriptor.h"
#include "img/img_type_info.h"

using namespace img;

// An unknown code reports -1 bits, which keeps it apart from a listed compressed type: the MJPG
// row below reports 0. The granularity and plane count are still 1.
TEST(ImgTypeInfo, UnlistedCodesReportMinusOneBits) {
  for (fourcc_type code : {fourcc_type{0}, make_fourcc("ABCD"), make_fourcc("Y16_")}) {
    const img_type_info info = get_img_type_info(code);
    EXPECT_EQ(info.bits_per_pixel, -1);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.kind, 0u);
    EXPECT_EQ(info.granularity_x, 1);
    EXPECT_EQ(info.granularity_y, 1);
    EXPECT_EQ(info.plane_count, 1);
  }
}

TEST(ImgTypeInfo, TableRows) {
  struct row {
    fourcc_type code;
    int32_t bits;
    uint32_t flags;
    uint16_t kind;
    // Granularity is a pixel group, as with Y10P: 4 pixels of 10 bits fill exactly 5 bytes. For
    // planar types the bits above cover all planes together, so I420 has 8 + 2 + 2 = 12 per pixel.
    int32_t gx, gy, planes;
  };
  const row rows[] = {
      {fcc::Y800, 8, type_flag_mono, 0, 1, 1, 1},
      {fcc::BA81, 8, 0, 0, 1, 1, 1},
      {fcc::Y10, 16, type_flag_mono, 0, 1, 1, 1},
      {fcc::BG12, 16, 0, 0, 1, 1, 1},
      {fcc::Y10P, 10, type_flag_mono, 0, 4, 1, 1},
      {fcc::Y12p, 12, type_flag_mono, 0, 2, 1, 1},
      {fcc::GRAp, 10, 0, 0, 4, 1, 1},
      {fcc::RGDP, 12, 0, 0, 2, 1, 1},
      {fcc::RGf0, 32, type_flag_float, 0, 1, 1, 1},
      {fcc::MONf, 32, type_flag_mono | type_flag_float, 0, 1, 1, 1},
      {fcc::HSV3, 24, type_flag_hsv, 0, 1, 1, 1},
      {fcc::RGB6, 64, 0, 0, 1, 1, 1},
      {fcc::UYVY, 16, type_flag_yuv, 0, 2, 1, 1},
      {fcc::Y412, 12, type_flag_yuv, 0, 4, 1, 1},
      {fcc::I420, 12, type_flag_yuv, 0, 2, 2, 3},
      {fcc::SGB6, 12, type_flag_yuv, 0, 2, 2, 2},
      {fcc::YUfp, 96, type_flag_yuv | type_flag_float, 0, 1, 1, 3},
      {fcc::PWL1, 12, 0, type_kind_pwl, 2, 1, 1},
      {fcc::P2Cp, 12, 0, type_kind_polarization, 2, 2, 1},
      {fcc::ADC2, 128, 0, type_kind_polarization, 1, 1, 1},
      {fcc::ADp2, 16, 0, type_kind_polarization, 1, 1, 4},
      {fcc::MJPG, 0, 0, 0, 1, 1, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.code);
    const img_type_info info = get_img_type_info(r.code);
    EXPECT_EQ(info.bits_per_pixel, r.bits);
    EXPECT_EQ(info.flags, r.flags);
    EXPECT_EQ(info.kind, r.kind);
    EXPECT_EQ(info.granularity_x, r.gx);
    EXPECT_EQ(info.granularity_y, r.gy);
    EXPECT_EQ(info.plane_count, r.planes);
  }
  const img_type_info yv12 = get_img_type_info(fcc::YV12);
  EXPECT_EQ(yv12.planes[0].fourcc, fcc::Y800);
  EXPECT_EQ(yv12.planes[2].fourcc, fcc::RAW1);
  EXPECT_EQ(yv12.planes[2].x_divisor, 2);
  EXPECT_EQ(yv12.planes[2].y_divisor, 2);
  // An unused plane slot has type 0 but a divisor of 1, so dividing by it without checking the
  // slot changes nothing.
  EXPECT_EQ(yv12.planes[3].fourcc, 0u);
  EXPECT_EQ(yv12.planes[3].x_divisor, 1);
  // Packed types carry no plane entries.
  EXPECT_EQ(get_img_type_info(fcc::BGR4).planes[0].fourcc, 0u);
  EXPECT_EQ(get_img_type_info(fcc::BGR4).planes[0].bits_per_pixel, 0);
}

TEST(ImgTypeInfo, LineAndDataSizes) {
  // 8 pixels x 10 bits = 80 bits, or 10 bytes.
  EXPECT_EQ(calc_line_bytes(fcc::Y10P, 8), 10);
  EXPECT_EQ(calc_data_size(fcc::I420, 640, 480), 460800);
  EXPECT_EQ(calc_data_size(fcc::SGB6, 640, 480), 460800);
  EXPECT_EQ(calc_data_size(fcc::YU8p, 640, 480), 640 * 480 * 3);
  EXPECT_EQ(calc_data_size(fcc::BGR4, 4096, 3000), 4096 * 3000 * 4);
  // 16384 x 8192 x 4 is 2^29 bytes and fits the 32-bit size field. The RGB6 case below is 2^35
  // bytes, which needs the 64-bit calculation.
  EXPECT_TRUE(fits_size_field(fcc::BGR4, 16384, 16384 / 2));
  EXPECT_FALSE(fits_size_field(fcc::RGB6, 65536, 65536));
  EXPECT_EQ(calc_data_size64(fcc::RGB6, 65536, 65536), int64_t{65536} * 65536 * 8);
}

TEST(ImgDescriptor, ForMemoryPlanarLayouts) {
  std::vector<uint8_t> mem(460800);
  // Planes follow each other without gaps: 640 x 480 puts the second at 307200, and its 320 x 240
  // bytes put the third at 384000.
  const img_descriptor i420 = make_img_descriptor_for_memory(make_img_format(fcc::I420, 640, 480), mem.data());
  EXPECT_EQ(i420.size, 460800);
  EXPECT_EQ(i420.flags, 0u);
  EXPECT_EQ(i420.planes[0].pitch, 640);
  EXPECT_EQ(i420.planes[1].pitch, 320);
  EXPECT_EQ(i420.planes[2].pitch, 320);
  EXPECT_EQ(i420.planes[1].data - mem.data(), 307200);
  EXPECT_EQ(i420.planes[2].data - mem.data(), 384000);
  EXPECT_EQ(i420.planes[3].data, nullptr);

  const img_descriptor sgb6 = make_img_descriptor_for_memory(fcc::SGB6, 640, 480, 460800, mem.data());
  // The second plane interleaves two half-width channels, so its pitch is again 640 while it has
  // only 240 lines: 307200 + 153600 = 460800.
  EXPECT_EQ(sgb6.planes[0].pitch, 640);
  EXPECT_EQ(sgb6.planes[1].pitch, 640);
  EXPECT_EQ(sgb6.planes[1].data - mem.data(), 307200);
  EXPECT_EQ(sgb6.planes[2].data, nullptr);

  const img_descriptor bgr3 = make_img_descriptor_for_memory(make_img_format(fcc::BGR3, 5, 2), mem.data());
  EXPECT_EQ(bgr3.planes[0].pitch, 15);
  EXPECT_EQ(bgr3.planes[1].data, nullptr);
}

namespace {

// Owns the bytes that its descriptor points into. A copied buffer would keep a descriptor pointing
// at the original's bytes, so the tests build each one in place.
struct buffer {
  std::vector<uint8_t> bytes;
  img_descriptor desc;
  buffer(fourcc_type type, int32_t w, int32_t h, int32_t pitch, uint8_t fill = 0)
      : bytes(static_cast<size_t>(pitch) * h, fill) {
    desc.type = type;
    desc.width = w;
    desc.height = h;
    // The size counts pitch x height, padding included. Only plane 0 is set, so the struct suits
    // single-plane types.
    desc.size = static_cast<int32_t>(bytes.size());
    desc.planes[0] = {bytes.data(), pitch};
  }
};

}  // namespace

TEST(CopyImage, PackedLinesHonourEachPitch) {
  buffer src(fcc::BGR4, 4, 4, 16);
  // The 64 source bytes are all different and none equals 0xEE, so a misplaced or skipped line
  // cannot pass by chance.
  std::iota(src.bytes.begin(), src.bytes.end(), uint8_t{1});
  buffer dst(fcc::BGR4, 4, 4, 32, 0xEE);
  copy_image(dst.desc, src.desc);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(std::memcmp(dst.bytes.data() + 32 * y, src.bytes.data() + 16 * y, 16), 0);
    for (int x = 16; x < 32; ++x) EXPECT_EQ(dst.bytes[32 * y + x], 0xEE) << "padding written";
  }
}

TEST(CopyImage, EqualPitchesCopyTheSmallerSize) {
  buffer src(fcc::BGR4, 4, 4, 16);
  std::iota(src.bytes.begin(), src.bytes.end(), uint8_t{1});
  buffer dst(fcc::BGR4, 4, 4, 16, 0xEE);
  // 40 bytes are two and a half lines: with equal pitches the copy ends at the smaller size, not
  // at a line boundary.
  dst.desc.size = 40;
  copy_image(dst.desc, src.desc);
  EXPECT_EQ(std::memcmp(dst.bytes.data(), src.bytes.data(), 40), 0);
  EXPECT_EQ(dst.bytes[40], 0xEE);
}

TEST(CopyImage, MismatchLeavesDestinationUntouched) {
  buffer src(fcc::BGR4, 4, 4, 16, 7);
  // Each round changes one field, so each of the three mismatches must stop the copy by itself.
  for (auto change : {0, 1, 2}) {
    buffer dst(fcc::BGR4, 4, 4, 16, 0xEE);
    if (change == 0) dst.desc.type = fcc::BGR3;
    if (change == 1) dst.desc.width = 3;
    if (change == 2) dst.desc.height = 3;
    copy_image(dst.desc, src.desc);
    for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0xEE);
  }
}

TEST(CopyImage, PlanarCopiesEveryPlaneLine) {
  const img_format f = make_img_format(fcc::I420, 640, 480);
  std::vector<uint8_t> a(f.size), b(f.size, 0);
  // Adjacent luma lines differ by 640 x 7 mod 256 = 128, so a copy that is off by one line fails.
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7 + 3);
  copy_image(make_img_descriptor_for_memory(f, b.data()), make_img_descriptor_for_memory(f, a.data()));
  EXPECT_EQ(a, b);
}

TEST(CopyImage, CompressedDataCopiesMinSize) {
  std::vector<uint8_t> a(100, 5), b(100, 0);
  // Compressed data has pitch 0 and no lines to walk; only the sizes count, and min(60, 100) makes
  // byte 59 the last one copied.
  img_descriptor s{fcc::MJPG, 640, 480, 60, 0, {{a.data(), 0}}};
  img_descriptor d{fcc::MJPG, 640, 480, 100, 0, {{b.data(), 0}}};
  copy_image(d, s);
  EXPECT_EQ(b[59], 5);
  EXPECT_EQ(b[60], 0);
}

TEST(CopyLines, NegativeCountFlips) {
  uint8_t src[3][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  uint8_t dst[3][4] = {};
  copy_lines(&dst[0][0], 4, &src[0][0], 4, -3, 4);
  EXPECT_EQ(dst[2][0], 1);
  EXPECT_EQ(dst[1][3], 2);
  EXPECT_EQ(dst[0][0], 3);
  uint8_t flipped[3][4] = {};
  // The last arguments here are line bytes, then lines, the reverse of copy_lines.
  copy_lines_flip(&flipped[0][0], 4, &src[0][0], 4, 4, 3, true);
  EXPECT_EQ(std::memcmp(flipped, dst, sizeof dst), 0);
  uint8_t none[3][4] = {};
  copy_lines(&none[0][0], 4, &src[0][0], 4, 0, 4);
  EXPECT_EQ(none[0][0], 0);
}

TEST(FillImage, PatternStopsAtLineEnd) {
  // A line has 20 pixel bytes, not a multiple of 3, so the last repeat is cut after two bytes and
  // the pattern starts afresh on the next line.
  buffer img(fcc::BGR4, 5, 3, 24, 0xEE);
  const uint8_t pattern[3] = {1, 2, 3};
  fill_image_pattern(img.desc, pattern, 3);
  for (int y = 0; y < 3; ++y) {
    const uint8_t* line = img.bytes.data() + 24 * y;
    for (int x = 0; x < 20; ++x) EXPECT_EQ(line[x], pattern[x % 3]);
    for (int x = 20; x < 24; ++x) EXPECT_EQ(line[x], 0xEE);
  }
}

TEST(FillImage, PaddedAndPlanarImages) {
  buffer img(fcc::Y800, 6, 4, 8, 0xEE);
  fill_image(img.desc, 9);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(img.bytes[8 * y + x], x < 6 ? 9 : 0xEE);
  }
  const img_format f = make_img_format(fcc::I420, 8, 4);
  std::vector<uint8_t> mem(f.size, 0xEE);
  clear_image(make_img_descriptor_for_memory(f, mem.data()));
  for (uint8_t b : mem) EXPECT_EQ(b, 0);
  EXPECT_TRUE(is_packed_pitch(fcc::BGR3, 5, 15));
  EXPECT_FALSE(is_packed_pitch(fcc::BGR3, 5, 16));
  // A planar type is not packed even when the pitch equals the line bytes.
  EXPECT_FALSE(is_packed_pitch(fcc::I420, 8, 8));
}
