// Brightness, contrast, saturation and hue, plain members.

#include <algorithm>

#include "img_pipe/band_runner.h"
#include "kernels/color_adjust.h"
#include "kernels/filter_math.h"

namespace img_filter {

// Scale becomes a count of 64ths and offset, a fraction of the sample range, becomes sample units:
// a scale of 1.5 gives 96, and an offset of 0.25 gives 64 for 8-bit or 16384 for 16-bit.
brightness_contrast_int brightness_contrast_int_coeffs(float brightness, float contrast, bool wide) {
  const img_pipe::brightness_contrast bc = img_pipe::brightness_contrast_coeffs(brightness, contrast);
  return {trunc_int(bc.scale * 64.0f), trunc_int(bc.offset * (wide ? 65536.0f : 256.0f))};
}

saturation_hue_int saturation_hue_int_coeffs(float saturation, float hue, bool wide) {
  // NaN saturation counts as 0 (grey); the caller's upper limit 4 acts as 3.99999.
  const float s = std::isnan(saturation) ? 0.0f : std::clamp(saturation, 0.0f, 3.99999f);
  const img_pipe::saturation_hue sh = img_pipe::saturation_hue_coeffs(s, hue);
  if (wide) return {trunc_int(64.0f * sh.a), trunc_int(64.0f * sh.b), trunc_int(65536.0f * sh.c)};
  return {trunc_clamp(32.0f * sh.a, -128, 127), trunc_clamp(32.0f * sh.b, -128, 127), trunc_int(256.0f * sh.c)};
}

namespace {

template <typename T, int32_t Max>
void brightness_contrast_plane(const img::img_descriptor* image, const filter_params* params) {
  // Neutral parameters return before any row is touched.
  if (brightness_contrast_neutral(params)) return;
  const brightness_contrast_int k = brightness_contrast_int_coeffs(params->brightness, params->contrast, Max > 255);
  for (int32_t y = 0; y < image->height; ++y) {
    uint8_t* p = image->line(y);
    for (int32_t x = 0; x < image->width; ++x)
      store_sample<T>(p, x, static_cast<T>(std::clamp(k.offset + (k.scale * load_sample<T>(p, x)) / 64, 0, Max)));
  }
}

// Unit must match the factor used in saturation_hue_int_coeffs: 32 for 8-bit and 64 for 16-bit.
// Both chroma planes are walked over the full image width and height.
template <typename T, int32_t Max, int32_t Unit>
void saturation_hue_planes(const img::img_descriptor* image, const filter_params* params) {
  if (saturation_hue_neutral(params)) return;
  const saturation_hue_int k = saturation_hue_int_coeffs(params->saturation, params->hue, Max > 255);
  for (int32_t y = 0; y < image->height; ++y) {
    uint8_t* u = image->line(y, 1);
    uint8_t* v = image->line(y, 2);
    for (int32_t x = 0; x < image->width; ++x) {
      // Both samples are read before either is written, since the new V still needs the old U.
      const int32_t uu = load_sample<T>(u, x), vv = load_sample<T>(v, x);
      // With cs 48, sn 0, offset -64 and unit 32, a U of 200 gives 300 - 64 = 236, and the middle
      // value 128 stays 128. The division truncates toward zero, also for negative sums.
      store_sample<T>(u, x, static_cast<T>(std::clamp(k.offset + (k.cs * uu + k.sn * vv) / Unit, 0, Max)));
      store_sample<T>(v, x, static_cast<T>(std::clamp(k.offset + (k.cs * vv + k.sn * uu) / Unit, 0, Max)));
    }
  }
}

}  // namespace

// 8-bit: the formula once per sample value, then a table look-up per sample.
void brightness_contrast_8_c(const img::img_descriptor* image, const filter_params* params) {
  if (brightness_contrast_neutral(params)) return;
  const brightness_contrast_int k = brightness_contrast_int_coeffs(params->brightness, params->contrast, false);
  uint8_t table[256];
  // With scale 96 and offset -10, entry 100 is 150 - 10 = 140, and entry 200 is 290, clamped to
  // 255.
  for (int32_t v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(std::clamp(k.offset + (k.scale * v) / 64, 0, 255));
  for (int32_t y = 0; y < image->height; ++y) {
    uint8_t* p = image->line(y);
    for (int32_t x = 0; x < image->width; ++x) p[x] = table[p[x]];
  }
}
// A table would need 65536 entries here, so the formula runs for each sample.
void brightness_contrast_16_c(const img::img_descriptor* image, const filter_params* params) {
  brightness_contrast_plane<uint16_t, 65535>(image, params);
}
void saturation_hue_8_c(const img::img_descriptor* image, const filter_params* params) {
  saturation_hue_planes<uint8_t, 255, 32>(image, params);
}
void saturation_hue_16_c(const img::img_descriptor* image, const filter_params* params) {
  saturation_hue_planes<uint16_t, 65535, 64>(image, params);
}

// Planar YUV shares the kernels of the grey formats because they touch plane 0 alone, which leaves
// chroma as it is. Null means the format has no such kernel.
img_pipe::filter_kernel find_brightness_contrast_c(img::img_format image) {
  namespace f = img::fcc;
  switch (image.fourcc) {
    case f::Y800: case f::YU8p: return brightness_contrast_8_c;
    case f::Y16: case f::YUGp: return brightness_contrast_16_c;
    default: return nullptr;
  }
}

// Grey formats get null here, as they have no chroma planes to mix.
img_pipe::filter_kernel find_saturation_hue_c(img::img_format image) {
  if (image.fourcc == img::fcc::YU8p) return saturation_hue_8_c;
  if (image.fourcc == img::fcc::YUGp) return saturation_hue_16_c;
  return nullptr;
}

}  // namespace img_filter
