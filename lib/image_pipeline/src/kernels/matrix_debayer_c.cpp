// Demosaic by colour matrix, plain members: single-precision sums, clamped in
// float to the output range and truncated.

#include <cstring>

#include "kernels/matrix_debayer.h"
#include "kernels/matrix_debayer_walk.h"
#include "kernels/mono_rgb_rules.h"

namespace img_filter {

// Turns raw Bayer samples into colour or grey by weighting six neighbourhood sums per pixel for
// each output channel. The finder returns a kernel from the tables; the kernel sets up the weights
// for its output type, then walks the source rows. In the one-row walks matrix_row picks the
// weights of the two alternating sites, matrix_pixel forms the values, and a callback clamps and
// stores them in the output's layout. The outer pixels are filled last, since they repeat computed
// ones. The I420 kernel takes two rows at once instead.
int matrix_bayer_phase(img::fourcc_type fourcc) {
  switch (fourcc) {
    case img::fcc::BA81:
    case img::fcc::BG16: return 0;
    case img::fcc::GBRG:
    case img::fcc::GB16: return 1;
    case img::fcc::GRBG:
    case img::fcc::BA16: return 2;
    case img::fcc::RGGB:
    case img::fcc::RG16: return 3;
    default: return -1;
  }
}

namespace {

using rows::trunc_clamp;

// The three channel values of pixel x of a row at Bayer site `site`.
template <class T>
inline void matrix_pixel(const matrix_row_set& r, int32_t x, const float* w, float out[3]) {
  // Rows of 16-bit samples need not be 2-byte aligned (odd pitches).
  auto p = [&](int row, int32_t col) {
    T v;
    std::memcpy(&v, r.src[row] + static_cast<intptr_t>(col) * sizeof(T), sizeof(T));
    return static_cast<float>(v);
  };
  // Row 2 is the pixel's own row, and columns x - 2 to x + 2 are read, so x has to stay within 2
  // .. width - 3. These are plain sums, not means, so the weights must allow for the number of
  // samples. They are exact in float: the largest, 4 x 65535, is below 2^24.
  const float s0 = p(2, x);
  const float s1 = p(2, x - 1) + p(2, x + 1);
  const float s2 = p(2, x - 2) + p(2, x + 2);
  const float s3 = p(1, x) + p(3, x);
  const float s4 = (p(1, x - 1) + p(1, x + 1)) + (p(3, x - 1) + p(3, x + 1));
  const float s5 = p(0, x) + p(4, x);
  for (int ch = 0; ch < 3; ++ch) {
    const float* k = w + ch * matrix_taps;
    // A site holds 18 weights, six per channel, then three offsets: channel 1 uses the weights
    // from w[6] and the offset w[19].
    out[ch] = s0 * k[0] + s1 * k[1] + s2 * k[2] + s3 * k[3] + s4 * k[4] + s5 * k[5] + w[18 + ch];
  }
}

// Computes pixels 2 .. width-3 of a row and hands each to put(x, values).
template <class T, class Put>
inline void matrix_row(const debayer_color_matrix& m, int phase, const matrix_row_set& r, int32_t width, Put&& put) {
  // One column over flips the lowest bit of the phase: a BA81 row (0) alternates with the GBRG
  // pattern (1). The loop starts at an even column, so site[phase] belongs to even columns.
  const float* even = m.site[phase];
  const float* odd = m.site[phase ^ 1];
  float v[3];
  // The width must be even. At width 8 the loop runs x = 2 and 4 and fills pixels 2 to 5; at an
  // odd width pixel width - 3 would stay unwritten, though the border copy reads it.
  for (int32_t x = 2; x < width - 3; x += 2) {
    matrix_pixel<T>(r, x, even, v);
    put(x, v);
    matrix_pixel<T>(r, x + 1, odd, v);
    put(x + 1, v);
  }
}

// i counts 16-bit words, not bytes, and value must already be clamped to 0..65535, because the
// cast keeps just the low 16 bits.
inline void store16(uint8_t* row, int32_t i, int32_t value) {
  const auto u = static_cast<uint16_t>(value);
  std::memcpy(row + i * 2, &u, 2);
}

void matrix_debayer8_rows(const img::img_descriptor& dst, const img::img_descriptor& src,
                          const debayer_color_matrix& m) {
  const int32_t w = src.width;
  switch (dst.type) {
    case img::fcc::BGR3:
    case img::fcc::BGR4: {
      const int bpp = dst.type == img::fcc::BGR4 ? 4 : 3;
      matrix_walk_rows(src, [&](int32_t y, int phase, const matrix_row_set& r) {
        uint8_t* d = dst.line(y);
        matrix_row<uint8_t>(m, phase, r, w, [&](int32_t x, const float* v) {
          uint8_t* o = d + x * bpp;
          // The channels go out in reverse order, channel 2 to the lowest byte.
          o[0] = static_cast<uint8_t>(trunc_clamp(v[2], 255.0f));
          o[1] = static_cast<uint8_t>(trunc_clamp(v[1], 255.0f));
          o[2] = static_cast<uint8_t>(trunc_clamp(v[0], 255.0f));
          if (bpp == 4) o[3] = 255;
        });
        // Has to follow matrix_row, which writes pixels 2 and w - 3, the ones copied outwards
        // here.
        matrix_copy_border(d, w, bpp);
      });
      break;
    }
    case img::fcc::YU8p:
      matrix_walk_rows(src, [&](int32_t y, int phase, const matrix_row_set& r) {
        uint8_t* d[3] = {dst.line(y, 0), dst.line(y, 1), dst.line(y, 2)};
        matrix_row<uint8_t>(m, phase, r, w, [&](int32_t x, const float* v) {
          for (int p = 0; p < 3; ++p) d[p][x] = static_cast<uint8_t>(trunc_clamp(v[p], 255.0f));
        });
        for (uint8_t* plane : d) matrix_copy_border(plane, w, 1);
      });
      break;
    default: break;
  }
}

void matrix_debayer16_rows(const img::img_descriptor& dst, const img::img_descriptor& src,
                           const debayer_color_matrix& m) {
  const int32_t w = src.width;
  constexpr float hi = 65535.0f;
  switch (dst.type) {
    case img::fcc::Y16:
      matrix_walk_rows(src, [&](int32_t y, int phase, const matrix_row_set& r) {
        uint8_t* d = dst.line(y);
        matrix_row<uint16_t>(m, phase, r, w, [&](int32_t x, const float* v) { store16(d, x, trunc_clamp(v[0], hi)); });
        matrix_copy_border(d, w, 2);
      });
      break;
    case img::fcc::BGR4:
      matrix_walk_rows(src, [&](int32_t y, int phase, const matrix_row_set& r) {
        uint8_t* d = dst.line(y);
        matrix_row<uint16_t>(m, phase, r, w, [&](int32_t x, const float* v) {
          uint8_t* o = d + x * 4;
          // The clamp comes before the shift, so the high byte cannot pass 255; 511.9 is truncated
          // to 511 and stored as 1.
          o[0] = static_cast<uint8_t>(trunc_clamp(v[2], hi) >> 8);
          o[1] = static_cast<uint8_t>(trunc_clamp(v[1], hi) >> 8);
          o[2] = static_cast<uint8_t>(trunc_clamp(v[0], hi) >> 8);
          o[3] = 255;
        });
        matrix_copy_border(d, w, 4);
      });
      break;
    case img::fcc::RGB6:
      matrix_walk_rows(src, [&](int32_t y, int phase, const matrix_row_set& r) {
        uint8_t* d = dst.line(y);
        matrix_row<uint16_t>(m, phase, r, w, [&](int32_t x, const float* v) {
          store16(d, x * 4 + 0, trunc_clamp(v[2], hi));
          store16(d, x * 4 + 1, trunc_clamp(v[1], hi));
          store16(d, x * 4 + 2, trunc_clamp(v[0], hi));
          // The fourth word is a constant at full scale; it makes the pixel 8 bytes wide, the size
          // given to the border copy.
          store16(d, x * 4 + 3, 65535);
        });
        matrix_copy_border(d, w, 8);
      });
      break;
    case img::fcc::YUGp:
      matrix_walk_rows(src, [&](int32_t y, int phase, const matrix_row_set& r) {
        uint8_t* d[3] = {dst.line(y, 0), dst.line(y, 1), dst.line(y, 2)};
        matrix_row<uint16_t>(m, phase, r, w, [&](int32_t x, const float* v) {
          for (int p = 0; p < 3; ++p) store16(d[p], x, trunc_clamp(v[p], hi));
        });
        for (uint8_t* plane : d) matrix_copy_border(plane, w, 2);
      });
      break;
    default: break;
  }
}

}  // namespace

void matrix_debayer8_c(const img::img_descriptor& dst, const img::img_descriptor& src,
                       const transform::transform_params& params) {
  debayer_color_matrix m;
  setup_color_matrix(m, params, dst.type, 255.0f);
  matrix_debayer8_rows(dst, src, m);
}

void matrix_debayer16_c(const img::img_descriptor& dst, const img::img_descriptor& src,
                        const transform::transform_params& params) {
  debayer_color_matrix m;
  // 65535 is the full-scale value the row code also clamps to; the two must stay equal, as 255
  // does in the 8-bit kernels.
  setup_color_matrix(m, params, dst.type, 65535.0f);
  matrix_debayer16_rows(dst, src, m);
}

// The two rows of a pair are computed together, so the chroma average of each
// 2x2 block needs no row buffer: U = (u00 + u01 + u10 + u11 + 2) >> 2 of the
// 8-bit results.
void matrix_debayer8_i420_c(const img::img_descriptor& dst, const img::img_descriptor& src,
                            const transform::transform_params& params) {
  debayer_color_matrix m;
  setup_color_matrix(m, params, dst.type, 255.0f);
  const int32_t w = src.width;
  matrix_walk_i420(dst, src, [&](const matrix_i420_pair& p, int even, int odd) {
    float a[3], b[3], c[3], d[3];
    for (int32_t x = 2; x < w - 3; x += 2) {
      matrix_pixel<uint8_t>(p.r0, x, m.site[even], a);
      matrix_pixel<uint8_t>(p.r0, x + 1, m.site[even ^ 1], b);
      matrix_pixel<uint8_t>(p.r1, x, m.site[odd], c);
      matrix_pixel<uint8_t>(p.r1, x + 1, m.site[odd ^ 1], d);
      auto q = [](float f) { return trunc_clamp(f, 255.0f); };
      p.y0[x] = static_cast<uint8_t>(q(a[0]));
      p.y0[x + 1] = static_cast<uint8_t>(q(b[0]));
      p.y1[x] = static_cast<uint8_t>(q(c[0]));
      p.y1[x + 1] = static_cast<uint8_t>(q(d[0]));
      // Each value is truncated to 8 bits before averaging: 100.9, 101.2, 101.5 and 102.7 count as
      // 100, 101, 101 and 102, and (404 + 2) >> 2 gives 101.
      p.u[x / 2] = static_cast<uint8_t>((q(a[1]) + q(b[1]) + q(c[1]) + q(d[1]) + 2) >> 2);
      p.v[x / 2] = static_cast<uint8_t>((q(a[2]) + q(b[2]) + q(c[2]) + q(d[2]) + 2) >> 2);
    }
  });
}

namespace {

using img_pipe::fcc_param_transform_entry;
namespace f = img::fcc;

// The 8 in each row is the minimum width, at which pixels 2 to 5 are computed. The BGR4 rows have
// no counterpart in the 16-bit AVX2 table.
constexpr fcc_param_transform_entry matrix16_table_c[] = {
    OVK_MATRIX_ROWS(YUGp, 8, matrix_debayer16_c, BG16, GB16, RG16, BA16),
    OVK_MATRIX_ROWS(BGR4, 8, matrix_debayer16_c, BG16, GB16, RG16, BA16),
    OVK_MATRIX_ROWS(RGB6, 8, matrix_debayer16_c, BG16, GB16, RG16, BA16),
    OVK_MATRIX_ROWS(Y16, 8, matrix_debayer16_c, BG16, GB16, RG16, BA16),
};
constexpr fcc_param_transform_entry matrix8_table_c[] = {
    OVK_MATRIX_ROWS(YU8p, 8, matrix_debayer8_c, BA81, GBRG, RGGB, GRBG),
    OVK_MATRIX_ROWS(BGR4, 8, matrix_debayer8_c, BA81, GBRG, RGGB, GRBG),
    OVK_MATRIX_ROWS(BGR3, 8, matrix_debayer8_c, BA81, GBRG, RGGB, GRBG),
};
constexpr fcc_param_transform_entry matrix8_i420_table_c[] = {
    OVK_MATRIX_ROWS(I420, 8, matrix_debayer8_i420_c, BA81, GBRG, RGGB, GRBG),
};

// The getters are declared in the header, so they can be named here ahead of their definitions
// below.
constexpr img_pipe::param_table_getter matrix_tables_c[] = {get_matrix_debayer16_table_c, get_matrix_debayer8_table_c,
                                                            get_matrix_debayer8_i420_table_c};

}  // namespace

img_pipe::fcc_param_transform_table get_matrix_debayer16_table_c() {
  return {matrix16_table_c, std::size(matrix16_table_c)};
}
img_pipe::fcc_param_transform_table get_matrix_debayer8_table_c() {
  return {matrix8_table_c, std::size(matrix8_table_c)};
}
img_pipe::fcc_param_transform_table get_matrix_debayer8_i420_table_c() {
  return {matrix8_i420_table_c, std::size(matrix8_i420_table_c)};
}

// A GBRG source with I420 output matches nothing in the first two tables and gets its kernel from
// the third.
img_pipe::param_kernel find_matrix_debayer_c(img::img_format dst, img::img_format src) {
  return matrix_find(matrix_tables_c, dst, src);
}

}  // namespace img_filter
