#pragma once

// The row loop of the edge-directed demosaic, shared by every level. Internal
// linkage on purpose: each level's file builds its own copy.

#include "kernels/edge_debayer.h"

namespace img_filter {
namespace {

// Calls row(type, rows) for every row of the band. Row 0 is an even row. The
// first and last rows take their missing neighbour from the band above or
// below when the flags say it exists, else mirror the row next to them.
template <class Row>
inline void edge_debayer_band(const img::img_descriptor& dst, const img::img_descriptor& src, int32_t min_width,
                              Row&& row) {
  const int32_t w = src.width;
  const int32_t h = src.height;
  const int phase = bayer8_phase(src.type);
  if (phase < 0 || h < 2 || w < min_width) return;
  const auto even = static_cast<bayer_row_type>(phase);
  const auto odd = static_cast<bayer_row_type>(phase ^ 2);
  auto s = [&](int32_t r) -> const uint8_t* { return src.line(r); };
  auto d = [&](int32_t r) { return dst.line(r); };

  const uint8_t* above0 = (src.flags & img::img_flag_lines_above) ? s(-1) : s(1);
  row(even, edge_debayer_rows{above0, s(0), s(1), d(0)});
  for (int32_t r = 1; r < h - 1; ++r) row((r & 1) ? odd : even, edge_debayer_rows{s(r - 1), s(r), s(r + 1), d(r)});
  const int32_t last = h - 1;
  const uint8_t* below = (src.flags & img::img_flag_lines_below) ? s(last + 1) : s(last - 1);
  row((last & 1) ? odd : even, edge_debayer_rows{s(last - 1), s(last), below, d(last)});
}

}  // namespace
}  // namespace img_filter
