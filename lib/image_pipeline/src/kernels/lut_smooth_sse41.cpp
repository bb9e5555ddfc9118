// Green smoothing and Y800 2x2 smoothing, SSE4.1 members. The green smoothing
// gives the plain member's values; the Y800 smoothing averages bytes with
// rounding in two steps over most of a row, which can give one more than the
// exact formula.

#include <smmintrin.h>

#include <cstring>

#include "kernels/lut_smooth.h"

namespace img_filter {

namespace {

inline __m128i ld8_u16(const uint8_t* p) { return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
inline __m128i ld4_u32(const uint8_t* p) {
  return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Columns 0, 1, W-2 and W-1 keep the source; green sites of columns 1..W-3
// take the smoothed value; the rest of 2..W-3 is copied. The blocks cover
// columns 1..W-3; a block at x reads columns x-1..x+N of the three rows, so
// the last one starts at W-3-(N-1) and its reads end at column W-2.
template <typename T, int N, typename Block>
inline void smooth_row_blocks(uint8_t* dst, const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t width,
                              bool green_odd, bayer_smooth_row scalar, Block block) {
  if (width < N + 3) {
    scalar(dst, up, mid, down, width, green_odd);
    return;
  }
  for (int32_t c : {0, width - 2, width - 1}) std::memcpy(dst + c * sizeof(T), mid + c * sizeof(T), sizeof(T));
  const int32_t last = width - 2 - N;
  for (int32_t x = 1;; x += N) {
    if (x > last) x = last;
    block(x, ((x & 1) != 0) == green_odd);
    if (x == last) break;
  }
}

// Lane masks: all ones where the lane's column holds green, for a block that
// starts on a green column (first) or on another one (second).
inline __m128i green_lanes16(bool first_green) {
  return first_green ? _mm_set_epi16(0, -1, 0, -1, 0, -1, 0, -1) : _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
}
inline __m128i green_lanes32(bool first_green) {
  return first_green ? _mm_set_epi32(0, -1, 0, -1) : _mm_set_epi32(-1, 0, -1, 0);
}

}  // namespace

void bayer_smooth_row8_sse41(uint8_t* dst, const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                             int32_t width, bool green_odd) {
  const __m128i four = _mm_set1_epi16(4);
  smooth_row_blocks<uint8_t, 8>(
      dst, up, mid, down, width, green_odd, bayer_smooth_row8,
      [&](int32_t x, bool first_green) {
        const __m128i c = ld8_u16(mid + x);
        __m128i s = _mm_add_epi16(_mm_add_epi16(ld8_u16(up + x - 1), ld8_u16(up + x + 1)),
                                  _mm_add_epi16(ld8_u16(down + x - 1), ld8_u16(down + x + 1)));
        s = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(s, _mm_slli_epi16(c, 2)), four), 3);
        const __m128i v = _mm_blendv_epi8(c, s, green_lanes16(first_green));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(v, v));
      });
}

void bayer_smooth_row16_sse41(uint8_t* dst, const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                              int32_t width, bool green_odd) {
  const __m128i four = _mm_set1_epi32(4);
  smooth_row_blocks<uint16_t, 4>(
      dst, up, mid, down, width, green_odd, bayer_smooth_row16,
      [&](int32_t x, bool first_green) {
        const int32_t b = 2 * x;
        const __m128i c = ld4_u32(mid + b);
        __m128i s = _mm_add_epi32(_mm_add_epi32(ld4_u32(up + b - 2), ld4_u32(up + b + 2)),
                                  _mm_add_epi32(ld4_u32(down + b - 2), ld4_u32(down + b + 2)));
        s = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(s, _mm_slli_epi32(c, 2)), four), 3);
        const __m128i v = _mm_blendv_epi8(c, s, green_lanes32(first_green));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + b), _mm_packus_epi32(v, v));
      });
}

void bayer_2x2_smooth_8_sse41(const img::img_descriptor* dst, const img::img_descriptor* src) {
  bayer_smooth_frame(dst, src, bayer_smooth_row8_sse41, 1);
}

void bayer_2x2_smooth_16_sse41(const img::img_descriptor* dst, const img::img_descriptor* src) {
  bayer_smooth_frame(dst, src, bayer_smooth_row16_sse41, 2);
}

bayer_smooth_kernel find_bayer_2x2_smooth_sse41(const img::img_format* dst, const img::img_format* src) {
  const bayer_smooth_kernel plain = find_bayer_2x2_smooth_c(dst, src);
  if (plain == bayer_2x2_smooth_8_c) return bayer_2x2_smooth_8_sse41;
  if (plain == bayer_2x2_smooth_16_c) return bayer_2x2_smooth_16_sse41;
  return nullptr;
}

void smooth_2x2_y8_sse41(const img::img_descriptor* image, const filter_params* params) {
  const int32_t w = image->width, h = image->height;
  if (w < 32) {
    smooth_2x2_y8_c(image, params);
    return;
  }
  for (int32_t y = 0; y + 1 < h; ++y) {
    uint8_t* p = image->line(y);
    const uint8_t* q = image->line(y + 1);
    auto ld = [](const uint8_t* a) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)); };
    auto ld8 = [](const uint8_t* a) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)); };
    int32_t x = 0;
    // Each block reads column x + 16 (or x + 8) of this row before the next
    // block rewrites it.
    for (; (w - 1) - x >= 32; x += 16) {
      const __m128i a0 = _mm_avg_epu8(ld(p + x), ld(q + x));
      const __m128i a1 = _mm_avg_epu8(ld(p + x + 1), ld(q + x + 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), _mm_avg_epu8(a0, a1));
    }
    {
      const __m128i a0 = _mm_avg_epu8(ld8(p + x), ld8(q + x));
      const __m128i a1 = _mm_avg_epu8(ld8(p + x + 1), ld8(q + x + 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + x), _mm_avg_epu8(a0, a1));
      x += 8;
    }
    for (; x + 1 < w; ++x) p[x] = static_cast<uint8_t>((p[x] + p[x + 1] + q[x] + q[x + 1] + 2) >> 2);
  }
}

}  // namespace img_filter
