// Test images. Every pattern is deterministic and carries the frame id as a
// little-endian uint64 in the first 8 bytes of the image, so a consumer can
// tell frames apart and check their order whatever the pixel format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace virtcam {

enum class Pattern : uint32_t { GreyVerticalRampMoving = 0, GreyHorizontalRamp = 1, Black = 2 };

struct ImageLayout {
  uint32_t width;
  uint32_t height;
  uint64_t line_bytes;  // without padding
  uint32_t x_padding;
};

// Fills height lines of line_bytes + x_padding bytes; padding bytes are zero.
void fill_pattern(uint8_t* dst, const ImageLayout& layout, Pattern pattern, uint64_t frame_id);

// The byte the GreyVerticalRampMoving pattern puts at (line, column), column > 7 on line 0.
inline uint8_t ramp_byte(uint64_t frame_id, uint32_t line) { return static_cast<uint8_t>(frame_id + line); }

}  // namespace virtcam
