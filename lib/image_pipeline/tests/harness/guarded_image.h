#pragma once

// Test images for kernels, built so that stray accesses show:
//  - the image lies in its own mapping between two inaccessible pages; with
//    guard_before = false the end of the highest-addressed row touches the
//    page after it (reads past the last row or past a row's end fault), with
//    guard_before = true the lowest-addressed row starts right after the page
//    before it (reads before the first row fault);
//  - every byte of the mapping that is not part of a row (pitch padding and
//    the slack around the image) holds a canary pattern that is checked after
//    the call;
//  - a negative pitch stores the image bottom-up: row 0 is the
//    highest-addressed row.
// checksum() covers the whole mapping, so a source that a kernel must not
// write can be compared before and after the call.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "img/img_descriptor.h"

namespace ovk_test {

struct image_layout {
  int32_t padding = 0;        // bytes between the end of a row and the next row
  bool negative_pitch = false;
  bool guard_before = false;  // exact guard before the lowest-addressed row instead of after the highest
  bool aligned = false;       // rows start on 64-byte boundaries (the guard is then only near)
  std::string name() const;
};

// The layouts every kernel is tried with.
std::vector<image_layout> standard_layouts();

class guarded_image {
 public:
  // An image of `height` rows of `row_bytes` bytes each.
  guarded_image(img::fourcc_type fourcc, int32_t width, int32_t height, int32_t row_bytes, image_layout layout = {});
  ~guarded_image();
  guarded_image(const guarded_image&) = delete;
  guarded_image& operator=(const guarded_image&) = delete;

  img::img_descriptor desc() const { return desc_; }
  uint8_t* row(int32_t y) const { return desc_.line(y); }
  int32_t row_bytes() const { return row_bytes_; }
  int32_t height() const { return desc_.height; }

  void fill_random(uint32_t seed);
  void fill(uint8_t value);
  // Rows from a tightly packed buffer of height x row_bytes bytes.
  void set_rows(const std::vector<uint8_t>& packed);
  // The rows as one tightly packed buffer.
  std::vector<uint8_t> rows() const;

  // True when every byte outside the rows still holds the canary pattern.
  bool canaries_intact() const;
  uint64_t checksum() const;

  static constexpr uint8_t canary(size_t offset) { return static_cast<uint8_t>(0xA5 ^ (offset * 0x3B)); }

 private:
  bool in_row(size_t offset) const;

  uint8_t* map_ = nullptr;  // whole mapping including the two guard pages
  size_t map_size_ = 0;
  uint8_t* usable_ = nullptr;  // between the guard pages
  size_t usable_size_ = 0;
  uint8_t* lowest_ = nullptr;  // lowest-addressed row start
  int32_t row_bytes_ = 0;
  int32_t abs_pitch_ = 0;
  img::img_descriptor desc_{};
};

// An image of any type: one guarded_image per plane (planar types get a
// mapping per plane, each with its own guards and canaries), combined into one
// descriptor. Plane p has the plane's size from img::get_img_type_info.
class guarded_planes {
 public:
  guarded_planes(img::fourcc_type fourcc, int32_t width, int32_t height, image_layout layout = {});
  // One plane of `height` rows of `row_bytes` bytes (kernels that change the geometry).
  guarded_planes(img::fourcc_type fourcc, int32_t width, int32_t height, int32_t row_bytes, image_layout layout);

  img::img_descriptor desc() const { return desc_; }
  guarded_image& plane(int p) { return *planes_[static_cast<size_t>(p)]; }
  int plane_count() const { return static_cast<int>(planes_.size()); }

  void fill_random(uint32_t seed);
  void fill(uint8_t value);
  // Every plane's rows, plane after plane.
  std::vector<uint8_t> rows() const;
  bool canaries_intact() const;
  uint64_t checksum() const;

 private:
  std::vector<std::unique_ptr<guarded_image>> planes_;
  img::img_descriptor desc_{};
};

// The bytes of 16-bit samples in memory order (little endian).
inline std::vector<uint8_t> le16(std::initializer_list<uint16_t> samples) {
  std::vector<uint8_t> b;
  for (uint16_t v : samples) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  return b;
}

}  // namespace ovk_test
