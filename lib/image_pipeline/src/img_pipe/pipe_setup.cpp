/*
 * Fills in a descriptor for each pipe: the operation to run, the capability flags it offers and
 * the scratch bytes it may take. A set-up measures formats with the `sizes` terms, mostly at the
 * destination's width and height, and passes the sum to describe, or to describe_inplace for pipes
 * that work on a single image. The sums mirror the scratch images that the run operations request,
 * so a new scratch image in an operation needs a matching term here. Both describe functions clear
 * the descriptor first, so extra flags must be set after the call.
 */
#include "img_pipe/pipe_setup.h"

#include <algorithm>

#include "img_pipe/filter_routines.h"
#include "img_pipe/pipe_ops.h"
#include "img_pipe/pipe_steps.h"

namespace img_pipe {
namespace {

using namespace img::fcc;

// Rounds up to a multiple of 32: 0 stays 0, 1 becomes 32, 32 stays 32 and 33 becomes 64. Sums of
// rounded terms are again multiples of 32.
uint64_t grain(uint64_t n) { return (n + 31) & ~uint64_t{31}; }

// The size terms of the set-ups, at the destination's width and height.
struct sizes {
  int32_t w;
  int32_t h;
  // Bytes of one whole image of format `f`, rounded; a pipe that holds two such images counts it
  // twice.
  uint64_t S(img::fourcc_type f) const { return scratch_image_bytes(f, w, h); }
  uint64_t PF() const { return grain(pixelfix_scratch_bytes(w, h)); }
  // Depends on the format and the width but not on the height, unlike the other two terms.
  uint64_t TM(img::fourcc_type f) const { return grain(tonemap_scratch_bytes(f, w)); }
};

// Keeps only the dimensions. The format is dropped, so each term has to name the one it measures.
sizes at(const img::img_format& f) { return {f.width, f.height}; }

// Sets the flags from `first_cap` to `last_cap`, both included: 3 and 6 set caps 3, 4, 5 and 6.
void describe(transform_pipe_desc& out, pipe_run_fn run, int first_cap, int last_cap, uint64_t scratch) {
  out = {};
  out.run = run;
  // The `i >= 0` test ends the loop at once for no_caps, before -1 can be used as an index.
  for (int i = first_cap; i >= 0 && i <= last_cap; ++i) out.caps[i] = 1;
  out.scratch_bytes = scratch;
}

// The in-place counterpart fills `run_inplace` instead of `run`. Its loop has no lower test, so
// `first_cap` must be 0 or more and no_caps cannot be passed; the callers give 0, 2 or 3.
void describe_inplace(transform_pipe_desc& out, pipe_run_inplace_fn run, int first_cap, int last_cap,
                      uint64_t scratch) {
  out = {};
  out.run_inplace = run;
  for (int i = first_cap; i <= last_cap; ++i) out.caps[i] = 1;
  out.scratch_bytes = scratch;
}

constexpr int no_caps = -1;

// The largest of three terms is enough where one area serves them in turn. The two "Y800" images
// come on top because adjusted_mono8 can hold both a working image and a sharpened one.
uint64_t mono8_to_bgrx_bytes(const img::img_format& dst) {
  const sizes s = at(dst);
  return std::max({s.PF(), s.TM(dst.fourcc), s.S(Y800)}) + 2 * s.S(Y800);
}

// The source's format is measured at the destination's size, not at the source's own. Two other
// set-ups start from this sum and add their extra images.
uint64_t bayer8_to_bgr_bytes(const img::img_format& dst, const img::img_format& src) {
  const sizes s = at(dst);
  return s.TM(dst.fourcc) + 2 * s.S(YU8p) + s.S(src.fourcc);
}

}  // namespace

// A size of zero or less adds nothing to a sum. The test comes before the cast, since a negative
// size would turn into a huge unsigned one. For example, 30 bytes give 32.
uint64_t scratch_image_bytes(img::fourcc_type fourcc, int32_t width, int32_t height) {
  const int64_t n = img::calc_data_size64(fourcc, width, height);
  return n > 0 ? grain(static_cast<uint64_t>(n)) : 0;
}

void setup_transform_Mono8or16_to_Mono8or16(transform_pipe_desc& out, const img::img_format& dst,
                                            const img::img_format& src) {
  const sizes s = at(dst);
  // The source-format term covers the working image that the operation makes when it both adjusts
  // and sharpens.
  describe(out, &ops::transform_Mono8or16_to_Mono8or16, 3, 6, std::max(s.PF(), s.TM(dst.fourcc)) + s.S(src.fourcc));
}

void setup_transform_MONO8_to_BGRx(transform_pipe_desc& out, const img::img_format& dst, const img::img_format&) {
  describe(out, &ops::transform_MONO8_to_BGRx, 3, 6, mono8_to_bgrx_bytes(dst));
}

void setup_transform_MonoXX_to_Mono8or16(transform_pipe_desc& out, const img::img_format& dst,
                                         const img::img_format&) {
  const sizes s = at(dst);
  // The destination-format image is the intermediate target that the operation uses when
  // sharpening follows. Here the two filter areas are added, not shared.
  describe(out, &ops::transform_MonoXX_to_Mono8or16, 3, 6, s.PF() + s.TM(dst.fourcc) + s.S(dst.fourcc));
}

void setup_transform_MonoXX_to_BGRA32(transform_pipe_desc& out, const img::img_format& dst, const img::img_format&) {
  // The additional "Y800" image is the one as_mono8 converts into before the 8-bit path takes its
  // own scratches.
  describe(out, &ops::transform_MonoXX_to_BGRA32, 3, 6, mono8_to_bgrx_bytes(dst) + at(dst).S(Y800));
}

void setup_transform_MONO8_to_YUV411_planar(transform_pipe_desc& out, const img::img_format& dst,
                                            const img::img_format&) {
  describe(out, &ops::transform_MONO8_to_YUV411_planar, 3, 6, mono8_to_bgrx_bytes(dst));
}

void setup_transform_MONOXX_to_YUV411_planar(transform_pipe_desc& out, const img::img_format& dst,
                                             const img::img_format&) {
  // The added "Y800" image holds the converted source, which stays in use while the 8-bit
  // operation runs.
  describe(out, &ops::transform_MONOXX_to_YUV411_planar, 3, 6, mono8_to_bgrx_bytes(dst) + at(dst).S(Y800));
}

void setup_transform_by8_to_raw8(transform_pipe_desc& out, const img::img_format&, const img::img_format&) {
  describe(out, &ops::transform_by8_to_raw8, 1, 1, 0);
}

void setup_transform_by16_to_raw16(transform_pipe_desc& out, const img::img_format&, const img::img_format&) {
  describe(out, &ops::transform_by16_to_raw16, 1, 1, 0);
}

void setup_transform_by1x_to_raw16(transform_pipe_desc& out, const img::img_format& dst, const img::img_format&) {
  describe(out, &ops::transform_by1x_to_raw16, 1, 1, at(dst).S(dst.fourcc));
}

void setup_transform_by1x_to_bayer(transform_pipe_desc& out, const img::img_format&, const img::img_format&) {
  describe(out, &ops::transform_by1x_to_bayer, 1, 1, 0);
}

void setup_transform_bayer8_to_bgr(transform_pipe_desc& out, const img::img_format& dst, const img::img_format& src) {
  describe(out, &ops::transform_bayer8_to_bgr, 0, 6, bayer8_to_bgr_bytes(dst, src));
}

void setup_transform_by10or12or16_to_bgra64(transform_pipe_desc& out, const img::img_format& dst,
                                            const img::img_format&) {
  const sizes s = at(dst);
  describe(out, &ops::transform_by10or12or16_to_bgra64, 0, 6, s.TM(dst.fourcc) + 2 * s.S(YUGp));
}

void setup_transform_by10or12or16_to_bgra32(transform_pipe_desc& out, const img::img_format& dst,
                                            const img::img_format& src) {
  describe(out, &ops::transform_by10or12or16_to_bgra32, 0, 6, bayer8_to_bgr_bytes(dst, src) + at(dst).S(BA81));
}

void setup_transform_pwl_bayer_to_x(transform_pipe_desc& out, const img::img_format& dst,
                                    const img::img_format& src) {
  const sizes s = at(dst);
  describe(out, &ops::transform_pwl_bayer_to_x, 0, 6, bayer8_to_bgr_bytes(dst, src) + s.S(RGf0) + s.S(RGGB));
  // Flag 9 lies outside the continuous range 0 to 6, so it is set separately, and only after
  // describe, which would clear it.
  out.caps[9] = 1;
}

void setup_transform_pwl_to_float_image(transform_pipe_desc& out, const img::img_format&, const img::img_format&) {
  describe(out, &ops::transform_pwl_to_float_image, 1, 1, 0);
}

void setup_transform_yuv_to_yuv_via_yuv8p(transform_pipe_desc& out, const img::img_format& dst,
                                          const img::img_format&) {
  // One "YU8p" image takes the unpacked source and the other the sharpened result.
  describe(out, &ops::transform_yuv_to_yuv_via_yuv8p, 2, 4, 2 * at(dst).S(YU8p));
}

void setup_transform_yuv_to_bgr(transform_pipe_desc& out, const img::img_format&, const img::img_format&) {
  describe(out, &ops::transform_yuv_to_bgr, no_caps, no_caps, 0);
}

void setup_transform_yuv_packed_to_yuv_planar(transform_pipe_desc& out, const img::img_format&,
                                              const img::img_format&) {
  describe(out, &ops::transform_yuv_packed_to_yuv_planar, no_caps, no_caps, 0);
}

void setup_transform_bgra64_to_bgrXX(transform_pipe_desc& out, const img::img_format&, const img::img_format&) {
  describe(out, &ops::transform_bgra64_to_bgrXX, no_caps, no_caps, 0);
}

void setup_transform_BGRXX_and_YUV_to_MONO8(transform_pipe_desc& out, const img::img_format&,
                                            const img::img_format&) {
  describe(out, &ops::transform_BGRXX_and_YUV_to_MONO8, no_caps, no_caps, 0);
}

void setup_transform_Bayer8_to_MONO8(transform_pipe_desc& out, const img::img_format& dst, const img::img_format&) {
  describe(out, &ops::transform_Bayer8_to_MONO8, no_caps, no_caps, at(dst).S(BGR3));
}

void setup_transform_BayerXX_to_MONO8(transform_pipe_desc& out, const img::img_format& dst, const img::img_format&) {
  const sizes s = at(dst);
  describe(out, &ops::transform_BayerXX_to_MONO8, no_caps, no_caps, s.S(BGR3) + s.S(RAW1));
}

void setup_transform_BayerXX_to_MONO16(transform_pipe_desc& out, const img::img_format& dst,
                                       const img::img_format& src) {
  // A source that is already 16-bit Bayer needs no intermediate image; others reserve one "RAW2"
  // image.
  describe(out, &ops::transform_BayerXX_to_MONO16, no_caps, no_caps, is_bayer16(src.fourcc) ? 0 : at(dst).S(RAW2));
}

void setup_transform_bgr_to_bgr(transform_pipe_desc& out, const img::img_format&, const img::img_format&) {
  describe(out, &ops::transform_bgr_to_bgr, no_caps, no_caps, 0);
}

void setup_transform_polarization_img_to_XX(transform_pipe_desc& out, const img::img_format& dst,
                                            const img::img_format& src) {
  // Clearing first matters for the early return below, which leaves a descriptor without an
  // operation when the display cannot serve the source.
  out = {};
  const sizes s = at(dst);
  const bool display = dst.fourcc == BGR4;
  // The display draws at half the source's size (into a "BGR4" image that is
  // then doubled, from the planar or interleaved angle image and one mono
  // plane); tiny images need more than the images of the destination's size.
  const sizes half{src.width / 2, src.height / 2};
  // With a 2 x 2 source, half the size is one pixel and each of the three images still rounds up
  // to 32 bytes, 96 in all. The "ADp1" and "Y800" images at 2 x 2 come to only 64, so the maximum
  // picks the drawing.
  const uint64_t drawing = half.S(BGR4) + half.S(ADI1) + half.S(Y800);
  if (display && src.fourcc == P180) {
    describe(out, &ops::transform_polarization_img_to_XX, 8, 8, std::max(s.S(ADp1) + s.S(Y800), drawing));
    return;
  }
  if (display && src.fourcc == P280) {
    describe(out, &ops::transform_polarization_img_to_XX, 7, 7,
             std::max(s.S(ADp1) + 2 * s.S(BGR4) + s.S(ADC1), drawing));
    return;
  }
  if (display) return;  // the display serves "P180" and "P280" only
  const bool packed12 = src.fourcc == P1CP || src.fourcc == P1Cp || src.fourcc == P2CP || src.fourcc == P2Cp;
  // Packed 12-bit sources are first unpacked to "Y16" at full size, so this term uses the source's
  // dimensions; the products are only half as wide and high.
  uint64_t bytes = packed12 ? scratch_image_bytes(Y16, src.width, src.height) : 0;
  // The colour products hold the four-plane angle image and two colour images made from its middle
  // planes, all at once, hence a sum.
  if (dst.fourcc == ADC1) bytes += s.S(ADp1) + 2 * s.S(BGR4);
  if (dst.fourcc == ADC2) bytes += s.S(ADp2) + 2 * s.S(RGB6);
  describe(out, &ops::transform_polarization_img_to_XX, no_caps, no_caps, bytes);
}

void setup_transform_unary_by8(transform_pipe_desc& out, const img::img_format& image) {
  const sizes s = at(image);
  describe_inplace(out, &ops::transform_unary_by8, 0, 6,
                   s.TM(image.fourcc) + 2 * s.S(YU8p) + s.S(image.fourcc) + s.S(BGR3));
}

void setup_transform_unary_by16(transform_pipe_desc& out, const img::img_format& image) {
  const sizes s = at(image);
  describe_inplace(out, &ops::transform_unary_by16, 0, 6, 2 * s.S(YUGp) + s.S(BG16) + s.TM(BG16) + s.S(RGB6));
}

void setup_transform_unary_mono8or16(transform_pipe_desc& out, const img::img_format& image) {
  const sizes s = at(image);
  // The image-format term is the copy that sharpening reads from; the filter areas share the
  // larger of their two sizes.
  describe_inplace(out, &ops::transform_unary_mono8or16, 3, 6,
                   std::max(s.PF(), s.TM(image.fourcc)) + s.S(image.fourcc));
}

void setup_transform_unary_MonoXX(transform_pipe_desc& out, const img::img_format& image) {
  const sizes s = at(image);
  // The two "Y16" images are the widened picture and its sharpened version.
  describe_inplace(out, &ops::transform_unary_MonoXX, 3, 6, s.PF() + 2 * s.S(Y16));
}

void setup_transform_unary_yuv(transform_pipe_desc& out, const img::img_format& image) {
  const sizes s = at(image);
  // Two "YU8p" images again, for the unpacked and the sharpened picture, plus the tone-mapping
  // area, since the helper behind this operation also maps tones, unlike the two-image YUV pipe.
  describe_inplace(out, &ops::transform_unary_yuv, 2, 6, s.TM(image.fourcc) + 2 * s.S(YU8p));
}

}  // namespace img_pipe
