#pragma once

// Kernel providers: one record per processor level that offers that level's
// kernels to the pipeline through conversion tables, finders and slots. A
// transform state keeps the list of providers the processor and the caller
// allow, best level first; every look-up walks that list.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "img/img_descriptor.h"
#include "img/simd_level.h"
#include "img_filter/transform_params.h"

namespace img_pipe {

using img_filter::filter_params;
using img_filter::transform::transform_params;

// Conversion kernel: destination and source by value.
using transform_kernel = void (*)(img::img_descriptor dst, img::img_descriptor src);

// Kernels with the transform parameter block: demosaic (slots 1, 2) and
// sharpness/denoise (slot 3).
using param_kernel = void (*)(const img::img_descriptor& dst, const img::img_descriptor& src,
                              const transform_params& params);

// PWL kernels (reached through pwl_finders).
using pwl_kernel = void (*)(const img::img_descriptor* dst, const img::img_descriptor* src,
                            const transform_params* params);

// In-place filters: slots 4 to 9.
using filter_kernel = void (*)(const img::img_descriptor* image, const filter_params* params);

// Slot 10: polarization visualization; false when the arguments do not fit.
using pol_visualization_kernel = bool (*)(const img::img_descriptor* dst, const img::img_descriptor* src,
                                          const filter_params* params);
// Slot 11: polarization accumulation of a mono, an angle/degree/intensity and a colour image.
using pol_accumulate_kernel = bool (*)(const img::img_descriptor* dst, const img::img_descriptor* mono,
                                       const img::img_descriptor* adi, const img::img_descriptor* color);
// Slot 12: float to 8 bit.
using float_to_8bit_kernel = void (*)(const img::img_descriptor* dst, const img::img_descriptor* src,
                                      const filter_params* params);

// One row of a conversion table: the pair it converts, the smallest size and
// the size steps it accepts, and the kernel.
template <class Kernel>
struct fcc_table_entry {
  img::fourcc_type dst;
  img::fourcc_type src;
  uint32_t min_width;
  uint32_t min_height;
  uint32_t width_step;
  uint32_t height_step;
  Kernel kernel;
};

template <class Kernel>
struct fcc_table {
  const fcc_table_entry<Kernel>* rows = nullptr;
  size_t count = 0;
};

using fcc_transform_entry = fcc_table_entry<transform_kernel>;
using fcc_transform_table = fcc_table<transform_kernel>;
// Demosaic tables (searched by the slot 1 and 2 finders).
using fcc_param_transform_entry = fcc_table_entry<param_kernel>;
using fcc_param_transform_table = fcc_table<param_kernel>;

using table_getter = fcc_transform_table (*)();
using param_table_getter = fcc_param_transform_table (*)();

// Finders return a kernel or null.
using special_finder = transform_kernel (*)(const img::img_format* dst, const img::img_format* src);
using pwl_finder = pwl_kernel (*)(const img::img_format* dst, const img::img_format* src);
using param_finder = param_kernel (*)(img::img_format dst, img::img_format src);
using filter_finder = filter_kernel (*)(img::img_format image);
using pol_visualization_finder = pol_visualization_kernel (*)(img::img_format dst, img::img_format src);
using pol_accumulate_finder = pol_accumulate_kernel (*)(img::fourcc_type dst);
using float_to_8bit_finder = float_to_8bit_kernel (*)(img::img_format dst, img::img_format src);

// True when a table row accepts the pair: equal codes, minimum size met,
// steps dividing the size, and a kernel.
template <class Entry>
constexpr bool row_matches(const Entry& row, const img::img_format& dst, const img::img_format& src) {
  if (row.dst != dst.fourcc || row.src != src.fourcc || row.kernel == nullptr) return false;
  if (src.width < 0 || src.height < 0) return false;
  const auto w = static_cast<uint32_t>(src.width);
  const auto h = static_cast<uint32_t>(src.height);
  if (w < row.min_width || h < row.min_height) return false;
  if (row.width_step != 0 && w % row.width_step != 0) return false;
  if (row.height_step != 0 && h % row.height_step != 0) return false;
  return true;
}

// The kernel of the first matching row, or null.
template <class Entry>
constexpr auto find_in_table(const Entry* rows, size_t count, const img::img_format& dst,
                             const img::img_format& src) -> decltype(rows->kernel) {
  for (size_t i = 0; i < count; ++i) {
    if (row_matches(rows[i], dst, src)) return rows[i].kernel;
  }
  return nullptr;
}

// Provider slots, in record order.
enum class kernel_slot : int {
  by_matrix = 1,
  by_edge = 2,
  sharpness_denoise = 3,
  tonemapping = 4,
  whitebalance = 5,
  brightness_contrast = 6,
  saturation_hue = 7,
  pixelfix = 8,
  smooth_2x2_y8 = 9,
  pol_visualization = 10,
  pol_accumulate = 11,
  float_to_8bit = 12,
};

struct transform_provider {
  img::simd_level required_mask = 0;  // plain 0x1, SSE4.1 0x4, AVX2 0x20
  // The twelve slots; null: the level has no such operation.
  param_finder by_matrix = nullptr;
  param_finder by_edge = nullptr;
  param_finder sharpness_denoise = nullptr;
  filter_finder tonemapping = nullptr;
  filter_finder whitebalance = nullptr;
  filter_finder brightness_contrast = nullptr;
  filter_finder saturation_hue = nullptr;
  filter_kernel pixelfix = nullptr;
  filter_kernel smooth_2x2_y8 = nullptr;
  pol_visualization_finder pol_visualization = nullptr;
  pol_accumulate_finder pol_accumulate = nullptr;
  float_to_8bit_finder float_to_8bit = nullptr;
  std::span<const special_finder> special_finders;
  std::span<const pwl_finder> pwl_finders;
  std::span<const table_getter> tables;
};

// The records of the three built-in levels (filled once per process).
const transform_provider& plain_provider();
const transform_provider& sse41_provider();
const transform_provider& avx2_provider();

// Extension hook: builders add providers ahead of the built-in levels, in
// registration order. A builder appends the providers it offers for the
// allowed mask; like every provider, one enters the list only when the mask
// allows its required_mask. Registering the same builder twice has no effect.
using provider_builder = void (*)(img::simd_level allowed_mask, std::vector<transform_provider>& out);
void register_provider_builder(provider_builder builder);
void unregister_provider_builder(provider_builder builder);

// Extension providers, then AVX2 (when detected and allowed), SSE4.1 (when
// detected and allowed) and plain (when allowed): best level first.
std::vector<transform_provider> build_provider_list(img::simd_level allowed_mask);
// The same for a processor with the features `detected`.
std::vector<transform_provider> build_provider_list(img::simd_level allowed_mask, img::simd_level detected);

// required_mask of each provider of build_provider_list(mask).
std::vector<img::simd_level> provider_levels(img::simd_level mask);
std::vector<img::simd_level> provider_levels_detected();

}  // namespace img_pipe
