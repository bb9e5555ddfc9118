#include "img_pipe/pipe_table.h"

// The pipe tables arrive with the pipe operations; until then no pair has a
// pipe, and every query answers accordingly.

namespace img_pipe {

bool find_transform_pipe(transform_pipe_desc& out, const img::img_format&, const img::img_format&) {
  out = {};
  return false;
}

bool find_inplace_pipe(transform_pipe_desc& out, const img::img_format&) {
  out = {};
  return false;
}

transform_capability can_transform(img::fourcc_type dst, img::fourcc_type src) {
  transform_capability result;
  if (dst == 0 || src == 0) return result;
  transform_pipe_desc desc;
  result.found = find_transform_pipe(desc, img::make_img_format(dst, 256, 256), img::make_img_format(src, 256, 256));
  if (result.found) {
    for (int i = 0; i < 10; ++i) result.caps[i] = desc.caps[i];
  }
  return result;
}

transform_capability can_transform_inplace(img::fourcc_type fourcc) {
  transform_capability result;
  if (fourcc == 0) return result;
  transform_pipe_desc desc;
  result.found = find_inplace_pipe(desc, img::make_img_format(fourcc, 256, 256));
  if (result.found) {
    for (int i = 0; i < 10; ++i) result.caps[i] = desc.caps[i];
  }
  return result;
}

std::vector<img::fourcc_type> enum_transform_targets(img::fourcc_type) { return {}; }
std::vector<img::fourcc_type> enum_transform_sources(img::fourcc_type) { return {}; }
std::vector<img::fourcc_type> enum_inplace_formats() { return {}; }

}  // namespace img_pipe
