#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "harness/band_split.h"
#include "harness/plain_image.h"
#include "img/img_type_text.h"
#include "img/simd_level.h"
#include "img_pipe/pipe_table.h"
#include "img_pipe/profiler.h"
#include "img_pipe/transform_functions.h"
#include "img_pipe/transform_state.h"

using namespace img_pipe;
using img::img_descriptor;
using img::img_format;
namespace fcc = img::fcc;

namespace {

// A pair that no built-in table converts, so only the test providers answer.
constexpr img::fourcc_type test_dst = fcc::RAW4;
// Both sides have the same type, so a plain copy is a correct conversion and results can be
// compared with the source byte for byte.
constexpr img::fourcc_type test_src = fcc::RAW4;

// Atomic because a banded run stores to it from several threads. Zero means that no test kernel
// ran.
std::atomic<int> last_kernel{0};

// Each Id makes a distinct function that does the same copy, so the number left behind names the
// table row that was chosen.
template <int Id>
void tagged_copy(img_descriptor dst, img_descriptor src) {
  last_kernel = Id;
  const int32_t bytes = img::calc_line_bytes(src.type, src.width);
  // Goes line by line through the descriptors it was given, so it works for a band as well as a
  // whole image, and bytes beyond the pixels of a line are not touched.
  for (int32_t y = 0; y < src.height; ++y) std::memcpy(dst.line(y), src.line(y), static_cast<size_t>(bytes));
}

// "Wide" level: 16-pixel steps from 64 pixels up; "narrow" level: anything.
constexpr fcc_transform_entry wide_rows[] = {
    {test_dst, test_src, 64, 1, 16, 1, &tagged_copy<1>},
};
// The rows give the minimum width third and the width step fifth. A width of 80 fits the step of
// 16 five times, while 72 leaves a remainder of 8 and has to be taken by a row with step 1.
constexpr fcc_transform_entry narrow_rows[] = {
    {test_dst, test_src, 64, 1, 16, 1, nullptr},  // a row without kernel never matches
    {test_dst, test_src, 1, 1, 1, 1, &tagged_copy<2>},
};
fcc_transform_table wide_table() { return {wide_rows, std::size(wide_rows)}; }
fcc_transform_table narrow_table() { return {narrow_rows, std::size(narrow_rows)}; }
constexpr table_getter wide_tables[] = {&wide_table};
constexpr table_getter narrow_tables[] = {&narrow_table};

// Special finder: a halving "scale" that tables cannot describe.
transform_kernel find_halving(const img_format* dst, const img_format* src) {
  // Checks types and widths, not heights: 128 to 64 is accepted, 128 to 50 is not. The kernel it
  // returns writes no pixels and only leaves its number.
  if (dst->fourcc != test_dst || src->fourcc != test_src || dst->width * 2 != src->width) return nullptr;
  return [](img_descriptor, img_descriptor) { last_kernel = 3; };
}
constexpr special_finder special_finders[] = {&find_halving};

// Packs both strengths into one number: sharpness 1 and denoise 2 give 100 + 10 + 2 = 112. The
// digits stay apart as long as denoise is below 10.
param_kernel find_param(img_format dst, img_format src) {
  if (dst.width != src.width || dst.height != src.height || dst.fourcc != test_dst) return nullptr;
  return [](const img_descriptor&, const img_descriptor&, const transform_params& p) {
    last_kernel = 100 + p.sharpness * 10 + p.denoise;
  };
}

// The wide provider goes in first, so it is asked first and the narrow one gets only what it turns
// down. Both need the plain level and are left out when the mask lacks that bit.
void test_builder(img::simd_level allowed, std::vector<transform_provider>& out) {
  transform_provider wide;
  wide.required_mask = img::simd_plain;
  wide.tables = wide_tables;
  wide.sharpness_denoise = &find_param;
  transform_provider narrow;
  narrow.required_mask = img::simd_plain;
  narrow.tables = narrow_tables;
  narrow.special_finders = special_finders;
  if (allowed & img::simd_plain) {
    out.push_back(wide);
    out.push_back(narrow);
  }
}

// Unregisters in the destructor, so the builder is also removed when a fatal assertion ends the
// test early.
struct registered_builder {
  registered_builder() { register_provider_builder(&test_builder); }
  ~registered_builder() { unregister_provider_builder(&test_builder); }
};

using image = ovk_test::plain_image;

// use_pool is set even for a null pool: that means no pool at all, while leaving it unset would
// give the state the shared one.
transform_state_ptr private_state(parallel_kesil::worker_thread_pool* pool, int64_t threads) {
  transform_state_params p;
  p.use_pool = true;
  p.pool = pool;
  p.use_thread_count = true;
  p.thread_count = threads;
  return make_transform_state(p);
}

}  // namespace

// The expected lists are built from the features of the machine that runs the test, so it holds on
// processors with and without SSE4.1 or AVX2. The order is from the widest level to the plain one.
TEST(Providers, ListFollowsDetectedLevelAndMask) {
  const img::simd_level detected = img::get_simd_level();
  const bool avx2 = detected & img::simd_avx2;
  const bool sse41 = detected & img::simd_sse41;
  struct row {
    img::simd_level mask;
    std::vector<img::simd_level> expected;
  };
  std::vector<img::simd_level> all;
  if (avx2) all.push_back(0x20);
  if (sse41) all.push_back(0x4);
  all.push_back(0x1);
  std::vector<img::simd_level> sse_plain;
  if (sse41) sse_plain.push_back(0x4);
  sse_plain.push_back(0x1);
  // The mask is a set of levels and not an upper limit: 0x5 allows 0x4 and 0x1, while 0x20 alone
  // drops the plain level too and can leave the list empty.
  const row rows[] = {
      {detected, all},
      {0x5, sse_plain},
      {0x25, all},
      {0x1, {0x1}},
      {0x20, avx2 ? std::vector<img::simd_level>{0x20} : std::vector<img::simd_level>{}},
      {0x0, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.mask);
    EXPECT_EQ(provider_levels(r.mask), r.expected);
  }
  EXPECT_EQ(provider_levels_detected(), all);
  EXPECT_EQ(plain_provider().required_mask, 0x1u);
  EXPECT_EQ(sse41_provider().required_mask, 0x4u);
  EXPECT_EQ(avx2_provider().required_mask, 0x20u);
}

TEST(Providers, LevelsTheProcessorLacksNeverEnter) {
  const auto levels = [](img::simd_level allowed, img::simd_level detected) {
    std::vector<img::simd_level> out;
    // The second argument stands in for the detected features, so processors other than the one
    // running the test can be tried.
    for (const auto& p : build_provider_list(allowed, detected)) out.push_back(p.required_mask);
    return out;
  };
  using v = std::vector<img::simd_level>;
  const img::simd_level avx2_cpu = 0x7F;  // up to AVX2 and FMA
  const img::simd_level sse_cpu = 0xF;    // SSE4.2, no AVX
  const img::simd_level old_cpu = 0x3;    // SSSE3 only
  EXPECT_EQ(levels(avx2_cpu, avx2_cpu), (v{0x20, 0x4, 0x1}));
  EXPECT_EQ(levels(0x5, avx2_cpu), (v{0x4, 0x1}));
  EXPECT_EQ(levels(0x20, avx2_cpu), (v{0x20}));
  // Allowed and detected levels are intersected: 0x25 and 0xF have 0x5 in common, which leaves
  // SSE4.1 and plain.
  EXPECT_EQ(levels(0x25, sse_cpu), (v{0x4, 0x1}));
  EXPECT_EQ(levels(0x25, old_cpu), (v{0x1}));  // SSE4.1 allowed but absent: plain only
  // Allowing everything still leaves only 0x3 here, and of the built-in providers just the plain
  // one fits that.
  EXPECT_EQ(levels(0xFFFFFFFF, old_cpu), (v{0x1}));
}

TEST(Providers, SseLevelNeedsTheProcessorFeature) {
  // Whatever the caller allows, a level the processor lacks never enters.
  const img::simd_level detected = img::get_simd_level();
  // The expression keeps the bits that a provider needs and the processor does not have; a single
  // one would be an error.
  for (img::simd_level level : provider_levels(0xFFFFFFFF)) EXPECT_EQ(level & ~detected, 0u);
}

TEST(Providers, ExtensionBuildersComeFirst) {
  registered_builder reg;
  register_provider_builder(&test_builder);  // twice: once in the list
  const auto list = build_provider_list(img::get_simd_level());
  // Two test providers and at least the plain built-in one, which also makes the indexing below
  // valid.
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list[0].tables.size(), 1u);
  EXPECT_EQ(list[0].tables[0], &wide_table);
  EXPECT_EQ(list[1].tables[0], &narrow_table);
  // Without the plain bit the test builder adds nothing, so at most the AVX2 provider is left,
  // depending on the processor.
  EXPECT_TRUE(build_provider_list(0x20).size() <= 1);  // the builder obeys the mask
}

TEST(TransformImage, LookupByLevelFallsThroughBelowMinimumWidth) {
  registered_builder reg;
  auto state = private_state(nullptr, 1);
  // transform_image is called without a pipe, so the provider list has to be picked here first.
  apply_transform_options(*state, {});
  struct row {
    int32_t dst_w, src_w, h;
    bool found;
    int kernel;
  };
  // For 72 pixels the wide row fails on its step, the first narrow row has no kernel, and the
  // second takes the image and leaves 2. Differing widths match no table row, so the halving
  // finder answers 64 from 128, while 50 from 128 finds nothing at all.
  const row rows[] = {
      {64, 64, 4, true, 1},   // the wide level takes it
      {80, 80, 4, true, 1},
      {63, 63, 4, true, 2},   // below its minimum width: next level
      {72, 72, 4, true, 2},   // not a multiple of its width step
      {64, 128, 4, true, 3},  // sizes differ: only special finders
      {50, 128, 4, false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.dst_w << " <- " << r.src_w);
    image src(test_src, r.src_w, r.h, 7), dst(test_dst, r.dst_w, r.h, 0);
    // Cleared for every row, so the 0 expected for a pair without a kernel cannot be the number of
    // an earlier one.
    last_kernel = 0;
    EXPECT_EQ(functions::transform_image(*state, dst.desc, src.desc), r.found);
    EXPECT_EQ(last_kernel.load(), r.kernel);
    if (!r.found) {
      for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0) << "written without a kernel";
    }
  }
}

TEST(TransformImage, RestrictedMaskCanRemoveEveryProvider) {
  registered_builder reg;
  auto state = private_state(nullptr, 1);
  apply_transform_options(*state, {0x20, 0, false});  // the test providers need the plain level
  image src(test_src, 64, 4, 7), dst(test_dst, 64, 4, 0);
  last_kernel = 0;
  EXPECT_FALSE(functions::transform_image(*state, dst.desc, src.desc));
  // This call has no result to report: without a matching provider it silently does nothing, and
  // only the untouched kernel number shows it.
  functions::transform_sharpness_denoise(*state, dst.desc, src.desc, 1, 2);
  EXPECT_EQ(last_kernel.load(), 0);
  // The same state can be switched back; the new mask brings the test providers in again.
  apply_transform_options(*state, {0x1, 0, false});
  functions::transform_sharpness_denoise(*state, dst.desc, src.desc, 1, 2);
  EXPECT_EQ(last_kernel.load(), 112);
}

TEST(TransformImage, BandedRunMatchesWholeImage) {
  registered_builder reg;
  parallel_kesil::kesils_work_pool* pool = create_work_pool({"tst", 8, 0, 0, false});
  auto banded = private_state(pool, 8);
  // Asks for eight threads but has no pool, so it still runs the whole image on the calling
  // thread.
  auto single = private_state(nullptr, 8);
  // Released before any work is done, so the test also covers a state that is the last holder of
  // its pool.
  release_work_pool(pool);  // the state holds its own reference
  // Wide enough that the runner splits it.
  const int32_t w = 640, h = 1080;
  // Guards the purpose of the test: if the runner kept this size in one piece, both states would
  // run the same way and the comparison would prove nothing.
  ASSERT_TRUE(ovk_test::runner_splits(test_src, test_dst, w, h, 8));
  image src(test_src, w, h);
  // i * 31 repeats every 256 bytes, so the shifted term adds one every 2048 bytes. Without it, a
  // band copied to the wrong place could hold the same bytes as the right one.
  for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
  image a(test_dst, w, h), b(test_dst, w, h);
  apply_transform_options(*banded, {0, 8, false});
  apply_transform_options(*single, {0, 8, false});
  EXPECT_TRUE(has_parallel_runner(*banded));
  EXPECT_FALSE(has_parallel_runner(*single));
  EXPECT_TRUE(functions::transform_image(*banded, a.desc, src.desc));
  EXPECT_TRUE(functions::transform_image(*single, b.desc, src.desc));
  EXPECT_EQ(a.bytes, src.bytes);
  // Each result equals the source and the other, so no band was lost, shifted or written with
  // foreign data.
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST(TransformImage, ProfilerScopeName) {
  auto state = private_state(nullptr, 1);
  apply_transform_options(*state, {});
  profiler_context* ctx = create_profiler_context();
  profiler_context* previous = set_profiler_context(ctx);
  image src(fcc::BA81, 640, 480), dst(fcc::BGR4, 640, 480);
  // The result does not matter here; the scope is recorded under the name of the two descriptors.
  functions::transform_image(*state, dst.desc, src.desc);
  // Taken off the thread before the report is read and before the context is destroyed below.
  set_profiler_context(previous);
  const auto report = profiler_report(ctx);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0][0].name, "transform_image " + img::img_descriptor_to_string(src.desc) + " -> " +
                                   img::img_descriptor_to_string(dst.desc));
  // The last number is the data size: 640 x 480 = 307200 bytes at one byte per pixel, and four
  // times that, 1228800, for BGRA.
  EXPECT_EQ(report[0][0].name, "transform_image [BGGR8] (640/480) [307200] -> [BGRA32] (640/480) [1228800]");
  destroy_profiler_context(ctx);
}

namespace {

// Counts calls of the pipe finder, not conversions. Both counters are global, so a test that reads
// them sets them to zero first.
std::atomic<int> setups{0};
std::atomic<int> runs{0};

// Checks what every pipe function may rely on. Parameters and feedback are never null, even though
// transform_pipe2 was called without them, and the feedback starts out as not valid. The scratch
// memory named in the descriptor is already reserved when the pipe starts.
bool test_pipe_run(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                   const pipe_params* params, pipe_feedback* feedback) {
  runs++;
  EXPECT_NE(params, nullptr);
  EXPECT_NE(feedback, nullptr);
  EXPECT_EQ(feedback->valid, 0);
  EXPECT_TRUE(params->copy_if_no_pipe);
  EXPECT_FLOAT_EQ(params->color_matrix[0], 1.40625f);
  EXPECT_FLOAT_EQ(params->saturation, 1.0f);
  EXPECT_NE(allocate_scratch(state, 100), nullptr);
  return functions::transform_image(state, dst, src);
}

// Decides by type alone and accepts any size, so a size that is refused must have been refused
// before this function was asked.
bool test_pipe_finder(transform_pipe_desc& out, const img_format& dst, const img_format& src) {
  if (dst.fourcc != test_dst || src.fourcc != test_src) return false;
  setups++;
  // Clears what an earlier pair may have left in the descriptor before the two fields are set.
  out = {};
  out.run = &test_pipe_run;
  out.scratch_bytes = 4096;
  return true;
}

// Installing returns the finder that was there before, and the destructor puts that one back, so
// guards can be nested.
struct installed_pipe {
  pipe_lookup_fn previous = set_extra_pipe_finder(&test_pipe_finder);
  ~installed_pipe() { set_extra_pipe_finder(previous); }
};

}  // namespace

TEST(TransformState, PipeIsSetUpOncePerPair) {
  registered_builder reg;
  installed_pipe pipe;
  auto state = private_state(nullptr, 1);
  setups = 0;
  runs = 0;
  image src(test_src, 192, 108, 5), dst(test_dst, 192, 108);
  EXPECT_TRUE(transform_pipe2(*state, dst.desc, src.desc, {}));
  // Same types and sizes as the call before: the cached pipe runs again and the finder is not
  // asked.
  EXPECT_TRUE(transform_pipe2(*state, dst.desc, src.desc, {}));
  EXPECT_EQ(setups.load(), 1);
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(dst.bytes, src.bytes);
  EXPECT_EQ(state->scratch.capacity, 4096u);
  // The pipe took 100 bytes, which count as 128 in steps of 32. The reset takes them back but
  // keeps the block and its capacity.
  EXPECT_EQ(state->scratch.used, 0u) << "the arena is reset after every run";
  EXPECT_EQ(state->dst_format.size, img::calc_data_size(test_dst, 192, 108));
  image src2(test_src, 64, 48, 5), dst2(test_dst, 64, 48);
  // The types are unchanged and only the size differs, yet the pipe is set up again: width and
  // height are part of what the cache compares, since scratch sizes depend on them.
  EXPECT_TRUE(transform_pipe2(*state, dst2.desc, src2.desc, {}));
  EXPECT_EQ(setups.load(), 2);
  EXPECT_EQ(state->src_format.width, 64);
}

TEST(TransformState, NoPipeLeavesDestinationAndClearsCache) {
  registered_builder reg;  // the stand-in pipe converts through the test providers
  installed_pipe pipe;
  auto state = private_state(nullptr, 1);
  image src(test_src, 64, 4, 5), dst(test_dst, 64, 4);
  // Fills the cache first; otherwise the checks for an empty one below would pass without anything
  // having been cleared.
  ASSERT_TRUE(transform_pipe2(state, dst.desc, src.desc, {}));
  image other(fcc::BGR4, 64, 4, 9), out(fcc::Y16, 64, 4, 0);
  EXPECT_FALSE(transform_pipe2(state, out.desc, other.desc, {}));
  for (uint8_t b : out.bytes) ASSERT_EQ(b, 0);
  // A failed set-up drops the earlier pipe, its formats and its scratch block together, so no half
  // of the old pair is left to be matched or run later.
  EXPECT_EQ(state->pipe.run, nullptr);
  EXPECT_EQ(state->src_format.fourcc, 0u);
  EXPECT_EQ(state->scratch.block, nullptr);
  EXPECT_FALSE(setup_transform_pipe(state, img::to_format(out.desc), img::to_format(other.desc)));
  EXPECT_FALSE(can_transform(fcc::BGR4, 0).found);
}

TEST(TransformState, OversizedImagesAreRefused) {
  installed_pipe pipe;
  auto state = private_state(nullptr, 1);
  setups = 0;
  // 40000 x 20000 x 4 bytes does not fit the 32-bit size field.
  const img_format huge{test_dst, 40000, 20000, 0};
  // 3200000000 bytes are more than 2147483647, the largest signed 32-bit value.
  EXPECT_FALSE(setup_transform_pipe(state, huge, huge));
  EXPECT_FALSE(setup_transform_pipe_reset(state, huge, huge));
  // The planes are empty, which is fine only because the call must fail before it touches pixels.
  img_descriptor d{test_dst, 40000, 20000, 0, 0, {}};
  EXPECT_FALSE(transform_pipe2(*state, d, d, {}));
  EXPECT_EQ(setups.load(), 0);
  // A refusal leaves the state usable for the next request.
  EXPECT_TRUE(setup_transform_pipe(state, img::make_img_format(test_dst, 64, 4),
                                   img::make_img_format(test_src, 64, 4)));
}

TEST(TransformState, OptionsRebuildProvidersOnlyWhenTheMaskChanges) {
  registered_builder reg;  // the stand-in pipe converts through the test providers
  installed_pipe pipe;
  auto state = private_state(nullptr, 6);
  // The default thread count is stored when the state is made, but calls use one thread until
  // options are applied.
  EXPECT_EQ(state->runner.default_threads, 6u);
  EXPECT_EQ(state->runner.threads_for_call, 1u);
  image src(test_src, 64, 4, 5), dst(test_dst, 64, 4);
  ASSERT_TRUE(transform_pipe2(*state, dst.desc, src.desc, {}));
  // A mask of 0 stands for everything detected, and a thread count of 0 for the state's default.
  EXPECT_EQ(state->cpu_mask, img::get_simd_level());
  EXPECT_EQ(state->runner.threads_for_call, 6u);
  const auto* list = state->providers;
  ASSERT_TRUE(transform_pipe2(*state, dst.desc, src.desc, {0, 3, false}));
  // The same pointer means that the list was kept: the options changed only the thread count.
  EXPECT_EQ(state->providers, list);
  EXPECT_EQ(state->runner.threads_for_call, 3u);
  // Here the mask changes, so the list is replaced and the pointer saved above must not be used
  // any more. The thread count returns to the default.
  ASSERT_TRUE(transform_pipe2(*state, dst.desc, src.desc, {1, 0, false}));
  EXPECT_EQ(state->cpu_mask, 1u);
  // The two test providers, then the plain one.
  ASSERT_EQ(state->providers->size(), 3u);
  for (const transform_provider& p : *state->providers) EXPECT_EQ(p.required_mask, 1u);
}

TEST(TransformState, CopyFallbackOfTransformPipe) {
  auto state = private_state(nullptr, 1);
  // RAW4 to RAW4 has no pipe: equal types are copied.
  image src(fcc::RAW4, 4, 4, 3), dst(fcc::RAW4, 4, 4, 0);
  pipe_params params;
  // False says that no pipe ran, even though the destination has been filled by the copy.
  EXPECT_FALSE(transform_pipe(*state, dst.desc, src.desc, params, nullptr));
  EXPECT_EQ(dst.bytes, src.bytes);
  std::vector<uint8_t> jpeg(50, 4), out(70, 0);
  // A compressed image has no lines, so its pitch is 0 and its size field gives the number of
  // bytes.
  img_descriptor js{fcc::MJPG, 8, 8, 50, 0, {{jpeg.data(), 0}}};
  img_descriptor jd{fcc::Y800, 8, 8, 70, 0, {{out.data(), 8}}};
  // The types differ, and the data is still passed on as raw bytes. The smaller of the sizes 50
  // and 70 limits the copy, so index 49 is the last byte written.
  EXPECT_FALSE(transform_pipe(*state, jd, js, params, nullptr));
  EXPECT_EQ(out[49], 4);
  EXPECT_EQ(out[50], 0);
  params.copy_if_no_pipe = false;
  image untouched(fcc::RAW4, 4, 4, 0);
  // With the fallback switched off the result is the same false, but the destination keeps its
  // content.
  EXPECT_FALSE(transform_pipe(*state, untouched.desc, src.desc, params, nullptr));
  for (uint8_t b : untouched.bytes) ASSERT_EQ(b, 0);
}

TEST(TransformState, ScratchArena) {
  auto state = private_state(nullptr, 1);
  // 100 is no multiple of 32 on purpose: the capacity stays 100 while allocations take whole steps
  // of 32.
  ASSERT_TRUE(reserve_scratch(*state, 100));
  uint8_t* block = state->scratch.block;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
  EXPECT_EQ(allocate_scratch(*state, 0), nullptr);
  // The variant for optional buffers returns the current position for zero bytes, where the plain
  // call returns null, so a caller can tell an empty request from a failed one.
  EXPECT_EQ(allocate_scratch_or_position(*state, 0), block);
  EXPECT_EQ(allocate_scratch(*state, 1), block);
  // The single byte before took 32, so this block starts there. 33 bytes round up to 64, which
  // brings the used count to 96.
  EXPECT_EQ(allocate_scratch(*state, 33), block + 32);
  EXPECT_EQ(state->scratch.used, 96u);
  EXPECT_EQ(allocate_scratch(*state, 5), nullptr) << "96 + 32 exceeds the capacity of 100";
  // A failed allocation takes nothing, so smaller bookkeeping errors cannot build up.
  EXPECT_EQ(state->scratch.used, 96u);
  // Reserving hands back all earlier allocations: pointers taken from the arena before this call
  // must not be used after it.
  ASSERT_TRUE(reserve_scratch(*state, 100));
  EXPECT_EQ(state->scratch.block, block) << "same size: the block is reused";
  EXPECT_EQ(state->scratch.used, 0u);
  const img_descriptor none = make_scratch_descriptor(*state, fcc::Y800, 16, 16);
  // The descriptor still carries its type and pitch when the arena is too small, so a caller has
  // to look at the data pointer of the first plane.
  EXPECT_EQ(none.planes[0].data, nullptr) << "256 bytes do not fit";
  EXPECT_EQ(none.planes[0].pitch, 16);
  ASSERT_TRUE(reserve_scratch(*state, img::calc_data_size(fcc::I420, 16, 16)));
  const img_descriptor yuv = make_scratch_descriptor(*state, fcc::I420, 16, 16);
  EXPECT_EQ(yuv.planes[0].data, state->scratch.block);
  // The luma plane takes 16 x 16 = 256 bytes, already a multiple of 32, so the next plane follows
  // without a gap.
  EXPECT_EQ(yuv.planes[1].data, state->scratch.block + 256);
  // Reserving nothing succeeds and frees the block.
  ASSERT_TRUE(reserve_scratch(*state, 0));
  EXPECT_EQ(state->scratch.block, nullptr);
}

TEST(TransformState, LifeCycle) {
  // Null is accepted, like in delete.
  destroy_transform_state(nullptr);
  transform_state* raw = nullptr;
  transform_state_params p;
  p.create_lut = true;
  // Returns a raw pointer without an owner, so the test has to destroy it itself.
  EXPECT_TRUE(create_transform_state(raw, p));
  ASSERT_NE(raw, nullptr);
  ASSERT_NE(raw->lut, nullptr);
  EXPECT_NE(raw->runner.pool, nullptr) << "the shared pool by default";
  // Neither a pool nor a thread count was requested, so both come from the defaults.
  EXPECT_EQ(raw->runner.default_threads, hardware_thread_count());
  // The start values mark tables that have not been built. They lie outside what a request can ask
  // for: gains, for example, are clamped to 0..4, so -1 never matches and the first use always
  // builds.
  EXPECT_FLOAT_EQ(raw->lut->gamma, -1.0f);
  EXPECT_FLOAT_EQ(raw->lut->tonemap.curve.key[0], -1000.0f);
  EXPECT_EQ(raw->lut->pwl.wb_enable, 1);
  EXPECT_FLOAT_EQ(raw->lut->pwl.gains[0], -1.0f);
  // Set by hand, so that the reset has something to clear.
  raw->lut->tonemap.valid = 1;
  // The empty formats find no pipe and the call fails, but the tonemapping history is dropped all
  // the same.
  EXPECT_FALSE(setup_transform_pipe_reset(*raw, {}, {}));
  EXPECT_EQ(raw->lut->tonemap.valid, 0);
  // The state goes before the shared pool, because its runner still points there.
  destroy_transform_state(raw);
  set_shared_work_pool(nullptr);
}

TEST(TransformState, Predicates) {
  pipe_params p;
  EXPECT_FALSE(needs_color_processing(p));
  EXPECT_FALSE(needs_mono_processing(p));
  // Hue has no meaning without colour, so it asks for colour processing only. Tonemapping below is
  // the opposite case and counts as mono processing only.
  p.hue = 0.1f;
  EXPECT_TRUE(needs_color_processing(p));
  EXPECT_FALSE(needs_mono_processing(p));
  pipe_params q;
  q.tonemapping_enable = true;
  EXPECT_TRUE(needs_mono_processing(q));
  EXPECT_FALSE(needs_color_processing(q));
  // Multipliers are neutral at 1 and strengths at 0, so a runner may pass on a fresh record
  // without changing the image.
  const transform_params neutral;
  EXPECT_FLOAT_EQ(neutral.saturation, 1.0f);
  EXPECT_FLOAT_EQ(neutral.gains[3], 1.0f);
  EXPECT_EQ(neutral.sharpness, 0);
}

namespace {

// Slot kernels that record what their runner handed them.
struct slot_log {
  // Set by the finders and not by the kernel, so it tells which look-up was made last; 0 means
  // that none was made.
  int kernel = 0;
  filter_params params;
  img::fourcc_type seen_type = 0;
};
slot_log slots;

void record_filter(const img_descriptor* image, const filter_params* p) {
  slots.seen_type = image->type;
  // Copied by value because the tests read it after the runner has returned.
  slots.params = *p;
}
filter_kernel find_wb(img_format image) {
  // Written before the type is checked, so even a refused look-up leaves its mark.
  slots.kernel = 5;
  return image.fourcc == fcc::RGGB || image.fourcc == fcc::BG16 ? &record_filter : nullptr;
}
filter_kernel find_bc(img_format) {
  slots.kernel = 6;
  return &record_filter;
}
filter_kernel find_sh(img_format) {
  slots.kernel = 7;
  return &record_filter;
}
// Its kernel reports success for mode 3 only, which lets the test tell a kernel that fails from a
// source that no finder accepts.
pol_visualization_kernel find_vis(img_format, img_format src) {
  if (src.fourcc != fcc::P180) return nullptr;
  return [](const img_descriptor*, const img_descriptor*, const filter_params* p) {
    slots.params = *p;
    return p->mode == 3;
  };
}
float_to_8bit_kernel find_f8(img_format, img_format) {
  return [](const img_descriptor*, const img_descriptor*, const filter_params* p) { slots.params = *p; };
}

void slot_builder(img::simd_level, std::vector<transform_provider>& out) {
  // It comes first, so each look-up below has to pass over its empty slots to reach the second
  // provider.
  transform_provider empty;  // a level without these slots is skipped
  empty.required_mask = img::simd_plain;
  out.push_back(empty);
  transform_provider p;
  p.required_mask = img::simd_plain;
  p.whitebalance = &find_wb;
  p.brightness_contrast = &find_bc;
  p.saturation_hue = &find_sh;
  // This slot holds the kernel itself; the others hold a finder that is asked with the format.
  p.pixelfix = &record_filter;
  p.pol_visualization = &find_vis;
  p.float_to_8bit = &find_f8;
  out.push_back(p);
}

}  // namespace

TEST(SlotRunners, ParameterRecordsAndLookups) {
  register_provider_builder(&slot_builder);
  auto state = private_state(nullptr, 1);
  apply_transform_options(*state, {img::simd_plain, 0, false});
  image bayer(fcc::RGGB, 8, 8), mono(fcc::Y800, 8, 8), pol(fcc::P180, 8, 8), vis(fcc::Y800, 4, 4);

  whitebalance_params wb;
  wb.enable = 1;
  wb.gains[2] = 2.5f;
  slots = {};
  apply_whitebalance_if_bayer(*state, mono.desc, wb);  // not Bayer: no look-up at all
  EXPECT_EQ(slots.kernel, 0);
  apply_whitebalance_if_bayer(*state, bayer.desc, wb);
  EXPECT_EQ(slots.seen_type, fcc::RGGB);
  EXPECT_TRUE(slots.params.enable);
  EXPECT_FLOAT_EQ(slots.params.gains[2], 2.5f);
  // The runner fills in only the fields of its own filter. The others must hold neutral values and
  // not leftovers from another call.
  EXPECT_FLOAT_EQ(slots.params.saturation, 1.0f);

  // Cleared, so that gains recorded by the white-balance call cannot be mistaken for those of the
  // next one.
  slots = {};
  apply_brightness_contrast_params(*state, mono.desc, 0.25f, -0.5f);
  EXPECT_FLOAT_EQ(slots.params.brightness, 0.25f);
  EXPECT_FLOAT_EQ(slots.params.contrast, -0.5f);
  EXPECT_FLOAT_EQ(slots.params.gains[0], 1.0f);
  apply_saturation_hue_params(*state, mono.desc, 2.0f, -0.5f);
  EXPECT_FLOAT_EQ(slots.params.saturation, 2.0f);
  EXPECT_FLOAT_EQ(slots.params.hue, -0.5f);

  // Only the address and the size are passed through, and the recording kernel does not write to
  // it, so an int is enough.
  int scratch = 0;
  apply_r208_pixelfix(*state, mono.desc, &scratch, sizeof scratch);
  EXPECT_EQ(slots.params.scratch, &scratch);
  EXPECT_EQ(slots.params.scratch_size, sizeof scratch);

  EXPECT_TRUE(transform_pol_fmt_to_visualization(*state, vis.desc, pol.desc, 3));
  EXPECT_EQ(slots.params.mode, 3);
  // The kernel is found and runs, but its own false becomes the result. In the next line the
  // kernel is never reached.
  EXPECT_FALSE(transform_pol_fmt_to_visualization(*state, vis.desc, pol.desc, 2));
  EXPECT_FALSE(transform_pol_fmt_to_visualization(*state, vis.desc, mono.desc, 3)) << "no finder accepts it";
  EXPECT_FALSE(transform_pol_accu_adi_rgb(*state, vis.desc, vis.desc, vis.desc, vis.desc));

  transform_pwl_fccfloat_to_fcc8(*state, mono.desc, mono.desc, 6.0f);
  EXPECT_FLOAT_EQ(slots.params.dB, 6.0f);

  // The mask can take every provider away: then nothing runs.
  apply_transform_options(*state, {0x20, 0, false});
  slots = {};
  apply_brightness_contrast_params(*state, mono.desc, 0.25f, 0.0f);
  // The builder above adds its providers whatever mask it is given, so a finder that was not asked
  // shows that the list itself drops providers whose level is not allowed.
  EXPECT_EQ(slots.kernel, 0);
  unregister_provider_builder(&slot_builder);
}

// BGR4 has a row as a source and as a destination, but none for in-place work. Unlike
// transform_pipe there is nothing to fall back to, so the image keeps its bytes.
TEST(TransformState, InplaceForAnUnlistedTypeFindsNothing) {
  auto state = private_state(nullptr, 1);
  image img(fcc::BGR4, 8, 8, 3);
  EXPECT_FALSE(setup_transform_inplace(*state, img::to_format(img.desc)));
  EXPECT_FALSE(transform_inplace(*state, img.desc, pipe_params{}, nullptr));
  for (uint8_t b : img.bytes) ASSERT_EQ(b, 3);
}
