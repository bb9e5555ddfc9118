#pragma once

// Which conversions exist: the pipe table (pairs of source and destination
// types, each with a pipe set-up function) and the in-place table, with the
// queries that need no transform state.

#include <cstdint>
#include <span>
#include <vector>

#include "img/img_type_info.h"
#include "img_pipe/transform_state.h"

namespace img_pipe {

// Pipe set-up functions describe the pipe of a pair; they allocate nothing.
using pipe_setup_fn = void (*)(transform_pipe_desc& out, const img::img_format& dst, const img::img_format& src);
using inplace_setup_fn = void (*)(transform_pipe_desc& out, const img::img_format& image);

// The pipe of the pair, when the table has a row for it.
bool find_transform_pipe(transform_pipe_desc& out, const img::img_format& dst, const img::img_format& src);
bool find_inplace_pipe(transform_pipe_desc& out, const img::img_format& image);

struct transform_capability {
  uint8_t caps[10] = {};
  bool found = false;
};

// Probes the table with 256 x 256 images of both types.
transform_capability can_transform(img::fourcc_type dst, img::fourcc_type src);
transform_capability can_transform_inplace(img::fourcc_type fourcc);

std::vector<img::fourcc_type> enum_transform_targets(img::fourcc_type src);
std::vector<img::fourcc_type> enum_transform_sources(img::fourcc_type dst);
std::vector<img::fourcc_type> enum_inplace_formats();

}  // namespace img_pipe
