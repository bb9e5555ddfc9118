// The worker pool's overhead and scaling: a streaming copy kernel run through
// transform_pipe2 in bands, against memcpy of the same bytes on one thread and
// split across the same number of threads.

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "img_pipe/transform_functions.h"
#include "img_pipe/transform_state.h"
#include "img_pipe/work_pool.h"

namespace {

using img::img_descriptor;

constexpr int32_t big_w = 4096;
constexpr int32_t big_h = 3000;
constexpr img::fourcc_type type = img::fcc::BGR4;

// Copies each line with non-temporal 16-byte stores (pitches and widths of the
// benchmark images are multiples of 16).
void streaming_copy(img_descriptor dst, img_descriptor src) {
  const int32_t bytes = img::calc_line_bytes(src.type, src.width);
  for (int32_t y = 0; y < src.height; ++y) {
    const auto* s = reinterpret_cast<const __m128i*>(src.line(y));
    auto* d = reinterpret_cast<__m128i*>(dst.line(y));
    for (int32_t i = 0; i < bytes / 16; ++i) _mm_stream_si128(d + i, _mm_load_si128(s + i));
  }
}

constexpr img_pipe::fcc_transform_entry copy_rows[] = {{type, type, 4, 1, 4, 1, &streaming_copy}};
img_pipe::fcc_transform_table copy_table() { return {copy_rows, std::size(copy_rows)}; }
constexpr img_pipe::table_getter copy_tables[] = {&copy_table};

void copy_provider(img::simd_level, std::vector<img_pipe::transform_provider>& out) {
  img_pipe::transform_provider p;
  p.required_mask = img::simd_plain;
  p.tables = copy_tables;
  out.push_back(p);
}

bool copy_pipe_run(img_pipe::transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                   const img_pipe::pipe_params*, img_pipe::pipe_feedback*) {
  return img_pipe::functions::transform_image(state, dst, src);
}

bool copy_pipe(img_pipe::transform_pipe_desc& out, const img::img_format& dst, const img::img_format& src) {
  if (dst.fourcc != type || src.fourcc != type) return false;
  out = {};
  out.run = &copy_pipe_run;
  return true;
}

struct aligned_image {
  std::unique_ptr<uint8_t, decltype(&std::free)> mem{nullptr, &std::free};
  img_descriptor desc;
  aligned_image(int32_t w, int32_t h) {
    const img::img_format f = img::make_img_format(type, w, h);
    mem.reset(static_cast<uint8_t*>(std::aligned_alloc(64, static_cast<size_t>(f.size))));
    std::memset(mem.get(), 0x5A, static_cast<size_t>(f.size));
    desc = img::make_img_descriptor_for_memory(f, mem.get());
  }
};

struct bench_setup {
  bench_setup() {
    img_pipe::register_provider_builder(&copy_provider);
    img_pipe::set_extra_pipe_finder(&copy_pipe);
  }
};
const bench_setup setup;

unsigned all_threads() { return std::max(1u, img_pipe::hardware_thread_count()); }

img_pipe::transform_state_ptr state_for(img_pipe::parallel_kesil::worker_thread_pool* pool, int64_t threads) {
  img_pipe::transform_state_params p;
  p.use_pool = true;
  p.pool = pool;
  p.use_thread_count = true;
  p.thread_count = threads;
  return img_pipe::make_transform_state(p);
}

// A state over a pool of its own with `threads` workers (the state holds the pool).
img_pipe::transform_state_ptr pooled_state(unsigned threads) {
  auto* pool = img_pipe::create_work_pool({"bench", threads, 0, 0, false});
  auto ts = state_for(pool, threads);
  img_pipe::release_work_pool(pool);
  return ts;
}

void set_bytes(benchmark::State& state, int64_t bytes) {
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_banded_copy(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0) == 0 ? all_threads() : state.range(0));
  auto ts = pooled_state(threads);
  aligned_image src(big_w, big_h), dst(big_w, big_h);
  for (auto _ : state) {
    if (!img_pipe::transform_pipe2(*ts, dst.desc, src.desc, {})) state.SkipWithError("no pipe");
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = threads;
  set_bytes(state, src.desc.size);
}
BENCHMARK(BM_banded_copy)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_memcpy_one_thread(benchmark::State& state) {
  aligned_image src(big_w, big_h), dst(big_w, big_h);
  for (auto _ : state) {
    std::memcpy(dst.mem.get(), src.mem.get(), static_cast<size_t>(src.desc.size));
    benchmark::ClobberMemory();
  }
  set_bytes(state, src.desc.size);
}
BENCHMARK(BM_memcpy_one_thread)->UseRealTime()->Unit(benchmark::kMillisecond);

// A fixed group of threads that each copy their share of the bytes per round.
class split_group {
 public:
  explicit split_group(unsigned n) {
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this, i, n] { loop(i, n); });
  }
  ~split_group() {
    {
      std::lock_guard lock(m_);
      quit_ = true;
      ++generation_;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void run(uint8_t* dst, const uint8_t* src, size_t bytes) {
    std::unique_lock lock(m_);
    dst_ = dst;
    src_ = src;
    bytes_ = bytes;
    done_ = 0;
    ++generation_;
    cv_.notify_all();
    done_cv_.wait(lock, [this] { return done_ == threads_.size(); });
  }

 private:
  void loop(unsigned index, unsigned n) {
    uint64_t seen = 0;
    for (;;) {
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (quit_) return;
      const size_t share = bytes_ / n / 64 * 64;
      const size_t begin = share * index;
      const size_t len = index + 1 == n ? bytes_ - begin : share;
      uint8_t* d = dst_ + begin;
      const uint8_t* s = src_ + begin;
      lock.unlock();
      std::memcpy(d, s, len);
      lock.lock();
      if (++done_ == threads_.size()) done_cv_.notify_one();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable cv_, done_cv_;
  uint64_t generation_ = 0;
  size_t done_ = 0;
  bool quit_ = false;
  uint8_t* dst_ = nullptr;
  const uint8_t* src_ = nullptr;
  size_t bytes_ = 0;
};

void BM_memcpy_split(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0) == 0 ? all_threads() : state.range(0));
  aligned_image src(big_w, big_h), dst(big_w, big_h);
  split_group group(threads);
  for (auto _ : state) {
    group.run(dst.mem.get(), src.mem.get(), static_cast<size_t>(src.desc.size));
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = threads;
  set_bytes(state, src.desc.size);
}
BENCHMARK(BM_memcpy_split)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// Calls through `ts` on a w x h image.
void run_calls(benchmark::State& state, const img_pipe::transform_state_ptr& ts, int32_t w, int32_t h) {
  aligned_image src(w, h), dst(w, h);
  for (auto _ : state) {
    img_pipe::transform_pipe2(*ts, dst.desc, src.desc, {});
    benchmark::ClobberMemory();
  }
}

// The cost of one call on a small image (not split: under 128 lines).
void BM_small_call(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));
  run_calls(state, state_for(nullptr, 1), side, side);
}
BENCHMARK(BM_small_call)->Arg(64)->Unit(benchmark::kMicrosecond);

// The same call on a state with the shared-size pool: the split decision and look-up cost.
void BM_small_call_pooled(benchmark::State& state) { run_calls(state, pooled_state(8), 64, 64); }
BENCHMARK(BM_small_call_pooled)->Unit(benchmark::kMicrosecond);

// Pool overhead per split call: 512 x 1024 BGRa (4 MiB of traffic), the
// smallest image that the band runner splits (16 bands of 64 lines on 8
// workers), against the same call on one thread.
void BM_split_call_overhead(benchmark::State& state) { run_calls(state, pooled_state(8), 512, 1024); }
BENCHMARK(BM_split_call_overhead)->UseRealTime()->Unit(benchmark::kMicrosecond);
void BM_split_call_whole(benchmark::State& state) { run_calls(state, state_for(nullptr, 1), 512, 1024); }
BENCHMARK(BM_split_call_whole)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
