// The bus floor of a kernel: the time its own traffic takes with no compute.
// A band's source planes are read with 32-byte loads and its destination
// planes written, line by line as the kernels go, with the stores the kernels
// take (streaming when the store rule streams the output, ordinary otherwise).

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "traffic_floor.h"
#include "img/img_type_info.h"
#include "kernels/store_kind.h"
#include "kernels/stream_store.h"

namespace kernel_bench {

namespace {

struct plane_lines {
  int count = 0;
  int32_t bytes[4] = {};
  int32_t rows[4] = {};
  int32_t ydiv[4] = {};
};

plane_lines lines_of(const img::img_descriptor& d) {
  const img::img_type_info info = img::get_img_type_info(d.type);
  plane_lines l;
  l.count = info.plane_count > 1 ? std::min(info.plane_count, 4) : 1;
  for (int p = 0; p < l.count; ++p) {
    const bool planar = info.plane_count > 1;
    l.bytes[p] = planar ? static_cast<int32_t>(img::calc_plane_line_bytes64(info.planes[p], d.width))
                        : img::calc_line_bytes(d.type, d.width);
    l.ydiv[p] = planar ? std::max(info.planes[p].y_divisor, 1) : 1;
    l.rows[p] = d.height / l.ydiv[p];
  }
  return l;
}

// Folds every byte of the line into `acc` and `tail` (four chains, so the
// loads are not held up by the folding).
void read_line(const uint8_t* p, int32_t n, __m256i acc[4], uint8_t& tail) {
  int32_t x = 0;
  for (; x + 128 <= n; x += 128)
    for (int i = 0; i < 4; ++i)
      acc[i] = _mm256_xor_si256(acc[i], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x + 32 * i)));
  for (; x + 32 <= n; x += 32)
    acc[0] = _mm256_xor_si256(acc[0], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x)));
  for (; x < n; ++x) tail ^= p[x];
}

template <bool nt>
void write_line(uint8_t* p, int32_t n, __m256i v, uint8_t byte) {
  int32_t x = 0;
  for (; x + 32 <= n; x += 32) img_filter::rows::put32<nt>(p + x, v);
  for (; x < n; ++x) p[x] = byte;
}

}  // namespace

uint64_t traffic_floor(const img::img_descriptor& dst, const img::img_descriptor& src) {
  const plane_lines sl = lines_of(src), dl = lines_of(dst);
  const bool nt = img_filter::rows::streams_output(dst, 32);
  bool aligned[4] = {};
  for (int p = 0; p < dl.count; ++p)
    aligned[p] = img_filter::rows::stream_aligned(dst.planes[p].data, dst.planes[p].pitch, 32);
  __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  uint8_t tail = 0;
  constexpr uint8_t byte = 0x5A;
  const __m256i fill = _mm256_set1_epi8(static_cast<char>(byte));
  for (int32_t y = 0; y < std::max(src.height, dst.height); ++y) {
    for (int p = 0; p < sl.count && y < src.height; ++p)
      if (y % sl.ydiv[p] == 0 && y / sl.ydiv[p] < sl.rows[p])
        read_line(src.line(y / sl.ydiv[p], p), sl.bytes[p], acc, tail);
    for (int p = 0; p < dl.count && y < dst.height; ++p) {
      if (y % dl.ydiv[p] != 0 || y / dl.ydiv[p] >= dl.rows[p]) continue;
      uint8_t* line = dst.line(y / dl.ydiv[p], p);
      if (nt && aligned[p])
        write_line<true>(line, dl.bytes[p], fill, byte);
      else
        write_line<false>(line, dl.bytes[p], fill, byte);
    }
  }
  if (nt) _mm_sfence();
  const __m256i a = _mm256_xor_si256(_mm256_xor_si256(acc[0], acc[1]), _mm256_xor_si256(acc[2], acc[3]));
  const __m128i h = _mm_xor_si128(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(h) ^ _mm_extract_epi64(h, 1)) ^ tail;
}

}  // namespace kernel_bench
