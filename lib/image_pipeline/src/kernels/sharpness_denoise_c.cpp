// Sharpness and denoise, plain members, the coefficient tables and the row
// walk that every level shares.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "img_pipe/band_runner.h"
#include "kernels/filter_math.h"
#include "kernels/sharpness_denoise.h"

namespace img_filter {

namespace {

// {sum_gain, centre_gain} for sharpness 1..14, in 1/4096.
constexpr int32_t sharpness_table[14][2] = {
    {41, 5125},   {54, 5400},   {70, 5810},    {88, 6248},    {109, 6758},   {134, 7504},   {164, 8200},
    {200, 9000},  {245, 10290}, {304, 11552},  {382, 13752},  {492, 16236},  {656, 20336},  {928, 26912},
};

// Also guards the index sharpness - 1 into the 14-row table.
bool sharpness_on(int32_t sharpness) { return sharpness >= 1 && sharpness <= 14; }

}  // namespace

int32_t sharpness_denoise_clamp_denoise(int32_t denoise) { return std::clamp(denoise, 0, 25); }

// Builds the line w = offset + (255 - E) x slope / 64 that turns edge strength into a blend
// weight. Denoise 10 gives b = -64, slope 32 and offset -32, so a flat area (E = 0) gets w = 127 -
// 32 = 95 of 255. Denoise 0 gives slope 0 and offset 0, and the pixel function reads slope 0 as
// off.
sharpness_denoise_coeffs_8 get_sharpness_denoise_coeffs_8(int32_t denoise, int32_t sharpness) {
  const float d = static_cast<float>(sharpness_denoise_clamp_denoise(denoise));
  // b is 64 x (denoise / 10 - 2) cut to an integer: -128 at 0, 0 at 20 and 32 at 25.
  const int32_t b = static_cast<int32_t>(std::fma(d, 0.1f, -2.0f) * 64.0f);
  sharpness_denoise_coeffs_8 k{};
  int32_t half;
  // The slope grows twice as fast per step of b from denoise 20 on: it goes from 0 to 64 over
  // 0..20 and reaches 96 at 25.
  if (b >= 0) {
    k.denoise_slope = b + 64;
    half = -(b / 2);
  } else {
    k.denoise_slope = b / 2 + 64;
    half = -(b / 4);
  }
  // The bracket is in 1/64; the factor 4 brings it close to the 1/255 scale of the weight. Denoise
  // 20 gives 4 x (0 + 0 - 16) = -64.
  k.denoise_offset = 4 * (half + b / 8 - 16);
  // When sharpening is off both gains keep the 0 from the initialiser, and a centre gain of 0
  // makes the row functions skip the step.
  if (sharpness_on(sharpness)) {
    k.sum_gain = sharpness_table[sharpness - 1][0];
    k.centre_gain = sharpness_table[sharpness - 1][1];
  }
  return k;
}

// The same weight line as the 8-bit coefficients, on a 0..1 scale. Denoise 10 gives c2 = -1, slope
// 0.5 and offset 0.25 - 0.375 = -0.125, so a flat area gets weight 0.375. Denoise 25 gives 1.5 -
// 0.4375 = 1.0625 there, which is why the row functions must clamp the weight to 1.
sharpness_denoise_coeffs_float get_sharpness_denoise_coeffs_float(int32_t denoise, int32_t sharpness) {
  const float d = static_cast<float>(sharpness_denoise_clamp_denoise(denoise));
  const float t = d * 0.1f;
  const float c2 = t - 2.0f;
  sharpness_denoise_coeffs_float k{};
  float q;
  if (d < 20.0f) {
    k.denoise_slope = std::fma(c2, 0.5f, 1.0f);
    q = c2 * -0.25f;
  } else {
    k.denoise_slope = t - 1.0f;
    q = c2 * -0.5f;
  }
  k.denoise_offset = q + (c2 * 0.125f - 0.25f);
  if (sharpness_on(sharpness)) {
    k.sum_gain = static_cast<float>(sharpness_table[sharpness - 1][0]) / 4096.0f;
    k.centre_gain = static_cast<float>(sharpness_table[sharpness - 1][1]) / 4096.0f;
  }
  return k;
}

// Denoising runs first and its result feeds the sharpening, while s stays the sum of the
// unfiltered source. Both blends divide by 255, so a weight of 0 or 255 selects one side exactly.
int32_t sharpness_denoise_pixel_8(int32_t c, int32_t e, int32_t s, const sharpness_denoise_coeffs_8& k) {
  if (k.denoise_slope != 0) {
    // With denoise 20 (slope 64, offset -64) and e = 0 the weight is 255 - 64 = 191. For c = 100
    // and s = 2000 the mean is 80 and c becomes (64 x 100 + 191 x 80) / 255 = 85. From e = 191
    // upwards the weight is 0 and the pixel keeps its value.
    const int32_t w = std::clamp(k.denoise_offset + ((255 - e) * k.denoise_slope) / 64, 0, 255);
    const int32_t mean = (s + 12) / 25;
    c = ((255 - w) * c + w * mean) / 255;
  }
  if (k.centre_gain != 0) {
    // With sharpness 1, c = 100 and s = 2000 this is (512500 - 82000) >> 12 = 105. The edge
    // strength is the blend weight, so at e = 51 the pixel moves from 100 to 101 and at e = 0 it
    // stays.
    const int32_t t = std::clamp((k.centre_gain * c - k.sum_gain * s) >> 12, 0, 255);
    c = (c * (255 - e) + e * t) / 255;
  }
  return std::min(c, 255);
}

// Source and destination must not share memory: rows y-2 and y-1 are read after the same rows of
// the destination were written.
void sharpness_denoise_plane(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t sample_bytes,
                             sd_row_fn row, const void* ctx) {
  const int32_t w = src.width, h = src.height;
  const bool above = (src.flags & img::img_flag_lines_above) != 0;
  const bool below = (src.flags & img::img_flag_lines_below) != 0;
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(sample_bytes);
  const size_t edge = 2 * static_cast<size_t>(sample_bytes);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = dst.line(y);
    const uint8_t* s = src.line(y);
    // Without the flags a view of up to four rows is copied whole. With a flag set the caller must
    // have two readable rows beyond that side, as line() is then asked for rows such as -2 or h+1.
    // The width test guarantees the row functions at least one column to compute.
    const bool copied = (y < 2 && !above) || (y >= h - 2 && !below) || w < 5;
    if (copied) {
      std::memcpy(d, s, bytes);
      continue;
    }
    std::memcpy(d, s, edge);
    std::memcpy(d + bytes - edge, s + bytes - edge, edge);
    const uint8_t* rows[5] = {src.line(y - 2), src.line(y - 1), s, src.line(y + 1), src.line(y + 2)};
    row(d, rows, w, ctx);
  }
}

bool copy_chroma_planes_if_narrow(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (src.width > 4) return false;
  img_pipe::copy_chroma_planes(dst, src);
  return true;
}

// Wraps each chroma plane in a one-plane descriptor so that the box functions can treat it as an
// image of its own. The type must have planes 1 and 2.
void blur_chroma_planes(const img::img_descriptor& dst, const img::img_descriptor& src, box_blur_fn box) {
  const img::img_type_info info = img::get_img_type_info(src.type);
  for (int p = 1; p <= 2; ++p) {
    const img::img_plane_info& pi = info.planes[p];
    auto view = [&](const img::img_descriptor& d) {
      img::img_descriptor v{};
      v.type = pi.fourcc;
      v.width = d.width / pi.x_divisor;
      v.height = d.height / pi.y_divisor;
      v.size = d.planes[p].pitch * v.height;
      // The band flags travel with the view; without them the chroma rows at band borders would be
      // copied instead of smoothed.
      v.flags = d.flags;
      v.planes[0] = d.planes[p];
      return v;
    };
    box(view(dst), view(src));
  }
}

// Sharpening does not reach the chroma: with denoising off the planes are copied whatever the
// sharpness. `blur` is the smoothing function of the calling level.
void sharpness_denoise_chroma(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t denoise,
                              void (*blur)(const img::img_descriptor&, const img::img_descriptor&)) {
  if (src.type != img::fcc::YU8p && src.type != img::fcc::YUGp) return;
  // One clamped value steers luma and chroma alike: a negative value is no denoising.
  if (sharpness_denoise_clamp_denoise(denoise) == 0) img_pipe::copy_chroma_planes(dst, src);
  else blur(dst, src);
}

namespace {

// Walks columns 2..W-3 of a row and calls pixel(x, sum, edge, centre) with
// the window quantities of column x: the 25-sample sum S, the edge strength
// E and the centre. Column sums over the five rows (and the three middle
// rows) enter once per column and slide along the row.
template <typename T, int32_t EdgeMax, typename Pixel>
inline void for_windows(const uint8_t* const r[5], int32_t w, Pixel pixel) {
  auto s = [&](int i, int32_t c) -> int32_t { return load_sample<T>(r[i], c); };
  // Eight slots hold the five live columns without a clash, and a power of two lets a mask replace
  // the modulo.
  int32_t cs5[8], cs3[8], up[8], down[8];  // by column & 7; a window spans 5 columns
  auto enter = [&](int32_t c) {
    const int k = c & 7;
    up[k] = s(1, c);
    down[k] = s(3, c);
    cs3[k] = up[k] + s(2, c) + down[k];
    cs5[k] = s(0, c) + cs3[k] + s(4, c);
  };
  for (int32_t c = 0; c < 4; ++c) enter(c);
  int32_t sum = cs5[0] + cs5[1] + cs5[2] + cs5[3];
  for (int32_t x = 2; x <= w - 3; ++x) {
    // On entry the sum covers columns x-2..x+1, so column x+2 completes the window. The
    // subtraction after the callback restores that state: for x = 2 column 0 leaves, and x = 3
    // then adds column 5.
    enter(x + 2);
    sum += cs5[(x + 2) & 7];
    const int l = (x - 1) & 7, m = x & 7, rr = (x + 1) & 7;
    const int32_t gx = cs3[rr] - cs3[l];
    const int32_t gy = (down[l] + down[m] + down[rr]) - (up[l] + up[m] + up[rr]);
    pixel(x, sum, std::min(2 * (std::abs(gx) + std::abs(gy)), EdgeMax), s(2, x));
    sum -= cs5[(x - 2) & 7];
  }
}

void row8_c(uint8_t* d, const uint8_t* const r[5], int32_t w, const void* ctx) {
  const auto& k = *static_cast<const sharpness_denoise_coeffs_8*>(ctx);
  for_windows<uint8_t, 255>(r, w, [&](int32_t x, int32_t sum, int32_t edge, int32_t centre) {
    d[x] = static_cast<uint8_t>(sharpness_denoise_pixel_8(centre, edge, sum, k));
  });
}

// The clamp of the weight comes before the blend, because the line leaves 0..1 on strong edges
// and, at high denoise, in flat areas. The factor 0.04 turns the sum into the mean of 25 samples.
void row16_c(uint8_t* d, const uint8_t* const r[5], int32_t w, const void* ctx) {
  const auto& k = *static_cast<const sharpness_denoise_coeffs_float*>(ctx);
  const float inv = 1.0f / 65535.0f;
  for_windows<uint16_t, 65535>(r, w, [&](int32_t x, int32_t sum, int32_t edge, int32_t centre) {
    const float c = static_cast<float>(centre), s = static_cast<float>(sum);
    const float e = static_cast<float>(edge) * inv;
    float v = c;
    if (k.denoise_slope != 0.0f) {
      float wgt = std::fma(1.0f - e, k.denoise_slope, k.denoise_offset);
      wgt = std::max(std::min(wgt, 1.0f), 0.0f);
      v = std::fma(wgt * 0.04f, s, (1.0f - wgt) * c);
    }
    if (k.centre_gain != 0.0f) {
      float t = std::fma(k.centre_gain, v, -(k.sum_gain * s));
      t = std::max(std::min(t, 65535.0f), 0.0f);
      v = std::fma(t, e, (1.0f - e) * v);
    }
    store_sample<uint16_t>(d, x, static_cast<uint16_t>(trunc_clamp(v, 0, 65535)));
  });
}

template <typename T>
void box_row_c(uint8_t* d, const uint8_t* const r[5], int32_t w, const void*) {
  // The division truncates, so 3224 gives 128 just as 3200 does. The edge strength is ignored, so
  // its limit does not matter here.
  for_windows<T, 65535>(r, w, [&](int32_t x, int32_t sum, int32_t, int32_t) { store_sample<T>(d, x, static_cast<T>(sum / 25)); });
}

}  // namespace

void box_blur_5x5_8_c(const img::img_descriptor& dst, const img::img_descriptor& src) {
  sharpness_denoise_plane(dst, src, 1, box_row_c<uint8_t>, nullptr);
}
void box_blur_5x5_16_c(const img::img_descriptor& dst, const img::img_descriptor& src) {
  sharpness_denoise_plane(dst, src, 2, box_row_c<uint16_t>, nullptr);
}
void blur_chroma_planes_8_c(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!copy_chroma_planes_if_narrow(dst, src)) blur_chroma_planes(dst, src, box_blur_5x5_8_c);
}
void blur_chroma_planes_16_c(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!copy_chroma_planes_if_narrow(dst, src)) blur_chroma_planes(dst, src, box_blur_5x5_16_c);
}

// The coefficients live on this stack frame; the row walk uses the pointer only during the call.
void sharpness_denoise_8_c(const img::img_descriptor& dst, const img::img_descriptor& src,
                           const transform::transform_params& params) {
  const sharpness_denoise_coeffs_8 k = get_sharpness_denoise_coeffs_8(params.denoise, params.sharpness);
  sharpness_denoise_plane(dst, src, 1, row8_c, &k);
  sharpness_denoise_chroma(dst, src, params.denoise, blur_chroma_planes_8_c);
}

void sharpness_denoise_16_c(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform::transform_params& params) {
  const sharpness_denoise_coeffs_float k = get_sharpness_denoise_coeffs_float(params.denoise, params.sharpness);
  sharpness_denoise_plane(dst, src, 2, row16_c, &k);
  sharpness_denoise_chroma(dst, src, params.denoise, blur_chroma_planes_16_c);
}

// The SIMD finders compare this result with the plain members, so a type added here under one of
// them reaches the faster levels too.
img_pipe::param_kernel find_sharpness_denoise_c(img::img_format dst, img::img_format src) {
  namespace f = img::fcc;
  if (dst.fourcc != src.fourcc || dst.width != src.width || dst.height != src.height) return nullptr;
  switch (src.fourcc) {
    case f::Y800: case f::YU8p: return sharpness_denoise_8_c;
    case f::Y16: case f::YUGp: return sharpness_denoise_16_c;
    default: return nullptr;
  }
}

}  // namespace img_filter
