/*
 * Builds descriptors over contiguous memory and checks a descriptor against its byte count. Both
 * take the layout from get_img_type_info: the builder turns it into plane pointers and pitches,
 * and covers_image adds up the bytes that those pitches span. Neither reads or writes pixel data.
 */
#include "img/img_descriptor.h"

#include <cstdlib>

namespace img {

img_descriptor make_img_descriptor_for_memory(const img_format& format, void* data) {
  img_descriptor d;
  d.type = format.fourcc;
  d.width = format.width;
  d.height = format.height;
  d.size = format.size;
  d.flags = 0;
  const img_type_info info = get_img_type_info(format.fourcc);
  auto* base = static_cast<uint8_t*>(data);
  if (info.plane_count <= 1) {
    d.planes[0] = {base, calc_line_bytes(format.fourcc, format.width)};
    return d;
  }
  // Planes follow one another without gaps, so each starts where the previous one ends: I420 at
  // 640x480 gets pitches 640, 320, 320 and offsets 0, 307200, 384000.
  int64_t offset = 0;
  for (int p = 0; p < info.plane_count && p < 4; ++p) {
    const img_plane_info& pl = info.planes[p];
    const auto pitch = static_cast<int32_t>(calc_plane_line_bytes64(pl, format.width));
    d.planes[p] = {base == nullptr ? nullptr : base + offset, pitch};
    offset += static_cast<int64_t>(pitch) * (format.height / pl.y_divisor);
  }
  return d;
}

img_descriptor make_img_descriptor_for_memory(fourcc_type fourcc, int32_t width, int32_t height, int32_t size,
                                              void* data) {
  return make_img_descriptor_for_memory(img_format{fourcc, width, height, size}, data);
}

bool covers_image(const img::img_descriptor& d) {
  const img::img_type_info info = img::get_img_type_info(d.type);
  if (info.bits_per_pixel <= 0 || d.width <= 0 || d.height <= 0) return false;
  int64_t needed = 0;
  for (int p = 0; p < info.plane_count; ++p) {
    const bool planar = info.plane_count > 1;
    const int64_t line = planar ? img::calc_plane_line_bytes64(info.planes[p], d.width)
                                : static_cast<int64_t>(d.width) * info.bits_per_pixel / 8;
    const int64_t rows = planar ? d.height / info.planes[p].y_divisor : d.height;
    if (rows <= 0 || line <= 0) continue;
    if (d.planes[p].data == nullptr) return false;
    // The last line counts only its pixel bytes, not a full pitch: 100x10 at 8 bits with pitch 128
    // needs 9 * 128 + 100 = 1252. The absolute value handles the negative pitch of bottom-up
    // images.
    needed += (rows - 1) * std::abs(static_cast<int64_t>(d.planes[p].pitch)) + line;
  }
  return needed <= d.size;
}

}  // namespace img
