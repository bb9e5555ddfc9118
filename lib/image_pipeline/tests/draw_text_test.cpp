#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness/guarded_image.h"
#include "harness/plain_image.h"
#include "img/draw_text.h"
#include "img/font8x8.h"

using img::img_descriptor;
namespace fcc = img::fcc;

namespace {

constexpr uint64_t centred = ~uint64_t{0};
constexpr uint32_t white = 0xFFFFFFFF, red = 0xFF0000FF;
constexpr uint64_t colours(uint32_t text, uint32_t background) { return uint64_t{background} << 32 | text; }
constexpr uint64_t at(int32_t x, int32_t y) { return uint64_t(uint32_t(y)) << 32 | uint32_t(x); }

struct image : ovk_test::plain_image {
  image(img::fourcc_type type, int32_t w, int32_t h, uint8_t fill = 0x11) : plain_image(type, w, h, fill) {}
  const uint8_t* px(int32_t x, int32_t y, int32_t bytes_per_pixel) const {
    return bytes.data() + static_cast<size_t>(y) * desc.planes[0].pitch + x * bytes_per_pixel;
  }
};

void stamp(const image& im, const std::string& text, uint64_t position, int scale, uint64_t c) {
  img::draw_text(im.desc, position, scale, text.size(), reinterpret_cast<const uint8_t*>(text.data()), c);
}

// Rows from the first to the last one the stamp changed.
std::pair<int32_t, int32_t> changed_rows(const image& before, const image& after) {
  const int32_t pitch = after.desc.planes[0].pitch;
  int32_t first = -1, last = -1;
  for (int32_t y = 0; y < after.desc.height; ++y) {
    if (std::memcmp(before.bytes.data() + y * pitch, after.bytes.data() + y * pitch, size_t(pitch)) != 0) {
      if (first < 0) first = y;
      last = y;
    }
  }
  return {first, last};
}

}  // namespace

TEST(DrawText, FontRowsOfTheCodePage) {
  const std::pair<int, const char*> rows[] = {
      {0x01, "7E81A581BD99817E"}, {0x30, "7CC6CEDEF6E67C00"}, {0x31, "30703030303 0FC00"},
      {0x41, "3078CCCCFCCCCC00"}, {0x43, "3C66C0C0C0663C00"}, {0x4E, "C6E6F6DECEC6C600"},
      {0x6F, "000078CCCCCC7800"}, {0x74, "10307C3030341800"}, {0xB0, "2288228822882288"},
      {0xDB, "FFFFFFFFFFFFFFFF"}, {0x00, "0000000000000000"}, {0x20, "0000000000000000"},
      {0xFF, "0000000000000000"},
  };
  for (const auto& [code, hex] : rows) {
    std::string expected(hex);
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    char got[17];
    for (int i = 0; i < 8; ++i) std::snprintf(got + 2 * i, 3, "%02X", img::font8x8[code * 8 + i]);
    EXPECT_EQ(std::string(got), expected) << code;
  }
}

TEST(DrawText, WarningCentredInBgra32) {
  const std::string warning = "Not intended for Color cameras";
  image before(fcc::BGR4, 640, 480), im(fcc::BGR4, 640, 480);
  stamp(im, warning, centred, 3, colours(white, red));
  // W = 30 x 25 + 1 = 751 does not fit 640: x = 0; y = (480 - 26) >> 1 = 227.
  EXPECT_EQ(changed_rows(before, im), (std::pair<int32_t, int32_t>{227, 252}));
  EXPECT_EQ(std::vector<uint8_t>(im.px(0, 227, 4), im.px(0, 227, 4) + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(std::vector<uint8_t>(im.px(639, 252, 4), im.px(639, 252, 4) + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
  // 'N' row 0 is C6: columns 1..6 of the glyph at scale 3 start with two set bits.
  EXPECT_EQ(im.px(1, 228, 4)[0], 255) << "text pixel";
  EXPECT_EQ(im.px(7, 228, 4)[0], 0) << "third bit is clear: background";

  image wide_before(fcc::BGR4, 1024, 64), wide(fcc::BGR4, 1024, 64);
  stamp(wide, warning, centred, 3, colours(white, red));
  EXPECT_EQ(wide.px(135, 19, 4)[2], 0x11);
  EXPECT_EQ(wide.px(136, 19, 4)[2], 255) << "x = (1024 - 751) >> 1 = 136";
  EXPECT_EQ(wide.px(136 + 751, 19, 4)[2], 0x11);
}

TEST(DrawText, AlphaZeroLeavesThatColourOff) {
  image base(fcc::BGR4, 64, 16);
  image text_only(fcc::BGR4, 64, 16), background_only(fcc::BGR4, 64, 16);
  stamp(text_only, "A", at(0, 0), 1, colours(white, 0x00FF0000));
  stamp(background_only, "A", at(0, 0), 1, colours(0x00FFFFFF, red));
  // Glyph 'A' row 0 is 30: columns 3 and 4 of the glyph (image columns 3, 4) are set.
  EXPECT_EQ(text_only.px(3, 1, 4)[0], 255);
  EXPECT_EQ(text_only.px(1, 1, 4)[0], 0x11);
  EXPECT_EQ(background_only.px(3, 1, 4)[0], 0x11);
  EXPECT_EQ(background_only.px(1, 1, 4)[2], 255);
}

TEST(DrawText, ClippedAtTheImageEdges) {
  image before(fcc::Y800, 64, 12), im(fcc::Y800, 64, 12);
  stamp(im, "0", at(2, 5), 1, colours(white, red));
  EXPECT_EQ(changed_rows(before, im), (std::pair<int32_t, int32_t>{5, 11})) << "nothing below the last row";
  // Grey of red: 0.299 x 255 truncated.
  EXPECT_EQ(im.px(2, 5, 1)[0], 76);
  EXPECT_EQ(im.px(12, 5, 1)[0], 0x11) << "W = 10 columns from x = 2";
}

TEST(DrawText, WritersPerLayout) {
  struct row {
    img::fourcc_type type;
    int32_t bytes_per_pixel;
    std::vector<uint8_t> background;  // first pixel of the top row
  };
  const row rows[] = {
      {fcc::BGR3, 3, {0, 0, 255}},
      {fcc::RGB6, 8, {0, 0, 0, 0, 0, 255, 255, 255}},
      {fcc::Y16, 2, {0, 76}},
      {fcc::Y10, 2, {0x30, 0x01}},  // 76 x 4
      {fcc::BA12, 2, {0xC0, 0x04}}, // 76 x 16
  };
  for (const row& r : rows) {
    image im(r.type, 32, 12);
    stamp(im, "A", at(0, 0), 1, colours(white, red));
    EXPECT_EQ(std::vector<uint8_t>(im.px(0, 0, r.bytes_per_pixel), im.px(0, 0, r.bytes_per_pixel) + r.background.size()),
              r.background)
        << r.type;
  }
  // YUY2: Y of the pixel, U and V of the pair. Red: Y 75, U 84, V 258 -> 255.
  image yuy2(fcc::YUY2, 32, 12);
  stamp(yuy2, "A", at(0, 0), 1, colours(white, red));
  EXPECT_EQ(std::vector<uint8_t>(yuy2.bytes.begin(), yuy2.bytes.begin() + 4), (std::vector<uint8_t>{75, 84, 75, 255}));
  // Packed 10-bit: the high byte takes the grey value, the low bits are cleared.
  image packed(fcc::Y10P, 32, 12, 0xFF);
  stamp(packed, "A", at(0, 0), 1, colours(white, red));
  EXPECT_EQ(packed.bytes[0], 76);
  EXPECT_EQ(packed.bytes[4], 0x00);
  image lsb(fcc::Y12p, 32, 12, 0);
  stamp(lsb, "A", at(0, 0), 1, colours(white, red));
  EXPECT_EQ(lsb.bytes[0], (76 * 16) & 0xFF);
  EXPECT_EQ(lsb.bytes[1], ((76 * 16) >> 8) | (((76 * 16) & 0xF) << 4));
}

TEST(DrawText, NothingForUnservedTypesOrEmptyRequests) {
  for (img::fourcc_type t : {fcc::RAW1, fcc::MJPG, fcc::HSV4}) {
    image before(t, 32, 12), im(t, 32, 12);
    stamp(im, "A", centred, 1, colours(white, red));
    EXPECT_EQ(im.bytes, before.bytes) << t;
  }
  image before(fcc::BGR4, 32, 12), im(fcc::BGR4, 32, 12);
  stamp(im, "A", centred, 0, colours(white, red));
  stamp(im, "", centred, 1, colours(white, red));
  stamp(im, "A", at(32, 0), 1, colours(white, red));
  stamp(im, "A", at(0, 12), 1, colours(white, red));
  EXPECT_EQ(im.bytes, before.bytes);
}

// A scale large enough that the block's width (and height) pass 2^31: the
// block starts at the left and top edges, the top row is background, and every
// row below is one background pixel and then the first glyph's first set bit
// stretched to the right edge. Nothing is written outside the image.
TEST(DrawText, HugeScaleStaysInsideTheImage) {
  const std::string warning = "Not intended for Color cameras";  // 'N' row 0 is C6: first bit set
  struct huge {
    std::string text;
    int scale;
  };
  const std::vector<huge> cases = {{warning, 9'000'000}, {warning, 2'147'483'647}, {std::string(300, 'N'), 1'000'000}};
  for (const huge& h : cases) {
    for (uint8_t marker : {0x11, 0xEE}) {
      SCOPED_TRACE("scale " + std::to_string(h.scale) + " marker " + std::to_string(marker));
      ovk_test::guarded_image im(fcc::BGR4, 64, 48, 64 * 4, {.padding = 12});
      im.fill(marker);
      img::draw_text(im.desc(), centred, h.scale, h.text.size(), reinterpret_cast<const uint8_t*>(h.text.data()),
                     colours(white, red));
      ASSERT_TRUE(im.canaries_intact());
      for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
          const bool background = y == 0 || x == 0;
          const uint8_t want[4] = {uint8_t(background ? 0 : 255), uint8_t(background ? 0 : 255), 255, 255};
          ASSERT_EQ(std::memcmp(im.row(y) + x * 4, want, 4), 0) << x << "," << y;
        }
    }
  }
  // An explicit position with a huge scale: the block from there to the edges.
  ovk_test::guarded_image im(fcc::Y800, 40, 20, 40, {});
  im.fill(0x11);
  img::draw_text(im.desc(), at(30, 15), 2'000'000'000, warning.size(), reinterpret_cast<const uint8_t*>(warning.data()),
                 colours(white, red));
  ASSERT_TRUE(im.canaries_intact());
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const int want = y < 15 || x < 30 ? 0x11 : (y == 15 || x == 30 ? 76 : 255);
      ASSERT_EQ(im.row(y)[x], want) << x << "," << y;
    }
}

// Formats that keep pixels in groups of bytes: a width that ends inside a
// group leaves the group's last bytes outside the line. The stamp writes the
// bytes inside the line as it writes them in a wider image and nothing past
// the line's end (the last line ends at a guard page, padding holds canaries).
TEST(DrawText, GroupedFormatsAreClippedAtTheLinesLastByte) {
  struct grouped {
    img::fourcc_type type;
    int32_t group_pixels;
  };
  const grouped types[] = {{fcc::YUY2, 2}, {fcc::UYVY, 2}, {fcc::Y411, 4}, {fcc::Y412, 4}, {fcc::Y10p, 4},
                           {fcc::Y12p, 2}, {fcc::Y10P, 4}, {fcc::Y12P, 2}, {fcc::Y1DP, 2}, {fcc::BGCp, 2}};
  // Ten lines, all of them stamped: the highest-addressed one ends at the guard page.
  const ovk_test::image_layout layouts[] = {{0, false, false, false}, {3, false, false, false},
                                            {0, true, false, false}, {3, true, true, false}};
  // One colour for text and background: every pixel of the block gets it, so
  // a group shared with a pixel past the width holds the same values.
  const uint64_t one_colour = colours(0xFF30C060, 0xFF30C060);
  const std::string text = "NNNNNNNNNN";
  for (const grouped& g : types) {
    for (int32_t w = 1; w <= 2 * g.group_pixels + 1; ++w) {
      if (w % g.group_pixels == 0) continue;
      const int32_t wide_w = (w / g.group_pixels + 1) * g.group_pixels;
      for (const ovk_test::image_layout& layout : layouts) {
        for (uint8_t marker : {0x11, 0xEE}) {
          SCOPED_TRACE(testing::Message() << std::hex << g.type << std::dec << " width " << w << " " << layout.name()
                                          << " marker " << int(marker));
          const int32_t line = img::calc_line_bytes(g.type, w);
          ovk_test::guarded_image im(g.type, w, 10, line, layout);
          ovk_test::guarded_image wide(g.type, wide_w, 10, img::calc_line_bytes(g.type, wide_w), layout);
          im.fill(marker);
          wide.fill(marker);
          for (const ovk_test::guarded_image* target : {&im, &wide})
            img::draw_text(target->desc(), at(0, 0), 1, text.size(), reinterpret_cast<const uint8_t*>(text.data()),
                           one_colour);
          ASSERT_TRUE(im.canaries_intact());
          for (int32_t y = 0; y < 10; ++y)
            ASSERT_EQ(std::memcmp(im.row(y), wide.row(y), size_t(line)), 0) << "line " << y;
        }
      }
    }
  }
}
