/*
 * Draws one line of text straight into an image's pixels, in many packed and raw layouts.
 * draw_text works out where the block goes, turns both colours into pens that already hold each
 * encoding, and looks up a layout whose writer knows how pixels share bytes. A stamp then joins
 * image and layout and does the clipping, so the glyph loops deal only in rows and columns. A type
 * with no layout ends the call before the first write.
 */
#include "img/draw_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "img/font8x8.h"

namespace img {
namespace {

using namespace fcc;

// A colour in every encoding a writer may need.
struct pen {
  bool on = false;
  uint8_t r = 0, g = 0, b = 0, a = 0;
  uint8_t grey = 0;
  uint8_t y = 0, u = 0, v = 0;
};

uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Alpha only decides whether a pixel is drawn: any value but 0 overwrites it in full, with no
// blending. The luma weights add up to 255, so white gives y = 65025 >> 8 = 254 and needs no
// clamp. The chroma sums can leave the byte range: pure blue gives u = (33405 + 32768) >> 8 = 258,
// which clamp_byte cuts to 255.
pen make_pen(uint32_t rgba) {
  pen p;
  p.r = static_cast<uint8_t>(rgba);
  p.g = static_cast<uint8_t>(rgba >> 8);
  p.b = static_cast<uint8_t>(rgba >> 16);
  p.a = static_cast<uint8_t>(rgba >> 24);
  p.on = p.a != 0;
  float l = 0.299f * static_cast<float>(p.r);
  l = std::fma(0.587f, static_cast<float>(p.g), l);
  l = std::fma(0.114f, static_cast<float>(p.b), l);
  p.grey = static_cast<uint8_t>(std::min(255.0f, l));
  const int32_t r = p.r, g = p.g, b = p.b;
  p.y = static_cast<uint8_t>((76 * r + 150 * g + 29 * b) >> 8);
  p.u = clamp_byte((-44 * r - 86 * g + 131 * b + 32768) >> 8);
  p.v = clamp_byte((131 * r - 109 * g - 21 * b + 32768) >> 8);
  return p;
}

// Uses memcpy because a sample's address need not be even; the bytes land in the host's order.
void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// One pixel layout: `pixels` per group of `bytes`; set(group, index, pen).
struct layout {
  int32_t pixels;
  int32_t bytes;
  void (*set)(uint8_t* group, int32_t index, const pen& p);
};

void set_bgra32(uint8_t* q, int32_t, const pen& p) { q[0] = p.b, q[1] = p.g, q[2] = p.r, q[3] = p.a; }
// Samples are widened by 256, so 255 becomes 65280. Alpha is 65535 whatever the pen holds, unlike
// set_bgra32, which stores p.a.
void set_bgra64(uint8_t* q, int32_t, const pen& p) {
  store16(q, static_cast<uint16_t>(p.b * 256));
  store16(q + 2, static_cast<uint16_t>(p.g * 256));
  store16(q + 4, static_cast<uint16_t>(p.r * 256));
  store16(q + 6, 65535);
}
void set_bgr24(uint8_t* q, int32_t, const pen& p) { q[0] = p.b, q[1] = p.g, q[2] = p.r; }
void set_8bit(uint8_t* q, int32_t, const pen& p) { q[0] = p.grey; }
void set_16bit(uint8_t* q, int32_t, const pen& p) { store16(q, static_cast<uint16_t>(p.grey * 256)); }
void set_10bit(uint8_t* q, int32_t, const pen& p) { store16(q, static_cast<uint16_t>(p.grey * 4)); }
void set_12bit(uint8_t* q, int32_t, const pen& p) { store16(q, static_cast<uint16_t>(p.grey * 16)); }
// Four 10-bit samples lie back to back from the lowest bit of five bytes. Index 2 gives shift 20,
// so bits 20 to 29 are replaced and the other three samples survive. Loading the bytes into the
// low end of an integer relies on a little-endian host.
void set_10p(uint8_t* q, int32_t i, const pen& p) {
  uint64_t group = 0;
  std::memcpy(&group, q, 5);
  const int shift = 10 * i;
  group = (group & ~(uint64_t{0x3FF} << shift)) | (uint64_t{p.grey} * 4) << shift;
  std::memcpy(q, &group, 5);
}
void set_12p(uint8_t* q, int32_t i, const pen& p) {
  uint32_t group = 0;
  std::memcpy(&group, q, 3);
  const int shift = 12 * i;
  group = (group & ~(uint32_t{0xFFF} << shift)) | (uint32_t{p.grey} * 16) << shift;
  std::memcpy(q, &group, 3);
}
// Bytes 0 to 3 hold the high eight bits of each sample, byte 4 a pair of low bits for each. Grey
// has no finer bits, so the pixel's own pair is zeroed: index 2 clears bits 4 and 5.
void set_10P(uint8_t* q, int32_t i, const pen& p) {
  q[i] = p.grey;
  q[4] = static_cast<uint8_t>(q[4] & ~(0x3 << (2 * i)));
}
// Byte 1 is shared: index 0 clears its low nibble, index 1 its high one.
void set_12P(uint8_t* q, int32_t i, const pen& p) {
  q[i * 2] = p.grey;
  q[1] = static_cast<uint8_t>(q[1] & (i == 0 ? 0xF0 : 0x0F));
}
void set_1DP(uint8_t* q, int32_t i, const pen& p) {
  q[i] = p.grey;
  q[2] = 0;
}
// Two pixels share one u and v, so setting either recolours its neighbour, and the last write to a
// group decides the chroma.
void set_yuy2(uint8_t* q, int32_t i, const pen& p) { q[i * 2] = p.y, q[1] = p.u, q[3] = p.v; }
void set_uyvy(uint8_t* q, int32_t i, const pen& p) { q[i * 2 + 1] = p.y, q[0] = p.u, q[2] = p.v; }
// Here four pixels share the chroma; y_at steps the index around bytes 0 and 3.
void set_y411(uint8_t* q, int32_t i, const pen& p) {
  static constexpr int y_at[] = {1, 2, 4, 5};
  q[y_at[i]] = p.y, q[0] = p.u, q[3] = p.v;
}
void set_y412(uint8_t* q, int32_t i, const pen& p) {
  static constexpr int y_at[] = {0, 1, 3, 4};
  q[y_at[i]] = p.y, q[2] = p.u, q[5] = p.v;
}

// I420 and YV12 get the one-byte writer, so they receive a grey level and no u or v. On false, out
// is left as it was and must not be used.
bool layout_of(fourcc_type f, layout& out) {
  switch (f) {
    case BGR4: out = {1, 4, set_bgra32}; return true;
    case RGB6: out = {1, 8, set_bgra64}; return true;
    case BGR3: out = {1, 3, set_bgr24}; return true;
    case Y800: case BA81: case GRBG: case GBRG: case RGGB: case I420: case YV12: case SGB6: case YU8p:
      out = {1, 1, set_8bit}; return true;
    case Y16: case BA16: case GB16: case BG16: case RG16: case YUGp: out = {1, 2, set_16bit}; return true;
    case Y10: case BA10: case GB10: case BG10: case RG10: out = {1, 2, set_10bit}; return true;
    case Y12: case BA12: case GB12: case BG12: case RG12: out = {1, 2, set_12bit}; return true;
    case Y10p: case GBAp: case BGAp: case RGAp: case GRAp: out = {4, 5, set_10p}; return true;
    case Y12p: case GBCp: case BGCp: case RGCp: case GRCp: out = {2, 3, set_12p}; return true;
    case Y10P: case GBAP: case BGAP: case RGAP: case GRAP: out = {4, 5, set_10P}; return true;
    case Y12P: case GBCP: case BGCP: case RGCP: case GRCP: out = {2, 3, set_12P}; return true;
    case Y1DP: case GBDP: case BGDP: case RGDP: case GRDP: out = {2, 3, set_1DP}; return true;
    case YUY2: out = {2, 4, set_yuy2}; return true;
    case UYVY: out = {2, 4, set_uyvy}; return true;
    case Y411: out = {4, 6, set_y411}; return true;
    case Y412: out = {4, 6, set_y412}; return true;
    default: return false;
  }
}

class stamp {
 public:
  stamp(const img_descriptor& image, const layout& l)
      : image_(image), layout_(l), line_bytes_(calc_line_bytes(image.type, image.width)) {}

  // Every write is clipped to the image, whatever placement led to it, and to
  // the bytes of its line: a width that ends inside a group of pixels leaves
  // the group's last bytes outside the line, so such a group is set in a copy
  // and only its bytes inside the line go back.
  void set(int32_t row, int32_t column, const pen& p) const {
    if (!p.on || row < 0 || row >= image_.height || column < 0 || column >= image_.width) return;
    const int64_t offset = static_cast<int64_t>(column / layout_.pixels) * layout_.bytes;
    uint8_t* group = image_.line(row) + offset;
    // With five-byte groups of four pixels and a line of 8 bytes, column 5 is index 1 of the group
    // at offset 5, and inside is min(5, 3) = 3.
    const int64_t inside = std::min<int64_t>(layout_.bytes, line_bytes_ - offset);
    if (inside == layout_.bytes) {
      layout_.set(group, column % layout_.pixels, p);
      return;
    }
    if (inside <= 0) return;
    // Eight bytes hold the largest group, that of RGB6. The zeros fill the places past the line,
    // which a writer may read but which are not copied back.
    uint8_t copy[8] = {};
    std::memcpy(copy, group, static_cast<size_t>(inside));
    layout_.set(copy, column % layout_.pixels, p);
    std::memcpy(group, copy, static_cast<size_t>(inside));
  }

  // Whole rows of the block: a one-pixel layout writes its first pixel and
  // copies it forward in doubling blocks.
  void fill(int32_t row, int32_t x, int32_t count, const pen& p) const {
    // Clipping on the left shortens the run too: x = -3 with count 10 becomes x = 0 with count 7.
    if (x < 0) count += x, x = 0;
    count = std::min(count, image_.width - x);
    if (!p.on || count <= 0 || row < 0 || row >= image_.height) return;
    if (layout_.pixels != 1) {
      for (int32_t c = x; c < x + count; ++c) set(row, c, p);
      return;
    }
    uint8_t* first = image_.line(row) + static_cast<ptrdiff_t>(x) * layout_.bytes;
    layout_.set(first, 0, p);
    const size_t total = static_cast<size_t>(count) * static_cast<size_t>(layout_.bytes);
    for (size_t done = static_cast<size_t>(layout_.bytes); done < total;) {
      // n never exceeds done, so source and target do not overlap. Five 3-byte pixels grow from 3
      // bytes to 6, 12 and 15.
      const size_t n = std::min(done, total - done);
      std::memcpy(first + done, first, n);
      done += n;
    }
  }

 private:
  img_descriptor image_;
  layout layout_;
  int64_t line_bytes_;
};

}  // namespace

void draw_text(const img_descriptor& image, uint64_t position, int scale, size_t length, const uint8_t* text,
               uint64_t colours) {
  if (length == 0 || scale < 1 || text == nullptr || image.planes[0].data == nullptr) return;
  int32_t x = static_cast<int32_t>(static_cast<uint32_t>(position));
  int32_t y = static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
  const int32_t width = image.width;
  const int32_t height = image.height;
  if (x >= width || y >= height) return;
  // The block's extent in 64 bits: a large scale times a long text passes
  // 2^31 and would centre the block outside the image.
  const int64_t cell = 8 * int64_t{scale} + 1;
  // One background column on the left, then eight scaled columns and a background gap per
  // character: five characters at scale 1 take 5 * 9 + 1 = 46. A length whose product would
  // overflow is pinned to INT64_MAX and so counts as too wide.
  const int64_t block_width =
      length > static_cast<uint64_t>((INT64_MAX - 1) / cell) ? INT64_MAX : static_cast<int64_t>(length) * cell + 1;
  const int64_t block_height = 8 * int64_t{scale} + 2;
  int32_t room = 0;
  if (x == -1) {
    // A block of 46 in a width of 100 starts at (100 - 46) >> 1 = 27. One that does not fit starts
    // at 0 and loses its right end.
    if (block_width < width) {
      x = static_cast<int32_t>((width - block_width) >> 1);
      room = width - x;
    } else {
      x = 0;
      room = width;
    }
  } else {
    room = width - x;
  }
  if (y == -1) y = height > block_height ? static_cast<int32_t>((height - block_height) >> 1) : 0;
  // -1 has been replaced by now, so this turns away the other negative positions instead of
  // drawing part of the text.
  if (x < 0 || y < 0) return;
  const auto columns = static_cast<int32_t>(std::min<int64_t>(room, block_width));

  layout l;
  if (!layout_of(image.type, l)) return;
  const stamp out(image, l);
  const pen fg = make_pen(static_cast<uint32_t>(colours));
  const pen bg = make_pen(static_cast<uint32_t>(colours >> 32));

  out.fill(y, x, columns, bg);
  int32_t row = y + 1;
  if (row == height) return;
  for (int g = 0; g < 8; ++g) {
    for (int s = 0; s < scale; ++s) {
      out.set(row, x, bg);
      int32_t c = x + 1;
      for (size_t i = 0; i < length && c < width; ++i) {
        // A text byte is at most 255, so the index ends at 255 * 8 + 7 = 2047, the table's last
        // byte. A zero byte is drawn like any other, since length alone ends the text.
        const uint8_t bits = font8x8[text[i] * 8 + g];
        // Bit 7 is the leftmost column; each bit becomes scale columns, and the loop over s
        // repeats the whole row scale times.
        for (int bit = 7; bit >= 0 && c < width; --bit) {
          const pen& p = (bits >> bit) & 1 ? fg : bg;
          for (int k = 0; k < scale && c < width; ++k) out.set(row, c++, p);
        }
        if (c < width) out.set(row, c++, bg);
      }
      if (++row == height) return;
    }
  }
  out.fill(row, x, columns, bg);
}

}  // namespace img
