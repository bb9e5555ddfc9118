#pragma once

// Float-to-integer steps of the filters. Every "truncate, then clamp" first
// limits the value in floating point, so that values out of the integer
// range, infinities and NaN convert with defined results.

#include <cmath>
#include <cstdint>

namespace img_filter {

// trunc(v) limited to lo..hi; NaN gives 0 (limited to lo..hi).
inline int32_t trunc_clamp(float v, int32_t lo, int32_t hi) {
  if (std::isnan(v)) v = 0.0f;
  const float flo = static_cast<float>(lo), fhi = static_cast<float>(hi);
  if (v <= flo) return lo;
  if (v >= fhi) return hi;
  return static_cast<int32_t>(v);
}

// trunc(v) for a value the caller knows to lie in the int32 range; NaN and
// values beyond that range are limited like trunc_clamp.
inline int32_t trunc_int(float v) { return trunc_clamp(v, INT32_MIN + 128, INT32_MAX - 128); }

}  // namespace img_filter
