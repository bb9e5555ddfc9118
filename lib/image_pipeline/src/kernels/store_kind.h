#pragma once

// Which stores a kernel's output takes. Large outputs go out with
// non-temporal stores: on the machines measured they are faster from one
// thread and from many, a large frame is consumed later or on another thread,
// and streaming it keeps the source and the other threads' data in the cache.
// Small outputs take ordinary stores and stay in the cache for whoever reads
// them next. A band sees only its own lines; the band runner splits only
// large images, so a band counts as large.

#include <cstdint>

#include "img/img_descriptor.h"

namespace img_filter::rows {

inline constexpr int64_t stream_bytes = 2 * 1024 * 1024;

// Destinations whose start and pitch are multiples of `align` bytes.
inline bool stream_aligned(const uint8_t* p, int32_t pitch, int align) {
  const auto a = static_cast<uintptr_t>(align);
  const auto ap = static_cast<uintptr_t>(pitch < 0 ? -static_cast<int64_t>(pitch) : pitch);
  return reinterpret_cast<uintptr_t>(p) % a == 0 && ap % a == 0;
}

// Plane 0 is aligned for streaming and the output is large enough to stream.
inline bool streams_output(const img::img_descriptor& dst, int align) {
  if (!stream_aligned(dst.planes[0].data, dst.planes[0].pitch, align)) return false;
  const bool band = (dst.flags & (img::img_flag_lines_above | img::img_flag_lines_below)) != 0;
  const int64_t pitch = dst.planes[0].pitch;
  return band || static_cast<int64_t>(dst.height) * (pitch < 0 ? -pitch : pitch) >= stream_bytes;
}

}  // namespace img_filter::rows
