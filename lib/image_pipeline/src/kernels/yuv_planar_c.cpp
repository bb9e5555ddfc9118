// Planar 8-bit YUV conversions, plain members (they also serve the luma copies
// at every level).

#include <cstring>

#include "img/image_copy.h"
#include "img/img_type_info.h"
#include "kernels/yuv_packed.h"
#include "kernels/yuv_planar.h"
#include "kernels/yuv_rules.h"

namespace img_filter {

namespace {

using rows::bgr_pixel;
using rows::yuv_to_bgr_plain;

// Writes one pixel in B, G, R byte order. With bpp 3 the fourth byte must stay untouched, as it
// belongs to the next pixel or lies past the row.
template <int bpp>
inline void put(uint8_t* d, const bgr_pixel& p) {
  d[0] = p.b;
  d[1] = p.g;
  d[2] = p.r;
  if constexpr (bpp == 4) d[3] = 255;
}

// Each pixel depends only on its own three samples, so any width and height work, and an empty
// image writes nothing.
template <int bpp>
void yu8p_to_bgr(const img::img_descriptor& dst, const img::img_descriptor& src) {
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t *y = src.line(r, 0), *u = src.line(r, 1), *v = src.line(r, 2);
    uint8_t* d = dst.line(r);
    for (int32_t x = 0; x < src.width; ++x) put<bpp>(d + x * bpp, yuv_to_bgr_plain(y[x], u[x], v[x]));
  }
}

// Walks 2x2 blocks that share one U and one V sample. For r = 4, k = 1, x = 6 it writes row 5,
// columns 6 and 7, from chroma row 2, sample 3. Only whole pairs are visited, so width and height
// must be even for the last column and row to be written.
template <int bpp>
void i420_to_bgr(const img::img_descriptor& dst, const img::img_descriptor& src) {
  for (int32_t r = 0; r + 1 < src.height; r += 2) {
    const uint8_t *u = src.line(r / 2, 1), *v = src.line(r / 2, 2);
    for (int k = 0; k < 2; ++k) {
      const uint8_t* y = src.line(r + k, 0);
      uint8_t* d = dst.line(r + k);
      for (int32_t x = 0; x + 1 < src.width; x += 2) {
        put<bpp>(d + x * bpp, yuv_to_bgr_plain(y[x], u[x / 2], v[x / 2]));
        put<bpp>(d + (x + 1) * bpp, yuv_to_bgr_plain(y[x + 1], u[x / 2], v[x / 2]));
      }
    }
  }
}

// Uses the channel numbers of bayer_pattern; every value other than 0 and 1 selects red.
inline uint8_t channel(const bgr_pixel& p, int c) { return c == 0 ? p.b : (c == 1 ? p.g : p.r); }

// Converts each pixel fully and keeps the one channel its site calls for. With bayer_ba81, row 1
// column 0 takes ch[1][0] = 1, green, and column 1 takes red. Parity counts from the first row and
// column of the descriptor, so a view that starts on an odd row would shift the pattern.
template <const bayer_pattern& P>
void yu8p_to_bayer(const img::img_descriptor& dst, const img::img_descriptor& src) {
  for (int32_t r = 0; r < src.height; ++r) {
    const uint8_t *y = src.line(r, 0), *u = src.line(r, 1), *v = src.line(r, 2);
    uint8_t* d = dst.line(r);
    for (int32_t x = 0; x < src.width; ++x) d[x] = channel(yuv_to_bgr_plain(y[x], u[x], v[x]), P.ch[r & 1][x & 1]);
  }
}

// Plane p of an image as an image of its own.
img::img_descriptor plane_view(const img::img_descriptor& image, int p) {
  const img::img_type_info info = img::get_img_type_info(image.type);
  // pl points into the local info, which therefore has to stay alive until the divisors have been
  // read.
  const img::img_plane_info& pl = info.planes[p];
  img::img_descriptor v;
  v.type = pl.fourcc;
  // The divisors turn image size into plane size: with both at 2, a 640x480 image gives a 320x240
  // view.
  v.width = image.width / pl.x_divisor;
  v.height = image.height / pl.y_divisor;
  // Uses the plane's own height, so it has to follow the line above.
  v.size = image.planes[p].pitch * v.height;
  v.flags = image.flags;
  // Only the plane's description is copied; the view refers to the same pixels as the image, so
  // writing through it changes the image.
  v.planes[0] = image.planes[p];
  return v;
}

// The luma type of a planar type: its plane 0 as an image.
img::fourcc_type luma_type(img::fourcc_type t) {
  // Types without an entry here give 0.
  switch (t) {
    case img::fcc::YU8p:
    case img::fcc::I420:
    case img::fcc::YV12:
    case img::fcc::SGB6: return img::fcc::Y800;
    case img::fcc::YUGp: return img::fcc::Y16;
    case img::fcc::YUfp: return img::fcc::MONf;
    case img::fcc::ADp1: return img::fcc::RAW1;
    case img::fcc::ADp2: return img::fcc::RAW2;
    default: return 0;
  }
}

}  // namespace

void convert_yu8p_to_bgr4_c(img::img_descriptor dst, img::img_descriptor src) { yu8p_to_bgr<4>(dst, src); }
void convert_yu8p_to_bgr3_c(img::img_descriptor dst, img::img_descriptor src) { yu8p_to_bgr<3>(dst, src); }
void convert_i420_to_bgr4_c(img::img_descriptor dst, img::img_descriptor src) { i420_to_bgr<4>(dst, src); }
void convert_i420_to_bgr3_c(img::img_descriptor dst, img::img_descriptor src) { i420_to_bgr<3>(dst, src); }
void convert_yu8p_to_ba81_c(img::img_descriptor dst, img::img_descriptor src) { yu8p_to_bayer<bayer_ba81>(dst, src); }
void convert_yu8p_to_gbrg_c(img::img_descriptor dst, img::img_descriptor src) { yu8p_to_bayer<bayer_gbrg>(dst, src); }
void convert_yu8p_to_rggb_c(img::img_descriptor dst, img::img_descriptor src) { yu8p_to_bayer<bayer_rggb>(dst, src); }
void convert_yu8p_to_grbg_c(img::img_descriptor dst, img::img_descriptor src) { yu8p_to_bayer<bayer_grbg>(dst, src); }

// Luma is copied as it is, while each full-size chroma plane is reduced to half width and height.
// The views carry the differing sizes: the destination's chroma view is half as wide and high as
// the source's.
void convert_yu8p_to_i420_c(img::img_descriptor dst, img::img_descriptor src) {
  img::copy_image(plane_view(dst, 0), plane_view(src, 0));
  for (int p = 1; p <= 2; ++p) reduce_plane_2x2(plane_view(dst, p), plane_view(src, p));
}

void copy_luma_plane_c(img::img_descriptor dst, img::img_descriptor src) {
  // The view supplies the plane and the flags; type, width and height are then set from the source
  // image, so that the copy sees a single-plane image of full size.
  img::img_descriptor v = plane_view(src, 0);
  v.type = luma_type(src.type);
  v.width = src.width;
  v.height = src.height;
  img::copy_image(dst, v);
}

// Copies row by row because the two pitches may differ, and only width bytes, which leaves any row
// padding alone. The chroma planes are not read.
void convert_i420_to_y800_c(img::img_descriptor dst, img::img_descriptor src) {
  for (int32_t r = 0; r < src.height; ++r) std::memcpy(dst.line(r), src.line(r, 0), static_cast<size_t>(src.width));
}

// 128 is the zero point of 8-bit chroma, so the result is a grey image. The chroma sizes round
// down: a width of 641 fills 320 samples per row.
void convert_y800_to_i420_c(img::img_descriptor dst, img::img_descriptor src) {
  for (int32_t r = 0; r < src.height; ++r) std::memcpy(dst.line(r, 0), src.line(r), static_cast<size_t>(src.width));
  for (int32_t r = 0; r < src.height / 2; ++r) {
    std::memset(dst.line(r, 1), 128, static_cast<size_t>(src.width / 2));
    std::memset(dst.line(r, 2), 128, static_cast<size_t>(src.width / 2));
  }
}

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

// The plain kernels work pixel by pixel, so these entries carry no block size, unlike the SIMD
// tables.
constexpr fcc_transform_entry yu8p_to_bayer8_c[] = {
    {f::BA81, f::YU8p, 1, 1, 1, 1, convert_yu8p_to_ba81_c},
    {f::GBRG, f::YU8p, 1, 1, 1, 1, convert_yu8p_to_gbrg_c},
    {f::RGGB, f::YU8p, 1, 1, 1, 1, convert_yu8p_to_rggb_c},
    {f::GRBG, f::YU8p, 1, 1, 1, 1, convert_yu8p_to_grbg_c},
};
// The 2x2 reduction needs whole pairs of rows and columns.
constexpr fcc_transform_entry yu8p_to_i420_c[] = {
    {f::I420, f::YU8p, 2, 2, 2, 2, convert_yu8p_to_i420_c},
};
constexpr fcc_transform_entry yu8p_to_bgr_c[] = {
    {f::BGR4, f::YU8p, 1, 1, 1, 1, convert_yu8p_to_bgr4_c},
    {f::BGR3, f::YU8p, 1, 1, 1, 1, convert_yu8p_to_bgr3_c},
};
constexpr fcc_transform_entry yu8p_to_y800_c[] = {
    {f::Y800, f::YU8p, 1, 1, 1, 1, copy_luma_plane_c},
};
constexpr fcc_transform_entry i420_to_bgr_c[] = {
    {f::BGR4, f::I420, 2, 2, 2, 2, convert_i420_to_bgr4_c},
    {f::BGR3, f::I420, 2, 2, 2, 2, convert_i420_to_bgr3_c},
};
// Both kernels copy luma at full width without pairing columns, so the width position holds 1
// where i420_to_bgr_c has 2.
constexpr fcc_transform_entry i420_y800_c[] = {
    {f::I420, f::Y800, 2, 2, 1, 2, convert_y800_to_i420_c},
    {f::Y800, f::I420, 2, 2, 1, 2, convert_i420_to_y800_c},
};

}  // namespace

// Each getter hands out an array from above together with its entry count.
#define OVK_TABLE(getter, rows) \
  img_pipe::fcc_transform_table getter() { return {rows, std::size(rows)}; }

OVK_TABLE(get_yu8p_to_bayer8_table_c, yu8p_to_bayer8_c)
OVK_TABLE(get_yu8p_to_i420_table_c, yu8p_to_i420_c)
OVK_TABLE(get_yu8p_to_bgr_table_c, yu8p_to_bgr_c)
OVK_TABLE(get_yu8p_to_y800_table_c, yu8p_to_y800_c)
OVK_TABLE(get_i420_to_bgr_table_c, i420_to_bgr_c)
OVK_TABLE(get_i420_y800_table_c, i420_y800_c)

#undef OVK_TABLE

}  // namespace img_filter
