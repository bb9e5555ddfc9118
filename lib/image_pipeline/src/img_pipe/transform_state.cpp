/*
 * Looks up the conversion for a pair of image formats, caches it in a transform state and runs it
 * on images. A run first checks that both images have memory, then compares their type and size
 * with the cached pair, looks the pipe up again when they differ, brings the thread count and
 * provider list up to date and calls the pipe. Installing a pipe also sizes the scratch arena,
 * from which the pipe takes its intermediate images; the arena is rewound after the run. Lookup
 * tables are created on demand and live as long as the state.
 */
#include "img_pipe/transform_state.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <new>

#include "img/image_copy.h"
#include "img/simd_level.h"
#include "img_pipe/filter_routines.h"
#include "img_pipe/pipe_table.h"
#include "img_pipe/profiler.h"
#include "kernels/tonemap.h"

namespace img_pipe {
namespace {

// Shared by all states and threads of the process. The acquire load in lookup_pipe pairs with the
// exchange in set_extra_pipe_finder, so a thread that sees a new hook also sees what was written
// before it was set.
std::atomic<pipe_lookup_fn> extra_pipe_finder{nullptr};

// Has to be passed to the delete as well as to the new, because memory from the aligned operator
// new must be released with the same alignment.
constexpr std::align_val_t scratch_alignment{32};

bool lookup_pipe(transform_pipe_desc& out, const img::img_format& dst, const img::img_format& src) {
  if (pipe_lookup_fn extra = extra_pipe_finder.load(std::memory_order_acquire)) {
    if (extra(out, dst, src)) return true;
  }
  return find_transform_pipe(out, dst, src);
}

// Resets the whole arena, not just the pointer, so a second call does nothing and later
// allocations find a capacity of 0.
void free_scratch(scratch_arena& arena) {
  if (arena.block != nullptr) ::operator delete(arena.block, scratch_alignment);
  arena = {};
}

// Leaves the runner, providers and lookup tables alone. With run and run_inplace null, the next
// conversion repeats the look-up instead of using a stale pipe.
void clear_pipe(transform_state& state) {
  state.dst_format = {};
  state.src_format = {};
  state.pipe = {};
  free_scratch(state.scratch);
}

// Sizes beyond the 32-bit size field cannot be described by a descriptor.
bool fits(const img::img_format& f) { return img::fits_size_field(f.fourcc, f.width, f.height); }

// Caches a found pipe with its scratch block; false (pipe cleared) when the
// block cannot be allocated.
bool cache_pipe(transform_state& state, const transform_pipe_desc& desc, const img::img_format& dst,
                const img::img_format& src) {
  state.pipe = desc;
  state.dst_format = dst;
  state.src_format = src;
  if (!reserve_scratch(state, desc.scratch_bytes)) {
    clear_pipe(state);
    return false;
  }
  return true;
}

// Finds and caches the pipe of the pair; false (pipe cleared) when none or
// when its scratch block cannot be allocated.
bool install_pipe(transform_state& state, const img::img_format& dst, const img::img_format& src) {
  transform_pipe_desc desc;
  if (!fits(dst) || !fits(src) || !lookup_pipe(desc, dst, src)) {
    clear_pipe(state);
    return false;
  }
  return cache_pipe(state, desc, dst, src);
}

// Strides and plane addresses are not compared, so images of equal type and size share one cached
// pipe even when their memory is laid out differently.
bool same_pair(const img::img_format& cached, const img::img_descriptor& image) {
  return cached.fourcc == image.type && cached.width == image.width && cached.height == image.height;
}

// Returns the function to run, or null when an image has no usable memory or no pipe is found. The
// cached pair is tested together with run, because an in-place set-up stores the same format on
// both sides and may leave run null; a conversion between two such images then needs its own
// look-up.
pipe_run_fn prepare(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                    const transform_options& options) {
  if (!img::covers_image(dst) || !img::covers_image(src)) return nullptr;
  if (!same_pair(state.dst_format, dst) || !same_pair(state.src_format, src) || state.pipe.run == nullptr) {
    // install_pipe refuses (and clears) sizes beyond the 32-bit size field.
    if (!install_pipe(state, img::make_img_format(dst.type, dst.width, dst.height),
                      img::make_img_format(src.type, src.width, src.height))) {
      return nullptr;
    }
    if (state.pipe.run == nullptr) return nullptr;
  }
  // Comes after the look-up, so a pair without a pipe does not cause the provider list to be
  // rebuilt.
  apply_transform_options(state, options);
  return state.pipe.run;
}

}  // namespace

// The returned hook lets a caller restore the earlier one. Pipes already cached in states stay in
// use until their next look-up.
pipe_lookup_fn set_extra_pipe_finder(pipe_lookup_fn finder) {
  return extra_pipe_finder.exchange(finder, std::memory_order_acq_rel);
}

// Rebuilds the provider list only when the effective mask changes. For example, a first call with
// cpu_mask 0x5 builds a list limited to plain and SSE4.1, a second call with 0x5 returns early,
// and a later call with 0 switches to the detected level. Provider builders registered in between
// are not noticed while the mask stays the same.
void apply_transform_options(transform_state& state, const transform_options& options) {
  // Must stay ahead of the early return below, since the thread count can differ from call to call
  // while the mask does not.
  set_call_threads(state.runner, options.thread_count);
  const uint32_t mask = options.cpu_mask != 0 ? options.cpu_mask : img::get_simd_level();
  if (mask == state.cpu_mask && state.providers != nullptr) return;
  auto list = build_provider_list(mask);
  if (state.providers == nullptr) {
    state.providers = new std::vector<transform_provider>(std::move(list));
  } else {
    *state.providers = std::move(list);
  }
  // Recorded last: if building the list throws, the old mask still describes the old list.
  state.cpu_mask = mask;
}

bool create_transform_state(transform_state*& out, const transform_state_params& params) {
  (void)img::get_simd_level();
  auto* state = new transform_state;
  init_runner(state->runner, params.use_pool, params.pool, params.use_thread_count, params.thread_count);
  if (params.create_lut) get_or_create_lut_context(*state);
  out = state;
  return true;
}

transform_state_ptr make_transform_state(const transform_state_params& params) {
  transform_state* state = nullptr;
  create_transform_state(state, params);
  return transform_state_ptr(state);
}

// The state owns its provider list, tables and scratch block, and gives up its hold on the pool
// through release_runner. Pointers obtained from the scratch or table functions end here.
void destroy_transform_state(transform_state* state) {
  if (state == nullptr) return;
  delete state->providers;
  delete state->lut;
  free_scratch(state->scratch);
  release_runner(state->runner);
  delete state;
}

void transform_state_deleter::operator()(transform_state* state) const { destroy_transform_state(state); }

// Looks the pair up even when it is already cached, unlike a conversion call. Calling it
// beforehand moves the look-up and the scratch allocation out of the first conversion.
bool setup_transform_pipe(transform_state& state, const img::img_format& dst, const img::img_format& src) {
  return install_pipe(state, dst, src);
}

bool setup_transform_pipe(const transform_state_ptr& state, const img::img_format& dst, const img::img_format& src) {
  return state != nullptr && setup_transform_pipe(*state, dst, src);
}

// The tonemapping history is cleared first, so it is gone even when the set-up fails.
bool setup_transform_pipe_reset(transform_state& state, const img::img_format& dst, const img::img_format& src) {
  reset_tonemap_history(state);
  return setup_transform_pipe(state, dst, src);
}

bool setup_transform_pipe_reset(const transform_state_ptr& state, const img::img_format& dst,
                                const img::img_format& src) {
  return state != nullptr && setup_transform_pipe_reset(*state, dst, src);
}

// Uses only the in-place look-up, without the extra hook. Storing the image format as both
// destination and source is what lets transform_inplace recognise the cached pipe.
bool setup_transform_inplace(transform_state& state, const img::img_format& image) {
  transform_pipe_desc desc;
  if (!fits(image) || !find_inplace_pipe(desc, image)) {
    clear_pipe(state);
    return false;
  }
  return cache_pipe(state, desc, image, image);
}

bool setup_transform_inplace_reset(transform_state& state, const img::img_format& image) {
  reset_tonemap_history(state);
  return setup_transform_inplace(state, image);
}

// The caller's options act only through the state, as the pipe itself receives the defaults. There
// is no copy fall-back here, whatever copy_if_no_pipe says, and the feedback is dropped.
bool transform_pipe2(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                     const transform_options& options) {
  profiler_scope scope("transform_pipe");
  const pipe_run_fn run = prepare(state, dst, src, options);
  bool written = false;
  if (run != nullptr) {
    static const pipe_params defaults;
    pipe_feedback feedback;
    written = run(state, dst, src, &defaults, &feedback);
  }
  // Rewinds the arena but keeps its block for the next image, so scratch pointers must not be used
  // after the call.
  state.scratch.used = 0;
  return written;
}

bool transform_pipe2(const transform_state_ptr& state, const img::img_descriptor& dst,
                     const img::img_descriptor& src, const transform_options& options) {
  return state != nullptr && transform_pipe2(*state, dst, src, options);
}

// The copy fall-back depends on finding no pipe to run. A pipe that was found but returned false
// does not trigger it.
bool transform_pipe(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src,
                    const pipe_params& params, pipe_feedback* feedback) {
  profiler_scope scope("transform_pipe");
  const pipe_run_fn run = prepare(state, dst, src, params);
  bool written = false;
  if (run != nullptr) {
    pipe_feedback local;
    written = run(state, dst, src, &params, feedback != nullptr ? feedback : &local);
  } else if (params.copy_if_no_pipe) {
    if (dst.type == src.type && img::get_img_type_info(src.type).bits_per_pixel > 0) {
      // Checked again because prepare also returns null for images without usable memory, and that
      // case reaches this branch too.
      if (img::covers_image(dst) && img::covers_image(src)) img::copy_image(dst, src);
    } else {
      // Differing or unknown types are copied as raw bytes from the first plane, without
      // conversion, limited to the smaller image: sizes of 1000 and 1500 copy 1000 bytes.
      const int32_t n = std::min(dst.size, src.size);
      if (n > 0 && dst.planes[0].data != nullptr && src.planes[0].data != nullptr) {
        std::memcpy(dst.planes[0].data, src.planes[0].data, static_cast<size_t>(n));
      }
    }
  }
  state.scratch.used = 0;
  return written;
}

bool transform_inplace(transform_state& state, const img::img_descriptor& image, const pipe_params& params,
                       pipe_feedback* feedback) {
  profiler_scope scope("transform_pipe");
  if (!img::covers_image(image)) return false;
  // Both sides are compared because a preceding conversion may have cached this image's format as
  // its source with another destination.
  if (!same_pair(state.src_format, image) || !same_pair(state.dst_format, image) ||
      state.pipe.run_inplace == nullptr) {
    if (!setup_transform_inplace(state, img::make_img_format(image.type, image.width, image.height))) return false;
  }
  const pipe_run_inplace_fn run = state.pipe.run_inplace;
  if (run == nullptr) return false;
  apply_transform_options(state, params);
  pipe_feedback local;
  run(state, image, &params, feedback != nullptr ? feedback : &local);
  state.scratch.used = 0;
  return true;
}

// Keeps the block only when the size is exactly equal; a smaller request reallocates too. The old
// block is released before the new one is requested, so a failure leaves an empty arena and
// earlier scratch pointers are invalid either way.
bool reserve_scratch(transform_state& state, uint64_t n) {
  scratch_arena& arena = state.scratch;
  arena.used = 0;
  if (n == arena.capacity) return true;
  free_scratch(arena);
  if (n == 0) return true;
  // Round the allocation up so the aligned allocator accepts it; the capacity stays n.
  const uint64_t bytes = (n + 31) & ~uint64_t{31};
  // The non-throwing form turns lack of memory into a false result, which cache_pipe answers by
  // clearing the pipe.
  void* block = ::operator new(bytes, scratch_alignment, std::nothrow);
  if (block == nullptr) return false;
  arena.block = static_cast<uint8_t*>(block);
  arena.capacity = n;
  return true;
}

void* allocate_scratch(transform_state& state, size_t n) {
  if (n == 0) return nullptr;
  return allocate_scratch_or_position(state, n);
}

// Hands out consecutive pieces rounded up to 32 bytes, which keeps every piece aligned. With used
// at 64, a request for 33 bytes takes 64, returns block + 64 and moves used to 128. Since the
// rounded size is held against the capacity, a pipe's scratch_bytes has to count each piece
// rounded up. Pieces are not freed singly.
void* allocate_scratch_or_position(transform_state& state, size_t n) {
  scratch_arena& arena = state.scratch;
  const uint64_t rounded = (static_cast<uint64_t>(n) + 31) & ~uint64_t{31};
  // The first test catches sizes so close to the 64-bit limit that rounding wraps to 0.
  if (rounded < n || arena.used + rounded > arena.capacity) return nullptr;
  void* p = arena.block + arena.used;
  arena.used += rounded;
  return p;
}

void* allocate_scratch_for_format(transform_state& state, img::fourcc_type fourcc, int32_t width, int32_t height) {
  const int64_t size = img::calc_data_size64(fourcc, width, height);
  if (size <= 0) return nullptr;
  return allocate_scratch(state, static_cast<size_t>(size));
}

// Failure is not reported separately: a format without a positive size or a full arena passes a
// null data pointer on to the descriptor.
img::img_descriptor make_scratch_descriptor(transform_state& state, const img::img_format& format) {
  void* data = format.size > 0 ? allocate_scratch(state, static_cast<size_t>(format.size)) : nullptr;
  return img::make_img_descriptor_for_memory(format, data);
}

img::img_descriptor make_scratch_descriptor(transform_state& state, img::fourcc_type fourcc, int32_t width,
                                            int32_t height) {
  return make_scratch_descriptor(state, img::make_img_format(fourcc, width, height));
}

lut_context* get_or_create_lut_context(transform_state& state) {
  if (state.lut == nullptr) state.lut = new lut_context{};
  return state.lut;
}

bool gamma_applies(float gamma) { return std::isfinite(gamma) && gamma > 0.0f && gamma != 1.0f; }

const img_filter::gamma_luts* get_lut_context(transform_state& state, float gamma) {
  lut_context* lut = get_or_create_lut_context(state);
  // The recorded gamma starts at the marker -1.0; only a finite, positive
  // gamma is ever built and recorded, so the marker never matches.
  if (!gamma_applies(gamma)) gamma = 1.0f;
  // An exact comparison suffices: the same gamma again reuses the tables. NaN was replaced by 1.0
  // above; it would compare unequal to itself and force a rebuild on each call.
  if (lut->gamma != gamma) {
    profiler_scope scope("get_lut_context");
    // Rebuilds in place, so a pointer returned earlier now shows the tables of the new gamma.
    build_gamma_tables(lut->gamma_tables, gamma);
    lut->gamma = gamma;
  }
  return &lut->gamma_tables;
}

// The result points into the state's context, and a later call with other gains rewrites the same
// tables.
const img_filter::pwl_gain_luts* get_pwl_gain_luts(transform_state& state, float gain_db, bool wb_enable,
                                                   const float gains[4]) {
  lut_context* lut = get_or_create_lut_context(state);
  refresh_pwl_gain_tables(lut->pwl, gain_db, wb_enable, gains);
  return &lut->pwl;
}

void reset_tonemap_history(transform_state& state) { img_filter::reset_tonemap_history(state.lut); }

// Default-constructed parameters give false. Saturation is neutral at 1.0, whereas the other
// amounts are neutral at 0. White balance and tonemapping do not count here.
bool needs_color_processing(const pipe_params& p) {
  return p.brightness != 0 || p.contrast != 0 || p.saturation != 1.0f || p.hue != 0.0f || p.color_matrix_enable ||
         gamma_applies(p.gamma) || p.sharpness != 0 || p.denoise != 0;
}

bool needs_mono_processing(const pipe_params& p) {
  return p.smooth_2x2_y8 || p.empia_fix || p.r208_pixelfix || p.tonemapping_enable || p.brightness != 0 ||
         gamma_applies(p.gamma) || p.contrast != 0;
}

}  // namespace img_pipe
