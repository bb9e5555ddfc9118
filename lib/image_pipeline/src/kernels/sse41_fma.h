#pragma once

// fma(a, b, c) on four single-precision lanes for the SSE4.1 members, which
// have no fused multiply-add: a x b is exact in double precision and the sum
// is rounded to double and then to float, which differs from one rounding
// only in rare ties. Internal linkage: built in each SSE4.1 file.

#include <smmintrin.h>

namespace img_filter {
namespace {

inline __m128 fma_ps_sse41(__m128 a, __m128 b, __m128 c) {
  auto half = [](__m128 x, __m128 y, __m128 z) {
    return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(x), _mm_cvtps_pd(y)), _mm_cvtps_pd(z)));
  };
  const __m128 lo = half(a, b, c);
  const __m128 hi = half(_mm_movehl_ps(a, a), _mm_movehl_ps(b, b), _mm_movehl_ps(c, c));
  return _mm_movelh_ps(lo, hi);
}

}  // namespace
}  // namespace img_filter
