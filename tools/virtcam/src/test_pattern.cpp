/*
 * Draws a test image line by line, zeroes the padding after each line and finally writes the frame
 * id over the start, so that the id survives whatever the pattern put there.
 */
#include "test_pattern.h"

#include <emmintrin.h>

#include <cstring>

namespace virtcam {

namespace {

// Large images do not fit the caches: streaming stores skip reading the lines
// before overwriting them.
constexpr uint64_t kStreamingThreshold = 1 << 20;

// _mm_stream_si128 needs a 16-byte aligned address, so the bytes before the first boundary and the
// last few are written singly.
void fill_streaming(uint8_t* dst, uint8_t value, uint64_t n) {
  uint8_t* p = dst;
  uint8_t* const end = dst + n;
  while (p < end && (reinterpret_cast<uintptr_t>(p) & 15)) *p++ = value;
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  for (; p + 16 <= end; p += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  while (p < end) *p++ = value;
}

}  // namespace

void fill_pattern(uint8_t* dst, const ImageLayout& layout, Pattern pattern, uint64_t frame_id) {
  const uint64_t pitch = layout.line_bytes + layout.x_padding;
  // 640 x 480 bytes make 307200, below the threshold of 1048576; 1920 x 1200 make 2304000 and
  // stream.
  const bool streaming = pitch * layout.height >= kStreamingThreshold;
  for (uint32_t y = 0; y < layout.height; ++y) {
    uint8_t* line = dst + y * pitch;
    switch (pattern) {
      case Pattern::GreyVerticalRampMoving:
        if (streaming) fill_streaming(line, ramp_byte(frame_id, y), layout.line_bytes);
        else std::memset(line, ramp_byte(frame_id, y), layout.line_bytes);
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
  // Streaming stores are weakly ordered; the fence puts them before any later store.
  if (streaming) _mm_sfence();
  const uint64_t total = pitch * layout.height;
  if (total >= sizeof frame_id) std::memcpy(dst, &frame_id, sizeof frame_id);
}

}  // namespace virtcam
