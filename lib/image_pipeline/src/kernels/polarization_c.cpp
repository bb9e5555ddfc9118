// Polarization: the code tables, argument checks, finders and plain members.

#include <algorithm>
#include <cmath>
#include <memory>

#include "kernels/polarization.h"
#include "kernels/raw_unpack_rules.h"

namespace img_filter {

namespace {

// Reduces each 2x2 super-pixel of a raw image to angle, degree and intensity, to four reordered
// samples or to a minimum, and also handles four-sample product images. A kernel runs its
// pol_check function first, and refused sizes or pitches give false with nothing written. The
// 8-bit angle and degree are read from tables filled once from angle8, magnitude8 and degree8,
// while the 16-bit ones are computed for each pixel. The finders at the end match image formats to
// a kernel of one instruction-set level and return null when that level has none.
constexpr double pi = 3.14159265358979323846;

// Round half away from zero.
inline double round_away(double v) { return std::trunc(v + (v >= 0 ? 0.49999999999999994 : -0.49999999999999994)); }

// Maps (-pi, pi] to codes 0 to 255 with angle 0 at 128, so x = 0, y = 0 also gives 128.
uint32_t angle8(int x, int y) {
  const double t = std::atan2(static_cast<double>(y), static_cast<double>(x));
  // From this angle on the code is 255. Without the cut, pi itself would give 128 + 128 = 256,
  // which a byte would wrap to 0.
  if (t >= 127.0 * pi / 128.0) return 255;
  return static_cast<uint32_t>(round_away(128.0 + t * 128.0 / pi));
}
// The factor 1 / sqrt(2) brings the largest length, sqrt(255 x 255 + 255 x 255) = 360.6, to 255,
// so the result fits a byte for differences within +-255.
uint32_t magnitude8(int x, int y) {
  return static_cast<uint32_t>(round_away(std::sqrt(static_cast<double>(x * x + y * y)) * 0.7071067811865475));
}
// Integer division truncates: m = 71 and s = 200 give 18105 / 200 = 90. The cap is needed because
// m also depends on tr and bl, which s leaves out, so m can exceed s. A sum of 0 gives degree 0
// instead of a division by zero.
uint32_t degree8(int s, uint32_t m) { return s == 0 ? 0 : std::min<uint32_t>(255 * m / static_cast<uint32_t>(s), 255); }

// Lines go up or down in memory by the pitch; either way they take |pitch|
// bytes each and the last one row_bytes.
inline int64_t abs_pitch(const img::img_descriptor& d) {
  const int64_t p = d.planes[0].pitch;
  return p < 0 ? -p : p;
}
// Bytes from the lowest address used to the end of the highest row: 3 rows of 60 bytes at pitch 64
// need 60 + 2 x 64 = 188. Padding after the last row is not required. The product is taken in 64
// bits.
inline int64_t row_end(const img::img_descriptor& d, int32_t rows, int64_t row_bytes) {
  return row_bytes + abs_pitch(d) * (rows - 1);
}

}  // namespace

// The two diagonal differences form a vector whose direction is the angle. For tl 50, tr 100, bl
// 100, br 150: x = 100, y = 0, s = 200, so the angle is 128, the magnitude 70.7 rounds to 71, the
// degree is 90 and the intensity 100. Intensity is half of tl + br, rounded up.
pol_products pol8_products(int tl, int tr, int bl, int br) {
  const int x = br - tl, y = tr - bl, s = tl + br;
  return {angle8(x, y), degree8(s, magnitude8(x, y)), static_cast<uint32_t>((s + 1) >> 1)};
}

// Works from the exact length, unlike the 8-bit form, which rounds the magnitude to a byte before
// it divides.
pol_products pol16_products(int tl, int tr, int bl, int br) {
  // 64 bits are needed for the squares below: 65535 x 65535 alone is already beyond a 32-bit int.
  const int64_t x = br - tl, y = tr - bl, s = tl + br;
  const double t = std::atan2(static_cast<double>(y), static_cast<double>(x));
  const double a = round_away(32768.0 + t * 32768.0 / pi);
  uint32_t d = 0;
  if (s != 0) {
    // 46340.24 is 65535 / sqrt(2), so tl = bl = 0 with tr = br = 1000 gives 1414.2 x 46340.24 /
    // 1000, full scale. When s is small against the length the value goes far above that, hence
    // the clamp before the cast.
    const double v = round_away(std::sqrt(static_cast<double>(x * x + y * y)) * 46340.24290506039 / static_cast<double>(s));
    d = v >= 65535.0 ? 65535 : static_cast<uint32_t>(v);
  }
  // An angle of pi gives 65536, one more than 16 bits hold, so it is clamped to 65535.
  return {a >= 65535.0 ? 65535u : static_cast<uint32_t>(a), d, static_cast<uint32_t>((s + 1) >> 1)};
}

// The tables are filled on the first call. Initialization of a local static is thread-safe, so
// kernels may make that first call from several threads, and later calls only read.
const pol8_tables& get_pol8_tables() {
  static const std::unique_ptr<pol8_tables> tables = [] {
    auto t = std::make_unique<pol8_tables>();
    for (int x = -256; x < 256; ++x)
      for (int y = -256; y < 256; ++y) {
        // Entry (x + 256) x 512 + (y + 256) holds the angle in byte 0 and the magnitude in byte 1.
        // table_products and the SSE4.1 codes_of use the same formula, so a change of layout must
        // be made in all three places.
        uint8_t* e = t->angle_magnitude[(x + 256) * 512 + (y + 256)];
        // Differences of two bytes stop at -255, so index 0 of either axis is not reached by 8-bit
        // samples and is zeroed. At (-256, -256) the magnitude would be 256 and would not fit the
        // byte.
        const bool filled = x > -256 && y > -256;
        e[0] = filled ? static_cast<uint8_t>(angle8(x, y)) : 0;
        e[1] = filled ? static_cast<uint8_t>(magnitude8(x, y)) : 0;
      }
    // Sums of two bytes reach 510; the 512 rows cover them.
    for (int s = 0; s < 512; ++s)
      for (uint32_t m = 0; m < 256; ++m) t->degree[s][m] = static_cast<uint8_t>(degree8(s, m));
    return t;
  }();
  return *tables;
}

namespace pol_check {

// The output size is derived from src: each 2x2 block becomes one pixel of dst_pixel_bytes, so odd
// sizes are refused. A 6 x 4 source of bytes with 4-byte output needs 12 bytes per output row and
// |pitch| + 12 bytes in dst.
bool half_size(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t src_sample_bytes,
               int32_t dst_pixel_bytes) {
  const int32_t w = src.width, h = src.height;
  if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) return false;
  const int64_t row = static_cast<int64_t>(dst_pixel_bytes) * (w / 2);
  return abs_pitch(src) >= static_cast<int64_t>(w) * src_sample_bytes && abs_pitch(dst) >= row &&
         dst.size >= row_end(dst, h / 2, row);
}

// The four planes lie one below the other in plane 0 of dst with a common pitch, so dst must hold
// 4 x (h / 2) rows. A source of height 8 needs 16.
bool half_size_planar(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t sample_bytes) {
  const int32_t w = src.width, h = src.height;
  if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) return false;
  const int64_t row = static_cast<int64_t>(sample_bytes) * (w / 2);
  return abs_pitch(src) >= static_cast<int64_t>(w) * sample_bytes && abs_pitch(dst) >= row &&
         dst.size >= row_end(dst, 4 * (h / 2), row);
}

// Input and output have the same size here, four bytes in and one byte out per pixel, so odd sizes
// are accepted.
bool unpolarized(const img::img_descriptor& dst, const img::img_descriptor& src) {
  const int32_t w = src.width, h = src.height;
  if (w <= 0 || h <= 0) return false;
  return abs_pitch(src) >= 4 * static_cast<int64_t>(w) && abs_pitch(dst) >= w && dst.size >= row_end(dst, h, w);
}

// Here dst sets the size and the inputs may be larger. Per pixel, mono gives one sample, adi and
// color four each, and dst takes eight.
bool accumulate(const img::img_descriptor& dst, const img::img_descriptor& mono, const img::img_descriptor& adi,
                const img::img_descriptor& color, int32_t sample_bytes) {
  const int32_t w = dst.width, h = dst.height;
  if (w <= 0 || h <= 0) return false;
  // The inputs must have the rows and columns that are read.
  for (const img::img_descriptor* in : {&mono, &adi, &color})
    if (in->width < w || in->height < h) return false;
  const int64_t sw = static_cast<int64_t>(w) * sample_bytes;
  return abs_pitch(mono) >= sw && abs_pitch(adi) >= 4 * sw && abs_pitch(color) >= 4 * sw && abs_pitch(dst) >= 8 * sw &&
         dst.size >= row_end(dst, h, 8 * sw);
}

}  // namespace pol_check

namespace {

// Runs pixel(i, j, tl, tr, bl, br) for every output pixel (i, j) of the
// half-size image; `sample` reads sample x of a source row.
template <typename Sample, typename Pixel>
inline void for_each_superpixel(const img::img_descriptor& src, Sample&& sample, Pixel&& pixel) {
  // The kernels below address dst with j and i from these halves, which is why they call pol_check
  // before coming here.
  const int32_t ow = src.width / 2, oh = src.height / 2;
  for (int32_t j = 0; j < oh; ++j) {
    const uint8_t* top = src.line(2 * j);
    const uint8_t* bottom = src.line(2 * j + 1);
    for (int32_t i = 0; i < ow; ++i)
      pixel(i, j, sample(top, 2 * i), sample(top, 2 * i + 1), sample(bottom, 2 * i), sample(bottom, 2 * i + 1));
  }
}

// Samples are returned as int so that the differences taken later can go negative.
inline int s8(const uint8_t* row, int32_t x) { return row[x]; }
inline int s16(const uint8_t* row, int32_t x) { return rows::load_u16(row, x); }

// Row j of plane k of a planar product made from a source of `src_height` rows.
inline uint8_t* planar_row(const img::img_descriptor& dst, int k, int32_t src_height, int32_t j) {
  return dst.line(k * (src_height / 2) + j);
}

// Gives the same three values as pol8_products. The samples must lie in 0 to 255, or the indices
// leave the tables: x = 100, y = 0 reads entry 356 x 512 + 256 = 182528.
inline pol_products table_products(const pol8_tables& t, int tl, int tr, int bl, int br) {
  const int x = br - tl, y = tr - bl, s = tl + br;
  const uint8_t* am = t.angle_magnitude[(x + 256) * 512 + (y + 256)];
  // The magnitude byte of the first lookup is the column of the second, so the degree depends on
  // the rounded magnitude.
  return {am[0], t.degree[s][am[1]], static_cast<uint32_t>((s + 1) >> 1)};
}

}  // namespace

bool pol8_to_adi_c(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size(dst, src, 1, 4)) return false;
  // The table reference is fetched once, outside the pixel loop, to avoid the static's
  // initialization check for each pixel.
  const pol8_tables& t = get_pol8_tables();
  for_each_superpixel(src, s8, [&](int32_t i, int32_t j, int tl, int tr, int bl, int br) {
    const pol_products p = table_products(t, tl, tr, bl, br);
    uint8_t* d = dst.line(j) + 4 * i;
    d[0] = static_cast<uint8_t>(p.angle);
    d[1] = static_cast<uint8_t>(p.degree);
    d[2] = static_cast<uint8_t>(p.intensity);
    d[3] = 0;
  });
  return true;
}

bool pol8_to_adi_planar_c(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size_planar(dst, src, 1)) return false;
  const pol8_tables& t = get_pol8_tables();
  // planar_row halves this height itself, so it must get the source height and not the number of
  // output rows.
  const int32_t h = src.height;
  for_each_superpixel(src, s8, [&](int32_t i, int32_t j, int tl, int tr, int bl, int br) {
    const pol_products p = table_products(t, tl, tr, bl, br);
    planar_row(dst, 0, h, j)[i] = static_cast<uint8_t>(p.angle);
    planar_row(dst, 1, h, j)[i] = static_cast<uint8_t>(p.degree);
    planar_row(dst, 2, h, j)[i] = static_cast<uint8_t>(p.intensity);
    planar_row(dst, 3, h, j)[i] = 0;
  });
  return true;
}

bool pol8_reorder_c(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size(dst, src, 1, 4)) return false;
  for_each_superpixel(src, s8, [&](int32_t i, int32_t j, int tl, int tr, int bl, int br) {
    uint8_t* d = dst.line(j) + 4 * i;
    // Output order is br, tr, tl, bl. The SIMD members reach the same order with byte shuffles, so
    // it has to change in all of them together.
    d[0] = static_cast<uint8_t>(br);
    d[1] = static_cast<uint8_t>(tr);
    d[2] = static_cast<uint8_t>(tl);
    d[3] = static_cast<uint8_t>(bl);
  });
  return true;
}

bool pol16_to_adi_c(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size(dst, src, 2, 8)) return false;
  for_each_superpixel(src, s16, [&](int32_t i, int32_t j, int tl, int tr, int bl, int br) {
    // Computed directly, because a table over 16-bit differences would need about 131071 x 131071
    // entries.
    const pol_products p = pol16_products(tl, tr, bl, br);
    uint8_t* d = dst.line(j);
    // The index counts 16-bit samples from the start of the line, so pixel i starts at sample 4 x
    // i, byte 8 x i.
    rows::store_u16(d, 4 * i, static_cast<uint16_t>(p.angle));
    rows::store_u16(d, 4 * i + 1, static_cast<uint16_t>(p.degree));
    rows::store_u16(d, 4 * i + 2, static_cast<uint16_t>(p.intensity));
    rows::store_u16(d, 4 * i + 3, 0);
  });
  return true;
}

bool pol16_to_adi_planar_c(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size_planar(dst, src, 2)) return false;
  const int32_t h = src.height;
  for_each_superpixel(src, s16, [&](int32_t i, int32_t j, int tl, int tr, int bl, int br) {
    const pol_products p = pol16_products(tl, tr, bl, br);
    rows::store_u16(planar_row(dst, 0, h, j), i, static_cast<uint16_t>(p.angle));
    rows::store_u16(planar_row(dst, 1, h, j), i, static_cast<uint16_t>(p.degree));
    rows::store_u16(planar_row(dst, 2, h, j), i, static_cast<uint16_t>(p.intensity));
    rows::store_u16(planar_row(dst, 3, h, j), i, 0);
  });
  return true;
}

bool pol16_reorder_c(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size(dst, src, 2, 8)) return false;
  for_each_superpixel(src, s16, [&](int32_t i, int32_t j, int tl, int tr, int bl, int br) {
    uint8_t* d = dst.line(j);
    rows::store_u16(d, 4 * i, static_cast<uint16_t>(br));
    rows::store_u16(d, 4 * i + 1, static_cast<uint16_t>(tr));
    rows::store_u16(d, 4 * i + 2, static_cast<uint16_t>(tl));
    rows::store_u16(d, 4 * i + 3, static_cast<uint16_t>(bl));
  });
  return true;
}

bool pol8_to_hsv_c(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size(dst, src, 1, 4)) return false;
  const pol8_tables& t = get_pol8_tables();
  for_each_superpixel(src, s8, [&](int32_t i, int32_t j, int tl, int tr, int bl, int br) {
    const pol_products p = table_products(t, tl, tr, bl, br);
    uint8_t* d = dst.line(j) + 4 * i;
    d[0] = static_cast<uint8_t>(p.angle);
    d[1] = static_cast<uint8_t>(p.degree);
    // The third byte is full scale where pol8_to_adi_c puts the intensity, so brightness does not
    // reach this output.
    d[2] = 255;
    d[3] = 0;
  });
  return true;
}

bool pol8_min_c(const img::img_descriptor& dst, const img::img_descriptor& src) {
  // One output byte per super-pixel, hence a destination pixel size of 1.
  if (!pol_check::half_size(dst, src, 1, 1)) return false;
  for_each_superpixel(src, s8, [&](int32_t i, int32_t j, int tl, int tr, int bl, int br) {
    dst.line(j)[i] = static_cast<uint8_t>(std::min({tl, tr, bl, br}));
  });
  return true;
}

// Removes the share of the intensity given by the degree. Only bytes 1 and 2 of each input pixel
// are read.
bool adi8_unpolarized_c(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::unpolarized(dst, src)) return false;
  for (int32_t y = 0; y < src.height; ++y) {
    const uint8_t* s = src.line(y);
    uint8_t* d = dst.line(y);
    for (int32_t x = 0; x < src.width; ++x) {
      const uint32_t degree = s[4 * x + 1], intensity = s[4 * x + 2];
      // The division truncates, so the difference rounds up: intensity 100 with degree 90 gives
      // 100 - 35 = 65. Degree 255 gives 0 and degree 0 leaves the intensity as it is. The unsigned
      // subtraction cannot wrap, since the removed part is at most the intensity.
      d[x] = static_cast<uint8_t>(intensity - intensity * degree / 255);
    }
  }
  return true;
}

// Modes 2 and 3 read a raw mosaic and halve the size, while mode 4 reads four-byte pixels and
// keeps it. Other modes return false and leave dst untouched.
bool pol_visualization_c(const img::img_descriptor* dst, const img::img_descriptor* src, const filter_params* params) {
  switch (params->mode) {
    case 2: return pol8_to_hsv_c(*dst, *src);
    case 3: return pol8_min_c(*dst, *src);
    case 4: return adi8_unpolarized_c(*dst, *src);
    default: return false;
  }
}

namespace {

// One body serves both depths, with sample_bytes fixing at compile time how a sample is read and
// written.
template <int sample_bytes>
bool accumulate(const img::img_descriptor* dst, const img::img_descriptor* mono, const img::img_descriptor* adi,
                const img::img_descriptor* color) {
  // The qualifier matters: it selects the argument check and not this template of the same name.
  if (!pol_check::accumulate(*dst, *mono, *adi, *color, sample_bytes)) return false;
  auto get = [](const uint8_t* row, int32_t i) -> uint16_t {
    if constexpr (sample_bytes == 1) return row[i];
    else return rows::load_u16(row, i);
  };
  auto put = [](uint8_t* row, int32_t i, uint16_t v) {
    if constexpr (sample_bytes == 1) row[i] = static_cast<uint8_t>(v);
    else rows::store_u16(row, i, v);
  };
  for (int32_t y = 0; y < dst->height; ++y) {
    const uint8_t* m = mono->line(y);
    const uint8_t* a = adi->line(y);
    const uint8_t* c = color->line(y);
    uint8_t* d = dst->line(y);
    for (int32_t x = 0; x < dst->width; ++x) {
      put(d, 8 * x, get(m, x));
      for (int k = 0; k < 3; ++k) {
        // Samples 2, 1, 0 of each four-sample input are taken in reverse, and sample 3 is not
        // read. For x = 1, k = 0 this copies adi sample 6 to output sample 9.
        put(d, 8 * x + 1 + k, get(a, 4 * x + 2 - k));
        put(d, 8 * x + 4 + k, get(c, 4 * x + 2 - k));
      }
      put(d, 8 * x + 7, 0);
    }
  }
  return true;
}

}  // namespace

bool pol_accumulate8_c(const img::img_descriptor* dst, const img::img_descriptor* mono,
                       const img::img_descriptor* adi, const img::img_descriptor* color) {
  return accumulate<1>(dst, mono, adi, color);
}
bool pol_accumulate16_c(const img::img_descriptor* dst, const img::img_descriptor* mono,
                        const img::img_descriptor* adi, const img::img_descriptor* color) {
  return accumulate<2>(dst, mono, adi, color);
}

// Finders ------------------------------------------------------------------

namespace {

namespace f = img::fcc;

// Void forms of the bool kernels for the special-finder slots.
template <bool (*K)(const img::img_descriptor&, const img::img_descriptor&)>
void drop_result(img::img_descriptor dst, img::img_descriptor src) {
  (void)K(dst, src);
}

// The conversion kernels of one level, by product.
struct convert_set {
  // The finders fill these by position, so the order here must match their initializer lists.
  img_pipe::transform_kernel adi8, adi8_planar, reorder8, adi16, adi16_planar, reorder16;
};

// Shared by the level finders: null members are conversions the level lacks.
img_pipe::transform_kernel find_convert(const img::img_format* dst, const img::img_format* src, int32_t min_width,
                                const convert_set& k) {
  // The floor of 2 leaves at least one whole super-pixel whatever min_width is.
  if (src->width < std::max(min_width, 2) || src->height < 2) return nullptr;
  // The kernels take whole super-pixels only and would refuse odd sizes.
  if ((src->width | src->height) & 1) return nullptr;
  // The kernels take their size from src alone, so a dst of another size has to be turned away
  // here.
  if (dst->width != src->width / 2 || dst->height != src->height / 2) return nullptr;
  // P180 and P280 share the 8-bit kernels, and P116 and P216 the 16-bit ones. They differ in the
  // reorder target, and only P180 and P116 have an interleaved product.
  switch (src->fourcc) {
    case f::P180:
      if (dst->fourcc == f::ADI1) return k.adi8;
      if (dst->fourcc == f::ADp1) return k.adi8_planar;
      if (dst->fourcc == f::PPM1) return k.reorder8;
      return nullptr;
    case f::P280:
      if (dst->fourcc == f::ADp1) return k.adi8_planar;
      if (dst->fourcc == f::PPB1) return k.reorder8;
      return nullptr;
    case f::P116:
      if (dst->fourcc == f::ADI2) return k.adi16;
      if (dst->fourcc == f::ADp2) return k.adi16_planar;
      if (dst->fourcc == f::PPM2) return k.reorder16;
      return nullptr;
    case f::P216:
      if (dst->fourcc == f::ADp2) return k.adi16_planar;
      if (dst->fourcc == f::PPB2) return k.reorder16;
      return nullptr;
    default: return nullptr;
  }
}

}  // namespace

img_pipe::transform_kernel find_pol_convert_c(const img::img_format* dst, const img::img_format* src) {
  static constexpr convert_set k{drop_result<pol8_to_adi_c>,  drop_result<pol8_to_adi_planar_c>,
                                 drop_result<pol8_reorder_c>, drop_result<pol16_to_adi_c>,
                                 drop_result<pol16_to_adi_planar_c>, drop_result<pol16_reorder_c>};
  return find_convert(dst, src, 2, k);
}
img_pipe::transform_kernel find_pol_convert_sse41(const img::img_format* dst, const img::img_format* src) {
  static constexpr convert_set k{drop_result<pol8_to_adi_sse41>,  drop_result<pol8_to_adi_planar_sse41>,
                                 drop_result<pol8_reorder_sse41>, drop_result<pol16_to_adi_sse41>,
                                 drop_result<pol16_to_adi_planar_sse41>, drop_result<pol16_reorder_sse41>};
  // 16 is the width below which these members fall back to the plain ones, so a narrower source
  // gets null here instead of a kernel that would only forward.
  return find_convert(dst, src, 16, k);
}
img_pipe::transform_kernel find_pol_convert_avx2(const img::img_format* dst, const img::img_format* src) {
  // Only the two reorders have AVX2 members. The null entries are returned as they are, which
  // tells the caller that this level has no such conversion.
  static constexpr convert_set k{nullptr, nullptr, drop_result<pol8_reorder_avx2>,
                                 nullptr, nullptr, drop_result<pol16_reorder_avx2>};
  return find_convert(dst, src, 32, k);
}

namespace {
bool is_visualization_source(img::fourcc_type t) {
  return t == f::P180 || t == f::ADI1 || t == f::P280 || t == f::ADC1;
}
}  // namespace

// The destination format is ignored, and the mode is looked at only when the kernel runs.
img_pipe::pol_visualization_kernel find_pol_visualization_c(img::img_format, img::img_format src) {
  return is_visualization_source(src.fourcc) ? pol_visualization_c : nullptr;
}
img_pipe::pol_visualization_kernel find_pol_visualization_sse41(img::img_format, img::img_format src) {
  return is_visualization_source(src.fourcc) ? pol_visualization_sse41 : nullptr;
}

// The destination format alone decides the sample depth; formats other than these two give null.
img_pipe::pol_accumulate_kernel find_pol_accumulate_c(img::fourcc_type dst) {
  return dst == f::ADC1 ? pol_accumulate8_c : dst == f::ADC2 ? pol_accumulate16_c : nullptr;
}
img_pipe::pol_accumulate_kernel find_pol_accumulate_sse41(img::fourcc_type dst) {
  return dst == f::ADC1 ? pol_accumulate8_sse41 : dst == f::ADC2 ? pol_accumulate16_sse41 : nullptr;
}

}  // namespace img_filter
