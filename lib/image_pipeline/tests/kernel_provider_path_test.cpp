// The kernels as the pipeline reaches them: through the providers' tables and
// finders (best level first, narrow images falling through to plain code) and
// through the band runner on a real pool, where every band run must equal the
// whole-image call of the same kernel.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "harness/band_split.h"
#include "harness/cross_level.h"
#include "img/img_type_info.h"
#include "img_pipe/transform_functions.h"
#include "img_pipe/transform_state.h"
#include "img_pipe/work_pool.h"
#include "kernels/edge_debayer.h"
#include "kernels/mono_rgb.h"
#include "kernels/raw_depth.h"

namespace {

using namespace img_filter;
using ovk_test::guarded_image;
namespace f = img::fcc;

// Kernel selection and banded execution are checked here against the provider lists of a real
// transform state. The fixture builds one pool and one state per test, and each test re-applies
// options to that state to choose the CPU levels and thread count. The selection test compares the
// chosen function pointers with those expected for the CPU at hand. The banding test runs a
// conversion through the pool, then calls the kernel chosen by the same state once on the whole
// image and requires equal rows. That comparison means something only when the runner really
// splits the image, so this is asserted first.
class KernelProviderPath : public ::testing::Test {
 protected:
  // The state receives a plain pointer to the pool and the fixture keeps the duty to release it.
  // Pool and state are both set to 4 threads.
  void SetUp() override {
    img_pipe::pool_create_params pp;
    pp.name = "kptest";
    pp.thread_count = 4;
    pool_ = img_pipe::create_work_pool(pp);
    img_pipe::transform_state_params sp;
    sp.use_pool = true;
    sp.pool = pool_;
    sp.use_thread_count = true;
    sp.thread_count = 4;
    state_ = img_pipe::make_transform_state(sp);
  }
  void TearDown() override {
    // The state goes first, because it still refers to the pool that is released next.
    state_.reset();
    img_pipe::release_work_pool(pool_);
  }
  // Providers allowed by `mask` (0: the detected level), `threads` per call.
  img_pipe::transform_state& state(uint32_t mask, uint32_t threads) {
    // Every call changes the same state and returns a reference to it, so references from earlier
    // calls see the new options as well. Take what is needed from one setting before asking for
    // the next.
    img_pipe::transform_options o;
    o.cpu_mask = mask;
    o.thread_count = threads;
    img_pipe::apply_transform_options(*state_, o);
    return *state_;
  }

  img_pipe::parallel_kesil::kesils_work_pool* pool_ = nullptr;
  img_pipe::transform_state_ptr state_;
};

// The kernel transform_image would take, per the state's providers.
img_pipe::transform_kernel first_kernel(const img_pipe::transform_state& s, img::img_format d, img::img_format src) {
  // Providers are tried in list order, and within one its tables come before its special finders.
  // The first match wins, so a better level placed first hides the lower ones unless it declines
  // the formats or the width.
  for (const img_pipe::transform_provider& p : *s.providers) {
    // Tables are consulted only for equal sizes. Conversions that change the size, such as
    // halving, can be found only through the special finders, which get both formats.
    if (d.width == src.width && d.height == src.height)
      for (img_pipe::table_getter g : p.tables) {
        const auto t = g();
        if (auto k = img_pipe::find_in_table(t.rows, t.count, d, src)) return k;
      }
    for (img_pipe::special_finder sf : p.special_finders)
      if (auto k = sf(&d, &src)) return k;
  }
  return nullptr;
}

TEST_F(KernelProviderPath, BestLevelFirstAndNarrowImagesFallThrough) {
  const bool sse = ovk_test::cpu_has(img::simd_sse41), avx = ovk_test::cpu_has(img::simd_avx2);
  auto fmt = [](img::fourcc_type t, int32_t w, int32_t h) { return img::make_img_format(t, w, h); };
  img_pipe::transform_state& s = state(0, 1);
  EXPECT_EQ(first_kernel(s, fmt(f::BGR4, 640, 4), fmt(f::Y800, 640, 4)), sse ? y800_to_bgr4_sse41 : y800_to_bgr4_c);
  // Width 15 falls through to plain code here, but the BGR3 to Y800 case of the same width further
  // down still gets SSE4.1. Minimum widths belong to each kernel, not to the level.
  EXPECT_EQ(first_kernel(s, fmt(f::BGR4, 15, 4), fmt(f::Y800, 15, 4)), y800_to_bgr4_c);
  EXPECT_EQ(first_kernel(s, fmt(f::Y800, 64, 4), fmt(f::BGR3, 64, 4)),
            avx ? bgr3_to_y800_avx2 : (sse ? bgr3_to_y800_sse41 : bgr3_to_y800_c));
  EXPECT_EQ(first_kernel(s, fmt(f::Y800, 15, 4), fmt(f::BGR3, 15, 4)), sse ? bgr3_to_y800_sse41 : bgr3_to_y800_c);
  EXPECT_EQ(first_kernel(s, fmt(f::Y16, 64, 4), fmt(f::Y12p, 64, 4)), sse ? raw12p_to_16_sse41 : raw12p_to_16_c);
  EXPECT_EQ(first_kernel(s, fmt(f::Y800, 6, 4), fmt(f::Y10, 6, 4)), raw10_to_8_c);
  // Unpacking needs no equal FourCC family: a BGCp source into Y800.
  EXPECT_EQ(first_kernel(s, fmt(f::Y800, 64, 4), fmt(f::BGCp, 64, 4)), sse ? raw12p_to_8_sse41 : raw12p_to_8_c);
  // Plain only.
  img_pipe::transform_state& plain = state(img::simd_plain, 1);
  EXPECT_EQ(first_kernel(plain, fmt(f::BGR4, 640, 4), fmt(f::Y800, 640, 4)), y800_to_bgr4_c);
  // The demosaic slot.
  img_pipe::transform_state& best = state(0, 1);
  EXPECT_EQ(img_pipe::find_param_slot_kernel(img_pipe::kernel_slot::by_edge, best, fmt(f::BGR4, 64, 4),
                                             fmt(f::RGGB, 64, 4)),
            avx ? edge_debayer_bgr4_avx2 : (sse ? edge_debayer_bgr4_sse41 : edge_debayer_bgr4_c));
  // 62 is just below what the AVX2 demosaic accepts, so the next level answers; at 30 below, plain
  // code does.
  EXPECT_EQ(img_pipe::find_param_slot_kernel(img_pipe::kernel_slot::by_edge, best, fmt(f::BGR4, 62, 4),
                                             fmt(f::RGGB, 62, 4)),
            sse ? edge_debayer_bgr4_sse41 : edge_debayer_bgr4_c);
  // The CPU mask keeps the lower levels reachable.
  img_pipe::transform_state& sse_only = state(img::simd_plain | img::simd_sse41, 1);
  EXPECT_EQ(img_pipe::find_param_slot_kernel(img_pipe::kernel_slot::by_edge, sse_only, fmt(f::BGR4, 64, 4),
                                             fmt(f::RGGB, 64, 4)),
            sse ? edge_debayer_bgr4_sse41 : edge_debayer_bgr4_c);
  // The mask has to be lifted again first. Otherwise AVX2 would still be excluded, and its refusal
  // of a narrow image would go untested.
  img_pipe::transform_state& best_again = state(0, 1);
  EXPECT_EQ(img_pipe::find_param_slot_kernel(img_pipe::kernel_slot::by_edge, best_again, fmt(f::BGR4, 30, 4),
                                             fmt(f::RGGB, 30, 4)),
            edge_debayer_bgr4_c);
}

// transform_image and the edge-directed demosaic on the pool (4 threads, an
// image large enough to be split) give the bytes of one whole-image call of
// the kernel the providers pick.
TEST_F(KernelProviderPath, BandedRunsEqualTheWholeImageCall) {
  // 1922 is 1920 + 2, so rows do not end on a multiple of 16 pixels and each band also runs the
  // kernel's handling of leftover pixels.
  const int32_t w = 1922, h = 1040;
  struct conv {
    img::fourcc_type src, dst;
  };
  for (conv c : {conv{f::Y800, f::BGR4}, conv{f::Y12p, f::Y16}, conv{f::Y10P, f::Y800}, conv{f::BGR3, f::Y800},
                 conv{f::RGB6, f::Y16}, conv{f::HSV3, f::BGR4}, conv{f::BA16, f::GRBG}}) {
    SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst));
    // If the runner did not split this size, both sides would be whole-image calls and would agree
    // without testing any band.
    ASSERT_TRUE(ovk_test::runner_splits(c.src, c.dst, w, h, 4));
    guarded_image src(c.src, w, h, img::calc_line_bytes(c.src, w), {5, true, false, false});
    src.fill_random(21);
    // The banded destination is padded and the reference is not, so a band start computed from the
    // row length instead of the pitch would show as a difference.
    guarded_image banded(c.dst, w, h, img::calc_line_bytes(c.dst, w), {3, false, false, false});
    guarded_image whole(c.dst, w, h, img::calc_line_bytes(c.dst, w));
    img_pipe::transform_state& s = state(0, 4);
    ASSERT_TRUE(img_pipe::has_parallel_runner(s));
    ASSERT_TRUE(img_pipe::functions::transform_image(s, banded.desc(), src.desc()));
    // The kernel is looked up in the same state that ran the bands, so both results come from the
    // same level and must match exactly.
    const img_pipe::transform_kernel k = first_kernel(s, img::to_format(whole.desc()), img::to_format(src.desc()));
    ASSERT_NE(k, nullptr);
    k(whole.desc(), src.desc());
    EXPECT_TRUE(banded.canaries_intact());
    EXPECT_EQ(banded.rows(), whole.rows());
  }
  for (img::fourcc_type t : {f::BA81, f::GBRG, f::GRBG, f::RGGB}) {
    for (img::fourcc_type dt : {f::BGR4, f::BGR3}) {
      transform::transform_params p;
      // Green smoothing and the colour matrix are both switched on, so the optional steps run in
      // the bands too. The coefficients differ from each other and each group of three sums to 1,
      // for example 1.2 - 0.1 - 0.1.
      p.smooth_green = 1;
      p.apply_matrix = 1;
      const float m[9] = {1.2f, -0.1f, -0.1f, -0.2f, 1.3f, -0.1f, 0.0f, -0.3f, 1.3f};
      for (int i = 0; i < 9; ++i) p.color_matrix[i] = m[i];
      ASSERT_TRUE(ovk_test::runner_splits(t, dt, w, h, 4));
      guarded_image src(t, w, h, w, {0, false, true, false});
      src.fill_random(5);
      guarded_image banded(dt, w, h, img::calc_line_bytes(dt, w), {0, false, false, true});  // aligned: streaming stores
      guarded_image whole(dt, w, h, img::calc_line_bytes(dt, w));
      img_pipe::transform_state& s = state(0, 4);
      // This call returns nothing, so success shows only in the bytes. A demosaic reads
      // neighbouring rows, which makes the seams between bands the places most likely to differ.
      img_pipe::functions::transform_by_edge_to_dst(s, banded.desc(), src.desc(), p);
      const img_pipe::param_kernel k = img_pipe::find_param_slot_kernel(
          img_pipe::kernel_slot::by_edge, s, img::to_format(whole.desc()), img::to_format(src.desc()));
      ASSERT_NE(k, nullptr);
      k(whole.desc(), src.desc(), p);
      EXPECT_TRUE(banded.canaries_intact());
      EXPECT_EQ(banded.rows(), whole.rows());
    }
  }
}

}  // namespace
