#pragma once

// The 8 by 8 text-mode font of the PC (code page 437): glyph of code c at
// bytes 8c to 8c + 7.

#include <cstdint>

namespace img {

extern const uint8_t font8x8[256 * 8];

}  // namespace img
