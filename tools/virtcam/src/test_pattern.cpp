#include "test_pattern.h"

#include <cstring>

namespace virtcam {

void fill_pattern(uint8_t* dst, const ImageLayout& layout, Pattern pattern, uint64_t frame_id) {
  const uint64_t pitch = layout.line_bytes + layout.x_padding;
  for (uint32_t y = 0; y < layout.height; ++y) {
    uint8_t* line = dst + y * pitch;
    switch (pattern) {
      case Pattern::GreyVerticalRampMoving:
        std::memset(line, ramp_byte(frame_id, y), layout.line_bytes);
        break;
      case Pattern::GreyHorizontalRamp:
        for (uint64_t x = 0; x < layout.line_bytes; ++x) line[x] = static_cast<uint8_t>(x);
        break;
      case Pattern::Black:
        std::memset(line, 0, layout.line_bytes);
        break;
    }
    if (layout.x_padding) std::memset(line + layout.line_bytes, 0, layout.x_padding);
  }
  const uint64_t total = pitch * layout.height;
  if (total >= sizeof frame_id) std::memcpy(dst, &frame_id, sizeof frame_id);
}

}  // namespace virtcam
