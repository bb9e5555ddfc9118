#pragma once

// Helpers for the in-place filter tests: small planar or single-plane images
// in memory, and adapters that run in-place filters on the cross-level
// harness (which hands out a source and a destination of one plane).

#include <cstdint>
#include <cstring>
#include <vector>

#include "harness/cross_level.h"
#include "img/image_copy.h"
#include "img/img_descriptor.h"
#include "img_filter/transform_params.h"
#include "img_pipe/transform_provider.h"

namespace ovk_test {

// An image in tightly packed memory: `planes` planes of `height` rows of
// width x bytes_per_sample bytes, one after the other.
struct mem_image {
  mem_image(img::fourcc_type fourcc, int32_t width, int32_t height, int planes, int bytes_per_sample)
      : row_bytes(width * bytes_per_sample), data(static_cast<size_t>(row_bytes) * height * planes) {
    desc.type = fourcc;
    desc.width = width;
    desc.height = height;
    desc.size = static_cast<int32_t>(data.size());
    for (int p = 0; p < planes; ++p) {
      desc.planes[p].data = data.data() + static_cast<size_t>(p) * row_bytes * height;
      desc.planes[p].pitch = row_bytes;
    }
  }
  // A copy points at its own pixels.
  mem_image(const mem_image& o) : row_bytes(o.row_bytes), data(o.data), desc(o.desc) {
    for (auto& p : desc.planes)
      if (p.data != nullptr) p.data = data.data() + (p.data - o.data.data());
  }
  mem_image& operator=(const mem_image&) = delete;
  uint8_t& at8(int32_t x, int32_t y, int p = 0) { return desc.line(y, p)[x]; }
  uint16_t get16(int32_t x, int32_t y, int p = 0) const {
    uint16_t v;
    std::memcpy(&v, desc.line(y, p) + 2 * x, 2);
    return v;
  }
  void set16(int32_t x, int32_t y, uint16_t v, int p = 0) { std::memcpy(desc.line(y, p) + 2 * x, &v, 2); }
  float getf(int32_t x, int32_t y) const {
    float v;
    std::memcpy(&v, desc.line(y) + 4 * x, 4);
    return v;
  }
  void setf(int32_t x, int32_t y, float v) { std::memcpy(desc.line(y) + 4 * x, &v, 4); }
  int32_t row_bytes;
  std::vector<uint8_t> data;
  img::img_descriptor desc{};
};

// A view of `planes` planes stacked in one harness image of planes x height
// rows (as the harness allocates a single plane); the stacked rows keep the
// harness image's pitch, so bottom-up and padded layouts carry over.
inline img::img_descriptor stacked_view(const img::img_descriptor& d, img::fourcc_type fourcc, int planes) {
  img::img_descriptor v = d;
  v.type = fourcc;
  v.height = d.height / planes;
  for (int p = 0; p < planes; ++p) {
    v.planes[p].data = d.line(p * v.height);
    v.planes[p].pitch = d.planes[0].pitch;
  }
  return v;
}

// Runs an in-place filter as a harness kernel: copies the source rows into
// the destination, then filters the destination seen as `fourcc` with
// `planes` stacked planes.
inline kernel_call in_place(img_pipe::filter_kernel k, img_filter::filter_params params, img::fourcc_type fourcc,
                            int planes = 1) {
  return [k, params, fourcc, planes](const img::img_descriptor& dst, const img::img_descriptor& src) {
    img::copy_image(dst, src);
    const img::img_descriptor v = stacked_view(dst, fourcc, planes);
    k(&v, &params);
  };
}

inline level_kernel filter_level(const char* name, img::simd_level required, img_pipe::filter_kernel k,
                                 const img_filter::filter_params& params, img::fourcc_type fourcc, int32_t min_width,
                                 int planes = 1) {
  level_kernel l{name, required, in_place(k, params, fourcc, planes), min_width, planes, 1, planes};
  return l;
}

}  // namespace ovk_test
