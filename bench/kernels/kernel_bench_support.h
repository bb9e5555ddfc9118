#pragma once

// What the kernel benchmarks share: aligned pre-filled buffers, one worker
// pool for the binary, the band runner call, the Mpx/s and GB/s counters,
// memcpy of a kernel's traffic and the kernel's traffic floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "img/img_descriptor.h"
#include "img/img_type_info.h"
#include "img/simd_level.h"
#include "img_pipe/band_runner.h"
#include "img_pipe/work_pool.h"
#include "traffic_floor.h"

namespace kernel_bench {

namespace f = img::fcc;
using kernel_call = std::function<void(const img::img_descriptor&, const img::img_descriptor&)>;

struct buffer {
  explicit buffer(size_t n) : size(n), data(static_cast<uint8_t*>(std::aligned_alloc(64, (n + 63) / 64 * 64))) {}
  ~buffer() { std::free(data); }
  size_t size;
  uint8_t* data;
};

struct images {
  images(img::fourcc_type st, img::fourcc_type dt, int32_t w, int32_t h)
      : src(static_cast<size_t>(img::calc_data_size64(st, w, h))), dst(static_cast<size_t>(img::calc_data_size64(dt, w, h))) {
    std::mt19937 rng(1);
    for (size_t i = 0; i < src.size; ++i) src.data[i] = static_cast<uint8_t>(rng());
    std::memset(dst.data, 0, dst.size);
    s = img::make_img_descriptor_for_memory(img::make_img_format(st, w, h), src.data);
    d = img::make_img_descriptor_for_memory(img::make_img_format(dt, w, h), dst.data);
  }
  buffer src, dst;
  img::img_descriptor s{}, d{};
};

// One pool for the whole binary, with a thread per processor.
inline img_pipe::parallel_kesil::worker_thread_pool* pool() {
  static img_pipe::parallel_kesil::worker_thread_pool* p = [] {
    img_pipe::pool_create_params params;
    params.name = "bench";
    params.thread_count = std::max(1u, img_pipe::hardware_thread_count());
    params.max_threads = 64;
    return img_pipe::create_work_pool(params);
  }();
  return p;
}

inline unsigned all_threads() { return std::max(1u, img_pipe::hardware_thread_count()); }

inline void run_banded(const kernel_call& k, const img::img_descriptor& d, const img::img_descriptor& s, unsigned threads) {
  if (threads <= 1) {
    k(d, s);
    return;
  }
  img_pipe::parallel_runner runner;
  runner.pool = pool();
  runner.default_threads = threads;
  runner.threads_for_call = threads;
  img_pipe::parallel_kesil::func_instance job(k);
  img_pipe::run_banded(runner, job, d, s);
}

inline void report(benchmark::State& state, int32_t w, int32_t h, double bytes) {
  const double n = static_cast<double>(state.iterations());
  state.counters["Mpx/s"] = benchmark::Counter(n * w * h / 1e6, benchmark::Counter::kIsRate);
  state.counters["GB/s"] = benchmark::Counter(n * bytes / 1e9, benchmark::Counter::kIsRate);
}

// memcpy moving the same traffic as a kernel: (source + destination) / 2 bytes
// read and as many written.
inline void bench_memcpy(benchmark::State& state, int32_t w, int32_t h, int64_t bytes, unsigned threads) {
  const auto row = static_cast<int32_t>(bytes / h);
  images im(f::Y800, f::Y800, row, h);
  const kernel_call copy = [](const img::img_descriptor& d, const img::img_descriptor& s) {
    std::memcpy(d.planes[0].data, s.planes[0].data, static_cast<size_t>(s.width) * s.height);
  };
  for (auto _ : state) {
    run_banded(copy, im.d, im.s, threads);
    benchmark::ClobberMemory();
  }
  report(state, w, h, 2.0 * static_cast<double>(row) * h);
}

// The kernel's own traffic with no compute, through the same band runner: the
// bus floor for a kernel from src to dst (see traffic_floor_avx2.cpp).
inline void bench_traffic_floor(benchmark::State& state, img::fourcc_type src, img::fourcc_type dst, int32_t w,
                                int32_t h, unsigned threads) {
  if ((img::get_simd_level() & img::simd_avx2) == 0) {
    state.SkipWithError("AVX2 not available on this CPU");
    return;
  }
  images im(src, dst, w, h);
  const kernel_call floor = [](const img::img_descriptor& d, const img::img_descriptor& s) {
    benchmark::DoNotOptimize(traffic_floor(d, s));
  };
  for (auto _ : state) {
    run_banded(floor, im.d, im.s, threads);
    benchmark::ClobberMemory();
  }
  report(state, w, h, static_cast<double>(im.src.size + im.dst.size));
}

}  // namespace kernel_bench
