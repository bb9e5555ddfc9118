// The adjustment steps of the pipes, run through a test provider whose
// filter kernels record what they were handed.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "img/image_copy.h"
#include "harness/plain_image.h"
#include "img_pipe/lut_context.h"
#include "img_pipe/pipe_steps.h"
#include "img_pipe/transform_state.h"
#include "kernels/lut_smooth.h"

using namespace img_pipe;
using img::img_descriptor;
namespace fcc = img::fcc;

namespace {

// Filled by the kernels below and read by the tests after a pipe run. The -9 start values of
// brightness and contrast lie outside the expected range, so a kernel that never ran cannot pass
// for one that was handed zeros.
struct recorded {
  int brightness_calls = 0;
  float brightness = -9.0f, contrast = -9.0f;
  int tonemap_calls = 0;
  img_filter::tonemap_factors factors;
  int whitebalance_calls = 0;
  img::fourcc_type whitebalanced_type = 0;
  float wb_gains[4] = {};
  int unpack_calls = 0;
  transform_params unpack;
};
// Global because the kernels are plain function pointers with no context argument to carry a
// target. It outlives each test, so SetUp has to clear it.
recorded rec;

void brightness_kernel(const img_descriptor*, const filter_params* p) {
  ++rec.brightness_calls;
  rec.brightness = p->brightness;
  rec.contrast = p->contrast;
}
// Copies the factors by value, because the tests read them after the call has returned. The image
// is blanked so that an adjustment made in place shows in the pixels.
void tonemap_kernel(const img_descriptor* image, const filter_params* p) {
  ++rec.tonemap_calls;
  rec.factors = *p->tonemap;
  img::fill_image(*image, 0);
}
// Records the gains and blanks the image, so a changed source shows.
void whitebalance_kernel(const img_descriptor* image, const filter_params* p) {
  ++rec.whitebalance_calls;
  rec.whitebalanced_type = image->type;
  std::memcpy(rec.wb_gains, p->gains, sizeof rec.wb_gains);
  img::fill_image(*image, 0);
}
// Ignores the source and writes a constant: the tests look at the parameters it was handed, not at
// unpacked pixels.
void unpack_with_gains(const img_descriptor* dst, const img_descriptor*, const transform_params* p) {
  ++rec.unpack_calls;
  rec.unpack = *p;
  img::fill_image(*dst, 0x55);
}

filter_kernel find_brightness(img::img_format) { return &brightness_kernel; }
filter_kernel find_tonemap(img::img_format) { return &tonemap_kernel; }
filter_kernel find_whitebalance(img::img_format) { return &whitebalance_kernel; }
// Accepts one pair only, RG12 to RGGB. Another packed type such as BG12 gets no kernel here, which
// is what sends the second half of the gains test down the route with a separate white-balance
// step.
pwl_kernel find_rg12_unpack(const img::img_format* dst, const img::img_format* src) {
  return dst->fourcc == fcc::RGGB && src->fourcc == fcc::RG12 ? &unpack_with_gains : nullptr;
}
constexpr pwl_finder pwl_finders[] = {&find_rg12_unpack};

// Adds its provider whatever level is passed in. Slots that are not set here stay at their
// defaults, so the other conversions in these tests come from the built-in providers that follow
// in the list.
void recording_builder(img::simd_level, std::vector<transform_provider>& out) {
  transform_provider p;
  p.required_mask = img::simd_plain;
  p.brightness_contrast = &find_brightness;
  p.tonemapping = &find_tonemap;
  p.whitebalance = &find_whitebalance;
  p.pwl_finders = pwl_finders;
  out.push_back(p);
}

// The builder is registered before the state exists, so the provider list the state later picks
// contains the recording kernels. Unregistering in TearDown keeps them out of the other tests in
// the program.
class PipeSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    rec = {};
    register_provider_builder(&recording_builder);
    transform_state_params p;
    // One thread keeps the counts exact. An image split into bands could call a kernel once per
    // band, and the counters are plain integers without synchronisation.
    p.use_thread_count = true;
    p.thread_count = 1;
    state = make_transform_state(p);
  }
  void TearDown() override { unregister_provider_builder(&recording_builder); }
  transform_state_ptr state;
};

using image = ovk_test::plain_image;

}  // namespace

// The integers are clamped and then divided by 256. Brightness is held to 0..255, so 300 becomes
// 255 / 256 and -10 becomes 0. Contrast is held to -64..255, so -100 gives the same -0.25 as -64.
TEST_F(PipeSteps, BrightnessAndContrastAreClampedBeforeTheFilter) {
  struct row {
    int32_t brightness, contrast;
    float b, c;
  };
  const row rows[] = {
      {0, 0, 0.0f, 0.0f},          {-10, 0, 0.0f, 0.0f},        {300, 0, 255.0f / 256, 0.0f},
      {64, -100, 0.25f, -0.25f},   {0, -64, 0.0f, -0.25f},      {0, 1000, 0.0f, 255.0f / 256},
  };
  for (const row& r : rows) {
    image src(fcc::Y800, 16, 4, 9), dst(fcc::Y800, 16, 4, 0);
    pipe_params params;
    params.brightness = r.brightness;
    params.contrast = r.contrast;
    // Only the counter is reset. The recorded values of the row before are still there, and the
    // count of one proves that this row has overwritten them.
    rec.brightness_calls = 0;
    ASSERT_TRUE(transform_pipe(*state, dst.desc, src.desc, params, nullptr));
    // The row with both values at zero expects a call as well: neutral values do not skip the
    // filter.
    EXPECT_EQ(rec.brightness_calls, 1) << r.brightness << " " << r.contrast;
    EXPECT_FLOAT_EQ(rec.brightness, r.b) << r.brightness;
    EXPECT_FLOAT_EQ(rec.contrast, r.c) << r.contrast;
  }
}

// The first three factors are mean, exponent and gain. All zeros select the built-in curve of 0.4,
// 0.5 and 1.0. An exponent or a gain given alone runs no filter, yet the pipe still succeeds. In
// the last row the mean 2.0 is cut to 1.0 and the gain 5000 to 1000, while the exponent 3.0 is
// within its limits.
TEST_F(PipeSteps, ManualTonemappingFactors) {
  struct row {
    float manual[4];
    bool runs;
    float mean, exponent, gain;
  };
  const row rows[] = {
      {{0, 0, 0, 0}, true, 0.4f, 0.5f, 1.0f},       // all default: the built-in curve
      {{0, 0.5f, 0, 0}, false, 0, 0, 0},           // exponent without gain
      {{0, 0, 2.0f, 0}, false, 0, 0, 0},           // gain without exponent
      {{2.0f, 3.0f, 5000, 0}, true, 1.0f, 3.0f, 1000.0f},  // clamped
  };
  for (const row& r : rows) {
    image src(fcc::Y800, 16, 4, 9), dst(fcc::Y800, 16, 4, 0);
    pipe_params params;
    params.tonemapping_enable = true;
    params.tonemapping_manual = true;
    std::memcpy(params.tonemapping_factors, r.manual, sizeof r.manual);
    rec.tonemap_calls = 0;
    // Declared inside the loop, so a valid flag set by one row could not be carried into the next.
    pipe_feedback feedback;
    ASSERT_TRUE(transform_pipe(*state, dst.desc, src.desc, params, &feedback));
    EXPECT_EQ(rec.tonemap_calls, r.runs ? 1 : 0) << r.manual[0] << " " << r.manual[1] << " " << r.manual[2];
    EXPECT_EQ(feedback.valid, 0) << "manual factors write no feedback";
    // A skipped filter leaves the factors of an earlier row in the record, so there is nothing to
    // compare.
    if (!r.runs) continue;
    EXPECT_FLOAT_EQ(rec.factors.mean, r.mean);
    EXPECT_FLOAT_EQ(rec.factors.exponent, r.exponent);
    EXPECT_FLOAT_EQ(rec.factors.gain, r.gain);
    EXPECT_FLOAT_EQ(rec.factors.intensity, 1.0f);
  }
}

// White balance must act once, wherever it happens. A gain of 1.5 applied during unpacking and
// again on the Bayer image would act as 2.25.
TEST_F(PipeSteps, GainsAppliedWhileUnpackingAreNotAppliedAgain) {
  pipe_params params;
  params.whitebalance_enable = true;
  const float gains[4] = {5.0f, 1.5f, -1.0f, 2.0f};
  std::memcpy(params.whitebalance_gains, gains, sizeof gains);
  image rg12(fcc::RG12, 64, 8, 7), out(fcc::BGR4, 64, 8, 0);
  ASSERT_TRUE(transform_pipe(*state, out.desc, rg12.desc, params, nullptr));
  EXPECT_EQ(rec.unpack_calls, 1);
  EXPECT_EQ(rec.unpack.apply_gains, 1);
  EXPECT_FLOAT_EQ(rec.unpack.gains[0], 4.0f) << "gains are clamped to 0..4";
  EXPECT_FLOAT_EQ(rec.unpack.gains[1], 1.5f);
  EXPECT_FLOAT_EQ(rec.unpack.gains[2], 0.0f);
  EXPECT_EQ(rec.whitebalance_calls, 0);
  // Without a kernel that takes the gains, the unpacked Bayer image is balanced.
  image bg12(fcc::BG12, 64, 8, 7);
  // The white-balance counter was still zero after the first run, so the count of one belongs to
  // this run alone. The gain 5.0 arrives as 4.0 here too: both routes clamp.
  ASSERT_TRUE(transform_pipe(*state, out.desc, bg12.desc, params, nullptr));
  EXPECT_EQ(rec.whitebalance_calls, 1);
  EXPECT_EQ(rec.whitebalanced_type, fcc::BA81);
  EXPECT_FLOAT_EQ(rec.wb_gains[0], 4.0f);
}

// The recording kernels fill the image they get with zeros, so a step that worked on the source
// itself would turn its 0x77 bytes into 0. Each row points at the counter its step should raise;
// the empia fix goes through the white-balance slot and shares that counter.
TEST_F(PipeSteps, ReadOnlySourcesAreAdjustedOnACopy) {
  struct row {
    const char* what;
    img::fourcc_type src, dst;
    void (*adjust)(pipe_params&);
    int* calls;
  };
  const row rows[] = {
      {"empia fix on mono to BGRA", fcc::Y800, fcc::BGR4, [](pipe_params& p) { p.empia_fix = true; },
       &rec.whitebalance_calls},
      {"white balance of 8-bit Bayer", fcc::RGGB, fcc::BGR4, [](pipe_params& p) { p.whitebalance_enable = true; },
       &rec.whitebalance_calls},
      {"tonemapping of 16-bit Bayer", fcc::BG16, fcc::RGB6,
       [](pipe_params& p) { p.tonemapping_enable = p.tonemapping_manual = true; }, &rec.tonemap_calls},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    image src(r.src, 32, 8, 0x77), dst(r.dst, 32, 8, 0);
    // The flag on the descriptor is the only thing that tells the pipe not to write here; the
    // memory itself is writable, so a breach shows as changed bytes and not as a crash.
    src.desc.flags = img::img_flag_readonly;
    pipe_params params;
    r.adjust(params);
    *r.calls = 0;
    ASSERT_TRUE(transform_pipe(*state, dst.desc, src.desc, params, nullptr));
    EXPECT_EQ(*r.calls, 1);
    // Every byte is checked, so a partly adjusted source fails as well.
    for (uint8_t b : src.bytes) ASSERT_EQ(b, 0x77);
  }
  // A writable source is adjusted where it is.
  image src(fcc::Y800, 32, 8, 0x77), dst(fcc::BGR4, 32, 8, 0);
  pipe_params params;
  params.empia_fix = true;
  ASSERT_TRUE(transform_pipe(*state, dst.desc, src.desc, params, nullptr));
  EXPECT_EQ(src.bytes[0], 0);
  EXPECT_EQ(dst.bytes[0], 0) << "the destination shows the adjusted image";
}

TEST_F(PipeSteps, WhiteBalanceStepsTouchBayerImagesOnly) {
  // The step is called directly and not through transform_pipe, so the options have to be applied
  // by hand. This call picks the provider list in which the step looks for its kernel.
  apply_transform_options(*state, {});
  pipe_params params;
  params.whitebalance_enable = true;
  for (img::fourcc_type t : {fcc::Y800, fcc::BGR4, fcc::RAW1, fcc::BA81, fcc::RG16, fcc::BGf0}) {
    image im(t, 8, 4, 1);
    rec.whitebalance_calls = 0;
    apply_raw_whitebalance(*state, im.desc, params);
    // The recording finder accepts every format, so a count of zero for mono, colour or RAW1
    // images means that the step itself turned them down, not that no kernel was found.
    const bool bayer = t == fcc::BA81 || t == fcc::RG16 || t == fcc::BGf0;
    EXPECT_EQ(rec.whitebalance_calls, bayer ? 1 : 0) << t;
  }
  // With the switch off even a Bayer image is left alone, although the same type was balanced in
  // the loop above.
  params.whitebalance_enable = false;
  image bayer(fcc::BA81, 8, 4, 1);
  rec.whitebalance_calls = 0;
  apply_raw_whitebalance(*state, bayer.desc, params);
  EXPECT_EQ(rec.whitebalance_calls, 0);
}

TEST_F(PipeSteps, AutomaticTonemappingReportsTheFactorsItUsed) {
  image src(fcc::Y800, 64, 32, 0), dst(fcc::Y800, 64, 32, 0);
  // 37 and 251 have no common factor, so each run of 251 bytes holds every value from 0 to 250
  // once, giving the statistics a broad histogram. The sequence starts 0, 37, 74.
  for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = static_cast<uint8_t>((i * 37) % 251);
  pipe_params params;
  params.tonemapping_enable = true;
  params.tonemapping_intensity = 2.0f;
  pipe_feedback feedback;
  ASSERT_TRUE(transform_pipe(*state, dst.desc, src.desc, params, &feedback));
  EXPECT_EQ(feedback.valid, 1);
  EXPECT_EQ(feedback.tonemapping_enable, 1);
  EXPECT_EQ(feedback.tonemapping_manual, 0);
  EXPECT_FLOAT_EQ(feedback.tonemapping_intensity, 2.0f);
  // The factors are computed from the image, so the test does not fix their values. It checks that
  // they agree with what happened: a zero exponent or gain means no filter call, as with manual
  // factors.
  const bool applies = feedback.tonemapping_factors[1] != 0.0f && feedback.tonemapping_factors[2] != 0.0f;
  EXPECT_EQ(rec.tonemap_calls, applies ? 1 : 0);
  if (applies) {
    EXPECT_FLOAT_EQ(rec.factors.exponent, feedback.tonemapping_factors[1]);
  }
}

// A gamma that is not finite and positive counts as 1.0: the first request
// (the tables' "not built" marker is -1.0) never hands out unbuilt tables, and
// the step leaves the image as gamma 1.0 does.
TEST_F(PipeSteps, AGammaThatIsNotFiniteAndPositiveCountsAsOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct row {
    float gamma;
    bool applies;
  };
  const row rows[] = {{1.0f, false}, {-1.0f, false}, {nan, false}, {0.0f, false}, {-0.5f, false},
                      {inf, false},  {-inf, false},  {0.5f, true}, {2.2f, true}};
  img_filter::gamma_luts one;
  img_filter::build_gamma_luts(&one, 1.0f);
  // Pins the reference to the identity before anything is compared with it; otherwise two equally
  // wrong tables would agree.
  ASSERT_EQ(one.lut8[200], 200);
  for (const row& r : rows) {
    SCOPED_TRACE(r.gamma);
    EXPECT_EQ(gamma_applies(r.gamma), r.applies);
    // Gammas that do apply are checked for the predicate only; the rest of the loop is about
    // values that must act like 1.0.
    if (r.applies) continue;
    // A fresh state: its tables were never built.
    transform_state_ptr fresh = make_transform_state({});
    const img_filter::gamma_luts* t = get_lut_context(*fresh, r.gamma);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::memcmp(t->lut8, one.lut8, sizeof one.lut8), 0);
    EXPECT_EQ(std::memcmp(t->lut16, one.lut16, sizeof one.lut16), 0);
    pipe_params params;
    params.gamma = r.gamma;
    EXPECT_FALSE(needs_color_processing(params));
    EXPECT_FALSE(needs_mono_processing(params));
    // The two values are bitwise complements, 10011100 and 01100011, so each bit is checked both
    // set and clear.
    for (uint8_t content : {0x9C, 0x63}) {
      transform_state_ptr s = make_transform_state({});
      image im(fcc::Y800, 16, 4, content);
      apply_brightness_contrast_gamma(*s, im.desc, params);
      for (uint8_t b : im.bytes) ASSERT_EQ(b, content);
    }
  }
  // After a real gamma, one that does not apply gives the tables of 1.0 again.
  get_lut_context(*state, 0.5f);
  // NaN compares unequal to everything, itself included, so a request for it cannot be recognised
  // by comparing it with a stored gamma.
  const img_filter::gamma_luts* t = get_lut_context(*state, nan);
  EXPECT_EQ(std::memcmp(t->lut8, one.lut8, sizeof one.lut8), 0);
}

// std::clamp passes NaN: a white-balance gain that is not a number is neutral.
TEST_F(PipeSteps, WhiteBalanceGainsThatAreNotANumberAreNeutral) {
  apply_transform_options(*state, {});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  pipe_params params;
  params.whitebalance_enable = true;
  const float gains[4] = {nan, 2.5f, -nan, 9.0f};
  std::memcpy(params.whitebalance_gains, gains, sizeof gains);
  const whitebalance_params wb = clamped_whitebalance(params);
  EXPECT_EQ(wb.enable, 1);
  const float want[4] = {1.0f, 2.5f, 1.0f, 4.0f};
  // Exact comparison works because the expected gains are exactly representable as floats. A NaN
  // that slipped through would fail, since it equals nothing. The gain 9.0 still ends at the limit
  // of 4.0.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(wb.gains[i], want[i]) << i;
  image bayer(fcc::RG16, 8, 4, 1);
  rec.whitebalance_calls = 0;
  // The same four values must also reach the kernel, which shows that the step takes its gains
  // through the clamping and not straight from the parameters.
  apply_raw_whitebalance(*state, bayer.desc, params);
  ASSERT_EQ(rec.whitebalance_calls, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rec.wb_gains[i], want[i]) << i;
}
