// The 8-bit gamma table applied 32 samples at a time with byte shuffles: the
// table's sixteen 16-byte rows are looked up by the low nibble, and an XOR
// chain over rows that differ from their predecessor picks the row of the
// high nibble (saturating steps keep passed rows at zero). Two chains cover
// samples below and from 128. Gives the table's values exactly.

#include <immintrin.h>

#include "kernels/lut_smooth.h"

namespace img_filter {

void apply_lut8_row_avx2(uint8_t* row, int32_t width, const uint8_t* table) {
  __m256i delta[16];  // row k of the table XOR row k - 1 (row 0 and row 8 as they are)
  for (int k = 0; k < 16; ++k) {
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k));
    if (k % 8 != 0) t = _mm_xor_si128(t, _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * (k - 1))));
    delta[k] = _mm256_broadcastsi128_si256(t);
  }
  const __m256i step = _mm256_set1_epi8(16), high = _mm256_set1_epi8(static_cast<char>(0x80));
  auto map = [&](__m256i v) {
    // Chain A serves samples below 128 (the others start negative and stay
    // so), chain B those from 128 (as v - 128).
    __m256i ia = v, ib = _mm256_xor_si256(v, high);
    __m256i ra = _mm256_setzero_si256(), rb = _mm256_setzero_si256();
    for (int k = 0; k < 8; ++k) {
      ra = _mm256_xor_si256(ra, _mm256_shuffle_epi8(delta[k], ia));
      rb = _mm256_xor_si256(rb, _mm256_shuffle_epi8(delta[8 + k], ib));
      ia = _mm256_subs_epi8(ia, step);
      ib = _mm256_subs_epi8(ib, step);
    }
    return _mm256_or_si256(ra, rb);
  };
  int32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    auto* p = reinterpret_cast<__m256i*>(row + x);
    _mm256_storeu_si256(p, map(_mm256_loadu_si256(p)));
  }
  for (; x < width; ++x) row[x] = table[row[x]];
}

}  // namespace img_filter
