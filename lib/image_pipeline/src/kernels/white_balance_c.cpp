// White balance, plain members.

#include <algorithm>
#include <cmath>

#include "kernels/filter_math.h"
#include "kernels/white_balance.h"

namespace img_filter {

// Scales Bayer samples in place, one row at a time, with a gain for each site of the 2x2 pattern.
// The frame members first turn the caller's gains into the image's pattern order, then
// white_balance_frame hands each row its even and odd column gains. Integer images go through 1/64
// units and are left untouched when there is nothing to apply.
int32_t white_balance_gain64(float gain) {
  const float g = gain * 64.0f;
  if (!(g >= 0.0f)) return 0;  // negative or NaN
  // Returning here keeps huge and infinite gains away from the integer cast. Below it the cast
  // truncates: 1.5 gives 96, 1.99 gives 127.
  if (gain > 3.984375f) return 255;
  return static_cast<int32_t>(g);
}

bool white_balance_pattern(img::fourcc_type fourcc, const float g[4], float out[4]) {
  namespace f = img::fcc;
  int order[4];
  switch (fourcc) {
    // The input gains are ordered red, green of the red rows, blue, green of the blue rows. Here
    // row 0 is blue, green and row 1 green, red, hence 2, 3, 1, 0.
    case f::BA81: case f::BG16: case f::BGf0: order[0] = 2, order[1] = 3, order[2] = 1, order[3] = 0; break;
    case f::GBRG: case f::GB16: case f::GBf0: order[0] = 3, order[1] = 2, order[2] = 0, order[3] = 1; break;
    case f::GRBG: case f::BA16: case f::BAf0: order[0] = 1, order[1] = 0, order[2] = 2, order[3] = 3; break;
    case f::RGGB: case f::RG16: case f::RGf0: order[0] = 0, order[1] = 1, order[2] = 3, order[3] = 2; break;
    default: return false;
  }
  for (int i = 0; i < 4; ++i) out[i] = g[order[i]];
  return true;
}

void white_balance_row8(uint8_t* row, int32_t width, int32_t even, int32_t odd) {
  int32_t x = 0;
  for (; x + 2 <= width; x += 2) {
    // With gain 96, a sample of 100 becomes 150, while 200 would give 300 and is held at 255.
    row[x] = static_cast<uint8_t>(std::min((row[x] * even) >> 6, 255));
    row[x + 1] = static_cast<uint8_t>(std::min((row[x + 1] * odd) >> 6, 255));
  }
  // An odd width leaves one site, which lies on an even column.
  if (x < width) row[x] = static_cast<uint8_t>(std::min((row[x] * even) >> 6, 255));
}

void white_balance_row16(uint8_t* row, int32_t width, int32_t even, int32_t odd) {
  auto site = [row](int32_t x, int32_t g) {
    // The largest product, 65535 x 255, still fits in int32_t.
    store_sample<uint16_t>(row, x, static_cast<uint16_t>(std::min((load_sample<uint16_t>(row, x) * g) >> 6, 65535)));
  };
  int32_t x = 0;
  for (; x + 2 <= width; x += 2) {
    site(x, even);
    site(x + 1, odd);
  }
  if (x < width) site(x, even);
}

void white_balance_rowf(uint8_t* row, int32_t width, float even, float odd) {
  for (int32_t x = 0; x < width; ++x)
    store_sample<float>(row, x, std::min(load_sample<float>(row, x) * ((x & 1) != 0 ? odd : even), 1.0f));
}

bool white_balance_integer_gains(const img::img_descriptor* image, const filter_params* params, int32_t g64[4]) {
  float g[4];
  if (!params->enable || !white_balance_pattern(image->type, params->gains, g)) return false;
  bool unity = true;
  for (int i = 0; i < 4; ++i) {
    g64[i] = white_balance_gain64(g[i]);
    // Unity is judged after truncation, so a gain of 1.01 (64.64, cut to 64) counts as 1.
    unity = unity && g64[i] == 64;
  }
  return !unity;
}

void white_balance_bayer8_c(const img::img_descriptor* image, const filter_params* params) {
  int32_t g[4];
  if (white_balance_integer_gains(image, params, g)) white_balance_frame(image, g, white_balance_row8);
}

void white_balance_bayer16_c(const img::img_descriptor* image, const filter_params* params) {
  int32_t g[4];
  if (white_balance_integer_gains(image, params, g)) white_balance_frame(image, g, white_balance_row16);
}

void white_balance_bayerf_c(const img::img_descriptor* image, const filter_params* params) {
  const float* p = params->gains;
  if (p[0] == 1.0f && p[1] == 1.0f && p[2] == 1.0f && p[3] == 1.0f) return;
  float g[4];
  if (white_balance_pattern(image->type, p, g)) white_balance_frame(image, g, white_balance_rowf);
}

// The SSE4.1 finder compares the returned pointer with the 8- and 16-bit members, so each sample
// size needs its own function.
img_pipe::filter_kernel find_white_balance_c(img::img_format image) {
  namespace f = img::fcc;
  switch (image.fourcc) {
    case f::BA81: case f::GBRG: case f::GRBG: case f::RGGB: return white_balance_bayer8_c;
    case f::BG16: case f::GB16: case f::BA16: case f::RG16: return white_balance_bayer16_c;
    case f::BGf0: case f::GBf0: case f::BAf0: case f::RGf0: return white_balance_bayerf_c;
    default: return nullptr;
  }
}

}  // namespace img_filter
