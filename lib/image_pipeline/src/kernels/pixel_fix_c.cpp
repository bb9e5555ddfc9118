// Pixel fix: scratch layout, statistics, gains and the plain member.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "kernels/pixel_fix.h"
#include "kernels/pixel_fix_rows.h"
#include "kernels/raw_unpack_rules.h"

namespace img_filter {

namespace {

// Brightness class of an 8-sample sum, or -1 near saturation (mean at or above 240).
inline int class_of8(uint32_t sum) { return sum < 1920 ? static_cast<int>(sum >> 8) : -1; }
// The 16-bit form of the same classes: 491519 is 240 * 256 * 8 - 1. Eight samples of 25600 sum to
// 204800 and fall in class 3, as eight 8-bit samples of 100 do with 800 >> 8.
inline int class_of16(uint32_t sum) { return sum <= 491519 ? static_cast<int>(sum >> 16) : -1; }

// Samples the top left 2 x 4 cells of every 4 x 8 block. An even width and a height that is a
// multiple of 4 keep these reads inside the image even when the last block is cut off.
template <bool wide>
void gather(pixelfix_scratch& s, const img::img_descriptor& image) {
  for (int32_t r = 0; r < image.height; r += 8) {
    int32_t* levels = s.block_levels + static_cast<ptrdiff_t>(r / 8) * s.blocks_per_row;
    for (int32_t c = 0; c < image.width; c += 4) {
      uint32_t v[8];
      for (int k = 0; k < 8; ++k) {
        const uint8_t* row = image.line(r + k / 2);
        v[k] = wide ? rows::load_u16(row, c + (k & 1)) : row[c + (k & 1)];
      }
      uint32_t sum = 0;
      for (uint32_t x : v) sum += x;
      // The level is the block mean on an 8-bit scale and is stored before the class test, because
      // blocks too bright for the statistics are still corrected.
      levels[c / 4] = static_cast<int32_t>(wide ? sum >> 11 : sum >> 3);
      const int cls = wide ? class_of16(sum) : class_of8(sum);
      if (cls < 0) continue;
      pixelfix_bin& bin = s.bins[cls];
      for (int k = 0; k < 8; ++k) bin.sums[k] += v[k];
      ++bin.count;
    }
  }
}

}  // namespace

pixelfix_scratch_need pixelfix_scratch_size(const img::img_format& format) {
  // The + 1 makes room for a partial block at the right and bottom edges. Widening the first
  // factor makes the product 64-bit.
  const int64_t blocks = static_cast<int64_t>(format.width / 4 + 1) * (format.height / 8 + 1);
  return {static_cast<size_t>(blocks) * 4 + sizeof(pixelfix_scratch), format.height / 8 + 1};
}

// The bins are accumulated into, so they must start at zero. The level map begins right behind the
// struct, which therefore has to be the head of a large enough buffer; blocks_per_row must match
// the row length used for the size.
void pixelfix_init(pixelfix_scratch& scratch, int32_t width) {
  for (pixelfix_bin& b : scratch.bins) b = pixelfix_bin{};
  scratch.blocks_per_row = width / 4 + 1;
  scratch.block_levels = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(&scratch) + sizeof(pixelfix_scratch));
}

void pixelfix_stats_y800(pixelfix_scratch& scratch, const img::img_descriptor& image) { gather<false>(scratch, image); }
void pixelfix_stats_y16(pixelfix_scratch& scratch, const img::img_descriptor& image) { gather<true>(scratch, image); }

// Turns the sums into means in place, so it may run only once after each gathering. The overall
// totals are taken first, while the bins still hold sums.
void pixelfix_compute_gains(pixelfix_scratch& s) {
  uint64_t total_count = 0, totals[8] = {};
  for (const pixelfix_bin& b : s.bins) {
    total_count += b.count;
    for (int k = 0; k < 8; ++k) totals[k] += b.sums[k];
  }
  for (int i = 0; i < 7; ++i) {
    pixelfix_bin& b = s.bins[i];
    b.usable = b.count > 4096 ? 1 : 0;
    if (b.usable)
      for (uint64_t& v : b.sums) v /= b.count;
  }
  // The two end classes always hold the overall means (255 without samples).
  for (int i : {0, 7}) {
    for (int k = 0; k < 8; ++k) s.bins[i].sums[k] = total_count > 0 ? totals[k] / total_count : 255;
    s.bins[i].usable = 1;
  }
  float gains[8][8];
  for (int i = 0; i < 8; ++i) {
    const pixelfix_bin& b = s.bins[i];
    if (!b.usable) continue;
    // The brightest position gets gain 1 and the others more: means of 100 and 80 give 1.0 and
    // 1.25. A zero mean gets gain 0 instead of a division by zero.
    const uint64_t m = *std::max_element(b.sums, b.sums + 8);
    for (int k = 0; k < 8; ++k)
      gains[i][k] = b.sums[k] == 0 ? 0.0f : static_cast<float>(m) / static_cast<float>(b.sums[k]);
  }
  // Fills unusable classes from the nearest usable ones on both sides, weighted by distance. The
  // end classes stand in at positions -1 and 8: if only they are available, class 3 takes 5/9 of
  // class 0 and 4/9 of class 7.
  for (int i = 1; i < 7; ++i) {
    if (s.bins[i].usable) continue;
    int n = i - 1;
    while (n >= 1 && !s.bins[n].usable) --n;
    const float* gn = gains[n >= 1 ? n : 0];
    if (n < 1) n = -1;
    int u = i + 1;
    while (u <= 6 && !s.bins[u].usable) ++u;
    const float* gu = gains[u <= 6 ? u : 7];
    if (u > 6) u = 8;
    const float wn = static_cast<float>(u - i) / static_cast<float>(u - n);
    const float wu = static_cast<float>(i - n) / static_cast<float>(u - n);
    for (int k = 0; k < 8; ++k) gains[i][k] = wn * gn[k] + wu * gu[k];
  }
  // Blends neighbouring classes so that gains change smoothly with brightness. Level 48 gives 1.5,
  // half of class 1 and half of class 2; from level 224 on both indices are 7.
  for (int level = 0; level < 256; ++level) {
    const float d = static_cast<float>(level) / 32.0f;
    const int e = static_cast<int>(d);
    const float frac = d - static_cast<float>(e);
    const int e1 = std::min(e + 1, 7);
    for (int k = 0; k < 8; ++k) s.table[level][k] = (1.0f - frac) * gains[e][k] + frac * gains[e1][k];
  }
}

pixelfix_scratch* pixelfix_prepare(const img::img_descriptor& image, const filter_params& params) {
  if (params.scratch == nullptr || params.scratch_size < pixelfix_scratch_size(img::to_format(image)).bytes)
    return nullptr;
  auto* s = static_cast<pixelfix_scratch*>(params.scratch);
  pixelfix_init(*s, image.width);
  if (image.type == img::fcc::Y800) pixelfix_stats_y800(*s, image);
  else if (image.type == img::fcc::Y16) pixelfix_stats_y16(*s, image);
  pixelfix_compute_gains(*s);
  return s;
}

void pixel_fix_c(const img::img_descriptor* image, const filter_params* params) {
  run_pixel_fix(image, params, 2, [](const pixelfix_scratch& s, const img::img_descriptor& im, bool wide) {
    const float limit = wide ? 65535.0f : 255.0f;
    for_each_correction_row(s, im, [&](uint8_t* row, const int32_t* levels, const float* gains) {
      for (int32_t x = 0; x < im.width; ++x) {
        const float g = gains[levels[x / 4] * 8 + (x & 1)];
        // Limiting before the cast keeps the value in the range of the integer type; the cast then
        // truncates.
        const float v = std::min((wide ? rows::load_u16(row, x) : row[x]) * g, limit);
        if (wide) rows::store_u16(row, x, static_cast<uint16_t>(v));
        else row[x] = static_cast<uint8_t>(v);
      }
    });
  });
}

}  // namespace img_filter
