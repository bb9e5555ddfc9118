// Gamma tables, green smoothing and Y800 2x2 smoothing, plain members.

#include <cmath>
#include <cstring>

#include "img/simd_level.h"
#include "kernels/filter_math.h"
#include "kernels/lut_smooth.h"

namespace img_filter {

// Builds 8-bit and 16-bit gamma tables, maps images through them in place, and smooths raw Bayer
// and 8-bit grey images. build_gamma_luts has to fill the block before apply_lut_to_image reads
// it; the image type then picks the byte or the 16-bit path. For Bayer smoothing a finder checks
// the sizes and returns a whole-frame kernel, which hands bayer_smooth_frame a row function and
// lets it work out which columns hold green. The grey smoothing stands apart and rewrites its own
// image.
void build_gamma_luts(gamma_luts* block, float gamma) {
  for (int i = 0; i < 256; ++i) {
    const float v = std::pow(static_cast<float>(i) * 0.003921569f, gamma) * 255.0f;
    block->lut8[i] = static_cast<uint8_t>(trunc_clamp(v, 0, 255));
  }
  for (int i = 0; i < 65536; ++i) {
    // The index is scaled by 1/65536 and the result by 65280 (255 x 256), so with gamma 1 entry
    // 32768 gives 32640 and entry 65535 gives 65279.
    const float v = std::pow(static_cast<float>(i) * (1.0f / 65536.0f), gamma) * 65280.0f;
    block->lut16[i] = static_cast<uint16_t>(trunc_clamp(v, 0, 65535));
  }
}

// Eight samples per step: one 8-byte load and store around eight table
// look-ups (the look-ups are the limit, not the load and store ports). With
// AVX2 the rows go through byte shuffles instead, with the same values.
void apply_lut8(const img::img_descriptor* image, const uint8_t* table) {
  const int32_t w = image->width;
  const bool avx2 = (img::get_simd_level() & img::simd_avx2) != 0;
  for (int32_t y = 0; y < image->height; ++y) {
    uint8_t* p = image->line(y);
    if (avx2) {
      apply_lut8_row_avx2(p, w, table);
      continue;
    }
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      uint64_t v;
      std::memcpy(&v, p + x, 8);
      uint64_t out = 0;
      // Byte i is taken from and put back at the same shift, so the machine's byte order does not
      // matter. A width of 13 takes one such step and leaves five samples to the tail loop.
      for (int i = 0; i < 8; ++i) out |= static_cast<uint64_t>(table[(v >> (8 * i)) & 0xFF]) << (8 * i);
      std::memcpy(p + x, &out, 8);
    }
    for (; x < w; ++x) p[x] = table[p[x]];
  }
}

void map_u16_run(uint8_t* samples, int64_t count, const uint16_t* table) {
  int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint64_t v;
    std::memcpy(&v, samples + 2 * i, 8);
    uint64_t out = 0;
    for (int k = 0; k < 4; ++k) out |= static_cast<uint64_t>(table[(v >> (16 * k)) & 0xFFFF]) << (16 * k);
    std::memcpy(samples + 2 * i, &out, 8);
  }
  for (; i < count; ++i) {
    uint16_t v;
    std::memcpy(&v, samples + 2 * i, 2);
    v = table[v];
    std::memcpy(samples + 2 * i, &v, 2);
  }
}

void apply_lut16(const img::img_descriptor* image, const uint16_t* table) {
  const int32_t w = image->width, h = image->height;
  if (w <= 0 || h <= 0) return;
  // Without padding between rows the image is one run, so only its very end can need the
  // sample-by-sample tail. The count is 64-bit, as w * h may pass the int32_t range.
  if (image->planes[0].pitch == 2 * w) {
    map_u16_run(image->planes[0].data, static_cast<int64_t>(w) * h, table);
    return;
  }
  for (int32_t y = 0; y < h; ++y) map_u16_run(image->line(y), w, table);
}

void apply_lut_to_image(const img::img_descriptor* image, const gamma_luts* block) {
  namespace f = img::fcc;
  switch (image->type) {
    case f::Y800: case f::YU8p: apply_lut8(image, block->lut8); break;
    case f::Y16: case f::YUGp: apply_lut16(image, block->lut16); break;
    default: break;
  }
}

bool bayer_green_on_even(img::fourcc_type fourcc) {
  namespace f = img::fcc;
  return fourcc == f::GRBG || fourcc == f::GBRG || fourcc == f::BA16 || fourcc == f::GB16;
}

namespace {

template <typename T>
inline void smooth_row(uint8_t* dst, const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t width,
                       bool green_odd) {
  auto s = [](const uint8_t* row, int32_t c) -> uint32_t { return load_sample<T>(row, c); };
  // Column 1 is provisional here: the loop overwrites it when green lies on odd columns, and
  // otherwise its copy branch skips it as already done.
  for (int32_t c : {0, 1, width - 2, width - 1}) store_sample<T>(dst, c, static_cast<T>(s(mid, c)));
  for (int32_t c = 1; c <= width - 3; ++c) {
    if (((c & 1) != 0) == green_odd) {
      // The diagonal neighbours of a green site are green too; each weighs 1/8 and the centre 1/2,
      // and the last 4 rounds. A centre of 100 among four of 108 gives (432 + 400 + 4) >> 3 = 104.
      const uint32_t v = s(up, c - 1) + s(up, c + 1) + s(down, c - 1) + s(down, c + 1) + 4u * s(mid, c) + 4u;
      store_sample<T>(dst, c, static_cast<T>(v >> 3));
    } else if (c >= 2) {
      store_sample<T>(dst, c, static_cast<T>(s(mid, c)));
    }
  }
}

// Walks the rows: the first and last are copied, every other row is built
// from its neighbours by `row`.

bool smooth_sizes_fit(const img::img_format* dst, const img::img_format* src) {
  return dst->width == src->width && dst->height == src->height && src->width >= 4 && src->height >= 4;
}

}  // namespace

void bayer_smooth_row8(uint8_t* dst, const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t width,
                       bool green_odd) {
  smooth_row<uint8_t>(dst, up, mid, down, width, green_odd);
}

void bayer_smooth_row16(uint8_t* dst, const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t width,
                        bool green_odd) {
  smooth_row<uint16_t>(dst, up, mid, down, width, green_odd);
}

// dst and src must not share memory: row y - 1 is still read as a neighbour after its output was
// written. sample_bytes sizes only the two row copies and must agree with the sample type of row.
void bayer_smooth_frame(const img::img_descriptor* dst, const img::img_descriptor* src, bayer_smooth_row row,
                        int32_t sample_bytes) {
  const int32_t w = src->width, h = src->height;
  const bool on_even = bayer_green_on_even(src->type);
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(sample_bytes);
  std::memcpy(dst->line(0), src->line(0), bytes);
  std::memcpy(dst->line(h - 1), src->line(h - 1), bytes);
  for (int32_t y = 1; y <= h - 2; ++y) {
    // Green on odd columns: on odd rows when green starts the image, else on even rows.
    const bool green_odd = ((y & 1) != 0) == on_even;
    row(dst->line(y), src->line(y - 1), src->line(y), src->line(y + 1), w, green_odd);
  }
}

void bayer_2x2_smooth_8_c(const img::img_descriptor* dst, const img::img_descriptor* src) {
  bayer_smooth_frame(dst, src, bayer_smooth_row8, 1);
}

void bayer_2x2_smooth_16_c(const img::img_descriptor* dst, const img::img_descriptor* src) {
  bayer_smooth_frame(dst, src, bayer_smooth_row16, 2);
}

// The SSE4.1 finder compares this result with the two kernels to pick its own, so a further kernel
// here would need a counterpart there.
bayer_smooth_kernel find_bayer_2x2_smooth_c(const img::img_format* dst, const img::img_format* src) {
  namespace f = img::fcc;
  if (!smooth_sizes_fit(dst, src)) return nullptr;
  switch (src->fourcc) {
    case f::BA81: case f::GBRG: case f::GRBG: case f::RGGB: return bayer_2x2_smooth_8_c;
    case f::BG16: case f::GB16: case f::BA16: case f::RG16: return bayer_2x2_smooth_16_c;
    default: return nullptr;
  }
}

void smooth_2x2_y8_c(const img::img_descriptor* image, const filter_params*) {
  const int32_t w = image->width, h = image->height;
  if (w < 2 || h < 2) return;
  for (int32_t y = 0; y + 1 < h; ++y) {
    uint8_t* p = image->line(y);
    // Going down the image, the row below still holds source values, so no output feeds a later
    // sum. The last row and last column stay as they were.
    const uint8_t* q = image->line(y + 1);
    // Column c + 1 of this row is read before it is rewritten.
    for (int32_t x = 0; x + 1 < w; ++x) p[x] = static_cast<uint8_t>((p[x] + p[x + 1] + q[x] + q[x + 1] + 2) >> 2);
  }
}

}  // namespace img_filter
