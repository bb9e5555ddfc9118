// Mono, RGB and HSV conversions, plain members.

#include "kernels/kernel_rows.h"
#include "kernels/mono_rgb.h"
#include "kernels/mono_rgb_rules.h"
#include "kernels/raw_unpack_rules.h"
#include "kernels/row_kernels.h"

namespace img_filter {

// Integer HSV conversion in which hue 0-255 spans the full circle, split into six sectors. With s
// = v = 255, h = 0 gives 0xFF0000 (red) and h = 85 gives 0x00FF00 (green).
uint32_t hsv_to_bgr_pixel(uint8_t h, uint8_t s, uint8_t v) {
  // Stretches 0-255 to 0-32767, repeating the upper bits below: 255 becomes 32640 + 127 = 32767.
  // Products of two such values stay below 2^30 and fit an int.
  auto widen = [](int x) { return x * 128 + (x >> 1); };
  const int hh = widen(h);
  const int ss = widen(s);
  const int vv = widen(v);
  // A sector is 5461 wide, so six of them reach 32766 and only h = 255 (32767) lands in sector 6.
  const int k = hh / 5461;
  // Position within the sector, scaled to the same 15-bit range; the greatest value is 6 x 5460 =
  // 32760, so 32767 - f stays positive.
  const int f = 6 * (hh - 5461 * k);
  // The 30-bit product shifted by 22 leaves 8 bits. This is the smallest channel, 0 at full
  // saturation.
  const uint32_t p = static_cast<uint32_t>(((32767 - ss) * vv) >> 22);
  // Falls from v towards p as f grows, for the channel that fades out in odd sectors.
  const uint32_t q = static_cast<uint32_t>(((32767 - ((ss * f) >> 15)) * vv) >> 22);
  // Mirror of q with 32767 - f in place of f: it rises from p towards v and serves the even
  // sectors.
  const uint32_t t = static_cast<uint32_t>(((32767 - (((32767 - f) * ss) >> 15)) * vv) >> 22);
  // The greatest channel takes v unchanged, without the loss of the fixed-point products.
  const uint32_t vb = v;
  uint32_t r, g, b;
  switch (k) {
    case 1: r = q, g = vb, b = p; break;
    case 2: r = p, g = vb, b = t; break;
    case 3: r = p, g = q, b = vb; break;
    case 4: r = t, g = p, b = vb; break;
    case 5: r = vb, g = p, b = q; break;
    default: r = vb, g = t, b = p; break;  // sectors 0 and 6
  }
  return b | g << 8 | r << 16;
}

}  // namespace img_filter

namespace img_filter::rows {

namespace {

inline void put_bgr3(uint8_t* d, uint8_t b, uint8_t g, uint8_t r) {
  d[0] = b;
  d[1] = g;
  d[2] = r;
}
inline void put_bgr4(uint8_t* d, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  d[0] = b;
  d[1] = g;
  d[2] = r;
  d[3] = a;
}
// Words go out in the order B, G, R, A, whatever the type's name suggests; the readers below rely
// on the same order.
inline void put_rgb6(uint8_t* d, uint16_t b, uint16_t g, uint16_t r, uint16_t a) {
  store_u16(d, 0, b);
  store_u16(d, 1, g);
  store_u16(d, 2, r);
  store_u16(d, 3, a);
}

// src_bytes is only the pixel step, 3 or 4. The fourth byte of an HSV4 pixel is not read, and
// alpha is 255 for both sources.
template <int src_bytes>
inline void hsv_to_bgr4_row(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = src + x * src_bytes;
    const uint32_t bgr = hsv_to_bgr_pixel(s[0], s[1], s[2]);
    put_bgr4(dst + x * 4, static_cast<uint8_t>(bgr), static_cast<uint8_t>(bgr >> 8), static_cast<uint8_t>(bgr >> 16),
             255);
  }
}

}  // namespace

void hsv4_to_bgr4_row_c(const uint8_t* src, uint8_t* dst, int32_t width) { hsv_to_bgr4_row<4>(src, dst, width); }
void hsv3_to_bgr4_row_c(const uint8_t* src, uint8_t* dst, int32_t width) { hsv_to_bgr4_row<3>(src, dst, width); }

void y800_to_bgr3_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) put_bgr3(dst + x * 3, src[x], src[x], src[x]);
}
void y800_to_bgr4_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) put_bgr4(dst + x * 4, src[x], src[x], src[x], 255);
}
void y800_to_rgb6_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    // The sample moves to the high byte with zeros below, so 255 becomes 65280, not 65535, while
    // alpha is the full 65535. Taking the high byte again restores the sample exactly.
    const auto v = static_cast<uint16_t>(src[x] << 8);
    put_rgb6(dst + x * 8, v, v, v, 65535);
  }
}
void y16_to_bgr3_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    // Keeps the high byte without rounding: 0x12FF gives 0x12.
    const auto v = static_cast<uint8_t>(load_u16(src, x) >> 8);
    put_bgr3(dst + x * 3, v, v, v);
  }
}
void y16_to_bgr4_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const auto v = static_cast<uint8_t>(load_u16(src, x) >> 8);
    put_bgr4(dst + x * 4, v, v, v, 255);
  }
}
void y16_to_rgb6_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint16_t v = load_u16(src, x);
    put_rgb6(dst + x * 8, v, v, v, 65535);
  }
}
void rgb6_to_bgr3_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = src + x * 8;
    // Odd offsets are the high bytes of the little-endian words, so this truncates like the shift
    // in the Y16 members.
    put_bgr3(dst + x * 3, s[1], s[3], s[5]);
  }
}
void rgb6_to_bgr4_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = src + x * 8;
    // Alpha comes from the source's fourth word here, unlike the mono and HSV sources, which have
    // none to carry over and write 255.
    put_bgr4(dst + x * 4, s[1], s[3], s[5], s[7]);
  }
}

void bgr3_to_y800_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = src + x * 3;
    // The last argument is the top of the output range; rgb6_to_y16_row_c calls the same function
    // with 65535.
    dst[x] = static_cast<uint8_t>(luma_bgr_c(s[0], s[1], s[2], 255.0f));
  }
}
void bgr4_to_y800_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = src + x * 4;
    dst[x] = static_cast<uint8_t>(luma_bgr_c(s[0], s[1], s[2], 255.0f));
  }
}
void rgb6_to_y800_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = src + x * 8;
    // Passes the full 16-bit words, not their high bytes, to a separate rule that yields the 8-bit
    // result.
    dst[x] = static_cast<uint8_t>(luma_rgb6_to_8_c(load_u16(s, 0), load_u16(s, 1), load_u16(s, 2)));
  }
}
void rgb6_to_y16_row_c(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* s = src + x * 8;
    store_u16(dst, x, static_cast<uint16_t>(luma_bgr_c(load_u16(s, 0), load_u16(s, 1), load_u16(s, 2), 65535.0f)));
  }
}

}  // namespace img_filter::rows

namespace img_filter {

// Pastes the name twice, tying each image function to the row function of the same name. The row
// is a template argument, so it is fixed at compile time and must be declared before this point.
#define OVK_IMAGE_KERNEL(name) \
  void name##_c(img::img_descriptor dst, img::img_descriptor src) { run_rows<rows::name##_row_c>(dst, src); }
OVK_IMAGE_KERNEL(hsv4_to_bgr4)
OVK_IMAGE_KERNEL(hsv3_to_bgr4)
OVK_IMAGE_KERNEL(y800_to_bgr3)
OVK_IMAGE_KERNEL(y800_to_bgr4)
OVK_IMAGE_KERNEL(y800_to_rgb6)
OVK_IMAGE_KERNEL(y16_to_bgr3)
OVK_IMAGE_KERNEL(y16_to_bgr4)
OVK_IMAGE_KERNEL(y16_to_rgb6)
OVK_IMAGE_KERNEL(rgb6_to_bgr3)
OVK_IMAGE_KERNEL(rgb6_to_bgr4)
OVK_IMAGE_KERNEL(bgr3_to_y800)
OVK_IMAGE_KERNEL(bgr4_to_y800)
OVK_IMAGE_KERNEL(rgb6_to_y800)
OVK_IMAGE_KERNEL(rgb6_to_y16)
#undef OVK_IMAGE_KERNEL

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

// Rows give the destination first, then the source. The size numbers are all 1 because these
// members work pixel by pixel.
constexpr fcc_transform_entry hsv_to_bgr4_c_rows[] = {
    {f::BGR4, f::HSV4, 1, 1, 1, 1, hsv4_to_bgr4_c},
    {f::BGR4, f::HSV3, 1, 1, 1, 1, hsv3_to_bgr4_c},
};
constexpr fcc_transform_entry y800_to_rgb_c_rows[] = {
    {f::BGR3, f::Y800, 1, 1, 1, 1, y800_to_bgr3_c},
    {f::BGR4, f::Y800, 1, 1, 1, 1, y800_to_bgr4_c},
    {f::RGB6, f::Y800, 1, 1, 1, 1, y800_to_rgb6_c},
};
constexpr fcc_transform_entry y16_to_rgb_c_rows[] = {
    {f::BGR3, f::Y16, 1, 1, 1, 1, y16_to_bgr3_c},
    {f::BGR4, f::Y16, 1, 1, 1, 1, y16_to_bgr4_c},
    {f::RGB6, f::Y16, 1, 1, 1, 1, y16_to_rgb6_c},
};
constexpr fcc_transform_entry rgb6_to_bgr_c_rows[] = {
    {f::BGR3, f::RGB6, 1, 1, 1, 1, rgb6_to_bgr3_c},
    {f::BGR4, f::RGB6, 1, 1, 1, 1, rgb6_to_bgr4_c},
};
// The sources differ from row to row, so a destination and source pair matches at most one row.
constexpr fcc_transform_entry rgb_to_y800_c_rows[] = {
    {f::Y800, f::BGR3, 1, 1, 1, 1, bgr3_to_y800_c},
    {f::Y800, f::BGR4, 1, 1, 1, 1, bgr4_to_y800_c},
    {f::Y800, f::RGB6, 1, 1, 1, 1, rgb6_to_y800_c},
};
constexpr fcc_transform_entry rgb6_to_y16_c_rows[] = {
    {f::Y16, f::RGB6, 1, 1, 1, 1, rgb6_to_y16_c},
};

}  // namespace

// The arrays are constant data living as long as the program, so a returned table stays valid.
// Counts come from std::size and follow when a row is added.
img_pipe::fcc_transform_table get_hsv_to_bgr4_table_c() { return {hsv_to_bgr4_c_rows, std::size(hsv_to_bgr4_c_rows)}; }
img_pipe::fcc_transform_table get_y800_to_rgb_table_c() { return {y800_to_rgb_c_rows, std::size(y800_to_rgb_c_rows)}; }
img_pipe::fcc_transform_table get_y16_to_rgb_table_c() { return {y16_to_rgb_c_rows, std::size(y16_to_rgb_c_rows)}; }
img_pipe::fcc_transform_table get_rgb6_to_bgr_table_c() { return {rgb6_to_bgr_c_rows, std::size(rgb6_to_bgr_c_rows)}; }
img_pipe::fcc_transform_table get_rgb_to_y800_table_c() { return {rgb_to_y800_c_rows, std::size(rgb_to_y800_c_rows)}; }
img_pipe::fcc_transform_table get_rgb6_to_y16_table_c() { return {rgb6_to_y16_c_rows, std::size(rgb6_to_y16_c_rows)}; }

}  // namespace img_filter
