#pragma once

// Ordinary or non-temporal stores of the members that may stream; the
// non-temporal forms need an address aligned to their size. put32 is for AVX2
// files only. Internal linkage.

#include <immintrin.h>

#include <cstdint>

namespace img_filter::rows {
namespace {

template <bool nt>
inline void put16(uint8_t* p, __m128i v) {
  if constexpr (nt)
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <bool nt>
inline void put32(uint8_t* p, __m256i v) {
  if constexpr (nt)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
  else
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

}  // namespace
}  // namespace img_filter::rows
