// Tonemapping factors, response curve and derived tables.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "kernels/filter_math.h"
#include "kernels/raw_depth.h"
#include "kernels/tonemap.h"

namespace img_filter {

namespace {

namespace f = img::fcc;

// a and b differ; a pair with NaN counts as equal.
inline bool differs(float a, float b) { return a < b || a > b; }

// Limits v to lo..hi (upper bound first); NaN gives `nan_value`.
inline float limit(float v, float lo, float hi, float nan_value) {
  // NaN is caught first because std::min(v, hi) and the std::max around it would return it
  // unchanged.
  if (std::isnan(v)) return nan_value;
  return std::max(std::min(v, hi), lo);
}

// ---- sample readers ------------------------------------------------------

struct plane_reader {
  // Held by reference, so a reader must not outlive the descriptor it was made from.
  const img::img_descriptor& d;
  int32_t row_bytes;
  // Guards the packed formats: when the width ends inside a group, the group's shared byte can lie
  // past the row, and it then counts as 0.
  uint8_t byte(int32_t y, int64_t i) const { return i < row_bytes ? d.line(y)[i] : 0; }
  float u8(int32_t x, int32_t y) const { return d.line(y)[x]; }
  float u16(int32_t x, int32_t y) const { return load_sample<uint16_t>(d.line(y), x); }
  float f32(int32_t x, int32_t y) const { return load_sample<float>(d.line(y), x); }
  // Sample x of a packed or wide raw row, left-aligned in 16 bits; bytes past
  // the row's end read as 0.
  uint32_t raw(raw_packing kind, int32_t x, int32_t y) const {
    switch (kind) {
      // Shifting by 6 puts 10 bits at the top of 16, so 1023 becomes 65472; the mask drops
      // anything above bit 15.
      case raw_packing::raw10: return (static_cast<uint32_t>(load_sample<uint16_t>(d.line(y), x)) << 6) & 0xFFFF;
      case raw_packing::raw12: return (static_cast<uint32_t>(load_sample<uint16_t>(d.line(y), x)) << 4) & 0xFFFF;
      // Four samples take five bytes: one byte each for the upper 8 bits, then a fifth with the
      // four low pairs, sample n at bit 2n. For x = 6, g is 5 and n is 2, so byte 7 is joined with
      // bits 4 and 5 of byte 9.
      case raw_packing::raw10g: {
        const int64_t g = 5 * static_cast<int64_t>(x / 4);
        const int n = x % 4;
        return static_cast<uint32_t>(byte(y, g + n)) << 8 | ((byte(y, g + 4) >> (2 * n)) & 3u) << 6;
      }
      // The five bytes form one little-endian 40-bit word with sample n at bit 10n; x = 5 takes
      // bits 10 to 19 of the second group.
      case raw_packing::raw10p: {
        const int64_t g = 5 * static_cast<int64_t>(x / 4);
        uint64_t bits = 0;
        for (int i = 0; i < 5; ++i) bits |= static_cast<uint64_t>(byte(y, g + i)) << (8 * i);
        return static_cast<uint32_t>((bits >> (10 * (x % 4))) & 0x3FF) << 6;
      }
      // Two bytes with the upper 8 bits come first, then a third with the low nibbles: the even
      // sample's in its lower half, the odd sample's in its upper half.
      case raw_packing::raw12g: {
        const int64_t g = 3 * static_cast<int64_t>(x / 2);
        if (x % 2 == 0) return static_cast<uint32_t>(byte(y, g)) << 8 | ((byte(y, g + 2) << 4) & 0xF0u);
        return static_cast<uint32_t>(byte(y, g + 1)) << 8 | (byte(y, g + 2) & 0xF0u);
      }
      // Same nibble split as raw12g, but the shared byte sits in the middle, so the odd sample's
      // upper bits are in byte 2.
      case raw_packing::raw12packed: {
        const int64_t g = 3 * static_cast<int64_t>(x / 2);
        if (x % 2 == 0) return static_cast<uint32_t>(byte(y, g)) << 8 | ((byte(y, g + 1) << 4) & 0xF0u);
        return static_cast<uint32_t>(byte(y, g + 2)) << 8 | (byte(y, g + 1) & 0xF0u);
      }
      // The three bytes form a little-endian 24-bit word, the even sample in bits 0 to 11 and the
      // odd one in bits 12 to 23.
      case raw_packing::raw12p: {
        const int64_t g = 3 * static_cast<int64_t>(x / 2);
        const uint32_t bits = byte(y, g) | byte(y, g + 1) << 8 | byte(y, g + 2) << 16;
        return ((bits >> (12 * (x % 2))) & 0xFFF) << 4;
      }
      case raw_packing::not_raw: break;
    }
    return 0;
  }
};

// A raw format absent from this list is treated as Bayer by kind_of, so a new mono packing has to
// be added here.
bool is_raw_mono(img::fourcc_type t) {
  return t == f::Y10 || t == f::Y10P || t == f::Y10p || t == f::Y12 || t == f::Y1DP || t == f::Y12P || t == f::Y12p;
}

// The third sample of a Bayer window: the one below-right (true) or below.
bool third_below_right(img::fourcc_type t) {
  // The answer describes row 0. It holds at the sampled positions too, because both grids use even
  // rows and even columns.
  switch (t) {
    case f::BG16: case f::RG16: case f::BA81: case f::RGGB: case f::BGf0: case f::RGf0: return true;
    default: return false;
  }
}

enum class sample_kind { none, bayer8, bayer16, bayerf, y16, y800, raw_mono, raw_bayer };

// Unpacked formats are matched first; the rest are raw if raw_packing_kind knows them. With
// sample_kind::none, both the statistics and the response range return zeros.
sample_kind kind_of(img::fourcc_type t) {
  switch (t) {
    case f::BG16: case f::RG16: case f::GB16: case f::BA16: return sample_kind::bayer16;
    case f::BA81: case f::RGGB: case f::GBRG: case f::GRBG: return sample_kind::bayer8;
    case f::BGf0: case f::RGf0: case f::GBf0: case f::BAf0: return sample_kind::bayerf;
    case f::Y16: return sample_kind::y16;
    case f::Y800: return sample_kind::y800;
    default: break;
  }
  if (raw_packing_kind(t) == raw_packing::not_raw) return sample_kind::none;
  return is_raw_mono(t) ? sample_kind::raw_mono : sample_kind::raw_bayer;
}

}  // namespace

// ---- logarithm table, smoothing, pow_fast --------------------------------

const float* tonemap_log_table() {
  static float table[65536];
  static std::once_flag once;
  // Concurrent first callers wait here until the table is complete, so none reads it half filled.
  std::call_once(once, [] {
    // This is ln(0.000023), the formula at k = 0; the added constant keeps the logarithm of black
    // finite.
    table[0] = -10.6800165f;
    for (int k = 1; k < 65536; ++k) table[k] = std::log(static_cast<float>(k) * 1.5259022e-5f + 0.000023f);
  });
  return table;
}

float smooth_tonemap_value(tonemap_smoother& s, float x) {
  // The first input becomes the value as it is, replacing whatever start value was set, so
  // smoothing does not begin with a drift from an arbitrary level.
  if (s.count == 0) {
    s.value = x;
    s.window[0] = x;
    s.count = 1;
    return x;
  }
  // Until the window holds 21 inputs, each one goes unfiltered into the running average. From the
  // 22nd input on, the median of the latest 21 takes its place, which keeps single outliers out.
  if (s.count < 21) {
    s.window[s.count++] = x;
  } else {
    std::memmove(s.window, s.window + 1, sizeof(float) * 20);
    s.window[20] = x;
    // The selection reorders its data, so it works on a copy; the window must stay in order of
    // arrival for the shift to drop the oldest input.
    float sorted[21];
    std::memcpy(sorted, s.window, sizeof(sorted));
    // NaN inputs sort last, so the median stays defined.
    std::nth_element(sorted, sorted + 10, sorted + 21, [](float a, float b) {
      // A plain a < b would break the strict ordering std::nth_element requires as soon as a NaN
      // is present.
      return std::isnan(b) ? !std::isnan(a) : a < b;
    });
    x = sorted[10];
  }
  // Moves a fifth of the way to the new input: from 0.5 towards 1.0 gives 0.6.
  s.value = std::fma(0.2f, x - s.value, s.value);
  return s.value;
}

// Computes 2^(e * log2 x) from the float's bit fields and two polynomials. The sign bit is
// ignored, and x = 0 is read as 2^-127 instead of giving a logarithm of minus infinity. Results
// are approximate: an exponent of 0 gives 0.9999252, not 1.
float pow_fast(float x, float e) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const float m = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u);
  const float ex = static_cast<float>(static_cast<int32_t>((bits >> 23) & 0xFFu) - 127);
  float p = std::fma(0.05965155f, m, -0.46572563f);
  p = std::fma(p, m, 1.4811665f);
  p = std::fma(p, m, -2.5207496f);
  p = std::fma(p, m, 2.8882704f);
  // The polynomial is multiplied by m - 1, so the mantissa's share vanishes at m = 1 and powers of
  // two get an exact logarithm.
  const float log2x = std::fma(p, m - 1.0f, ex);
  // The limits keep n + 127 within 0..255, the range of the exponent field. At the lower end the
  // field is 0 and the result is 0; at the upper end it is 255 and the result is infinity. NaN
  // takes the lower end.
  const float y = limit(log2x * e, -126.99999f, 129.0f, -126.99999f);
  // Acts as a floor, except that ties go to even: y = 1 gives n = 0 and fr = 1, which the
  // polynomial for 2^fr still covers with 1.99985.
  const float n = std::nearbyint(y - 0.5f);
  const float fr = y - n;
  float q = std::fma(0.07802452f, fr, 0.22606716f);
  q = std::fma(q, fr, 0.69583356f);
  q = std::fma(q, fr, 0.9999252f);
  const float two_n = std::bit_cast<float>(static_cast<uint32_t>(static_cast<int32_t>(n) + 127) << 23);
  return q * two_n;
}

void build_tonemap_curve(float* c, float intensity, float global_weight, float mean, float exponent) {
  // A higher intensity shrinks the curve, and a smaller C in I / (I + C) raises the response, so
  // the image gets brighter.
  const float e_int = std::exp(-limit(intensity, -8.0f, 8.0f, 0.0f));
  // Global weight blends the local mean k / 65535 with the image mean: at 0 only the neighbourhood
  // counts, at 1 all entries are equal. Folding 1 / 65535 into h leaves one multiply-add per
  // entry.
  const float h = (1.0f - global_weight) * 1.5259022e-5f;
  const float l = global_weight * mean;
  // Entry 65536 exists because tonemap_index may return its limit, 65536.
  for (int k = 1; k <= 65536; ++k) c[k] = pow_fast(std::fma(static_cast<float>(k), h, l) * e_int, exponent);
  c[0] = c[1];
}

// ---- statistics and response range ---------------------------------------

tonemap_stats tonemap_statistics(const img::img_descriptor& image) {
  const sample_kind kind = kind_of(image.type);
  if (kind == sample_kind::none) return {0.0f, 0.0f};
  const plane_reader r{image, img::calc_line_bytes(image.type, image.width)};
  const raw_packing packing = raw_packing_kind(image.type);
  const bool right = third_below_right(image.type);
  const float* log_table = tonemap_log_table();
  // One value of the sampling grid in 0..1.
  auto value = [&](int32_t x, int32_t y) -> float {
    auto bayer3 = [&](auto rd, float scale) {
      // The scale passed in combines the division by 3 with the normalisation, for example 1 / 765
      // for 8-bit samples.
      auto s = [&](int32_t xx) { return (rd(xx, y) + rd(xx + 1, y) + (right ? rd(xx + 1, y + 1) : rd(xx, y + 1))) * scale; };
      // Two windows side by side are averaged, which reads columns up to x + 2 and sets the
      // right-hand limit of the grid below.
      return (s(x) + s(x + 1)) * 0.5f;
    };
    switch (kind) {
      case sample_kind::bayer16: return bayer3([&](int32_t a, int32_t b) { return r.u16(a, b); }, 5.086341e-6f);
      case sample_kind::bayer8: return bayer3([&](int32_t a, int32_t b) { return r.u8(a, b); }, 0.0013071897f);
      case sample_kind::bayerf: return bayer3([&](int32_t a, int32_t b) { return r.f32(a, b); }, 0.33333334f);
      case sample_kind::y16: return (r.u16(x, y) * 1.5259022e-5f + r.u16(x + 1, y) * 1.5259022e-5f) * 0.5f;
      case sample_kind::y800: return (r.u8(x, y) * 0.003921569f + r.u8(x + 1, y) * 0.003921569f) * 0.5f;
      case sample_kind::raw_mono:
        return (static_cast<float>(r.raw(packing, x, y)) / 65535.0f + static_cast<float>(r.raw(packing, x + 1, y)) / 65535.0f) * 0.5f;
      case sample_kind::raw_bayer: {
        float s = 0.0f;
        for (int32_t dy = 0; dy < 2; ++dy)
          for (int32_t dx = 0; dx < 2; ++dx) s += static_cast<float>(r.raw(packing, x + dx, y + dy)) / 65535.0f;
        return s * 0.25f;
      }
      case sample_kind::none: break;
    }
    return 0.0f;
  };
  float lo = 0.0f, hi = 0.0f;
  double sum = 0.0, logsum = 0.0;
  int64_t count = 0;
  // Every eighth row and column is sampled, starting at 2. The bounds leave room for row y + 1 and
  // column x + 2, so an image under 5 columns or 4 rows yields no samples.
  for (int32_t y = 2; y < image.height - 1; y += 8) {
    for (int32_t x = 2; x < image.width - 2; x += 8) {
      const float s = value(x, y);
      // Starting from the first sample rather than 0 keeps lo from being stuck at 0 in a bright
      // image.
      if (count == 0) lo = hi = s;
      lo = std::min(lo, s);
      hi = std::max(hi, s);
      sum += s;
      logsum += log_table[tonemap_index(s * 65535.0f, 65535)];
      ++count;
    }
  }
  // Written as a negated comparison so that a NaN range also ends here. An exponent of 0 marks a
  // flat or empty image, for which calc_tonemapping_factors returns all zeros.
  if (count == 0 || !(hi - lo >= 0.0001f)) return {0.0f, count == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(count))};
  const float mean = static_cast<float>(sum / static_cast<double>(count));
  const float geo = std::exp(static_cast<float>(logsum / static_cast<double>(count)));
  // k tells where the logarithmic average lies between the extremes: near 0 when it is close to
  // hi, near 1 when it is close to lo. With lo = 0 the divisor is infinite and k becomes 0.
  const float k = std::log(hi / geo) / std::log(hi / lo);
  // Maps k from 0..1 to 0.3..1, so darker images get a larger exponent; k = 0.5 gives about 0.565.
  // A negative or NaN k takes 0.3, which keeps std::pow away from a negative base.
  const float m = k >= 0.0f ? std::fma(std::pow(k, 1.4f), 0.7f, 0.3f) : 0.3f;
  return {m, mean};
}

tonemap_range tonemap_response_range(const img::img_descriptor& image, const float* c) {
  const sample_kind kind = kind_of(image.type);
  if (kind == sample_kind::none) return {0.0f, 0.0f};
  const plane_reader r{image, img::calc_line_bytes(image.type, image.width)};
  const raw_packing packing = raw_packing_kind(image.type);
  const bool right = third_below_right(image.type);
  // Reversed extremes let the first response replace both. They come back unchanged if the grid is
  // empty, which cannot happen after tonemap_statistics has returned a nonzero exponent, as its
  // grid needs a larger image.
  tonemap_range out{1e6f, -1e6f};
  for (int32_t y = 0; y < image.height - 1; y += 8) {
    for (int32_t x = 0; x < image.width - 2; x += 8) {
      float i = 0.0f;
      int32_t idx = 0;
      auto sum3 = [&](auto rd) { return rd(x, y) + rd(x + 1, y) + (right ? rd(x + 1, y + 1) : rd(x, y + 1)); };
      switch (kind) {
        case sample_kind::y16:
          i = r.u16(x, y) / 65535.0f;
          idx = tonemap_index(i * 65535.0f, 65536);
          break;
        case sample_kind::y800:
          i = r.u8(x, y) * 0.003921569f;
          idx = tonemap_index(i * 65535.0f, 65536);
          break;
        case sample_kind::bayer16:
          i = r.u16(x, y) / 65535.0f;
          idx = tonemap_index(sum3([&](int32_t a, int32_t b) { return r.u16(a, b); }) * 0.33333334f, 65536);
          break;
        case sample_kind::bayer8:
          i = r.u8(x, y) * 0.003921569f;
          // 85.66668 is 257 / 3: it averages the three samples and stretches 8 bits to 16, so a
          // sum of 765 lands on 65535.
          idx = tonemap_index(sum3([&](int32_t a, int32_t b) { return r.u8(a, b); }) * 85.66668f, 65536);
          break;
        case sample_kind::bayerf:
          i = r.f32(x, y);
          // Four samples are averaged here, not three, hence 65535 / 4 as the factor.
          idx = tonemap_index((r.f32(x, y) + r.f32(x + 1, y) + r.f32(x, y + 1) + r.f32(x + 1, y + 1)) * 16383.75f, 65536);
          break;
        case sample_kind::raw_mono:
          i = static_cast<float>(r.raw(packing, x, y)) / 65535.0f;
          idx = tonemap_index(i * 65535.0f, 65536);
          break;
        case sample_kind::raw_bayer: {
          i = static_cast<float>(r.raw(packing, x, y)) / 65535.0f;
          const float s = static_cast<float>(r.raw(packing, x, y) + r.raw(packing, x + 1, y) + r.raw(packing, x, y + 1) +
                                             r.raw(packing, x + 1, y + 1));
          idx = tonemap_index(s * 0.25f, 65536);
          break;
        }
        case sample_kind::none: break;
      }
      const float v = tonemap_response(i, c[idx]);
      // tonemap_response turns NaN into 0, so these comparisons see ordinary numbers or infinities
      // at worst.
      out.lo = std::min(out.lo, v);
      out.hi = std::max(out.hi, v);
    }
  }
  return out;
}

// ---- factors ---------------------------------------------------------------

tonemap_factors calc_tonemapping_factors(const img::img_descriptor& image, img_pipe::lut_context& lut,
                                         float intensity, float global_weight) {
  intensity = limit(intensity, -8.0f, 8.0f, 0.0f);
  global_weight = limit(global_weight, 0.0f, 1.0f, 0.0f);
  tonemap_history& h = lut.tonemap;
  // A reset only clears the flag; the smoothers are emptied here, on the next automatic
  // computation.
  if (h.valid == 0) {
    h.exponent = {};
    h.exponent.value = 0.5f;
    h.low = {};
    h.high = {};
    h.high.value = 1.0f;
    h.valid = 1;
  }
  const tonemap_stats st = tonemap_statistics(image);
  // The smoothers are left untouched by such a frame, so a flat image does not disturb the
  // history.
  if (st.exponent == 0.0f || std::isnan(st.exponent)) return {};
  const float exponent = smooth_tonemap_value(h.exponent, st.exponent);
  tonemap_curve& curve = h.curve;
  // The exponent is the smoothed one, while the mean is that of this frame alone. The curve must
  // exist before the response range can be measured with it.
  build_tonemap_curve(curve.curve, intensity, global_weight, st.mean, exponent);
  const float key[4] = {intensity, global_weight, st.mean, exponent};
  // Recording the key lets get_tonemap_curve reuse this curve when a kernel passes the returned
  // factors. The flags have to be cleared as well, since needs_build compares only gain and offset
  // and would accept a table made from the previous curve.
  std::memcpy(curve.key, key, sizeof(key));
  std::memset(curve.valid, 0, sizeof(curve.valid));
  const tonemap_range range = tonemap_response_range(image, curve.curve);
  const float hi = smooth_tonemap_value(h.high, range.hi);
  const float lo = smooth_tonemap_value(h.low, range.lo);
  if (!(hi - lo > 0.0f)) return {};
  // Gain and offset map the smoothed range lo..hi to 0..1. With lo = 0.2 and hi = 0.7 they are 2
  // and -0.4, so 0.2 gives 0 and 0.7 gives 1.
  return {intensity, global_weight, st.mean, exponent, 1.0f / (hi - lo), lo / (lo - hi)};
}

void reset_tonemap_history(img_pipe::lut_context* lut) {
  if (lut != nullptr) lut->tonemap.valid = 0;
}

void init_tonemap_params(tonemap_factors* out, const float manual[4]) {
  out->mean = limit(manual[0], 0.0f, 1.0f, 0.0f);
  out->exponent = limit(manual[1], 0.0f, 1000.0f, 0.0f);
  out->gain = limit(manual[2], 0.0f, 1000.0f, 0.0f);
  // Copied without limits, unlike the other three; negative offsets are normal, as the automatic
  // ones show.
  out->offset = manual[3];
}

int32_t tonemap_scratch_size(img::fourcc_type fourcc, int32_t width) {
  if (fourcc == f::Y800 || fourcc == f::Y16) return 0;
  const int32_t bpp = img::get_img_type_info(fourcc).bits_per_pixel;
  if (bpp <= 0 || width <= 0) return 0;
  // Room for two rows, computed in 64 bits because bits times width can exceed 32. A 16-bit row of
  // 1920 pixels needs 2 * 3840 = 7680 bytes.
  return 2 * static_cast<int32_t>(static_cast<int64_t>(bpp) * width / 8);
}

int32_t tonemap_line_scratch_size(const img::img_descriptor& image) {
  if (image.type == f::I420 || image.type == f::YV12 || image.type == f::SGB6) return 0;
  return tonemap_scratch_size(image.type, image.width);
}

// ---- curve and derived tables -----------------------------------------------

const float* get_tonemap_curve(tonemap_curve& curve, const tonemap_factors& fa) {
  const float key[4] = {fa.intensity, fa.global_weight, fa.mean, fa.exponent};
  bool changed = false;
  // Since differs treats NaN as equal, a NaN factor does not force a rebuild on each call.
  for (int i = 0; i < 4; ++i) changed = changed || differs(curve.key[i], key[i]);
  if (changed) {
    // Derived tables were computed from the old entries, so their flags must go whenever the curve
    // is rebuilt.
    std::memset(curve.valid, 0, sizeof(curve.valid));
    build_tonemap_curve(curve.curve, fa.intensity, fa.global_weight, fa.mean, fa.exponent);
    std::memcpy(curve.key, key, sizeof(key));
  }
  return curve.curve;
}

namespace {

// The values index curve.valid. All four tables share the storage in curve.derived, so building
// one destroys the others.
enum derived_table : int { table_y800 = 0, table_y16 = 1, table_bayer8 = 2, table_float = 3 };

// True when `which` must be rebuilt; then marks it as the one valid table.
bool needs_build(tonemap_curve& curve, derived_table which, const tonemap_factors& fa) {
  // The curve's own factors are not compared here, so get_tonemap_curve must run first: it clears
  // the flags when they change.
  if (curve.valid[which] != 0 && !differs(curve.gain, fa.gain) && !differs(curve.offset, fa.offset)) return false;
  uint8_t flags[4] = {};
  flags[which] = 1;
  uint32_t word;
  std::memcpy(&word, flags, 4);
  std::memcpy(curve.valid, &word, 4);  // one store sets this flag and clears the others
  curve.gain = fa.gain;
  curve.offset = fa.offset;
  return true;
}

}  // namespace

const uint8_t* tonemap_table_8(tonemap_curve& curve, const tonemap_factors& fa) {
  const float* c = get_tonemap_curve(curve, fa);
  uint8_t* t = curve.derived;
  if (needs_build(curve, table_y800, fa)) {
    for (int i = 0; i < 256; ++i) {
      const float fi = static_cast<float>(i);
      // Pixel and curve value are both scaled by 255, which leaves the quotient unchanged. The
      // factor 256 makes a result of 0.5 become 128, while 1.0 would reach 256 and is limited to
      // 255.
      const float v = (tonemap_response(fi, 255.0f * c[256 * i]) * fa.gain + fa.offset) * 256.0f;
      t[i] = static_cast<uint8_t>(trunc_clamp(v, 0, 255));
    }
  }
  return t;
}

const uint16_t* tonemap_table_16(tonemap_curve& curve, const tonemap_factors& fa) {
  const float* c = get_tonemap_curve(curve, fa);
  auto* t = reinterpret_cast<uint16_t*>(curve.derived);
  if (needs_build(curve, table_y16, fa)) {
    for (int k = 0; k < 65536; ++k) {
      const float fk = static_cast<float>(k);
      // Scaling both terms by 65535 spares normalising k and does not alter the quotient.
      const float v = (tonemap_response(fk, 65535.0f * c[k]) * fa.gain + fa.offset) * 65535.0f;
      t[k] = static_cast<uint16_t>(trunc_clamp(v, 0, 65535));
    }
  }
  return t;
}

const uint8_t* tonemap_table_2d_8(tonemap_curve& curve, const tonemap_factors& fa) {
  const float* c = get_tonemap_curve(curve, fa);
  uint8_t* t = curve.derived;
  if (needs_build(curve, table_bayer8, fa)) {
    for (int i = 0; i < 256; ++i) {
      const float fi = static_cast<float>(i) * 0.003921569f;
      for (int j = 0; j < 256; ++j) {
        // Row i is the pixel and column j the window mean, the layout row8 indexes; j is spread
        // over the curve in steps of 256.
        const float v = (tonemap_response(fi, c[256 * j]) * fa.gain + fa.offset) * 255.0f;
        t[i * 256 + j] = static_cast<uint8_t>(trunc_clamp(v, 0, 255));
      }
    }
  }
  return t;
}

const float* tonemap_float_table(tonemap_curve& curve, const tonemap_factors& fa) {
  const float* c = get_tonemap_curve(curve, fa);
  auto* t = reinterpret_cast<float*>(curve.derived);
  if (needs_build(curve, table_float, fa)) {
    // Only the curve goes in, scaled to 16-bit units; gain and offset are not folded into the
    // entries.
    for (int k = 0; k < 65536; ++k) t[k] = 65535.0f * c[k];
  }
  return t;
}

}  // namespace img_filter
