#pragma once

// The colour of each Bayer site, for the kernels that write Bayer images from
// colour ones. Phases are numbered like the 8-bit Bayer FourCCs: 0 B G / G R
// (BA81, BG16, BG10, BG12, BGxx packed), 1 G B / R G (GB...), 2 G R / B G
// (GRBG, BA16, BA10, BA12, GRxx packed), 3 R G / G B (RG...).

#include <cstdint>

namespace img_filter {

// Channel of a colour in BGR3, BGR4 and RGB6 pixels.
inline constexpr uint8_t channel_b = 0;
inline constexpr uint8_t channel_g = 1;
inline constexpr uint8_t channel_r = 2;

// The channels of the even and the odd columns of one Bayer row.
struct row_channels {
  uint8_t even;
  uint8_t odd;
};

// Row y of a phase; rows count from the first row handed to the kernel, which
// is always an even row of the pattern (bands start at multiples of 4).
constexpr row_channels bayer_row_channels(int phase, int32_t y) {
  constexpr row_channels rows[4][2] = {
      {{channel_b, channel_g}, {channel_g, channel_r}},
      {{channel_g, channel_b}, {channel_r, channel_g}},
      {{channel_g, channel_r}, {channel_b, channel_g}},
      {{channel_r, channel_g}, {channel_g, channel_b}},
  };
  return rows[phase & 3][y & 1];
}

}  // namespace img_filter
