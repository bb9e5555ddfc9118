#include "img_pipe/band_runner.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "img/image_copy.h"
#include "img_pipe/futex.h"
#include "img_pipe/transform_state.h"

namespace img_pipe {

uint64_t init_runner(parallel_runner& runner, bool use_pool, parallel_kesil::worker_thread_pool* pool,
                     bool use_thread_count, int64_t thread_count) {
  if (use_pool) {
    add_ref_work_pool(pool);
    runner.pool = pool;
  } else {
    runner.pool = get_shared_work_pool();
  }
  runner.default_threads = use_thread_count ? static_cast<uint64_t>(thread_count) : hardware_thread_count();
  runner.threads_for_call = 1;
  return runner.default_threads;
}

void set_call_threads(parallel_runner& runner, unsigned n) {
  runner.threads_for_call = n != 0 ? n : runner.default_threads;
}

void release_runner(parallel_runner& runner) {
  release_work_pool(runner.pool);
  runner.pool = nullptr;
}

bool has_parallel_runner(const parallel_runner& runner) {
  return runner.pool != nullptr && runner.threads_for_call > 1;
}

bool has_parallel_runner(const transform_state& state) { return has_parallel_runner(state.runner); }

band_split split_bands(uint64_t rows, uint64_t threads) {
  if (threads <= 1 || rows < 128) return {};
  uint64_t n = threads;
  if (rows / threads < 64) n = std::min(rows / 64 + 1, threads);
  for (; n >= 2; --n) {
    uint64_t lines = rows / n;
    lines -= lines % 4;
    if (lines >= 64) return {n, lines};
  }
  return {};
}

img::img_descriptor make_band(const img::img_descriptor& image, uint64_t index, uint64_t lines, bool last) {
  img::img_descriptor band;
  band.type = image.type;
  band.width = image.width;
  const auto first = static_cast<int64_t>(index * lines);
  band.height = last ? static_cast<int32_t>(image.height - first) : static_cast<int32_t>(lines);
  uint32_t flags = image.flags;
  if (index == 0) {
    flags |= img::img_flag_lines_below;
  } else if (last) {
    flags |= img::img_flag_lines_above;
  } else {
    flags |= img::img_flag_lines_above | img::img_flag_lines_below;
  }
  band.flags = flags;
  const img::img_type_info info = img::get_img_type_info(image.type);
  const int planes = std::clamp(info.plane_count, 1, 4);
  for (int p = 0; p < planes; ++p) {
    const int32_t ydiv = info.plane_count > 1 ? info.planes[p].y_divisor : 1;
    band.planes[p].pitch = image.planes[p].pitch;
    band.planes[p].data =
        image.planes[p].data == nullptr ? nullptr
                                        : image.planes[p].data + static_cast<intptr_t>(image.planes[p].pitch) *
                                                                     (first / std::max(ydiv, 1));
  }
  band.size = img::calc_data_size(band.type, band.width, band.height);
  return band;
}

band_plan plan_bands(uint64_t rows, uint64_t threads, uint64_t line_bytes) {
  const band_split split = split_bands(rows, threads);
  if (split.count == 0 || line_bytes == 0)
    return {split.count, split.lines, std::min(split.count, max_band_workers)};
  const uint64_t traffic = rows * line_bytes;
  if (traffic < split_bytes) return {};
  uint64_t lines = band_bytes / line_bytes;
  lines = std::clamp<uint64_t>(lines - lines % 4, min_band_lines, split.lines);
  const uint64_t count = rows / lines;
  const uint64_t by_bytes = traffic / worker_bytes;
  const uint64_t workers = std::min({threads, count, by_bytes, max_band_workers});
  if (workers < 2) return {};
  return {count, lines, workers};
}

namespace {

// Bytes of one line of both images together.
uint64_t line_traffic(const img::img_descriptor& dst, const img::img_descriptor& src) {
  auto bytes = [](const img::img_descriptor& d) -> uint64_t {
    if (d.height <= 0) return 0;
    const int64_t n = img::calc_data_size64(d.type, d.width, d.height);
    return n > 0 ? static_cast<uint64_t>(n) / static_cast<uint64_t>(d.height) : 0;
  };
  return bytes(dst) + bytes(src);
}

// One split, shared by the splitting thread and the pool jobs it queued. A job
// can start after the last band has finished and the splitter has returned, so
// whoever lets go of it last hands it back for the next split.
struct band_context {
  std::atomic<int64_t> next_band{0};
  uint64_t band_count = 0;
  std::atomic<int32_t> remaining{0};  // bands not yet finished, waited on by the splitter
  std::atomic<int32_t> holders{0};    // queued jobs plus the splitter
  parallel_kesil::func_caller* job = nullptr;  // read only while bands remain
  img::img_descriptor dst{}, src{};
  uint64_t band_lines = 0;  // both images have the same height
};

// Contexts of finished splits, reused so that a split allocates nothing once
// as many contexts exist as splits ever ran at the same time. Never freed:
// pool jobs may let go of a context during process exit.
struct context_store {
  std::mutex mutex;
  std::vector<band_context*> spare;
};

context_store& store() {
  static context_store* s = [] {
    auto* p = new context_store;
    p->spare.reserve(16);
    return p;
  }();
  return *s;
}

band_context* take_context() {
  context_store& s = store();
  {
    std::lock_guard lock(s.mutex);
    if (!s.spare.empty()) {
      band_context* ctx = s.spare.back();
      s.spare.pop_back();
      return ctx;
    }
  }
  return new band_context;
}

void give_back(band_context* ctx) {
  context_store& s = store();
  std::lock_guard lock(s.mutex);
  s.spare.push_back(ctx);
}

void let_go(band_context* ctx) {
  if (ctx->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) give_back(ctx);
}

// A pool job: runs bands in order of next_band until none is left, so one
// wake-up serves as many bands as the worker gets to. The hand-out starts at
// the bottom: the last band carries the remainder (up to twice the others), and
// handed out last it would leave the other workers idle while it runs.
void run_bands(void* arg) {
  auto* ctx = static_cast<band_context*>(arg);
  for (;;) {
    const auto taken = static_cast<uint64_t>(ctx->next_band.fetch_add(1, std::memory_order_relaxed));
    if (taken >= ctx->band_count) break;
    const uint64_t index = ctx->band_count - 1 - taken;
    const bool last = taken == 0;
    const img::img_descriptor dst_band = make_band(ctx->dst, index, ctx->band_lines, last);
    const img::img_descriptor src_band = make_band(ctx->src, index, ctx->band_lines, last);
    ctx->job->call(dst_band, src_band);
    if (ctx->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) detail::futex_wake(&ctx->remaining, INT_MAX);
  }
  let_go(ctx);
}

void wait_for_bands(std::atomic<int32_t>& remaining) {
  for (int spin = 0; spin < 256; ++spin) {
    if (remaining.load(std::memory_order_acquire) == 0) return;
    __builtin_ia32_pause();
  }
  for (int y = 0; y < 16; ++y) {
    if (remaining.load(std::memory_order_acquire) == 0) return;
    std::this_thread::yield();
  }
  for (;;) {
    const int32_t v = remaining.load(std::memory_order_acquire);
    if (v == 0) return;
    detail::futex_wait(&remaining, v);
  }
}

}  // namespace

void run_banded(const parallel_runner& runner, parallel_kesil::func_caller& job, const img::img_descriptor& dst,
                const img::img_descriptor& src) {
  if (runner.pool == nullptr || dst.height != src.height) {
    job.call(dst, src);
    return;
  }
  const band_plan plan = plan_bands(src.height > 0 ? static_cast<uint64_t>(src.height) : 0, runner.threads_for_call,
                                    line_traffic(dst, src));
  if (plan.count == 0) {
    job.call(dst, src);
    return;
  }
  band_context* ctx = take_context();
  ctx->next_band.store(0, std::memory_order_relaxed);
  ctx->band_count = plan.count;
  ctx->band_lines = plan.lines;
  ctx->remaining.store(static_cast<int32_t>(plan.count), std::memory_order_relaxed);
  ctx->holders.store(static_cast<int32_t>(plan.workers) + 1, std::memory_order_relaxed);
  ctx->job = &job;
  ctx->dst = dst;
  ctx->src = src;
  parallel_kesil::job jobs[max_band_workers];
  for (uint64_t i = 0; i < plan.workers; ++i) jobs[i] = parallel_kesil::job{ctx, &run_bands};
  if (!runner.pool->enqueue(jobs, plan.workers)) {
    // A stopping pool takes no jobs: run the whole images here.
    give_back(ctx);
    job.call(dst, src);
    return;
  }
  wait_for_bands(ctx->remaining);
  let_go(ctx);
}

void run_banded(const transform_state& state, parallel_kesil::func_caller& job, const img::img_descriptor& dst,
                const img::img_descriptor& src) {
  run_banded(state.runner, job, dst, src);
}

brightness_contrast brightness_contrast_coeffs(float brightness, float contrast) {
  // A contrast or brightness that is not a number clamps to the upper limit.
  const float c = std::isnan(contrast) ? 2.0f : std::clamp(contrast, -2.0f, 2.0f);
  const float b = std::isnan(brightness) ? 1.0f : std::clamp(brightness, -1.0f, 1.0f);
  if (c > 0.0f) return {1.0f + c, std::fma(c, -0.5f, b)};
  if (c < 0.0f) return {std::fma(c, 0.5f, 1.0f), std::fma(c, -0.25f, b)};
  return {1.0f, b};
}

saturation_hue saturation_hue_coeffs(float saturation, float hue) {
  const float angle = hue * 3.1415927f;
  const float a = saturation * std::cos(angle);
  const float b = saturation * std::sin(angle);
  return {a, b, (1.0f - (a + b)) * 0.5f};
}

void copy_chroma_planes(const img::img_descriptor& dst, const img::img_descriptor& src) {
  if (dst.height <= 0) return;
  const int32_t bytes = dst.type == img::fcc::YUGp ? dst.width * 2 : dst.width;
  for (int p = 1; p <= 2; ++p) {
    img::copy_lines(dst.planes[p].data, dst.planes[p].pitch, src.planes[p].data, src.planes[p].pitch, dst.height,
                    bytes);
  }
}

}  // namespace img_pipe
