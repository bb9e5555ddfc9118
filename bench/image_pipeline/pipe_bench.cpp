// The whole pipe against its bare kernels on the same images: the pipe's set-up
// is cached, both run banded on the shared pool with the same thread count.
// Every case reports its traffic (bytes read plus bytes written) and its time
// as a multiple of one memcpy of the same traffic on one thread (x_memcpy).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "img_pipe/transform_functions.h"
#include "img_pipe/transform_state.h"

namespace {

using img::img_descriptor;
namespace fcc = img::fcc;

// The descriptor points into mem without owning it, so it is valid only as long as this object
// lives.
struct aligned_image {
  std::unique_ptr<uint8_t, decltype(&std::free)> mem{nullptr, &std::free};
  img_descriptor desc;
  aligned_image(img::fourcc_type type, int32_t w, int32_t h) {
    const img::img_format f = img::make_img_format(type, w, h);
    // aligned_alloc expects a size that is a multiple of the alignment, so the size is rounded up
    // to 64: 100 becomes 163 and then 128.
    const size_t bytes = (static_cast<size_t>(f.size) + 63) & ~size_t{63};
    mem.reset(static_cast<uint8_t*>(std::aligned_alloc(64, bytes)));
    // Writing every byte maps the pages before anything is timed, for destinations as well. The
    // pattern takes all 256 values and shifts by one every 512 bytes, so the image is not uniform.
    for (size_t i = 0; i < bytes; ++i) mem.get()[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    desc = img::make_img_descriptor_for_memory(f, mem.get());
  }
};

// One memcpy of `bytes` / 2 bytes moves `bytes` of traffic; its best time of a few rounds.
double memcpy_seconds(int64_t traffic) {
  // Cases with equal traffic share one measurement, so their x_memcpy figures have the same base.
  static std::map<int64_t, double> cache;
  if (auto it = cache.find(traffic); it != cache.end()) return it->second;
  const auto n = static_cast<size_t>(traffic / 2);
  std::unique_ptr<uint8_t, decltype(&std::free)> a(static_cast<uint8_t*>(std::aligned_alloc(64, (n + 63) & ~size_t{63})),
                                                   &std::free);
  std::unique_ptr<uint8_t, decltype(&std::free)> b(static_cast<uint8_t*>(std::aligned_alloc(64, (n + 63) & ~size_t{63})),
                                                   &std::free);
  // Both blocks are written first so that page faults do not count in the first round.
  std::memset(a.get(), 1, n);
  std::memset(b.get(), 2, n);
  double best = 1e9;
  for (int round = 0; round < 8; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.get(), a.get(), n);
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    // The shortest round is kept because interruptions can only lengthen a copy.
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  cache[traffic] = best;
  return best;
}

// Source comes first here, while the transform calls take the destination first.
struct pair_case {
  img::fourcc_type src, dst;
};
// The position in this table is the benchmark's case argument, and the switch in BM_kernels
// depends on it. Reordering or adding rows means changing that switch and the loop limits in
// pair_args.
constexpr pair_case cases[] = {
    {fcc::RGGB, fcc::BGR4},  // BayerRG8 -> BGRa8
    {fcc::Y800, fcc::BGR4},  // Mono8 -> BGRa8
    {fcc::RGCp, fcc::BGR4},  // BayerRG12p -> BGRa8
    {fcc::Y12p, fcc::Y16},   // Mono12p -> Mono16
};
constexpr std::pair<int32_t, int32_t> sizes[] = {{1920, 1080}, {4096, 3000}};

img_pipe::transform_state_ptr shared_pool_state() { return img_pipe::make_transform_state({}); }

img_pipe::transform_options options_for(int64_t threads) {
  img_pipe::transform_options o;
  o.thread_count = static_cast<uint32_t>(threads);
  return o;
}

void report(benchmark::State& state, const img_descriptor& dst, const img_descriptor& src, int64_t threads) {
  // Mono8 to BGRa8 at 1920 x 1080 without line padding is 2073600 + 8294400 = 10368000 bytes,
  // compared with a memcpy of 5184000. Widening the first term keeps the sum in 64 bits.
  const int64_t traffic = int64_t{src.size} + dst.size;
  state.SetBytesProcessed(state.iterations() * traffic);
  state.counters["threads"] = static_cast<double>(threads);
  // The rate flag divides by the elapsed time and the invert flag flips the result, leaving time
  // per call over memcpy time. With a 2 ms memcpy and 100 calls in 0.6 s, 0.2 / 0.6 inverts to 3.
  state.counters["x_memcpy"] = benchmark::Counter(memcpy_seconds(traffic) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// args: case index, size index, threads.
void BM_pipe(benchmark::State& state) {
  const pair_case& c = cases[state.range(0)];
  const auto [w, h] = sizes[state.range(1)];
  const int64_t threads = state.range(2);
  aligned_image src(c.src, w, h), dst(c.dst, w, h);
  auto ts = shared_pool_state();
  const img_pipe::transform_options options = options_for(threads);
  // This untimed call fills the cached set-up and shows that a pipe exists for the pair; if not,
  // the error keeps the timed loop from running.
  if (!img_pipe::transform_pipe2(*ts, dst.desc, src.desc, options)) state.SkipWithError("no pipe");
  for (auto _ : state) {
    img_pipe::transform_pipe2(*ts, dst.desc, src.desc, options);
    benchmark::ClobberMemory();
  }
  report(state, dst.desc, src.desc, threads);
}

// The kernels the pipe runs with the built-in parameters, called directly.
void BM_kernels(benchmark::State& state) {
  const pair_case& c = cases[state.range(0)];
  const auto [w, h] = sizes[state.range(1)];
  const int64_t threads = state.range(2);
  // The bayer image is the intermediate of case 2 alone, but it is allocated here for every case
  // to stay outside the timing.
  aligned_image src(c.src, w, h), dst(c.dst, w, h), bayer(fcc::RGGB, w, h);
  auto ts = shared_pool_state();
  // The kernels take no options argument, so the thread count is put on the state once, before the
  // first run.
  img_pipe::apply_transform_options(*ts, options_for(threads));
  const img_pipe::transform_params neutral;
  auto run = [&] {
    switch (state.range(0)) {
      case 0: img_pipe::functions::transform_by_edge_to_dst(*ts, dst.desc, src.desc, neutral); break;
      case 1: img_pipe::functions::transform_image(*ts, dst.desc, src.desc); break;
      case 2:
        // The packed 12-bit source is first unpacked to 8-bit Bayer, since the colour step reads
        // that intermediate.
        img_pipe::functions::transform_image(*ts, bayer.desc, src.desc);
        img_pipe::functions::transform_by_edge_to_dst(*ts, dst.desc, bayer.desc, neutral);
        break;
      default:
        img_pipe::functions::transform_image(*ts, dst.desc, src.desc);
        // Works in place on the Mono16 result, so it must follow the unpacking.
        img_pipe::apply_brightness_contrast_params(*ts, dst.desc, 0.0f, 0.0f);
        break;
    }
  };
  run();
  for (auto _ : state) {
    run();
    benchmark::ClobberMemory();
  }
  report(state, dst.desc, src.desc, threads);
}

// Yields 4 * 2 * 2 = 16 runs per benchmark. The order case, size, threads must match the
// state.range indices, and the limits 4 and 2 must match the lengths of cases and sizes.
void pair_args(benchmark::internal::Benchmark* b) {
  for (int64_t c = 0; c < 4; ++c)
    for (int64_t s = 0; s < 2; ++s)
      for (int64_t t : {1, 8}) b->Args({c, s, t});
  // Wall time is needed because the calling thread's CPU time leaves out the work done by pool
  // threads.
  b->ArgNames({"case", "size", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_pipe)->Apply(pair_args);
BENCHMARK(BM_kernels)->Apply(pair_args);

// Cached set-up plus dispatch: a 64 x 64 Mono8 -> BGRa8 pipe against its kernel alone.
void BM_small_pipe(benchmark::State& state) {
  aligned_image src(fcc::Y800, 64, 64), dst(fcc::BGR4, 64, 64);
  auto ts = shared_pool_state();
  for (auto _ : state) {
    // No call precedes the loop, so the first iteration bears the set-up and its cost is spread
    // over all iterations.
    img_pipe::transform_pipe2(*ts, dst.desc, src.desc, {});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_small_pipe)->Unit(benchmark::kNanosecond);

void BM_small_kernel(benchmark::State& state) {
  aligned_image src(fcc::Y800, 64, 64), dst(fcc::BGR4, 64, 64);
  auto ts = shared_pool_state();
  // Applies the same default options that BM_small_pipe passes per call, so the difference between
  // the two times is the pipe's own cost.
  img_pipe::apply_transform_options(*ts, {});
  for (auto _ : state) {
    img_pipe::functions::transform_image(*ts, dst.desc, src.desc);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_small_kernel)->Unit(benchmark::kNanosecond);

}  // namespace
