#pragma once

// Float-to-integer steps of the filters. Every "truncate, then clamp" first
// limits the value in floating point, so that values out of the integer
// range, infinities and NaN convert with defined results.

#include <cmath>
#include <cstdint>
#include <cstring>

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

// Sample i of a row of T samples; rows of 16-bit and float images need not be
// aligned to their sample size (padded pitches may be odd).
template <typename T>
inline T load_sample(const uint8_t* row, int32_t i) {
  T v;
  std::memcpy(&v, row + static_cast<intptr_t>(i) * static_cast<intptr_t>(sizeof(T)), sizeof(T));
  return v;
}
template <typename T>
inline void store_sample(uint8_t* row, int32_t i, T v) {
  std::memcpy(row + static_cast<intptr_t>(i) * static_cast<intptr_t>(sizeof(T)), &v, sizeof(T));
}

}  // namespace img_filter
