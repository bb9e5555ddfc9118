/*
 * Runs the levels of a kernel on guarded images and reports through gtest where their output
 * departs from that of levels[0]. run_cross_level fills one source per size and layout, gives each
 * level a fresh destination, checks canaries and source checksum, then compares packed rows.
 * levels[0] must be able to run on this CPU: if it is skipped, the reference stays empty and a
 * later level's output cannot match it. check_band_identity compares a kernel with itself, on the
 * whole image and on the views cut by make_test_band.
 */
#include "cross_level.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "img/img_type_info.h"

namespace ovk_test {

bool level_kernel::accepts(int32_t w, int32_t h) const {
  // The steps are divisors and must not be 0. With min_height and height_step both 3, as for three
  // stacked planes, heights 3 and 18 pass while 1, 2, 4 and 5 are skipped.
  return w >= min_width && h >= min_height && w % width_step == 0 && h % height_step == 0;
}

bool cpu_has(img::simd_level required) { return (img::get_simd_level() & required) == required; }

std::vector<int32_t> widths_around(int32_t n, int32_t step) {
  // For n = 16 and step = 8 the list starts 15, 16, 24, 24, 32, 40; the repeat is kept and that
  // width runs twice. For n = 1 the leading 0 is dropped below.
  std::vector<int32_t> w = {n - 1, n, n + step, 2 * n - step, 2 * n, 2 * n + step, 1922, 3840};
  std::vector<int32_t> out;
  for (int32_t v : w)
    if (v > 0) out.push_back(v);
  return out;
}

namespace {

// The first element that differs by more than `bound`, or -1.
int64_t first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t element_bytes,
                         int32_t bound, int32_t* diff) {
  // A size mismatch counts as a difference at element 0 and leaves *diff untouched, so the caller
  // initialises it.
  if (a.size() != b.size()) return 0;
  const size_t n = a.size() / static_cast<size_t>(element_bytes);
  for (size_t i = 0; i < n; ++i) {
    int32_t va, vb;
    if (element_bytes == 2) {
      // Samples are compared as little-endian values: 0x00FF against 0x0100 differs by 1, although
      // both bytes differ.
      va = a[2 * i] | a[2 * i + 1] << 8;
      vb = b[2 * i] | b[2 * i + 1] << 8;
    } else {
      va = a[i];
      vb = b[i];
    }
    if (std::abs(va - vb) > bound) {
      *diff = va - vb;
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

}  // namespace

void run_cross_level(const cross_level_case& c) {
  ASSERT_FALSE(c.levels.empty());
  std::vector<image_layout> layouts = standard_layouts();
  if (c.top_down_only) std::erase_if(layouts, [](const image_layout& l) { return l.negative_pitch; });
  uint32_t seed = 1;
  for (int32_t w : c.widths) {
    for (int32_t h : c.heights) {
      // Without reference output there is nothing to compare with, so the other levels skip this
      // size too.
      if (!c.levels[0].accepts(w, h)) continue;
      // Every layout gets the same source rows, so that top-down, bottom-up,
      // padded and aligned images must give the same pixels.
      ++seed;
      std::vector<uint8_t> first_layout_out;
      for (size_t li = 0; li < layouts.size(); ++li) {
        const image_layout& sl = layouts[li];
        // Destination layout differs from the source's so that the two pitches differ.
        const image_layout& dl = layouts[(li + 3) % layouts.size()];
        guarded_planes src(c.src_type, w, h, sl);
        if (c.fill) c.fill(src.plane(0), seed);
        else src.fill_random(seed);
        const uint64_t src_sum = src.checksum();
        std::vector<uint8_t> reference;
        for (size_t k = 0; k < c.levels.size(); ++k) {
          const level_kernel& lk = c.levels[k];
          if (!cpu_has(lk.required) || !lk.accepts(w, h)) continue;
          SCOPED_TRACE(lk.level + " " + std::to_string(w) + "x" + std::to_string(h) + " src " + sl.name() + " dst " +
                       dl.name());
          auto make_dst = [&] {
            if (!c.dst_rows) return guarded_planes(c.dst_type, w, h, dl);
            const auto [dst_h, dst_row] = c.dst_rows(w, h);
            return guarded_planes(c.dst_type, w, dst_h, dst_row, dl);
          };
          guarded_planes dst = make_dst();
          // A pixel byte that one level writes and another leaves alone now shows as 0xCD against
          // the written value.
          dst.fill(0xCD);
          lk.run(dst.desc(), src.desc());
          ASSERT_TRUE(dst.canaries_intact()) << "destination written outside its rows";
          ASSERT_EQ(src.checksum(), src_sum) << "source written";
          std::vector<uint8_t> out = dst.rows();
          if (k == 0) {
            if (li == 0) first_layout_out = out;
            else ASSERT_TRUE(out == first_layout_out) << "the layout changes the pixels";
            reference = std::move(out);
            continue;
          }
          int32_t diff = 0;
          const int64_t at = first_difference(out, reference, c.element_bytes, c.max_diff, &diff);
          ASSERT_EQ(at, -1) << "differs from " << c.levels[0].level << " by " << diff << " at element " << at
                            << " (row " << at * c.element_bytes / dst.plane(0).row_bytes() << ")";
        }
      }
    }
  }
}

img::img_descriptor make_test_band(const img::img_descriptor& image, int32_t index, int32_t lines, bool last) {
  img::img_descriptor b = image;
  const int32_t first = index * lines;
  b.height = last ? image.height - first : lines;
  b.flags = image.flags | (index == 0 ? img::img_flag_lines_below
                                      : (last ? img::img_flag_lines_above
                                              : img::img_flag_lines_above | img::img_flag_lines_below));
  if (index == 0 && last) b.flags = image.flags;
  const img::img_type_info info = img::get_img_type_info(image.type);
  const int planes = info.plane_count > 1 ? info.plane_count : 1;
  for (int p = 0; p < planes && p < 4; ++p) {
    const int32_t div = info.plane_count > 1 ? info.planes[p].y_divisor : 1;
    b.planes[p].data = image.planes[p].data + static_cast<intptr_t>(first / div) * image.planes[p].pitch;
  }
  b.size = img::calc_data_size(image.type, image.width, b.height);
  return b;
}

void check_band_identity(const kernel_call& k, img::fourcc_type src_type, img::fourcc_type dst_type, int32_t width,
                         int32_t height, int32_t lines, uint32_t seed,
                         const std::function<void(guarded_image&, uint32_t)>& fill) {
  for (const image_layout& layout : {image_layout{0, false, false, false}, image_layout{5, true, true, false}}) {
    SCOPED_TRACE(layout.name() + " bands of " + std::to_string(lines));
    guarded_planes src(src_type, width, height, layout);
    if (fill) fill(src.plane(0), seed);
    else src.fill_random(seed);
    guarded_planes whole(dst_type, width, height, layout);
    guarded_planes banded(dst_type, width, height, layout);
    k(whole.desc(), src.desc());
    // Rounds down, since the last band absorbs the rest. An image shorter than one band gives n =
    // 0 and fails the next check.
    const int32_t n = height / lines;
    ASSERT_GE(n, 1);
    for (int32_t i = 0; i < n; ++i) {
      const bool last = i + 1 == n;
      k(make_test_band(banded.desc(), i, lines, last), make_test_band(src.desc(), i, lines, last));
    }
    ASSERT_TRUE(banded.canaries_intact());
    ASSERT_EQ(whole.rows(), banded.rows());
  }
}

}  // namespace ovk_test
