#pragma once

// Per-type information from which every size, pitch and plane layout of the
// pipeline is computed, and the format record that pairs a code with a size.

#include <cstdint>

#include "img/fourcc.h"

namespace img {

// Class bits of img_type_info::flags.
inline constexpr uint32_t type_flag_mono = 0x1;        // single-channel (mono or raw) data
inline constexpr uint32_t type_flag_yuv = 0x100;
inline constexpr uint32_t type_flag_float = 0x10000;
inline constexpr uint32_t type_flag_hsv = 0x1000000;

// img_type_info::kind.
inline constexpr uint16_t type_kind_polarization = 1;
inline constexpr uint16_t type_kind_pwl = 0x100;

struct img_plane_info {
  fourcc_type fourcc = 0;      // the plane seen as an image of its own
  int32_t bits_per_pixel = 0;
  int32_t x_divisor = 1;
  int32_t y_divisor = 1;
};

struct img_type_info {
  int32_t bits_per_pixel = -1;  // -1: unlisted code, 0: compressed ("MJPG")
  uint32_t flags = 0;
  uint16_t kind = 0;
  int32_t granularity_x = 1;
  int32_t granularity_y = 1;
  int32_t plane_count = 1;
  img_plane_info planes[4] = {};
};

// An image type with its size; `size` is the number of data bytes of all planes.
struct img_format {
  fourcc_type fourcc = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t size = 0;

  friend constexpr bool operator==(const img_format&, const img_format&) = default;
};

// Bytes of one line of a plane of width `width` (truncating divisions in this
// order), in 64 bits.
constexpr int64_t calc_plane_line_bytes64(const img_plane_info& plane, int32_t width) {
  return static_cast<int64_t>(width) * plane.bits_per_pixel / plane.x_divisor / 8;
}

// A pure function of the code; unlisted codes (0 included) give bits -1.
img_type_info get_img_type_info(fourcc_type fourcc);

// Bytes of one line (of plane 0 for planar types) of an image of width `width`.
int32_t calc_line_bytes(fourcc_type fourcc, int32_t width);

// Bytes of a whole image. Computed in 64 bits so that a caller can refuse
// sizes that do not fit the 32-bit size fields (see fits_size_field).
int64_t calc_data_size64(fourcc_type fourcc, int32_t width, int32_t height);

// calc_data_size64 cut to the 32-bit size field.
int32_t calc_data_size(fourcc_type fourcc, int32_t width, int32_t height);

// True when the image's byte size fits the signed 32-bit size field.
bool fits_size_field(fourcc_type fourcc, int32_t width, int32_t height);

// {code, width, height, calc_data_size}.
img_format make_img_format(fourcc_type fourcc, int32_t width, int32_t height);

}  // namespace img
