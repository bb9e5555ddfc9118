// PWL decompanding: the curve, its table, the code readers of the three
// layouts and the plain kernels to float and 8-bit Bayer images.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "kernels/float_to_8bit.h"
#include "kernels/pwl.h"
#include "kernels/raw_unpack_rules.h"
#include "kernels/row_kernels.h"

namespace img_filter {

namespace {

// Knees of the curve: 24-bit linear base, code offset (code - 240) where the
// segment starts, divisor 2^24 / slope; divisor 0 ends the curve.
struct knee {
  // Linear value at which the segment starts, on the 24-bit scale; pwl_decompand adds it to the
  // rise inside the segment.
  int64_t base;
  int32_t offset;
  // Dividing a distance shifted left by 24 bits by this multiplies it by the slope in integers:
  // 5592405 makes one code worth 3 linear steps, so offset 385 gives 384 + 3 = 387.
  int64_t divisor;
};
// Offsets must rise from row to row and begin at 0: pwl_decompand takes the row before the first
// larger offset, and the 0 guarantees that such a row exists.
constexpr knee knees[] = {
    {0, 0, 16777216},       {384, 384, 5592405},    {1600, 789, 1864135},  {3700, 1022, 211317},
    {24000, 1278, 105658},  {73000, 1586, 52829},   {212312, 2019, 5145},  {1500000, 2415, 2572},
    {5000000, 2951, 1286},  {16777215, 3854, 0},
};
constexpr int pedestal = 240;
constexpr float pwl_max = 0.99999994f;  // 1 - 2^-24
constexpr float two_pow_m24 = 5.9604645e-8f;

// Code readers, always 0..4095: code(row, x, width) of any pixel x of a row
// of `width` pixels, and pair(row, x) of the pixels x and x + 1 of a whole pair
// (x even).
struct pwl2_codes {
  // The mask drops the top four bits (0xF123 reads as 0x123), which keeps the code a valid table
  // index. The width goes unused; it is there so that for_each_code can call the three readers
  // alike.
  static uint32_t code(const uint8_t* row, int32_t x, int32_t) { return rows::load_u16(row, x) & 0x0FFFu; }
  static std::pair<uint32_t, uint32_t> pair(const uint8_t* row, int32_t x) {
    return {code(row, x, 0), code(row, x + 1, 0)};
  }
};
struct pwl3_codes {
  // Shifting a 16-bit word right by 4 leaves at most 12 bits, so no mask is needed: 0x1234 reads
  // as 0x123.
  static uint32_t code(const uint8_t* row, int32_t x, int32_t) { return rows::load_u16(row, x) >> 4; }
  static std::pair<uint32_t, uint32_t> pair(const uint8_t* row, int32_t x) {
    return {code(row, x, 0), code(row, x + 1, 0)};
  }
};
struct pwl1_codes {
  // The third byte holds both low nibbles, the even pixel's in its lower half: bytes AB CD 12 give
  // 0xAB2 and 0xCD1. All three bytes are read, so the pair must be complete.
  static std::pair<uint32_t, uint32_t> pair(const uint8_t* row, int32_t x) {
    const uint8_t* g = row + (x >> 1) * 3;
    return {static_cast<uint32_t>(g[0]) << 4 | (g[2] & 0x0Fu), static_cast<uint32_t>(g[1]) << 4 | g[2] >> 4};
  }
  // Width matters just for an even x: if x + 1 is outside the row, the third byte is not touched.
  // An odd x implies a whole group.
  static uint32_t code(const uint8_t* row, int32_t x, int32_t width) {
    const uint8_t* g = row + (x >> 1) * 3;
    if (x & 1) return static_cast<uint32_t>(g[1]) << 4 | g[2] >> 4;
    // The even pixel of a last, incomplete group has no third byte.
    const uint8_t low = x + 1 < width ? g[2] & 0x0F : 0;
    return static_cast<uint32_t>(g[0]) << 4 | low;
  }
};

// Runs `pixel(out_row, x, code, site)` over every pixel; site 0 red, 1 green of
// red rows, 2 blue, 3 green of blue rows. The first row is an even row (bands
// start at even rows), and a last unpaired row is an even row too.
template <typename Codes, typename Pixel>
inline void for_each_code(const img::img_descriptor& dst, const img::img_descriptor& src, Pixel&& pixel) {
  // The source alone sets the extent, so the destination must have at least as many rows and
  // pixels.
  const int32_t w = src.width;
  for (int32_t y = 0; y < src.height; ++y) {
    const uint8_t* s = src.line(y);
    uint8_t* d = dst.line(y);
    // Even rows run red, green (sites 0, 1) and odd rows green, blue (sites 3, 2). The numbers
    // index both the white-balance gains and the gain tables, so all three must keep the same
    // order.
    const int even_site = (y & 1) ? 3 : 0;
    const int odd_site = (y & 1) ? 2 : 1;
    int32_t x = 0;
    for (; x + 1 < w; x += 2) {
      const auto [even, odd] = Codes::pair(s, x);
      pixel(d, x, even, even_site);
      pixel(d, x + 1, odd, odd_site);
    }
    if (x < w) pixel(d, x, Codes::code(s, x, w), even_site);
  }
}

// memcpy writes the float without needing an aligned row, and widening x before the multiplication
// keeps the byte offset from overflowing 32 bits.
inline void store_f32(uint8_t* row, int32_t x, float v) { std::memcpy(row + static_cast<ptrdiff_t>(x) * 4, &v, 4); }

template <typename Codes>
void to_float(const img::img_descriptor& dst, const img::img_descriptor& src) {
  const float* table = pwl_decompand_table();
  for_each_code<Codes>(dst, src, [table](uint8_t* d, int32_t x, uint32_t c, int) { store_f32(d, x, table[c]); });
}

template <typename Codes>
void to_float_wb(const img::img_descriptor* dst, const img::img_descriptor* src,
                 const transform::transform_params* params) {
  // Missing params count as disabled white balance, so the finder's kernels still produce a full
  // image without them.
  if (params == nullptr || params->apply_gains == 0) {
    to_float<Codes>(*dst, *src);
    return;
  }
  const float* table = pwl_decompand_table();
  float g[4];
  std::copy(std::begin(params->gains), std::end(params->gains), g);
  // Only the product is limited, and only from above: gain 2 on 0.6 gives 1.2, stored as 1.0. The
  // gains are used as given, without the 0..4 clamp of build_pwl_gain_luts.
  for_each_code<Codes>(*dst, *src, [table, &g](uint8_t* d, int32_t x, uint32_t c, int site) {
    store_f32(d, x, std::min(g[site] * table[c], 1.0f));
  });
}

template <typename Codes>
void to_rggb(const img::img_descriptor* dst, const img::img_descriptor* src,
             const transform::transform_params* params) {
  if (params == nullptr || params->pwl_tables == nullptr) return;
  const auto& t = params->pwl_tables->tables;
  for_each_code<Codes>(*dst, *src, [&t](uint8_t* d, int32_t x, uint32_t c, int site) { d[x] = t[site][c]; });
}

inline bool same_size(const img::img_format* a, const img::img_format* b) {
  return a->width == b->width && a->height == b->height;
}

}  // namespace

// Finds the segment holding the code and interpolates in integers. Code 625 is 385 above the
// pedestal, falls in the segment starting at 384 and gives 387 / 2^24.
float pwl_decompand(int code) {
  const int32_t a = std::max(code - pedestal, 0);
  // The search stops at the segment's upper knee. Code 4094 has distance 3854, equal to the last
  // offset, so no larger one is found and the maximum is returned.
  const knee* next = std::find_if(std::begin(knees), std::end(knees), [a](const knee& k) { return k.offset > a; });
  if (next == std::end(knees)) return pwl_max;
  const knee& seg = *(next - 1);
  if (seg.divisor == 0) return pwl_max;
  // The shift needs 64 bits: a distance of 128 already overflows a signed 32-bit value, and the
  // last segment reaches 902. The division truncates.
  const int64_t v = (static_cast<int64_t>(a - seg.offset) << 24) / seg.divisor + seg.base;
  // Values stay below 2^24, so both the conversion to float and the scaling by a power of two are
  // exact.
  return static_cast<float>(v) * two_pow_m24;
}

const float* pwl_decompand_table() {
  static const std::array<float, pwl_code_count> table = [] {
    std::array<float, pwl_code_count> t{};
    for (int c = 0; c < pwl_code_count; ++c) t[static_cast<size_t>(c)] = pwl_decompand(c);
    return t;
  }();
  return table.data();
}

float pwl_sample_16(const uint8_t* row, int32_t index) { return pwl_decompand_table()[pwl2_codes::code(row, index, 0)]; }
float pwl_sample_16_12(const uint8_t* row, int32_t index) {
  return pwl_decompand_table()[pwl3_codes::code(row, index, 0)];
}
float pwl_sample_12p(const uint8_t* row, int32_t index, int32_t width) {
  return pwl_decompand_table()[pwl1_codes::code(row, index, width)];
}

// The values last built are kept in the block as a key. Since a rebuild overwrites the tables in
// place, no kernel may be reading the same block meanwhile.
void build_pwl_gain_luts(pwl_gain_luts& block, float gain_db, const transform::transform_params& wb) {
  float gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  if (wb.apply_gains != 0) {
    // At most 4, then at least 0; a gain that is not a number ends as 0.
    for (int i = 0; i < 4; ++i) {
      const float g = wb.gains[i] > 4.0f ? 4.0f : wb.gains[i];
      gains[i] = g >= 0.0f ? g : 0.0f;
    }
  }
  const uint8_t enable = wb.apply_gains != 0 ? 1 : 0;
  // The clamped gains are compared, so going from 5 to 6 rebuilds nothing: both count as 4. A
  // block not yet built must hold a key that no request equals, or its tables would pass as built.
  if (block.wb_enable == enable && block.gain_db == gain_db && std::equal(gains, gains + 4, block.gains)) return;
  // This is 10^(dB / 20), with 2.3025851 as ln 10: 0 dB gives 1, 20 dB gives a factor of 10.
  const float h = std::exp(gain_db * 0.05f * 2.3025851f);
  const float* d = pwl_decompand_table();
  for (int c = 0; c < 4; ++c) {
    const float s = (gains[c] * 255.0f) * h;
    for (int code = 0; code < pwl_code_count; ++code) {
      // Clamped in float first, so huge or NaN products stay defined.
      const float v = fma_half(d[code], s);
      // The negated test sends NaN to 0 along with zero and negative products; what is left below
      // 255 is truncated by the cast.
      block.tables[c][code] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<uint8_t>(v);
    }
  }
  block.wb_enable = enable;
  std::copy(gains, gains + 4, block.gains);
  block.gain_db = gain_db;
}

void pwl1_to_rgf0_c(img::img_descriptor dst, img::img_descriptor src) { to_float<pwl1_codes>(dst, src); }
void pwl2_to_rgf0_c(img::img_descriptor dst, img::img_descriptor src) { to_float<pwl2_codes>(dst, src); }
void pwl3_to_rgf0_c(img::img_descriptor dst, img::img_descriptor src) { to_float<pwl3_codes>(dst, src); }

void pwl1_to_rgf0_wb_c(const img::img_descriptor* dst, const img::img_descriptor* src,
                       const transform::transform_params* params) {
  to_float_wb<pwl1_codes>(dst, src, params);
}
void pwl2_to_rgf0_wb_c(const img::img_descriptor* dst, const img::img_descriptor* src,
                       const transform::transform_params* params) {
  to_float_wb<pwl2_codes>(dst, src, params);
}
void pwl3_to_rgf0_wb_c(const img::img_descriptor* dst, const img::img_descriptor* src,
                       const transform::transform_params* params) {
  to_float_wb<pwl3_codes>(dst, src, params);
}

void pwl1_to_rggb_c(const img::img_descriptor* dst, const img::img_descriptor* src,
                    const transform::transform_params* params) {
  to_rggb<pwl1_codes>(dst, src, params);
}
void pwl2_to_rggb_c(const img::img_descriptor* dst, const img::img_descriptor* src,
                    const transform::transform_params* params) {
  to_rggb<pwl2_codes>(dst, src, params);
}
void pwl3_to_rggb_c(const img::img_descriptor* dst, const img::img_descriptor* src,
                    const transform::transform_params* params) {
  to_rggb<pwl3_codes>(dst, src, params);
}

namespace {
namespace f = img::fcc;
// Destination comes first, then source. These rows take the plain kernels, which receive
// descriptors by value and no params.
constexpr img_pipe::fcc_transform_entry pwl_to_float_c_rows[] = {
    {f::RGf0, f::PWL2, 1, 1, 1, 1, pwl2_to_rgf0_c},
    {f::RGf0, f::PWL1, 1, 1, 1, 1, pwl1_to_rgf0_c},
    {f::RGf0, f::PWL3, 1, 1, 1, 1, pwl3_to_rgf0_c},
};
}  // namespace

img_pipe::fcc_transform_table get_pwl_to_float_table_c() {
  return {pwl_to_float_c_rows, std::size(pwl_to_float_c_rows)};
}

img_pipe::pwl_kernel find_pwl_to_float_c(const img::img_format* dst, const img::img_format* src) {
  // Both formats must be non-null. Equal sizes are required because the kernels copy pixel for
  // pixel and take their extent from the source.
  if (dst->fourcc != f::RGf0 || !same_size(dst, src)) return nullptr;
  switch (src->fourcc) {
    case f::PWL2: return pwl2_to_rgf0_wb_c;
    case f::PWL3: return pwl3_to_rgf0_wb_c;
    case f::PWL1: return pwl1_to_rgf0_wb_c;
    default: return nullptr;
  }
}

img_pipe::pwl_kernel find_pwl_to_bayer8_c(const img::img_format* dst, const img::img_format* src) {
  if (dst->fourcc != f::RGGB || !same_size(dst, src)) return nullptr;
  switch (src->fourcc) {
    case f::PWL1: return pwl1_to_rggb_c;
    case f::PWL2: return pwl2_to_rggb_c;
    case f::PWL3: return pwl3_to_rggb_c;
    default: return nullptr;
  }
}

}  // namespace img_filter
