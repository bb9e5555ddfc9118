// Float to 8 bit: the factor, the finders of every level and the plain member.

#include <cmath>
#include <cstring>

#include "kernels/float_to_8bit.h"

namespace img_filter {

namespace {

namespace f = img::fcc;

// The 8-bit destination of a float source, or 0.
img::fourcc_type eight_bit_of(img::fourcc_type src) {
  switch (src) {
    case f::RGf0: return f::RGGB;
    case f::GBf0: return f::GBRG;
    case f::BGf0: return f::BA81;
    case f::BAf0: return f::GRBG;
    case f::MONf: return f::Y800;
    case f::RAWf: return f::RAW1;
    default: return 0;
  }
}

// Tests only sizes and codes, not processor support, so the caller has to pick a level the machine
// can run.
img_pipe::float_to_8bit_kernel find(const img::img_format& dst, const img::img_format& src, int32_t min_width,
                                    img_pipe::float_to_8bit_kernel kernel) {
  // The SIMD members write whole blocks of min_width pixels, the last one against the row end, so
  // a narrower row has no room for even one.
  if (dst.width != src.width || dst.height != src.height || src.width < min_width) return nullptr;
  const img::fourcc_type want = eight_bit_of(src.fourcc);
  // Without the zero test, an unsupported source would match a destination whose code is 0.
  return want != 0 && dst.fourcc == want ? kernel : nullptr;
}

}  // namespace

// 2.3025851 is ln 10, so the exponential equals 10^(dB/20): 0 dB gives 255, 20 dB about 2550.
float float_to_8bit_factor(float gain_db) { return std::exp(0.05f * gain_db * 2.3025851f) * 255.0f; }

void float_to_8bit_c(const img::img_descriptor* dst, const img::img_descriptor* src, const filter_params* params) {
  const float g = float_to_8bit_factor(params->dB);
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* s = src->line(y);
    uint8_t* d = dst->line(y);
    for (int32_t x = 0; x < src->width; ++x) {
      float v;
      // Copied bytewise because a row need not be aligned for float.
      std::memcpy(&v, s + static_cast<ptrdiff_t>(x) * 4, 4);
      // Limited in float before the conversion: NaN gives 0, huge values 255.
      const float t = fma_half(v, g);
      // The negated test must come first: NaN fails every comparison and would otherwise reach the
      // cast, which is undefined for it. At 0 dB, 0.25 becomes 63.75 + 0.5 = 64.25 and is stored
      // as 64.
      d[x] = !(t > 0.0f) ? 0 : t >= 255.0f ? 255 : static_cast<uint8_t>(t);
    }
  }
}

img_pipe::float_to_8bit_kernel find_float_to_8bit_c(img::img_format dst, img::img_format src) {
  return find(dst, src, 1, float_to_8bit_c);
}
img_pipe::float_to_8bit_kernel find_float_to_8bit_sse41(img::img_format dst, img::img_format src) {
  return find(dst, src, 16, float_to_8bit_sse41);
}
img_pipe::float_to_8bit_kernel find_float_to_8bit_avx2(img::img_format dst, img::img_format src) {
  return find(dst, src, 32, float_to_8bit_avx2);
}

}  // namespace img_filter
