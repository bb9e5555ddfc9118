// YUGp to RGB, plain members: single precision normalised to 0..1, fused
// multiply-adds where the formula has them, truncation.

#include <cmath>
#include <cstring>

#include "kernels/yugp.h"

namespace img_filter {

// Turns three planes of 16-bit samples into interleaved B, G, R pixels, one pixel at a time. The
// row loop reads one Y, U and V sample, yugp_pixel_c computes the 16-bit colours, and a callable
// supplied by the converter stores them as words or as high bytes. The table pairs each converter
// with its formats, and the getter at the end hands it out.
rgb16 yugp_pixel_c(uint16_t Y, uint16_t U, uint16_t V) {
  constexpr float s = 1.5259022e-5f;
  const float y = static_cast<float>(Y) * s;
  const float u = static_cast<float>(U), v = static_cast<float>(V);
  const float r = std::fmaf(std::fmaf(v, s, -0.5f), 1.403f, y);
  const float b = y + std::fmaf(u, s, -0.5f) * 1.77f;
  // Both chroma values are negated around 0.5, so their products are added to y. With Y, U and V
  // all 0 this gives 0.5 x 0.714 + 0.5 x 0.344 = 0.529, which is stored as 34668.
  const float g = y + std::fmaf(std::fmaf(-v, s, 0.5f), 0.714f, std::fmaf(-u, s, 0.5f) * 0.344f);
  auto out = [](float c) {
    // The clamp must precede the cast: converting a float outside the range of uint16_t is
    // undefined.
    c = c > 1.0f ? 1.0f : c;
    c = c < 0.0f ? 0.0f : c;
    return static_cast<uint16_t>(c * 65535.0f);
  };
  return {out(b), out(g), out(r)};
}

namespace {

// The source alone sets the loop bounds, so the destination needs at least as many rows and
// pixels.
template <class Put>
void yugp_rows(const img::img_descriptor& dst, const img::img_descriptor& src, Put&& put) {
  for (int32_t r = 0; r < src.height; ++r) {
    const auto* y = reinterpret_cast<const uint8_t*>(src.line(r, 0));
    const auto* u = reinterpret_cast<const uint8_t*>(src.line(r, 1));
    const auto* v = reinterpret_cast<const uint8_t*>(src.line(r, 2));
    uint8_t* d = dst.line(r);
    for (int32_t x = 0; x < src.width; ++x) {
      uint16_t sy, su, sv;
      // Copying the bytes puts no alignment demand on the row pointers.
      std::memcpy(&sy, y + 2 * x, 2);
      std::memcpy(&su, u + 2 * x, 2);
      std::memcpy(&sv, v + 2 * x, 2);
      put(d, x, yugp_pixel_c(sy, su, sv));
    }
  }
}

}  // namespace

void convert_yugp_to_rgb6_c(img::img_descriptor dst, img::img_descriptor src) {
  yugp_rows(dst, src, [](uint8_t* d, int32_t x, const rgb16& p) {
    const uint16_t w[4] = {p.b, p.g, p.r, 65535};
    std::memcpy(d + x * 8, w, 8);
  });
}
void convert_yugp_to_bgr4_c(img::img_descriptor dst, img::img_descriptor src) {
  yugp_rows(dst, src, [](uint8_t* d, int32_t x, const rgb16& p) {
    uint8_t* o = d + x * 4;
    // The low eight bits are dropped without rounding: 34668 becomes 135.
    o[0] = static_cast<uint8_t>(p.b >> 8);
    o[1] = static_cast<uint8_t>(p.g >> 8);
    o[2] = static_cast<uint8_t>(p.r >> 8);
    o[3] = 255;
  });
}
void convert_yugp_to_bgr3_c(img::img_descriptor dst, img::img_descriptor src) {
  yugp_rows(dst, src, [](uint8_t* d, int32_t x, const rgb16& p) {
    uint8_t* o = d + x * 3;
    o[0] = static_cast<uint8_t>(p.b >> 8);
    o[1] = static_cast<uint8_t>(p.g >> 8);
    o[2] = static_cast<uint8_t>(p.r >> 8);
  });
}

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

constexpr fcc_transform_entry yugp_to_rgb_c[] = {
    {f::RGB6, f::YUGp, 1, 1, 1, 1, convert_yugp_to_rgb6_c},
    {f::BGR4, f::YUGp, 1, 1, 1, 1, convert_yugp_to_bgr4_c},
    {f::BGR3, f::YUGp, 1, 1, 1, 1, convert_yugp_to_bgr3_c},
};

}  // namespace

img_pipe::fcc_transform_table get_yugp_to_rgb_table_c() { return {yugp_to_rgb_c, std::size(yugp_to_rgb_c)}; }

}  // namespace img_filter
