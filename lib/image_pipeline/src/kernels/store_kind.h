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

// Plane 0 starts on and steps by multiples of `align` bytes, and the output
// is large enough to stream.
inline bool streams_output(const img::img_descriptor& dst, int align) {
  const auto a = static_cast<uintptr_t>(align);
  const int64_t pitch = dst.planes[0].pitch;
  const auto step = static_cast<uintptr_t>(pitch < 0 ? -pitch : pitch);
  if (reinterpret_cast<uintptr_t>(dst.planes[0].data) % a != 0 || step % a != 0) return false;
  const bool band = (dst.flags & (img::img_flag_lines_above | img::img_flag_lines_below)) != 0;
  return band || static_cast<int64_t>(dst.height) * step >= stream_bytes;
}

}  // namespace img_filter::rows
