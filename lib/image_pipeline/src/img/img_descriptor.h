#pragma once

// img_descriptor: the one plain record by which the pipeline describes every
// image (or band of an image) it touches.

#include <cstdint>

#include "img/fourcc.h"
#include "img/img_type_info.h"

namespace img {

// Band flags: set on band descriptors only (0 for whole images).
inline constexpr uint32_t img_flag_lines_above = 0x1;  // rows of the image exist above the band
inline constexpr uint32_t img_flag_lines_below = 0x2;  // rows of the image exist below the band
// Creator flag: the image's memory must not be written (work on a copy).
inline constexpr uint32_t img_flag_readonly = 0x8;

struct img_plane_desc {
  uint8_t* data = nullptr;  // first byte of the first line
  int32_t pitch = 0;        // bytes from one line to the next, negative for bottom-up
};

struct img_descriptor {
  fourcc_type type = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t size = 0;  // bytes reachable from the planes (for a band: the band's bytes)
  uint32_t flags = 0;
  img_plane_desc planes[4] = {};

  // Line y of plane p.
  uint8_t* line(int32_t y, int p = 0) const {
    return planes[p].data + static_cast<intptr_t>(y) * planes[p].pitch;
  }
};

// The format (type, width, height, size field) of a descriptor.
inline img_format to_format(const img_descriptor& d) { return {d.type, d.width, d.height, d.size}; }

// A descriptor for contiguous image data at `data` with the format's natural
// pitches; flags 0.
img_descriptor make_img_descriptor_for_memory(const img_format& format, void* data);
img_descriptor make_img_descriptor_for_memory(fourcc_type fourcc, int32_t width, int32_t height,
                                              int32_t size, void* data);

// True when the planes are set and the size field covers every line the
// type, size and pitches describe, so nothing reads or writes past the memory.
bool covers_image(const img_descriptor& d);

}  // namespace img
