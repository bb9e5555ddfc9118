/*
 * Takes coarse grid samples of an image and turns them into white-balance gains, a brightness
 * figure or a sample list. The pixel type selects a reader that gives 8 bits per pixel, while
 * float mosaics and PWL types get a float reader of their own. Mosaic images are walked in 2x2
 * cells whose phase follows from their position, so the colours are sorted the same way wherever a
 * cell starts. Samples go into caller-owned storage, and a full list ends the walk.
 */
#include "img_pipe/image_stats.h"

#include <algorithm>
#include <cstring>

#include "img_pipe/pipe_steps.h"
#include "img_pipe/profiler.h"
#include "kernels/pwl.h"
#include "kernels/raw_depth.h"

namespace img_pipe {
namespace {

using namespace img::fcc;

constexpr whitebalance_params neutral_whitebalance{};

uint16_t load16(const uint8_t* row, int32_t x) {
  uint16_t v;
  // memcpy because a row need not be 2-byte aligned; the two bytes are taken in the machine's own
  // order.
  std::memcpy(&v, row + static_cast<ptrdiff_t>(x) * 2, 2);
  return v;
}

// 8-bit value of pixel x of a row, by the type's layout.
using pixel_reader = uint8_t (*)(const uint8_t* row, int32_t x);

uint8_t read_y800(const uint8_t* row, int32_t x) { return row[x]; }
uint8_t read_high_byte(const uint8_t* row, int32_t x) { return static_cast<uint8_t>(load16(row, x) >> 8); }
// The 10 bits sit at the low end of the word, so a shift by 2 keeps the upper 8: 1023 gives 255.
uint8_t read_raw10(const uint8_t* row, int32_t x) { return static_cast<uint8_t>(load16(row, x) >> 2); }
uint8_t read_raw12(const uint8_t* row, int32_t x) { return static_cast<uint8_t>(load16(row, x) >> 4); }
// Four pixels take five bytes, with the upper 8 bits of each in the first four; the fifth is
// passed over. Pixel 6 is read from byte 1 * 5 + 2 = 7.
uint8_t read_raw10g(const uint8_t* row, int32_t x) { return row[(x / 4) * 5 + x % 4]; }
uint8_t read_raw10p(const uint8_t* row, int32_t x) {
  // The 10-bit values follow one another from the lowest bit up. Pixel 1 fills bits 10 to 19 of
  // the group, so its upper 8 are bits 12 to 19: the high half of b[1] and the low half of b[2].
  // The cast drops what the left shift pushes past bit 7.
  const uint8_t* b = row + (x / 4) * 5;
  switch (x % 4) {
    case 0: return static_cast<uint8_t>(b[0] >> 2 | b[1] << 6);
    case 1: return static_cast<uint8_t>(b[1] >> 4 | b[2] << 4);
    case 2: return static_cast<uint8_t>(b[2] >> 6 | b[3] << 2);
    default: return b[4];
  }
}
uint8_t read_raw12g(const uint8_t* row, int32_t x) { return row[(x / 2) * 3 + (x % 2)]; }
// The upper bytes lie on either side of the shared one here, so pixels 0 and 1 come from bytes 0
// and 2.
uint8_t read_raw12packed(const uint8_t* row, int32_t x) { return row[(x / 2) * 3 + (x % 2) * 2]; }
uint8_t read_raw12p(const uint8_t* row, int32_t x) {
  const uint8_t* b = row + (x / 2) * 3;
  return x % 2 == 0 ? static_cast<uint8_t>(b[0] >> 4 | b[1] << 4) : b[2];
}

pixel_reader reader_of_kind(uint32_t kind) {
  // Indexed by the raw packing kind, so the order has to match that numbering; 7 stands for no raw
  // layout.
  static constexpr pixel_reader by_kind[] = {read_raw10,  read_raw10g,      read_raw10p, read_raw12,
                                             read_raw12g, read_raw12packed, read_raw12p};
  return kind < 7 ? by_kind[kind] : nullptr;
}

// Reader of a Bayer mosaic (8-bit, 16-bit or a raw kind); null otherwise.
pixel_reader cell_reader(img::fourcc_type fourcc) {
  if (is_bayer8(fourcc)) return read_y800;
  if (is_bayer16(fourcc)) return read_high_byte;
  return reader_of_kind(get_raw_packing(fourcc).kind);
}

// Phase of the cell at (x, y) of an image of phase `phase`.
int cell_phase(int phase, int32_t x, int32_t y) {
  // Bit 1 of the phase flips with the row and bit 0 with the column: RG (3) at an odd x and an odd
  // y becomes 3 ^ 2 ^ 1 = 0, BG.
  if (y % 2 != 0) phase ^= 2;  // BG <-> GR, GB <-> RG
  if (x % 2 != 0) phase ^= 1;  // BG <-> GB, GR <-> RG
  return phase;
}

struct cell {
  float tl, tr, bl, br;
};

// Walks the cells of the grid: fn(x, y, phase).
template <class F>
void for_each_cell(const img::img_descriptor& image, F&& fn) {
  const grid_step step = stats_grid_step(image);
  if (step.x == 0) return;
  const int phase = bayer_phase(image.type);
  // Both loops stop one short of the edge because a cell also reads x + 1 and y + 1.
  for (int32_t y = step.y; y < image.height - 1; y += step.y) {
    for (int32_t x = step.x; x < image.width - 1; x += step.x) {
      if (!fn(x, y, cell_phase(phase, x, y))) return;
    }
  }
}

// (red, green of the red row, blue, green of the blue row) of a cell.
void order_cell(int phase, const cell& c, float out[4]) {
  switch (phase) {
    case 3: out[0] = c.tl; out[1] = c.tr; out[2] = c.br; out[3] = c.bl; break;  // RG
    case 2: out[0] = c.tr; out[1] = c.tl; out[2] = c.bl; out[3] = c.br; break;  // GR
    case 1: out[0] = c.bl; out[1] = c.br; out[2] = c.tr; out[3] = c.tl; break;  // GB
    default: out[0] = c.br; out[1] = c.bl; out[2] = c.tl; out[3] = c.tr; break;  // BG
  }
}

bool add_sample(stats_sample_list& out, uint32_t sample) {
  if (out.count >= out.capacity) return false;
  out.samples[out.count++] = sample;
  return true;
}

uint32_t pack(uint32_t r, uint32_t g1, uint32_t b, uint32_t g2) { return r | g1 << 8 | b << 16 | g2 << 24; }

bool is_float_bayer(img::fourcc_type f) { return f == BAf0 || f == GBf0 || f == BGf0 || f == RGf0; }

}  // namespace

raw_packing_info get_raw_packing(img::fourcc_type fourcc) {
  raw_packing_info info;
  info.kind = static_cast<uint32_t>(img_filter::raw_packing_kind(fourcc));
  if (info.kind == 7) return info;
  info.mono = (img::get_img_type_info(fourcc).flags & img::type_flag_mono) != 0;
  info.phase = static_cast<uint8_t>(bayer_phase(fourcc));
  return info;
}

grid_step stats_grid_step(const img::img_descriptor& image) {
  if (image.width <= 3 || image.height <= 3) return {};
  // A 640 x 480 image gets steps of 15 and 15, so cells start at odd and even positions alike and
  // their phase has to be worked out one by one.
  return {std::max(1, image.width / 41), std::max(1, image.height / 31)};
}

uint32_t sample_color_cells(const img::img_descriptor& image, stats_sample_list& out) {
  out.count = 0;
  const grid_step step = stats_grid_step(image);
  if (step.x == 0 || image.planes[0].data == nullptr) return 0;
  if (image.type == BGR3 || image.type == BGR4) {
    const int32_t bytes = image.type == BGR3 ? 3 : 4;
    for (int32_t y = step.y; y < image.height; y += step.y) {
      const uint8_t* row = image.line(y);
      for (int32_t x = step.x; x < image.width - 1; x += step.x) {
        const uint8_t* p = row + static_cast<ptrdiff_t>(x) * bytes;
        // A pixel has just one green, which fills both green slots.
        if (!add_sample(out, pack(p[2], p[1], p[0], p[1]))) return out.count;
      }
    }
    return out.count;
  }
  const pixel_reader read = cell_reader(image.type);
  if (read == nullptr) return 0;
  for_each_cell(image, [&](int32_t x, int32_t y, int phase) {
    const uint8_t* top = image.line(y);
    const uint8_t* bottom = image.line(y + 1);
    // 8-bit values are exact in a float, so the casts back to integers below lose nothing.
    const cell c{float(read(top, x)), float(read(top, x + 1)), float(read(bottom, x)), float(read(bottom, x + 1))};
    float v[4];
    order_cell(phase, c, v);
    return add_sample(out, pack(uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]), uint32_t(v[3])));
  });
  return out.count;
}

whitebalance_params whitebalance_from_samples(const stats_sample_list& list) {
  if (list.count == 0) return neutral_whitebalance;
  // A full grid of 4800 samples of 255 adds up to 1,224,000, far within 32 bits.
  uint32_t sum[4] = {};
  for (uint32_t i = 0; i < list.count; ++i) {
    const uint32_t s = list.samples[i];
    for (int c = 0; c < 4; ++c) sum[c] += (s >> (8 * c)) & 0xFF;
  }
  float mean[4];
  for (int c = 0; c < 4; ++c) {
    mean[c] = static_cast<float>(sum[c]) * (1.0f / 255.0f) / static_cast<float>(list.count);
    // A channel that is zero throughout would divide by zero below, so it cancels the correction
    // as a whole.
    if (mean[c] == 0.0f) return neutral_whitebalance;
  }
  float m = mean[0];
  for (int c = 1; c < 4; ++c) m = std::max(m, mean[c]);
  whitebalance_params wb;
  wb.enable = 1;
  // The strongest channel keeps gain 1 and the others are raised to it: means of 0.5 and 0.25 give
  // 1 and 2.
  for (int c = 0; c < 4; ++c) wb.gains[c] = m / mean[c];
  return wb;
}

whitebalance_params empia_whitebalance_stats(const img::img_descriptor& image, std::vector<uint32_t>& buffer) {
  if (image.type != Y800 && image.type != Y16) return neutral_whitebalance;
  // Resized before the list takes its pointer, since growing may move the storage.
  buffer.resize(max_stats_samples);
  stats_sample_list list{0, buffer.data(), buffer.size()};
  if (sample_color_cells(relabel(image, image.type == Y800 ? RGGB : RG16), list) == 0) return neutral_whitebalance;
  return whitebalance_from_samples(list);
}

brightness_stats calc_brightness_stats(const img::img_descriptor& image) {
  pixel_reader read = nullptr;
  if (image.type == Y800) {
    read = read_y800;
  } else if (image.type == Y16) {
    read = read_high_byte;
  } else if ((img::get_img_type_info(image.type).flags & img::type_flag_mono) == 0) {
    // Values of -1 say that there is no statistic; a mono type without a reader gets a fixed mean
    // of 0.5 instead.
    return {};
  } else {
    read = reader_of_kind(get_raw_packing(image.type).kind);
    if (read == nullptr) return {0.5f, 0.0f};
  }
  const grid_step step = stats_grid_step(image);
  if (step.x == 0 || image.planes[0].data == nullptr) return {};
  uint64_t sum = 0;
  uint32_t n = 0;
  uint32_t clipped = 0;
  for (int32_t y = step.y; y < image.height; y += step.y) {
    const uint8_t* row = image.line(y);
    for (int32_t x = step.x; x < image.width; x += step.x) {
      const uint8_t v = read(row, x);
      ++n;
      sum += v;
      if (v > 239) ++clipped;
    }
  }
  if (n == 0) return {};
  return {static_cast<float>(sum) * (1.0f / 255.0f) / static_cast<float>(n),
          static_cast<float>(clipped) / static_cast<float>(n)};
}

bool auto_sample_by_img(const img::img_descriptor& image, auto_samples& out) {
  profiler_scope scope("auto_sample_by_img");
  out.count = 0;
  out.is_float = 0;
  const uint16_t kind = img::get_img_type_info(image.type).kind;
  if (is_float_bayer(image.type) || kind == img::type_kind_pwl) {
    out.is_float = 1;
    const int32_t width = image.width;
    // A plain function pointer, so the lambdas capture nothing and the width travels as an
    // argument; PWL1 is the one that uses it.
    float (*at)(const uint8_t*, int32_t, int32_t) = nullptr;
    switch (image.type) {
      case PWL1: at = [](const uint8_t* row, int32_t x, int32_t w) { return img_filter::pwl_sample_12p(row, x, w); }; break;
      case PWL2: at = [](const uint8_t* row, int32_t x, int32_t) { return img_filter::pwl_sample_16(row, x); }; break;
      case PWL3: at = [](const uint8_t* row, int32_t x, int32_t) { return img_filter::pwl_sample_16_12(row, x); }; break;
      default:
        if (is_float_bayer(image.type)) {
          at = [](const uint8_t* row, int32_t x, int32_t) {
            float v;
            std::memcpy(&v, row + static_cast<ptrdiff_t>(x) * 4, 4);
            return v;
          };
        }
        break;
    }
    if (at == nullptr || image.planes[0].data == nullptr) return false;
    for_each_cell(image, [&](int32_t x, int32_t y, int phase) {
      if (out.count >= max_stats_samples) return false;
      const uint8_t* top = image.line(y);
      const uint8_t* bottom = image.line(y + 1);
      const cell c{at(top, x, width), at(top, x + 1, width), at(bottom, x, width), at(bottom, x + 1, width)};
      float v[4];
      order_cell(phase, c, v);
      out.floats[out.count++] = {v[0], (v[1] + v[3]) / 2.0f, v[2]};
      return true;
    });
    return out.count > 0;
  }
  stats_sample_list list{0, out.colour, max_stats_samples};
  out.count = sample_color_cells(image, list);
  return out.count > 0;
}

bool is_cell_sampled_format(img::fourcc_type fourcc) {
  if (is_bayer8(fourcc) || is_bayer16(fourcc)) return true;
  // Mono raw types can also have a packing kind below 7, so they must be turned away before that
  // test.
  if ((img::get_img_type_info(fourcc).flags & img::type_flag_mono) != 0) return false;
  if (get_raw_packing(fourcc).kind < 7) return true;
  return fourcc == BGR3 || fourcc == BGR4;
}

bool can_auto_sample(img::fourcc_type fourcc) {
  if (is_float_bayer(fourcc) || fourcc == PWL1 || fourcc == PWL2 || fourcc == PWL3) return true;
  return is_cell_sampled_format(fourcc);
}

}  // namespace img_pipe
