// Polarization, SSE4.1 members. Each row of super-pixels goes in blocks of
// output pixels, the last block against the row's end (it rewrites equal
// values). The 8-bit angle and degree codes come from the same tables as the
// plain members, so all 8-bit products are the plain bytes; the unpolarized
// part uses (I x D x 257) >> 16 for I x D / 255, and the 16-bit angle and
// degree are computed in single precision.

#include <smmintrin.h>

#include <algorithm>
#include <cstring>

#include "kernels/polarization.h"
#include "kernels/row_blocks.h"

namespace img_filter {

namespace {

// Computes the polarization products, reorders, minimum, unpolarized part and accumulation with
// 128-bit vectors. A kernel checks its arguments and hands narrow images to the plain member. The
// mosaic kernels then let for_superpixel_rows call a block function with a pair of source rows.
// For 8-bit products load_quad8 splits the samples and codes_of looks up their codes; for 16-bit
// ones codes16_of does both, with atan2_ps for the angle. The accumulation kernels walk the pixels
// themselves and give leftover columns to the plain member through columns_from.
inline __m128i ld(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void st(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// Writes only the low 8 bytes. The planar kernels need this, since a 16-byte store at the end of a
// row would run into what follows it.
inline void st8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// The columns [x, width) of an image, for a plain member to finish a row set.
img::img_descriptor columns_from(const img::img_descriptor& d, int32_t x, int32_t bytes_per_pixel) {
  // The copy is a view of the same pixels with the pitch unchanged, so line(y) still steps through
  // the same rows.
  img::img_descriptor c = d;
  c.width = d.width - x;
  c.planes[0].data = d.planes[0].data + static_cast<intptr_t>(x) * bytes_per_pixel;
  // The size shrinks by the bytes skipped in a row, just as the bytes needed for the last row do.
  // For 7 columns of 8 bytes starting at column 4, both drop by 32, so a buffer that passed the
  // check whole passes it again as a view.
  c.size = d.size - x * bytes_per_pixel;
  return c;
}

// The four samples of 8 super-pixels of an 8-bit source (16 bytes of two rows) as words.
struct quad8 {
  __m128i tl, tr, bl, br;
};
// Reads 16 bytes from each row. In a little-endian word the low byte is the even, left column and
// the high byte the odd, right one, so a mask and a shift separate them.
inline quad8 load_quad8(const uint8_t* top, const uint8_t* bottom) {
  const __m128i lo = _mm_set1_epi16(0x00FF);
  const __m128i a = ld(top), b = ld(bottom);
  return {_mm_and_si128(a, lo), _mm_srli_epi16(a, 8), _mm_and_si128(b, lo), _mm_srli_epi16(b, 8)};
}

// Angle, degree and intensity bytes of 8 super-pixels (in the low 8 bytes of each result).
struct codes8 {
  __m128i angle, degree, intensity;
};
inline codes8 codes_of(const quad8& q, const pol8_tables& t) {
  // The differences lie within +-255 and the sum is at most 510, so 16-bit words hold them without
  // overflow.
  const __m128i x = _mm_sub_epi16(q.br, q.tl), y = _mm_sub_epi16(q.tr, q.bl), s = _mm_add_epi16(q.tl, q.br);
  // Table index (x + 256) x 512 + (y + 256) in 32 bits.
  const __m128i base = _mm_set1_epi32(256 * 512 + 256);
  // The words are sign-extended before the shift because x and y may be negative. x = 100, y = 0
  // gives 51200 + 0 + 131328 = 182528, the entry table_products reads.
  auto index = [&](__m128i xs, __m128i ys) {
    return _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(_mm_cvtepi16_epi32(xs), 9), _mm_cvtepi16_epi32(ys)), base);
  };
  alignas(16) int32_t idx[8];
  alignas(16) uint16_t sums[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(idx), index(x, y));
  // The widening takes only the low four words, so the upper four are moved down first.
  _mm_store_si128(reinterpret_cast<__m128i*>(idx + 4), index(_mm_srli_si128(x, 8), _mm_srli_si128(y, 8)));
  _mm_store_si128(reinterpret_cast<__m128i*>(sums), s);
  alignas(16) uint8_t a[16] = {}, d[16] = {};
  // SSE4.1 has no gather instruction, so the indices go through memory and the lookups are scalar.
  // The magnitude byte of the first table picks the column of the second.
  for (int i = 0; i < 8; ++i) {
    const uint8_t* am = t.angle_magnitude[idx[i]];
    a[i] = am[0];
    d[i] = t.degree[sums[i]][am[1]];
  }
  // (510 + 1) >> 1 is 255, so the unsigned pack below does not saturate.
  const __m128i intensity = _mm_srli_epi16(_mm_add_epi16(s, _mm_set1_epi16(1)), 1);
  return {_mm_load_si128(reinterpret_cast<const __m128i*>(a)), _mm_load_si128(reinterpret_cast<const __m128i*>(d)),
          _mm_packus_epi16(intensity, intensity)};
}

// 8 pixels of four bytes c0, c1, c2, c3 from four byte vectors (low 8 bytes).
inline void store_pixels4(uint8_t* d, __m128i c0, __m128i c1, __m128i c2, __m128i c3) {
  // Pairing bytes first and 16-bit pairs second yields c0 c1 c2 c3 for each pixel. The low half
  // holds pixels 0 to 3 and the high half 4 to 7.
  const __m128i lo = _mm_unpacklo_epi8(c0, c1), hi = _mm_unpacklo_epi8(c2, c3);
  st(d, _mm_unpacklo_epi16(lo, hi));
  st(d + 16, _mm_unpackhi_epi16(lo, hi));
}

// A row must hold at least one whole block, which the callers ensure with their width test. As the
// last block may overlap the one before, run has to give the same output when a pixel is written
// twice; a row of 10 with blocks of 8 starts at 0 and 2.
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

bool pol8_to_adi_sse41(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size(dst, src, 1, 4)) return false;
  // 16 source columns are 8 super-pixels, exactly one block.
  if (src.width < 16) return pol8_to_adi_c(dst, src);
  const pol8_tables& t = get_pol8_tables();
  const __m128i zero = _mm_setzero_si128();
  for_superpixel_rows(src, 8, [&](int32_t j, int32_t i, const uint8_t* top, const uint8_t* bottom) {
    // Each super-pixel takes two source bytes per row, hence the offset 2 x i, and becomes four
    // output bytes.
    const codes8 c = codes_of(load_quad8(top + 2 * i, bottom + 2 * i), t);
    store_pixels4(dst.line(j) + 4 * i, c.angle, c.degree, c.intensity, zero);
  });
  return true;
}

bool pol8_to_adi_planar_sse41(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size_planar(dst, src, 1)) return false;
  if (src.width < 16) return pol8_to_adi_planar_c(dst, src);
  const pol8_tables& t = get_pol8_tables();
  // The planes are stacked in dst, so plane k starts at line k x oh, the same layout as planar_row
  // in the plain members.
  const int32_t oh = src.height / 2;
  for_superpixel_rows(src, 8, [&](int32_t j, int32_t i, const uint8_t* top, const uint8_t* bottom) {
    const codes8 c = codes_of(load_quad8(top + 2 * i, bottom + 2 * i), t);
    st8(dst.line(j) + i, c.angle);
    st8(dst.line(oh + j) + i, c.degree);
    st8(dst.line(2 * oh + j) + i, c.intensity);
    // The fourth plane is cleared explicitly, since dst may hold old data.
    st8(dst.line(3 * oh + j) + i, _mm_setzero_si128());
  });
  return true;
}

bool pol8_to_hsv_sse41(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size(dst, src, 1, 4)) return false;
  if (src.width < 16) return pol8_to_hsv_c(dst, src);
  const pol8_tables& t = get_pol8_tables();
  // All bits set is 255 in each byte, the constant third byte of the plain member.
  const __m128i full = _mm_set1_epi8(-1), zero = _mm_setzero_si128();
  for_superpixel_rows(src, 8, [&](int32_t j, int32_t i, const uint8_t* top, const uint8_t* bottom) {
    const codes8 c = codes_of(load_quad8(top + 2 * i, bottom + 2 * i), t);
    store_pixels4(dst.line(j) + 4 * i, c.angle, c.degree, full, zero);
  });
  return true;
}

bool pol8_reorder_sse41(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size(dst, src, 1, 4)) return false;
  if (src.width < 16) return pol8_reorder_c(dst, src);
  // Interleaved bottom/top bytes give BL TL BR TR per pixel; the shuffle makes BR TR TL BL.
  const __m128i order = _mm_setr_epi8(2, 3, 1, 0, 6, 7, 5, 4, 10, 11, 9, 8, 14, 15, 13, 12);
  for_superpixel_rows(src, 8, [&](int32_t j, int32_t i, const uint8_t* top, const uint8_t* bottom) {
    const __m128i a = ld(top + 2 * i), b = ld(bottom + 2 * i);
    uint8_t* d = dst.line(j) + 4 * i;
    // The low unpack covers super-pixels 0 to 3 and the high one 4 to 7, so the two stores keep
    // the row order.
    st(d, _mm_shuffle_epi8(_mm_unpacklo_epi8(b, a), order));
    st(d + 16, _mm_shuffle_epi8(_mm_unpackhi_epi8(b, a), order));
  });
  return true;
}

bool pol16_reorder_sse41(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size(dst, src, 2, 8)) return false;
  if (src.width < 16) return pol16_reorder_c(dst, src);
  // Word unpacking gives BL TL BR TR in bytes 0-1, 2-3, 4-5 and 6-7. Picking 4-5, 6-7, 2-3, 0-1
  // makes BR TR TL BL, and the upper eight bytes repeat this for the second pixel.
  const __m128i order = _mm_setr_epi8(4, 5, 6, 7, 2, 3, 0, 1, 12, 13, 14, 15, 10, 11, 8, 9);
  for_superpixel_rows(src, 8, [&](int32_t j, int32_t i, const uint8_t* top, const uint8_t* bottom) {
    uint8_t* d = dst.line(j) + 8 * i;
    // Eight super-pixels are 32 source bytes per row, two vectors. Each half turns 16 bytes of
    // both rows into 32 output bytes.
    for (int half = 0; half < 2; ++half) {
      const __m128i a = ld(top + 4 * i + 16 * half), b = ld(bottom + 4 * i + 16 * half);
      st(d + 32 * half, _mm_shuffle_epi8(_mm_unpacklo_epi16(b, a), order));
      st(d + 32 * half + 16, _mm_shuffle_epi8(_mm_unpackhi_epi16(b, a), order));
    }
  });
  return true;
}

bool pol8_min_sse41(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size(dst, src, 1, 1)) return false;
  // The blocks here hold 16 super-pixels, so twice the width of the other 8-bit kernels is needed.
  if (src.width < 32) return pol8_min_c(dst, src);
  const __m128i lo = _mm_set1_epi16(0x00FF);
  for_superpixel_rows(src, 16, [&](int32_t j, int32_t i, const uint8_t* top, const uint8_t* bottom) {
    auto eight = [&](int32_t at) {
      // The minimum is taken down the columns first, leaving two candidates side by side per
      // super-pixel, then between the even and odd bytes. The signed word minimum is right because
      // both are at most 255.
      const __m128i m = _mm_min_epu8(ld(top + at), ld(bottom + at));
      return _mm_min_epi16(_mm_and_si128(m, lo), _mm_srli_epi16(m, 8));
    };
    st(dst.line(j) + i, _mm_packus_epi16(eight(2 * i), eight(2 * i + 16)));
  });
  return true;
}

bool adi8_unpolarized_sse41(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::unpolarized(dst, src)) return false;
  if (src.width < 64) return adi8_unpolarized_c(dst, src);
  const __m128i byte = _mm_set1_epi32(0xFF), k257 = _mm_set1_epi16(257);
  for (int32_t y = 0; y < src.height; ++y) {
    const uint8_t* s = src.line(y);
    uint8_t* d = dst.line(y);
    // This kernel keeps the image size, so the blocks run over the full width and not over
    // super-pixels.
    rows::for_blocks(src.width, 16, [&](int32_t x) {
      __m128i words[2];
      for (int h = 0; h < 2; ++h) {
        // Each half loads 8 four-byte pixels, 32 bytes, as two vectors.
        const __m128i p0 = ld(s + 4 * x + 32 * h), p1 = ld(s + 4 * x + 32 * h + 16);
        // Degree (byte 1) and intensity (byte 2) of 8 pixels as words.
        const __m128i degree = _mm_packus_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), byte),
                                                _mm_and_si128(_mm_srli_epi32(p1, 8), byte));
        const __m128i intensity = _mm_packus_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), byte),
                                                   _mm_and_si128(_mm_srli_epi32(p1, 16), byte));
        // The product is at most 65025 and fits an unsigned word. For 100 x 90 the high half of
        // 9000 x 257 is 35, as with division. Nonzero multiples of 255 come out one lower: 255 x
        // 255 gives 254, so that pixel becomes 1 where the plain member gives 0.
        const __m128i part = _mm_mulhi_epu16(_mm_mullo_epi16(intensity, degree), k257);
        words[h] = _mm_sub_epi16(intensity, part);
      }
      st(d + x, _mm_packus_epi16(words[0], words[1]));
    });
  }
  return true;
}

namespace {

// atan of q >= 0 (Cephes single-precision polynomial with its two range
// reductions); an infinite q gives pi / 2.
inline __m128 atan_nonneg(__m128 q) {
  const __m128 one = _mm_set1_ps(1.0f);
  // 2.4142137 is tan(3 pi / 8) and 0.41421357 is tan(pi / 8). They split q into three ranges so
  // that the polynomial sees only arguments of at most about 0.414 in size.
  const __m128 big = _mm_cmpgt_ps(q, _mm_set1_ps(2.4142137f));
  const __m128 mid = _mm_andnot_ps(big, _mm_cmpgt_ps(q, _mm_set1_ps(0.41421357f)));
  // Uses atan(q) = pi / 2 + atan(-1 / q). An infinite q becomes -0 here, which leaves exactly the
  // pi / 2 term.
  const __m128 x_big = _mm_div_ps(_mm_set1_ps(-1.0f), q);
  // Uses atan(q) = pi / 4 + atan((q - 1) / (q + 1)). For an infinite q this lane is NaN, but the
  // blend below takes x_big there.
  const __m128 x_mid = _mm_div_ps(_mm_sub_ps(q, one), _mm_add_ps(q, one));
  const __m128 x = _mm_blendv_ps(_mm_blendv_ps(q, x_mid, mid), x_big, big);
  // The constant that belongs to the chosen range, or 0 when q is used unreduced. For q = 1 the
  // reduced argument is 0 and the result is just pi / 4.
  const __m128 y0 = _mm_or_ps(_mm_and_ps(big, _mm_set1_ps(1.5707964f)), _mm_and_ps(mid, _mm_set1_ps(0.78539819f)));
  const __m128 z = _mm_mul_ps(x, x);
  // Horner steps in x squared. The last one multiplies by x and adds x, which keeps the function
  // odd, as needed for the negative reduced arguments.
  __m128 p = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(0.080537446f), z), _mm_set1_ps(0.13877685f));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(0.19977711f));
  p = _mm_sub_ps(_mm_mul_ps(p, z), _mm_set1_ps(0.3333295f));
  p = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, z), x), x);
  return _mm_add_ps(y0, p);
}

// atan2(y, x) for integer-valued floats; atan2(0, 0) = 0, atan2(0, x < 0) = pi.
inline __m128 atan2_ps(__m128 y, __m128 x) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  // Clearing the sign bits moves the point to the first quadrant, where the quotient is not
  // negative.
  const __m128 ax = _mm_andnot_ps(sign, x), ay = _mm_andnot_ps(sign, y);
  const __m128 y_zero = _mm_cmpeq_ps(ay, _mm_setzero_ps());
  const __m128 q = _mm_andnot_ps(y_zero, _mm_div_ps(ay, ax));  // y = 0: 0 (also for x = 0)
  __m128 t = atan_nonneg(q);
  // The mirror for x < 0 must come before the sign of y is applied. For x = y = -1, t goes from pi
  // / 4 to 3 pi / 4 and then to -3 pi / 4; the other order would give 5 pi / 4.
  t = _mm_blendv_ps(t, _mm_sub_ps(_mm_set1_ps(3.14159265f), t), _mm_cmplt_ps(x, _mm_setzero_ps()));
  return _mm_blendv_ps(t, _mm_sub_ps(_mm_setzero_ps(), t), _mm_cmplt_ps(y, _mm_setzero_ps()));
}

// Angle, degree and intensity (32-bit lanes) of 4 super-pixels of a 16-bit source.
struct codes16 {
  __m128i angle, degree, intensity;
};
inline codes16 codes16_of(const uint8_t* top, const uint8_t* bottom) {
  const __m128i lo = _mm_set1_epi32(0xFFFF);
  // 16 bytes hold 8 samples of a row, so one call covers 4 super-pixels.
  const __m128i a = ld(top), b = ld(bottom);
  const __m128i tl = _mm_and_si128(a, lo), tr = _mm_srli_epi32(a, 16);
  const __m128i bl = _mm_and_si128(b, lo), br = _mm_srli_epi32(b, 16);
  const __m128i s = _mm_add_epi32(tl, br);
  // The differences are within +-65535 and convert to float exactly.
  const __m128 x = _mm_cvtepi32_ps(_mm_sub_epi32(br, tl)), y = _mm_cvtepi32_ps(_mm_sub_epi32(tr, bl));
  // 10430.378 is 32768 / pi, which puts angle 0 at 32768 as in pol16_products.
  const __m128 angle = _mm_add_ps(_mm_set1_ps(32768.0f), _mm_mul_ps(atan2_ps(y, x), _mm_set1_ps(10430.378f)));
  const __m128 mag = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)));
  // A zero sum gives infinity here without a trap under the default floating-point settings; the
  // lines below deal with it.
  const __m128 r = _mm_div_ps(_mm_set1_ps(1.0f), _mm_cvtepi32_ps(s));
  __m128 degree = _mm_mul_ps(_mm_mul_ps(mag, r), _mm_set1_ps(46340.242f));
  // The operand order matters: when the first operand is NaN, from 0 x infinity, the maximum
  // returns the second, which is 0. The minimum then brings infinity and other large values to
  // 65535.
  degree = _mm_min_ps(_mm_max_ps(degree, _mm_setzero_ps()), _mm_set1_ps(65535.0f));
  const __m128i s_zero = _mm_cmpeq_epi32(s, _mm_setzero_si128());
  // The mask keeps the angle in 16 bits, which the packing in pol16_to_adi_sse41 relies on. An
  // angle of pi rounds to 65536 and becomes 0, while the plain member gives 65535. Lanes with a
  // zero sum get degree 0, even where the clamp had left 65535.
  return {_mm_and_si128(_mm_cvtps_epi32(angle), lo), _mm_andnot_si128(s_zero, _mm_cvtps_epi32(degree)),
          _mm_srli_epi32(_mm_add_epi32(s, _mm_set1_epi32(1)), 1)};
}

}  // namespace

bool pol16_to_adi_sse41(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size(dst, src, 2, 8)) return false;
  if (src.width < 16) return pol16_to_adi_c(dst, src);
  for_superpixel_rows(src, 4, [&](int32_t j, int32_t i, const uint8_t* top, const uint8_t* bottom) {
    const codes16 c = codes16_of(top + 4 * i, bottom + 4 * i);
    // Angle goes to the low word and degree to the high one, so in memory the angle comes first.
    const __m128i ad = _mm_or_si128(c.angle, _mm_slli_epi32(c.degree, 16));
    uint8_t* d = dst.line(j) + 8 * i;
    // The intensity is at most 65535, so the upper word of its lane is zero and serves as the
    // fourth sample of the pixel.
    st(d, _mm_unpacklo_epi32(ad, c.intensity));
    st(d + 16, _mm_unpackhi_epi32(ad, c.intensity));
  });
  return true;
}

bool pol16_to_adi_planar_sse41(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (!pol_check::half_size_planar(dst, src, 2)) return false;
  if (src.width < 16) return pol16_to_adi_planar_c(dst, src);
  const int32_t oh = src.height / 2;
  for_superpixel_rows(src, 4, [&](int32_t j, int32_t i, const uint8_t* top, const uint8_t* bottom) {
    const codes16 c = codes16_of(top + 4 * i, bottom + 4 * i);
    // The pack narrows four 32-bit lanes to words. Its source is doubled only to fill the
    // register, and the low 8 bytes stored are the 4 samples.
    st8(dst.line(j) + 2 * i, _mm_packus_epi32(c.angle, c.angle));
    st8(dst.line(oh + j) + 2 * i, _mm_packus_epi32(c.degree, c.degree));
    st8(dst.line(2 * oh + j) + 2 * i, _mm_packus_epi32(c.intensity, c.intensity));
    st8(dst.line(3 * oh + j) + 2 * i, _mm_setzero_si128());
  });
  return true;
}

// Takes the same modes as pol_visualization_c, so the two switches have to be kept in step.
bool pol_visualization_sse41(const img::img_descriptor* dst, const img::img_descriptor* src,
                             const filter_params* params) {
  switch (params->mode) {
    case 2: return pol8_to_hsv_sse41(*dst, *src);
    case 3: return pol8_min_sse41(*dst, *src);
    case 4: return adi8_unpolarized_sse41(*dst, *src);
    default: return false;
  }
}

// Accumulation: 4 (8-bit) or 2 (16-bit) pixels per step from shuffles of the
// three inputs; the remaining columns go to the plain member.

bool pol_accumulate8_sse41(const img::img_descriptor* dst, const img::img_descriptor* mono,
                           const img::img_descriptor* adi, const img::img_descriptor* color) {
  if (!pol_check::accumulate(*dst, *mono, *adi, *color, 1)) return false;
  // Columns that fill complete steps of four: a width of 7 gives 4 here and leaves 3 for the plain
  // member.
  const int32_t w = dst->width, whole = w / 4 * 4;
  // Output pixel k of a pair (bytes 8k..8k+7) = mono k, four-byte input bytes 4k+2, 4k+1, 4k.
  const __m128i m_lo = _mm_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, 1, -1, -1, -1, -1, -1, -1, -1);
  // An index of -1 makes the shuffle write zero. The masks for mono, adi and color fill different
  // bytes, so their results can be joined with OR, and byte 7 of each pixel stays 0 because none
  // of them sets it.
  const __m128i m_hi = _mm_setr_epi8(2, -1, -1, -1, -1, -1, -1, -1, 3, -1, -1, -1, -1, -1, -1, -1);
  const __m128i a_lo = _mm_setr_epi8(-1, 2, 1, 0, -1, -1, -1, -1, -1, 6, 5, 4, -1, -1, -1, -1);
  const __m128i a_hi = _mm_setr_epi8(-1, 10, 9, 8, -1, -1, -1, -1, -1, 14, 13, 12, -1, -1, -1, -1);
  const __m128i c_lo = _mm_setr_epi8(-1, -1, -1, -1, 2, 1, 0, -1, -1, -1, -1, -1, 6, 5, 4, -1);
  const __m128i c_hi = _mm_setr_epi8(-1, -1, -1, -1, 10, 9, 8, -1, -1, -1, -1, -1, 14, 13, 12, -1);
  for (int32_t y = 0; y < dst->height; ++y) {
    const uint8_t* m = mono->line(y);
    const uint8_t* a = adi->line(y);
    const uint8_t* c = color->line(y);
    uint8_t* d = dst->line(y);
    for (int32_t x = 0; x < whole; x += 4) {
      int32_t m4;
      // Exactly four mono bytes are read, so the load does not pass the end of the row, and memcpy
      // allows any alignment.
      std::memcpy(&m4, m + x, 4);
      const __m128i mv = _mm_cvtsi32_si128(m4), av = ld(a + 4 * x), cv = ld(c + 4 * x);
      // Four output pixels are 32 bytes, written as pixels 0 and 1 here and 2 and 3 below.
      st(d + 8 * x, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(mv, m_lo), _mm_shuffle_epi8(av, a_lo)),
                                 _mm_shuffle_epi8(cv, c_lo)));
      st(d + 8 * x + 16, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(mv, m_hi), _mm_shuffle_epi8(av, a_hi)),
                                      _mm_shuffle_epi8(cv, c_hi)));
    }
  }
  // Overlapping the last block is not used here, so this also handles images narrower than 4,
  // where the loop above does nothing. All four views start at the same column, which keeps the
  // input widths at least as large as that of dst.
  if (whole < w) {
    const img::img_descriptor d = columns_from(*dst, whole, 8), mo = columns_from(*mono, whole, 1);
    const img::img_descriptor ad = columns_from(*adi, whole, 4), co = columns_from(*color, whole, 4);
    pol_accumulate8_c(&d, &mo, &ad, &co);
  }
  return true;
}

bool pol_accumulate16_sse41(const img::img_descriptor* dst, const img::img_descriptor* mono,
                            const img::img_descriptor* adi, const img::img_descriptor* color) {
  if (!pol_check::accumulate(*dst, *mono, *adi, *color, 2)) return false;
  // Rounds down to an even width, so at most one column is left over.
  const int32_t w = dst->width, whole = w / 2 * 2;
  // Output pixel k (16 bytes) = mono word k, input words 2, 1, 0 of pixel k, twice, then 0.
  const __m128i m0 = _mm_setr_epi8(0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  // Byte indices come in pairs, low byte first, to move whole 16-bit samples. Each mask builds one
  // 16-byte output pixel.
  const __m128i m1 = _mm_setr_epi8(2, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i a0 = _mm_setr_epi8(-1, -1, 4, 5, 2, 3, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i a1 = _mm_setr_epi8(-1, -1, 12, 13, 10, 11, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i c0 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 2, 3, 0, 1, -1, -1);
  const __m128i c1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 12, 13, 10, 11, 8, 9, -1, -1);
  for (int32_t y = 0; y < dst->height; ++y) {
    const uint8_t* m = mono->line(y);
    const uint8_t* a = adi->line(y);
    const uint8_t* c = color->line(y);
    uint8_t* d = dst->line(y);
    for (int32_t x = 0; x < whole; x += 2) {
      int32_t m2;
      // Four bytes are the two mono samples of this step.
      std::memcpy(&m2, m + 2 * x, 4);
      const __m128i mv = _mm_cvtsi32_si128(m2), av = ld(a + 8 * x), cv = ld(c + 8 * x);
      st(d + 16 * x, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(mv, m0), _mm_shuffle_epi8(av, a0)),
                                  _mm_shuffle_epi8(cv, c0)));
      st(d + 16 * x + 16, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(mv, m1), _mm_shuffle_epi8(av, a1)),
                                       _mm_shuffle_epi8(cv, c1)));
    }
  }
  // Reached for odd widths, where the plain member writes the last column.
  if (whole < w) {
    const img::img_descriptor d = columns_from(*dst, whole, 16), mo = columns_from(*mono, whole, 2);
    const img::img_descriptor ad = columns_from(*adi, whole, 8), co = columns_from(*color, whole, 8);
    pol_accumulate16_c(&d, &mo, &ad, &co);
  }
  return true;
}

}  // namespace img_filter
