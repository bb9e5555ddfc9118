/*
 * Copies and fills pixel memory line by line, or in one block where the lines have no padding.
 * Planar types are handled plane by plane, with width and height reduced by each plane's divisors;
 * other types use plane 0 alone. copy_lines does the work for planes and flipped buffers, while
 * fill_image calls itself on each plane presented as a packed image. Source and target must not
 * overlap, because the copies go through memcpy.
 */
#include "img/image_copy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace img {

void copy_lines(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch, int32_t count,
                int32_t length) {
  if (count == 0 || length <= 0) return;
  if (count < 0) {
    // With count -3 and pitch 100, writing starts at dst + 200 and steps by -100, so the first
    // source line ends up last in dst.
    count = -count;
    dst += static_cast<intptr_t>(count - 1) * dst_pitch;
    dst_pitch = -dst_pitch;
  }
  // One block is possible only when both pitches equal the line length; with padding, the lines
  // would drift apart or the padding would be overwritten.
  if (dst_pitch == src_pitch && src_pitch == length) {
    std::memcpy(dst, src, static_cast<size_t>(length) * static_cast<size_t>(count));
    return;
  }
  for (int32_t y = 0; y < count; ++y) {
    std::memcpy(dst + static_cast<intptr_t>(y) * dst_pitch, src + static_cast<intptr_t>(y) * src_pitch,
                static_cast<size_t>(length));
  }
}

void copy_lines_flip(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch, int32_t length,
                     int32_t count, bool flip_source) {
  if (count <= 0 || length <= 0) return;
  // The flip is made on the source side and count stays positive, so copy_lines does not flip a
  // second time. Note that length and count come in the opposite order there.
  if (flip_source) {
    src += static_cast<intptr_t>(count - 1) * src_pitch;
    src_pitch = -src_pitch;
  }
  copy_lines(dst, dst_pitch, src, src_pitch, count, length);
}

bool is_packed_pitch(fourcc_type fourcc, int32_t width, int32_t pitch) {
  const img_type_info info = get_img_type_info(fourcc);
  if (info.plane_count > 1) return false;
  return pitch == calc_line_bytes(fourcc, width);
}

namespace {

size_t min_size(const img_descriptor& a, const img_descriptor& b) {
  // A negative size becomes 0 before the cast, which would otherwise turn it into a huge length.
  return static_cast<size_t>(std::max<int32_t>(0, std::min(a.size, b.size)));
}

// A plane of a planar image as an image of its own.
img_descriptor plane_as_image(const img_descriptor& image, const img_plane_info& pl, int p) {
  img_descriptor d;
  d.type = pl.fourcc;
  // For a 640 by 480 image with both divisors 2 and a plane pitch of 320, this gives 320 by 240
  // and a size of 76800. The plane moves to slot 0, where the packed code looks for it.
  d.width = image.width / pl.x_divisor;
  d.height = image.height / pl.y_divisor;
  d.size = d.height * image.planes[p].pitch;
  d.flags = image.flags;
  d.planes[0] = image.planes[p];
  return d;
}

}  // namespace

void copy_image(const img_descriptor& dst, const img_descriptor& src) {
  if (dst.type != src.type || dst.width != src.width || dst.height != src.height) return;
  if (dst.planes[0].pitch == 0 && src.planes[0].pitch == 0) {
    const size_t n = min_size(dst, src);
    if (n > 0 && dst.planes[0].data != nullptr && src.planes[0].data != nullptr) {
      std::memcpy(dst.planes[0].data, src.planes[0].data, n);
    }
    return;
  }
  const img_type_info info = get_img_type_info(src.type);
  if (info.plane_count > 1) {
    for (int p = 0; p < info.plane_count && p < 4; ++p) {
      const img_plane_info& pl = info.planes[p];
      copy_lines(dst.planes[p].data, dst.planes[p].pitch, src.planes[p].data, src.planes[p].pitch,
                 src.height / pl.y_divisor, static_cast<int32_t>(calc_plane_line_bytes64(pl, src.width)));
    }
    return;
  }
  const int32_t length = calc_line_bytes(src.type, src.width);
  const int32_t dp = dst.planes[0].pitch;
  const int32_t sp = src.planes[0].pitch;
  // Without padding one copy is enough, bounded by the smaller size. A line length of 0 with equal
  // pitches also comes here, so such a type is copied by size alone. Negative pitches go to the
  // loop below, which asks each descriptor for its own line address.
  if (dp == sp && sp >= 0 && (sp == length || length == 0)) {
    const size_t n = min_size(dst, src);
    if (n > 0) std::memcpy(dst.planes[0].data, src.planes[0].data, n);
    return;
  }
  if (length <= 0) return;
  for (int32_t y = 0; y < src.height; ++y) {
    std::memcpy(dst.line(y), src.line(y), static_cast<size_t>(length));
  }
}

void fill_image(const img_descriptor& image, uint8_t value) {
  const img_type_info info = get_img_type_info(image.type);
  if (info.plane_count > 1) {
    for (int p = 0; p < info.plane_count && p < 4; ++p) {
      fill_image(plane_as_image(image, info.planes[p], p), value);
    }
    return;
  }
  if (image.planes[0].data == nullptr) return;
  // The block fill covers size bytes; the loop below writes only the pixel bytes of each line and
  // leaves padding untouched.
  if (is_packed_pitch(image.type, image.width, image.planes[0].pitch)) {
    if (image.size > 0) std::memset(image.planes[0].data, value, static_cast<size_t>(image.size));
    return;
  }
  const int32_t length = calc_line_bytes(image.type, image.width);
  if (length <= 0) return;
  for (int32_t y = 0; y < image.height; ++y) std::memset(image.line(y), value, static_cast<size_t>(length));
}

void clear_image(const img_descriptor& image) { fill_image(image, 0); }

void fill_image_pattern(const img_descriptor& image, const void* pattern, size_t pattern_length) {
  const img_type_info info = get_img_type_info(image.type);
  if (info.plane_count > 1) {
    // Planar images are zeroed and the pattern is ignored.
    clear_image(image);
    return;
  }
  if (pattern == nullptr || pattern_length == 0 || image.planes[0].data == nullptr) return;
  const auto* pat = static_cast<const uint8_t*>(pattern);
  const int32_t length = calc_line_bytes(image.type, image.width);
  if (length <= 0) return;
  const auto len = static_cast<size_t>(length);
  // The pattern restarts on every line, so one continuous run gives the same result only if it
  // divides the line length evenly.
  if (len % pattern_length == 0 && is_packed_pitch(image.type, image.width, image.planes[0].pitch)) {
    const size_t total = static_cast<size_t>(std::max<int32_t>(0, image.size));
    for (size_t pos = 0; pos < total; pos += pattern_length) {
      std::memcpy(image.planes[0].data + pos, pat, std::min(pattern_length, total - pos));
    }
    return;
  }
  // A 12-byte line with a 5-byte pattern takes two whole copies and the first 2 bytes of a third.
  // A pattern longer than the line gives whole = 0, and only its start is used.
  const size_t whole = len / pattern_length;
  const size_t rest = len % pattern_length;
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* line = image.line(y);
    for (size_t i = 0; i < whole; ++i) std::memcpy(line + i * pattern_length, pat, pattern_length);
    if (rest != 0) std::memcpy(line + whole * pattern_length, pat, rest);
  }
}

}  // namespace img
