#pragma once

// Cross-level comparison of kernels: every member of a kernel that the CPU
// can run, on guarded images of many sizes and layouts, compared with the
// first (reference) member; plus band identity (a run band by band equals the
// whole-image call).

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "guarded_image.h"
#include "img/img_descriptor.h"
#include "img/simd_level.h"

namespace ovk_test {

using kernel_call = std::function<void(const img::img_descriptor& dst, const img::img_descriptor& src)>;

// One processor level's member of a kernel and the sizes it accepts.
struct level_kernel {
  std::string level;
  img::simd_level required = img::simd_plain;
  kernel_call run;
  int32_t min_width = 1;
  int32_t min_height = 1;
  int32_t width_step = 1;
  int32_t height_step = 1;
  bool accepts(int32_t w, int32_t h) const;
};

// True when this CPU has every bit of `required`.
bool cpu_has(img::simd_level required);

// Widths around the vector block size n of a member that moves `step` pixels at
// a time: n - 1, n, n + step, 2n - step, 2n, 2n + step, 1922 and 3840.
std::vector<int32_t> widths_around(int32_t n, int32_t step);

struct cross_level_case {
  img::fourcc_type src_type = 0;
  img::fourcc_type dst_type = 0;
  std::vector<level_kernel> levels;  // levels[0] is the reference
  std::vector<int32_t> widths;
  std::vector<int32_t> heights = {1, 2, 3, 4, 5, 18};
  // Largest allowed difference of a destination element from the reference;
  // 0 asks for identical bytes. Elements are `element_bytes` wide (1 or 2).
  int32_t max_diff = 0;
  int32_t element_bytes = 1;
  // Fills the source's plane 0 (the only plane of packed types; default:
  // random bytes from the seed in every plane).
  std::function<void(guarded_image& src, uint32_t seed)> fill;
  // Destination rows and row bytes for a source of w x h (default: h rows of
  // the destination type's line bytes at width w), for kernels that change
  // the geometry.
  std::function<std::pair<int32_t, int32_t>(int32_t w, int32_t h)> dst_rows;
  // Leaves out the bottom-up layouts (kernels that refuse negative pitches).
  bool top_down_only = false;
};

inline cross_level_case make_case(img::fourcc_type src, img::fourcc_type dst, std::vector<level_kernel> levels,
                                  std::vector<int32_t> widths) {
  cross_level_case c;
  c.src_type = src;
  c.dst_type = dst;
  c.levels = std::move(levels);
  c.widths = std::move(widths);
  return c;
}

// Runs every member on every size and layout; reports through gtest: guard or
// canary damage, a written source, and differences beyond the case's bound.
void run_cross_level(const cross_level_case& c);

// Splits the image into bands of `lines` lines (the last takes the rest), with
// the flags and data pointers of the pipeline's band runner.
img::img_descriptor make_test_band(const img::img_descriptor& image, int32_t index, int32_t lines, bool last);

// Runs `k` once on the whole image and once band by band (bands of `lines`
// lines) and expects the same destination bytes.
void check_band_identity(const kernel_call& k, img::fourcc_type src_type, img::fourcc_type dst_type, int32_t width,
                         int32_t height, int32_t lines, uint32_t seed = 1,
                         const std::function<void(guarded_image&, uint32_t)>& fill = {});

}  // namespace ovk_test
