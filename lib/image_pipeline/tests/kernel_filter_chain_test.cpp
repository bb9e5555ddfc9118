// The filters as the pipeline reaches them: every provider level offers its
// filter kernels in the slots, and a neutral image passes neutral settings
// (white balance 1.0, brightness and contrast 0, gamma 1.0, no sharpening or
// denoising, saturation 1 and hue 0) unchanged at every level.

#include <gtest/gtest.h>

#include <memory>

#include "filter_test_util.h"
#include "img_pipe/transform_provider.h"
#include "kernels/lut_smooth.h"

namespace {

using ovk_test::mem_image;
namespace f = img::fcc;

// The mask names four levels explicitly, and the vector is returned by value, so the range-for in
// the neutral test keeps it alive while it walks the providers.
std::vector<img_pipe::transform_provider> levels() {
  return img_pipe::build_provider_list(img::simd_plain | img::simd_sse41 | img::simd_avx2 | img::simd_fma);
}

TEST(KernelFilterChain, ProvidersOfferTheFilters) {
  const img_pipe::transform_provider& plain = img_pipe::plain_provider();
  // A braced list deduces a single element type, so only slots of the same type can share this
  // loop. The sharpness_denoise finder takes two formats and is checked separately.
  for (auto slot : {plain.whitebalance, plain.brightness_contrast, plain.saturation_hue, plain.tonemapping})
    EXPECT_NE(slot, nullptr);
  EXPECT_NE(plain.sharpness_denoise, nullptr);
  EXPECT_NE(plain.smooth_2x2_y8, nullptr);
  const img_pipe::transform_provider& sse = img_pipe::sse41_provider();
  EXPECT_NE(sse.whitebalance, nullptr);
  EXPECT_NE(sse.sharpness_denoise, nullptr);
  EXPECT_NE(sse.tonemapping, nullptr);
  EXPECT_NE(sse.smooth_2x2_y8, nullptr);
  const img_pipe::transform_provider& avx = img_pipe::avx2_provider();
  // Null is a valid slot value that callers must test before calling: the AVX2 provider leaves
  // these four empty.
  EXPECT_EQ(avx.whitebalance, nullptr);
  EXPECT_EQ(avx.brightness_contrast, nullptr);
  EXPECT_EQ(avx.saturation_hue, nullptr);
  EXPECT_EQ(avx.smooth_2x2_y8, nullptr);
  EXPECT_NE(avx.sharpness_denoise, nullptr);
  EXPECT_NE(avx.tonemapping, nullptr);
}

TEST(KernelFilterChain, NeutralImageStaysNeutral) {
  const int32_t w = 64, h = 16;
  // Kept on the heap because the 65536 16-bit entries alone take 128 KiB.
  auto gamma = std::make_unique<img_filter::gamma_luts>();
  img_filter::build_gamma_luts(gamma.get(), 1.0f);
  for (const img_pipe::transform_provider& p : levels()) {
    SCOPED_TRACE(img::simd_level_name(p.required_mask));
    // Grey Bayer through white balance 1.0 (enabled).
    mem_image bayer(f::RGGB, w, h, 1, 1);
    std::fill(bayer.data.begin(), bayer.data.end(), 118);
    img_filter::filter_params wb;
    wb.enable = true;
    // Either step may yield null, the slot or the kernel lookup for this format, and then the
    // image is left as filled.
    if (p.whitebalance != nullptr) {
      if (auto k = p.whitebalance(img::to_format(bayer.desc))) k(&bayer.desc, &wb);
    }
    for (uint8_t v : bayer.data) ASSERT_EQ(v, 118);
    // Grey YU8p (neutral chroma) through brightness/contrast 0, saturation 1,
    // hue 0, gamma 1.0 and sharpness/denoise 0.
    mem_image yuv(f::YU8p, w, h, 3, 1);
    // The first 64 * 16 = 1024 bytes are luma; the two chroma planes after them get 128, the zero
    // point of colour.
    std::fill(yuv.data.begin(), yuv.data.begin() + w * h, 90);
    std::fill(yuv.data.begin() + w * h, yuv.data.end(), 128);
    // Copied now because the next filters overwrite yuv in place.
    const std::vector<uint8_t> before = yuv.data;
    const img_filter::filter_params neutral;
    if (p.brightness_contrast != nullptr) {
      if (auto k = p.brightness_contrast(img::to_format(yuv.desc))) k(&yuv.desc, &neutral);
    }
    if (p.saturation_hue != nullptr) {
      if (auto k = p.saturation_hue(img::to_format(yuv.desc))) k(&yuv.desc, &neutral);
    }
    img_filter::apply_lut_to_image(&yuv.desc, gamma.get());
    mem_image out(f::YU8p, w, h, 3, 1);
    if (p.sharpness_denoise != nullptr) {
      // The finder and the kernel both take the destination first.
      if (auto k = p.sharpness_denoise(img::to_format(out.desc), img::to_format(yuv.desc))) {
        k(out.desc, yuv.desc, img_filter::transform::transform_params{});
        ASSERT_EQ(out.data, before);
      }
    }
    // Checks the in-place steps together, and that sharpening left its source untouched.
    ASSERT_EQ(yuv.data, before);
  }
}

}  // namespace
