#pragma once

// Copying and filling images described by img_descriptor.

#include <cstddef>
#include <cstdint>

#include "img/img_descriptor.h"

namespace img {

// Copies the pixels of src into dst; nothing when the codes, widths or heights
// differ. Pitch 0 on both sides means unstructured bytes (compressed data).
void copy_image(const img_descriptor& dst, const img_descriptor& src);

// Copies `count` lines of `length` bytes; a negative count copies |count| lines
// flipped vertically.
void copy_lines(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch, int32_t count,
                int32_t length);

// Like copy_lines for a non-negative count; flip_source reads src bottom-up.
void copy_lines_flip(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch,
                     int32_t length, int32_t count, bool flip_source);

// True when the type is packed (one plane) and `pitch` is its line length.
bool is_packed_pitch(fourcc_type fourcc, int32_t width, int32_t pitch);

void fill_image(const img_descriptor& image, uint8_t value);
void clear_image(const img_descriptor& image);

// Repeats a byte pattern over every line of a packed image, never past a line's end.
void fill_image_pattern(const img_descriptor& image, const void* pattern, size_t pattern_length);

}  // namespace img
