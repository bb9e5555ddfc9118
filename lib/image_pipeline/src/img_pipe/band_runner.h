#pragma once

// Splitting a conversion into horizontal bands that run at the same time on
// the worker pool. Every band is described by descriptors of its own that
// point into the full images; the same job runs on every band pair.

#include <cstdint>
#include <utility>

#include "img/img_descriptor.h"
#include "img_pipe/work_pool.h"

namespace img_pipe {

struct transform_state;

namespace parallel_kesil {

// A band job.
class func_caller {
 public:
  virtual void call(const img::img_descriptor& dst, const img::img_descriptor& src) = 0;

 protected:
  ~func_caller() = default;
};

// A band job holding a callable f(dst band, src band).
template <class F>
class func_instance final : public func_caller {
 public:
  explicit func_instance(F fn) : fn_(std::move(fn)) {}
  void call(const img::img_descriptor& dst, const img::img_descriptor& src) override { fn_(dst, src); }

 private:
  F fn_;
};

}  // namespace parallel_kesil

// The parallel runner of a transform state.
struct parallel_runner {
  parallel_kesil::worker_thread_pool* pool = nullptr;  // one reference held, may be null
  uint64_t default_threads = 0;
  uint64_t threads_for_call = 1;
};

struct band_split {
  uint64_t count = 0;  // 0: do not split
  uint64_t lines = 0;  // lines of every band but the last
  friend constexpr bool operator==(const band_split&, const band_split&) = default;
};

// Takes the pool reference (the given pool with use_pool, else the shared
// pool) and sets the thread counts; returns default_threads.
uint64_t init_runner(parallel_runner& runner, bool use_pool, parallel_kesil::worker_thread_pool* pool,
                     bool use_thread_count, int64_t thread_count);
void set_call_threads(parallel_runner& runner, unsigned n);
void release_runner(parallel_runner& runner);
bool has_parallel_runner(const parallel_runner& runner);
bool has_parallel_runner(const transform_state& state);

// Bands of at least 64 lines, a multiple of 4 high; {0, 0} for no split.
band_split split_bands(uint64_t rows, uint64_t threads);

// How run_banded cuts an image: `count` bands of `lines` lines (the last takes
// the remainder) handed out to `workers` pool jobs, each of which runs bands
// until none is left. Bands hold about band_bytes of both images together (a
// share of a core's cache), never fewer than min_band_lines lines, a multiple
// of 4, and never more lines than split_bands gives; every worker brings at
// least worker_bytes, so small images wake fewer threads. Images of less than
// split_bytes of traffic are not split at all: waking a sleeping worker costs
// the splitter and the worker tens of microseconds each, more than a single
// thread needs for such an image. {0, 0, 0}: no split.
struct band_plan {
  uint64_t count = 0;
  uint64_t lines = 0;
  uint64_t workers = 0;
  friend constexpr bool operator==(const band_plan&, const band_plan&) = default;
};
inline constexpr uint64_t band_bytes = 256 * 1024;
inline constexpr uint64_t min_band_lines = 32;
inline constexpr uint64_t worker_bytes = 256 * 1024;
inline constexpr uint64_t max_band_workers = 64;
inline constexpr uint64_t split_bytes = 4 * 1024 * 1024;
// `line_bytes`: bytes of one line of source and destination together; 0 gives
// the thread-count split of split_bands with one worker per band.
band_plan plan_bands(uint64_t rows, uint64_t threads, uint64_t line_bytes);

// Band `index` of `image` with `lines` lines per band (the last band takes the remainder).
img::img_descriptor make_band(const img::img_descriptor& image, uint64_t index, uint64_t lines, bool last);

// Runs the job over the whole images, split into bands when the runner allows;
// returns when every band has run.
void run_banded(const parallel_runner& runner, parallel_kesil::func_caller& job, const img::img_descriptor& dst,
                const img::img_descriptor& src);
void run_banded(const transform_state& state, parallel_kesil::func_caller& job, const img::img_descriptor& dst,
                const img::img_descriptor& src);

// Runs fn(dst band, src band) through run_banded.
template <class F>
void run_banded_fn(const transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                   F&& fn) {
  parallel_kesil::func_instance<std::decay_t<F>> job(std::forward<F>(fn));
  run_banded(state, job, dst, src);
}

// Kernel helpers shared by the colour kernels.
struct brightness_contrast {
  float scale;
  float offset;
};
struct saturation_hue {
  float a;
  float b;
  float c;
};
brightness_contrast brightness_contrast_coeffs(float brightness, float contrast);
saturation_hue saturation_hue_coeffs(float saturation, float hue);

// Copies planes 1 and 2 of a "YU8p" or "YUGp" image.
void copy_chroma_planes(const img::img_descriptor& dst, const img::img_descriptor& src);

}  // namespace img_pipe
