// Tonemapping kernels, plain members, the Bayer row walk and the finder.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernels/filter_math.h"
#include "kernels/tonemap.h"

namespace img_filter {

namespace {

namespace f = img::fcc;

bool is_bayer8(img::fourcc_type t) { return t == f::BA81 || t == f::GBRG || t == f::GRBG || t == f::RGGB; }
bool is_bayer16(img::fourcc_type t) { return t == f::BG16 || t == f::GB16 || t == f::BA16 || t == f::RG16; }
bool is_bayerf(img::fourcc_type t) { return t == f::BGf0 || t == f::GBf0 || t == f::BAf0 || t == f::RGf0; }

tonemap_curve& curve_of(const filter_params* p) { return p->lut->tonemap.curve; }

// Rewrites row p in place: pixel x takes value(v, sum3) of its own sample and
// the sum of p[x], p[x+1] and the neighbour-row sample of its row type; the
// last pixel uses p[w-2] and q[w-1] (type A) or q[w-2] (type B). Every window
// holds input values: p[x+1] is read before p[x+1] is written, and the last
// two samples are kept from before the pass.
template <typename T, typename Value>
inline void tonemap_row(uint8_t* p, const uint8_t* q, int32_t w, bool row_is_a, Value value) {
  auto ld = [](const uint8_t* r, int32_t x) { return load_sample<T>(r, x); };
  const T last = ld(p, w - 1), before_last = ld(p, w - 2);
  for (int32_t x = 0; x + 1 < w; ++x) {
    // In a type A row even x takes q[x+1] and odd x takes q[x], so x = 0, 1, 2 read q[1], q[1],
    // q[3]: odd columns throughout. Type B reads q[0], q[2], q[2]. The neighbour row therefore
    // contributes one colour for the whole loop, the one missing from row p.
    const bool neighbour_right = ((x & 1) == 0) == row_is_a;
    const T v = ld(p, x);
    store_sample<T>(p, x, value(v, v + ld(p, x + 1) + ld(q, neighbour_right ? x + 1 : x)));
  }
  store_sample<T>(p, w - 1, value(last, last + before_last + ld(q, row_is_a ? w - 1 : w - 2)));
}

// Gain and offset are already folded into the table, so the row function needs nothing else.
struct ctx8 {
  const uint8_t* table;
};
// Gain and offset arrive multiplied by 65535, so one fused multiply-add yields the result in
// 16-bit units.
struct ctx16 {
  const float* curve;
  float gain65535, offset65535;
};
// Float images stay in 0..1, so gain and offset are used unscaled here.
struct ctxf {
  const float* curve;
  float gain, offset;
};

void row8(uint8_t* p, const uint8_t* q, int32_t w, bool a, const void* c) {
  const uint8_t* t = static_cast<const ctx8*>(c)->table;
  // Table rows are pixel values and columns are window means. The largest sum, 765, gives 765 / 3
  // = 255, so the index ends at 255 * 256 + 255 = 65535, the last entry.
  tonemap_row<uint8_t>(p, q, w, a, [t](int32_t v, int32_t sum3) { return t[v * 256 + sum3 / 3]; });
}

void row16(uint8_t* p, const uint8_t* q, int32_t w, bool a, const void* c) {
  const ctx16& k = *static_cast<const ctx16*>(c);
  tonemap_row<uint16_t>(p, q, w, a, [&k](float v, float sum3) {
    const float i = v * 1.5259022e-5f;
    // The curve is indexed by the window mean in 16-bit units: a sum of 90000 reads entry 30000.
    // The pixel itself is divided by 65535 first, because the curve entries belong to a 0..1
    // scale.
    const float t = std::fma(tonemap_response(i, k.curve[tonemap_index(sum3 * 0.33333334f, 65536)]), k.gain65535,
                             k.offset65535);
    return static_cast<uint16_t>(trunc_clamp(t, 0, 65535));
  });
}

void rowf(uint8_t* p, const uint8_t* q, int32_t w, bool a, const void* c) {
  const ctxf& k = *static_cast<const ctxf*>(c);
  tonemap_row<float>(p, q, w, a, [&k](float v, float sum3) {
    // 21845 is 65535 / 3, so the sum becomes a mean and a curve position in one step: three
    // samples of 0.5 give 32767.5 and read entry 32767. Samples above 1.0 are held at the extra
    // last entry, 65536.
    const float r = std::fma(tonemap_response(v, k.curve[tonemap_index(sum3 * 21845.0f, 65536)]), k.gain, k.offset);
    // NaN needs its own test, since std::min and std::max would both hand it through as their
    // first argument.
    return std::isnan(r) ? 0.0f : std::max(std::min(r, 1.0f), 0.0f);
  });
}

}  // namespace

// These are the same six formats for which third_below_right in the statistics code returns true;
// the two lists have to change together, or the factors are measured on other windows than the
// kernels use.
bool tonemap_row0_is_a(img::fourcc_type t) {
  return t == f::BA81 || t == f::RGGB || t == f::BG16 || t == f::RG16 || t == f::BGf0 || t == f::RGf0;
}

bool tonemap_bayer_rows(const img::img_descriptor& image, const scratch_block& scratch, tonemap_row_fn row,
                        const void* ctx) {
  const int32_t w = image.width, h = image.height;
  const int32_t need = tonemap_line_scratch_size(image);
  // Two columns are needed because the last pixel reads p[w-2], and two rows because row h-2 is
  // saved.
  if (w < 2 || h < 2 || scratch.data == nullptr || scratch.size < static_cast<size_t>(need)) return false;
  const size_t bytes = static_cast<size_t>(img::calc_line_bytes(image.type, w));
  auto* saved = static_cast<uint8_t*>(scratch.data);
  // The copy has to precede the loop, whose last pass overwrites row h-2 while row h-1 still needs
  // its input values.
  std::memcpy(saved, image.line(h - 2), bytes);
  const bool a0 = tonemap_row0_is_a(image.type);
  // Rows go from top to bottom so that row y + 1 still holds input when row y reads it. The type
  // alternates: with a0 true, rows 0, 2, 4 are type A and rows 1, 3, 5 type B.
  for (int32_t y = 0; y + 1 < h; ++y) row(image.line(y), image.line(y + 1), w, a0 == ((y & 1) == 0), ctx);
  row(image.line(h - 1), saved, w, a0 == (((h - 1) & 1) == 0), ctx);
  return true;
}

void tonemap_y800_c(const img::img_descriptor* image, const filter_params* params) {
  const uint8_t* t = tonemap_table_8(curve_of(params), *params->tonemap);
  for (int32_t y = 0; y < image->height; ++y) {
    uint8_t* p = image->line(y);
    // A mono pixel depends on its own value alone, so no scratch row is needed and any size works.
    for (int32_t x = 0; x < image->width; ++x) p[x] = t[p[x]];
  }
}

void tonemap_y16_c(const img::img_descriptor* image, const filter_params* params) {
  const uint16_t* t = tonemap_table_16(curve_of(params), *params->tonemap);
  for (int32_t y = 0; y < image->height; ++y) {
    uint8_t* p = image->line(y);
    for (int32_t x = 0; x < image->width; ++x) store_sample<uint16_t>(p, x, t[load_sample<uint16_t>(p, x)]);
  }
}

void tonemap_bayer8_c(const img::img_descriptor* image, const filter_params* params) {
  // Testing the size first avoids rebuilding the table for an image that would then be left alone;
  // tonemap_bayer_rows repeats the test and adds those for a null block and tiny images.
  if (tonemap_line_scratch_size(*image) > static_cast<int32_t>(params->tonemap_scratch.size)) return;
  const ctx8 c{tonemap_table_2d_8(curve_of(params), *params->tonemap)};
  tonemap_bayer_rows(*image, params->tonemap_scratch, row8, &c);
}

void tonemap_bayer16_c(const img::img_descriptor* image, const filter_params* params) {
  if (tonemap_line_scratch_size(*image) > static_cast<int32_t>(params->tonemap_scratch.size)) return;
  const tonemap_factors& fa = *params->tonemap;
  // The context borrows the curve's storage in the lut_context, so the curve must not be rebuilt
  // until the row walk has returned.
  const ctx16 c{get_tonemap_curve(curve_of(params), fa), 65535.0f * fa.gain, 65535.0f * fa.offset};
  tonemap_bayer_rows(*image, params->tonemap_scratch, row16, &c);
}

void tonemap_bayerf_c(const img::img_descriptor* image, const filter_params* params) {
  if (tonemap_line_scratch_size(*image) > static_cast<int32_t>(params->tonemap_scratch.size)) return;
  const tonemap_factors& fa = *params->tonemap;
  const ctxf c{get_tonemap_curve(curve_of(params), fa), fa.gain, fa.offset};
  tonemap_bayer_rows(*image, params->tonemap_scratch, rowf, &c);
}

img_pipe::filter_kernel find_tonemap_kernel_c(img::img_format image) {
  if (image.fourcc == f::Y800) return tonemap_y800_c;
  if (image.fourcc == f::Y16) return tonemap_y16_c;
  // This test follows the mono cases because only Bayer windows need a second row and column.
  if (image.width < 2 || image.height < 2) return nullptr;
  if (is_bayer8(image.fourcc)) return tonemap_bayer8_c;
  if (is_bayer16(image.fourcc)) return tonemap_bayer16_c;
  if (is_bayerf(image.fourcc)) return tonemap_bayerf_c;
  return nullptr;
}

}  // namespace img_filter
