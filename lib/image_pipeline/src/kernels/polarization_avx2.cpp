// Polarization reordering, AVX2 members: 16 super-pixels per step, the last
// step against the row's end; only samples move.

#include <immintrin.h>

#include "kernels/polarization.h"
#include "kernels/row_blocks.h"

namespace img_filter {

namespace {

inline __m256i ld(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void st(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The unpacks work within 128-bit lanes: lo holds pixels (0-3 | 8-11) of 16,
// hi (4-7 | 12-15); these two stores put them back in order.
inline void store_in_order(uint8_t* d, __m256i lo, __m256i hi) {
  st(d, _mm256_permute2x128_si256(lo, hi, 0x20));
  st(d + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
}

template <typename Block>
inline void for_superpixel_rows(const img::img_descriptor& src, int32_t block, Block&& run) {
  const int32_t ow = src.width / 2;
  for (int32_t j = 0; j < src.height / 2; ++j) {
    const uint8_t* top = src.line(2 * j);
    const uint8_t* bottom = src.line(2 * j + 1);
    rows::for_blocks(ow, block, [&](int32_t i) { run(j, i, top, bottom); });
  }
}

}  // namespace

bool pol8_reorder_avx2(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size(dst, src, 1, 4)) return false;
  if (src.width < 32) return pol8_reorder_c(dst, src);
  // Interleaved bottom/top bytes give BL TL BR TR per pixel; the shuffle makes BR TR TL BL.
  const __m256i order = _mm256_setr_epi8(2, 3, 1, 0, 6, 7, 5, 4, 10, 11, 9, 8, 14, 15, 13, 12, 2, 3, 1, 0, 6, 7, 5,
                                         4, 10, 11, 9, 8, 14, 15, 13, 12);
  for_superpixel_rows(src, 16, [&](int32_t j, int32_t i, const uint8_t* top, const uint8_t* bottom) {
    const __m256i a = ld(top + 2 * i), b = ld(bottom + 2 * i);
    store_in_order(dst.line(j) + 4 * i, _mm256_shuffle_epi8(_mm256_unpacklo_epi8(b, a), order),
                   _mm256_shuffle_epi8(_mm256_unpackhi_epi8(b, a), order));
  });
  return true;
}

bool pol16_reorder_avx2(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size(dst, src, 2, 8)) return false;
  if (src.width < 32) return pol16_reorder_c(dst, src);
  const __m256i order = _mm256_setr_epi8(4, 5, 6, 7, 2, 3, 0, 1, 12, 13, 14, 15, 10, 11, 8, 9, 4, 5, 6, 7, 2, 3, 0,
                                         1, 12, 13, 14, 15, 10, 11, 8, 9);
  for_superpixel_rows(src, 16, [&](int32_t j, int32_t i, const uint8_t* top, const uint8_t* bottom) {
    uint8_t* d = dst.line(j) + 8 * i;
    // 8 super-pixels per half: 32 source bytes of each row, 64 destination bytes.
    for (int half = 0; half < 2; ++half) {
      const __m256i a = ld(top + 4 * i + 32 * half), b = ld(bottom + 4 * i + 32 * half);
      store_in_order(d + 64 * half, _mm256_shuffle_epi8(_mm256_unpacklo_epi16(b, a), order),
                     _mm256_shuffle_epi8(_mm256_unpackhi_epi16(b, a), order));
    }
  });
  return true;
}

}  // namespace img_filter
