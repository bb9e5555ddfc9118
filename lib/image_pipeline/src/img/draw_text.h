#pragma once

// One line of text stamped into an image in place: the PC's 8 by 8 font
// scaled by a whole factor, a text and a background colour.

#include <cstddef>
#include <cstdint>

#include "img/img_descriptor.h"

namespace img {

// position: x in the low 32 bits, y in the high 32 bits, -1 centres along
// that axis. colours: text colour in the low 32 bits, background in the high
// 32 bits, each red, green, blue, alpha from the lowest byte; alpha 0 leaves
// that colour's pixels untouched. Types without a writer are left unchanged.
void draw_text(const img_descriptor& image, uint64_t position, int scale, size_t length, const uint8_t* text,
               uint64_t colours);

}  // namespace img
