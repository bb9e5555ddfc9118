#pragma once

// Runs a row kernel over plane 0 of two images of the same size, each with its
// own (possibly negative or padded) pitch. Internal linkage: every level's file
// builds its own copy.

#include "img/img_descriptor.h"
#include "kernels/row_kernels.h"

namespace img_filter {
namespace {

template <rows::row_fn Row>
inline void run_rows(const img::img_descriptor& dst, const img::img_descriptor& src) {
  const int32_t w = src.width;
  for (int32_t y = 0; y < src.height; ++y) Row(src.line(y), dst.line(y), w);
}

}  // namespace
}  // namespace img_filter
