/*
 * Pins the exact texts produced for image types, descriptors and dimensions, and the naming and
 * detection of SIMD levels.
 */
#include <gtest/gtest.h>

#include "img/img_type_text.h"
#include "img/simd_level.h"

using namespace img;

TEST(ImgTypeText, Texts) {
  EXPECT_EQ(img_descriptor_to_string({fcc::Y800, 640, 480, 307200, 0, {}}), "[Mono8] (640/480) [307200]");
  // A code without a name falls back to its four characters, and code 0 to NULL.
  EXPECT_EQ(img_type_to_string({make_fourcc("ABCD"), 640, 480, 0}), "[ABCD] (640/480)");
  EXPECT_EQ(img_type_to_string({0, 0, 0, 0}), "[NULL] (0/0)");
  EXPECT_EQ(img_descriptor_to_string({fcc::BGR4, -1, 2, -8, 0, {}}), "[BGRA32] (-1/2) [-8]");
  // The packed dimension holds the width in the low 32 bits and the height in the high 32.
  EXPECT_EQ(img_dim_to_string(uint64_t{480} << 32 | 640), "640/480");
}

TEST(ImgTypeText, Names) {
  EXPECT_EQ(fourcc_to_name(fcc::Y10), "Mono10");
  EXPECT_EQ(fourcc_to_name(fcc::Y12), "Mono12");
  EXPECT_EQ(fourcc_to_name(fcc::Y16), "Mono16");
  EXPECT_EQ(fourcc_to_name(fcc::BA81), "BGGR8");
  EXPECT_EQ(fourcc_to_name(fcc::PWL2), "PWL RGGB 16-bit, lowest 12-bit data");
  EXPECT_EQ(fourcc_to_name(fcc::YUfp), "YUV32 planar");
  const std::string_view none = fourcc_to_name(make_fourcc("ABCD"));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.data(), nullptr);
}

TEST(SimdLevel, NamesAndDetection) {
  // In these cases the highest set bit picks the name: 0x105 is named for 0x100.
  EXPECT_STREQ(simd_level_name(0x31), "AVX2");
  EXPECT_STREQ(simd_level_name(0), "Unspecified");
  EXPECT_STREQ(simd_level_name(0x105), "avx512f");
  EXPECT_STREQ(simd_level_name(0x5), "SSE4.1");
  EXPECT_STREQ(simd_level_name(0x1), "C");
  const simd_level level = get_simd_level();
  EXPECT_TRUE(level & simd_plain);
  EXPECT_EQ(level, detect_simd_level());
  // Everything from AVX2 up needs usable AVX.
  if (!(level & simd_avx)) {
    // Without AVX only the low four bits may be set.
    EXPECT_EQ(level & ~simd_level{0xF}, 0u);
  }
}
