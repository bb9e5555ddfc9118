#pragma once

// A conversion between two image types, set up once and run for many images.
// The state caches the pipe of the last (dst, src) pair, the kernel providers
// the processor and the caller allow, the parallel runner with its pool
// reference, a scratch arena for intermediate images and the lookup tables.
// One thread uses a state at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "img/img_descriptor.h"
#include "img_pipe/band_runner.h"
#include "img_pipe/lut_context.h"
#include "img_pipe/transform_provider.h"
#include "img_pipe/work_pool.h"

namespace img_pipe {

struct transform_state;

struct transform_state_params {
  int64_t thread_count = 0;
  bool use_thread_count = false;  // otherwise hardware_thread_count()
  parallel_kesil::worker_thread_pool* pool = nullptr;  // with use_pool; null: no pool
  bool use_pool = false;          // otherwise the shared pool
  bool create_lut = false;        // create the lut_context at once
};

// Per-call options; also the head of pipe_params.
struct transform_options {
  uint32_t cpu_mask = 0;      // 0: the detected level
  uint32_t thread_count = 0;  // 0: the state's default
  bool copy_if_no_pipe = false;
};

// Image adjustments handed to every pipe; default-constructed it is the
// built-in record that transform_pipe2 passes.
struct pipe_params : transform_options {
  pipe_params() { copy_if_no_pipe = true; }

  bool force_matrix_debayer = false;
  bool color_matrix_enable = false;
  float color_matrix[9] = {1.40625f,   -0.203125f, -0.203125f, -0.203125f, 1.40625f,
                           -0.203125f, -0.203125f, -0.203125f, 1.40625f};
  bool whitebalance_enable = false;
  float whitebalance_gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float saturation = 1.0f;
  float hue = 0.0f;
  int32_t brightness = 0;  // 1/256 units
  int32_t contrast = 0;    // 1/256 units
  int32_t sharpness = 0;
  int32_t denoise = 0;
  float gamma = 1.0f;
  bool tonemapping_enable = false;
  bool tonemapping_manual = false;
  float tonemapping_intensity = 1.0f;
  float tonemapping_auto_param = 0.0f;
  float tonemapping_factors[4] = {};
  bool smooth_2x2_y8 = false;
  bool empia_fix = false;
  bool r208_pixelfix = false;
  int32_t polarization_mode = 0;
  float pwl_gain_db = 0.0f;
  bool bayer_smooth_2x2 = false;
};

// Written only by automatic tonemapping; callers pass it zeroed.
struct pipe_feedback {
  uint8_t tonemapping_enable = 0;
  uint8_t tonemapping_manual = 0;
  float tonemapping_intensity = 0.0f;
  float tonemapping_auto_param = 0.0f;
  float tonemapping_factors[4] = {};
  uint8_t valid = 0;
};

using pipe_run_fn = bool (*)(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                             const pipe_params* params, pipe_feedback* feedback);
using pipe_run_inplace_fn = bool (*)(transform_state& state, const img::img_descriptor& image,
                                     const pipe_params* params, pipe_feedback* feedback);

// A pipe's description; all zero: the pair has no pipe.
struct transform_pipe_desc {
  pipe_run_fn run = nullptr;
  pipe_run_inplace_fn run_inplace = nullptr;
  uint8_t caps[10] = {};
  uint64_t scratch_bytes = 0;
};

struct scratch_arena {
  uint64_t used = 0;
  uint64_t capacity = 0;
  uint8_t* block = nullptr;  // aligned to 32 bytes, null when capacity is 0
};

struct transform_state {
  uint32_t cpu_mask = 0;  // mask `providers` was built for
  img::img_format dst_format;
  img::img_format src_format;
  transform_pipe_desc pipe;
  parallel_runner runner;
  scratch_arena scratch;
  lut_context* lut = nullptr;
  std::vector<transform_provider>* providers = nullptr;
};

struct transform_state_deleter {
  void operator()(transform_state* state) const;
};
using transform_state_ptr = std::unique_ptr<transform_state, transform_state_deleter>;

// Life cycle. create_transform_state stores the state in `out` in any case.
bool create_transform_state(transform_state*& out, const transform_state_params& params);
transform_state_ptr make_transform_state(const transform_state_params& params);
void destroy_transform_state(transform_state* state);

// Set-up: false (and the cached pipe cleared) when no pipe exists for the
// pair or an image size does not fit the 32-bit size field.
bool setup_transform_pipe(const transform_state_ptr& state, const img::img_format& dst, const img::img_format& src);
bool setup_transform_pipe(transform_state& state, const img::img_format& dst, const img::img_format& src);
bool setup_transform_pipe_reset(const transform_state_ptr& state, const img::img_format& dst,
                                const img::img_format& src);
bool setup_transform_pipe_reset(transform_state& state, const img::img_format& dst, const img::img_format& src);
bool setup_transform_inplace(transform_state& state, const img::img_format& image);
bool setup_transform_inplace_reset(transform_state& state, const img::img_format& image);

// Runs the pipe of the pair (setting it up when the pair changed) with the
// built-in pipe_params. False when no pipe exists or when the pipe could not
// write the destination at this size (no kernel of any level takes it); the
// destination is then as it was.
bool transform_pipe2(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                     const transform_options& options);
bool transform_pipe2(const transform_state_ptr& state, const img::img_descriptor& dst,
                     const img::img_descriptor& src, const transform_options& options);
// With the caller's params and feedback and the copy fall-back (the result is
// false after a fall-back copy as well).
bool transform_pipe(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                    const pipe_params& params, pipe_feedback* feedback);
bool transform_inplace(transform_state& state, const img::img_descriptor& image, const pipe_params& params,
                       pipe_feedback* feedback);

// Scratch arena. The first form gives null for 0 bytes, the second the current position.
void* allocate_scratch(transform_state& state, size_t n);
void* allocate_scratch_or_position(transform_state& state, size_t n);
void* allocate_scratch_for_format(transform_state& state, img::fourcc_type fourcc, int32_t width, int32_t height);
img::img_descriptor make_scratch_descriptor(transform_state& state, const img::img_format& format);
img::img_descriptor make_scratch_descriptor(transform_state& state, img::fourcc_type fourcc, int32_t width,
                                            int32_t height);
// Sets the arena to n bytes (used = 0); false when the block cannot be allocated.
bool reserve_scratch(transform_state& state, uint64_t n);

// Look-up tables.
lut_context* get_or_create_lut_context(transform_state& state);
// Whether a gamma changes the image: finite, positive and not 1.0. Any other
// value (NaN, infinite, zero or negative, among them the tables' own "not
// built" marker -1.0) counts as 1.0, no gamma.
bool gamma_applies(float gamma);
// The gamma tables for `gamma` (a gamma that does not apply gives the tables
// of 1.0), rebuilt only when the gamma changed; never tables not yet built.
const img_filter::gamma_luts* get_lut_context(transform_state& state, float gamma);
// The PWL gain tables for the gain (dB) and white-balance gains, rebuilt only when they changed.
const img_filter::pwl_gain_luts* get_pwl_gain_luts(transform_state& state, float gain_db, bool wb_enable,
                                                   const float gains[4]);
// Clears the valid flag of the automatic tonemapping history (when the context exists).
void reset_tonemap_history(transform_state& state);

// Decisions on pipe_params.
bool needs_color_processing(const pipe_params& params);
bool needs_mono_processing(const pipe_params& params);

// Applies the state's options to the runner and the provider list (the
// preparation step of a conversion).
void apply_transform_options(transform_state& state, const transform_options& options);

}  // namespace img_pipe

namespace img_pipe {

// Hook for pipes that live outside the pipe table (test stand-ins): consulted
// before the table. Returns the previous hook; null removes it.
using pipe_lookup_fn = bool (*)(transform_pipe_desc& out, const img::img_format& dst, const img::img_format& src);
pipe_lookup_fn set_extra_pipe_finder(pipe_lookup_fn finder);

}  // namespace img_pipe
