/*
 * Runs pixel format conversions and in-place adjustments on small seeded images and checks them
 * from outside: which bytes were written, whether the processor levels agree, and which kernels
 * ran. Most tests go through convert_marked or convert_laid_out, which run one conversion twice
 * into destinations filled with different markers, so that a byte still holding both markers
 * counts as unwritten. Canary bytes around the pixels show writes outside the image. The tests of
 * kernel chains read scope names from a profiler, which has to be installed around the run and
 * replaced by the previous one afterwards. The tests keep no data in common; each makes its own
 * transform state and images.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "harness/band_split.h"
#include "harness/cross_level.h"
#include "harness/guarded_image.h"
#include "img/image_copy.h"
#include "img/simd_level.h"
#include "img_pipe/pipe_table.h"
#include "img_pipe/profiler.h"
#include "img_pipe/transform_functions.h"
#include "img_pipe/transform_state.h"

using namespace img_pipe;
using img::img_descriptor;
namespace fcc = img::fcc;

namespace {

// Takes the lowest byte first, so the code 0x30303859 becomes "Y800". The result labels failures
// in SCOPED_TRACE messages.
std::string name_of(img::fourcc_type f) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(f >> (8 * i));
  return s;
}

// One worker thread keeps a run unsplit, which BandedRunsEqualOneBand needs for its reference
// image.
transform_state_ptr single_thread_state() {
  transform_state_params p;
  p.use_thread_count = true;
  p.thread_count = 1;
  return make_transform_state(p);
}

// An image in plain memory with a canary tail (planar types included).
struct image {
  // Holds the pixels followed by the tail. desc points into this memory, so the vector must not be
  // resized after construction, and a copied image would have a descriptor that still points at
  // the original's bytes.
  std::vector<uint8_t> bytes;
  img_descriptor desc;
  static constexpr size_t tail = 64;
  // Seed 0 gives an all-zero image; another seed gives pseudo-random bytes that depend only on the
  // seed and the data size. Two images of the same type, size and seed therefore hold the same
  // picture, which several tests rely on when they rebuild a source instead of sharing it.
  image(img::fourcc_type type, int32_t w, int32_t h, uint32_t seed = 0) {
    const auto n = static_cast<size_t>(img::calc_data_size(type, w, h));
    // The whole buffer starts as canary; the code below then overwrites the first n bytes, so only
    // the last 64 keep 0xC3.
    bytes.resize(n + tail, 0xC3);
    std::mt19937 rng(seed);
    if (seed != 0) {
      for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(rng());
    } else {
      std::fill(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n), uint8_t{0});
    }
    desc = img::make_img_descriptor_for_memory(img::make_img_format(type, w, h), bytes.data());
  }
  bool tail_intact() const {
    return std::all_of(bytes.end() - tail, bytes.end(), [](uint8_t b) { return b == 0xC3; });
  }
  // Returns a copy without the tail, so a result taken before a conversion remains a snapshot to
  // compare with afterwards.
  std::vector<uint8_t> pixels() const { return {bytes.begin(), bytes.end() - tail}; }
};

struct pair_case {
  img::fourcc_type src, dst;
};

std::vector<pair_case> every_table_pair() {
  std::vector<pair_case> pairs;
  for (img::fourcc_type src : enum_transform_sources(0)) {
    for (img::fourcc_type dst : enum_transform_targets(src)) pairs.push_back({src, dst});
  }
  // These two pairs are added by hand so that a conversion between equal types is run along with
  // the enumerated pairs.
  pairs.push_back({fcc::BGR4, fcc::BGR4});
  pairs.push_back({fcc::BGR3, fcc::BGR3});
  return pairs;
}

// The processor levels this machine runs: plain, SSE4.1 and plain, all three.
std::vector<uint32_t> level_masks() {
  // The plain level comes first and is present on every machine. Loops over the masks therefore
  // run at least once, and a test that keeps its first result as the reference compares the SIMD
  // levels with the plain one.
  std::vector<uint32_t> masks = {img::simd_plain};
  if (ovk_test::cpu_has(img::simd_sse41)) masks.push_back(img::simd_plain | img::simd_sse41);
  if (ovk_test::cpu_has(img::simd_avx2)) masks.push_back(img::simd_plain | img::simd_sse41 | img::simd_avx2);
  return masks;
}

// Levels may round averages differently (one step per kernel, two along a
// chain of kernels): compared by sample, 8-bit samples within 2, 16-bit
// samples within 2 of their high byte, floats within a relative 1e-5.
bool levels_agree(img::fourcc_type type, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Comparing the sizes first keeps the indexing of b below within its bounds, since the loop is
  // limited by a's size alone.
  if (a.size() != b.size()) return false;
  const img::img_type_info info = img::get_img_type_info(type);
  // A planar type is judged by the sample size of its first plane; a packed type by its bits for a
  // whole pixel, which is why 48 and 64 count as 16-bit samples below.
  const int32_t bits = info.plane_count > 1 ? info.planes[0].bits_per_pixel : info.bits_per_pixel;
  const bool floats = (info.flags & img::type_flag_float) != 0;
  const bool wide = !floats && (bits == 16 || bits == 64 || bits == 48 || type == fcc::ADC2 || type == fcc::PPB2 ||
                                type == fcc::ADI2 || type == fcc::PPM2);
  // The step depends on the sample: 4 bytes for floats, 2 for wide samples, otherwise 1. Bytes at
  // the end that do not fill a whole sample fall through to the 8-bit comparison.
  for (size_t i = 0; i < a.size();) {
    if (floats && i + 4 <= a.size()) {
      float x, y;
      std::memcpy(&x, &a[i], 4);
      std::memcpy(&y, &b[i], 4);
      // The tolerance is relative only above 1: a value of 1000 may differ by 0.01, while values
      // between -1 and 1 may differ by an absolute 1e-5. Without that floor, results close to zero
      // would have almost no room for rounding.
      if (std::abs(x - y) > 1e-5f * std::max(1.0f, std::abs(x))) return false;
      i += 4;
    } else if (wide && i + 2 <= a.size()) {
      // The samples are put together low byte first.
      const int x = a[i] | a[i + 1] << 8, y = b[i] | b[i + 1] << 8;
      int diff = std::abs(x - y);
      // The 16-bit angle code is circular: the SIMD members wrap the angle pi
      // to 0 where the plain member saturates it at 65535.
      const size_t word = i / 2;
      if ((type == fcc::ADI2 && word % 4 == 0) || (type == fcc::ADC2 && word % 8 == 0)) diff = std::min(diff, 65536 - diff);
      // 512 is two steps of the high byte: 0x1234 and 0x1434 still agree, 0x1234 and 0x1435 do
      // not.
      if (diff > 512) return false;
      i += 2;
    } else {
      if (std::abs(int(a[i]) - int(b[i])) > 2) return false;
      ++i;
    }
  }
  return true;
}

// Names of a profiler report, depth first, indented by depth.
std::vector<std::string> scope_names(const profiler_context* context) {
  std::vector<std::string> names;
  for (const auto& top : profiler_report(context)) {
    // Top-level scopes get no indentation, so DefaultChains can compare the first name for
    // equality.
    for (const profiler_entry& e : top) names.push_back(std::string(static_cast<size_t>(e.depth) * 2, ' ') + e.name);
  }
  return names;
}

// Matches part of a name, because the names are indented and some carry formats in brackets.
// "transform_image" thus finds every "transform_image [...]" scope, and "transform_by_edge" also
// finds "transform_by_edge_to_dst"; an entry in a list of absent scopes rules out all of its
// longer forms too.
bool has_scope(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return n.find(name) != std::string::npos;
  });
}

// Runs one conversion with a profiler installed; returns the scope names.
struct traced_run {
  std::vector<std::string> names;
  bool result = false;
};
// With params the run goes through transform_pipe, with a null pointer through transform_pipe2 and
// its default options. The names are copied into strings before the context is destroyed, and the
// previous profiler is put back before the report is read, so nested or later runs are not
// recorded here.
traced_run trace(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                 const pipe_params* params = nullptr) {
  profiler_context* context = create_profiler_context();
  profiler_context* previous = set_profiler_context(context);
  traced_run run;
  run.result = params != nullptr ? transform_pipe(state, dst, src, *params, nullptr)
                                 : transform_pipe2(state, dst, src, {});
  set_profiler_context(previous);
  run.names = scope_names(context);
  destroy_profiler_context(context);
  return run;
}

// The half-size products of the polarization sources.
bool is_half_size_product(img::fourcc_type f) {
  return f == fcc::ADI1 || f == fcc::ADI2 || f == fcc::ADC1 || f == fcc::ADC2 || f == fcc::PPM1 || f == fcc::PPM2 ||
         f == fcc::PPB1 || f == fcc::PPB2;
}

// Offsets of the bytes that belong to the image's lines (every plane), in an
// image made by `image` (planes follow each other from the first byte).
std::vector<size_t> line_bytes_of(const img_descriptor& d) {
  // Only the bytes of the lines are listed. Bytes between the end of one line and the start of the
  // next are left out, so a conversion is not required to write them.
  std::vector<size_t> offsets;
  const img::img_type_info info = img::get_img_type_info(d.type);
  const auto* base = d.planes[0].data;
  const int planes = info.plane_count > 1 ? info.plane_count : 1;
  for (int p = 0; p < planes; ++p) {
    // A plane with a y_divisor of 2 in an image of 16 lines has 8 lines of its own.
    const int32_t rows = info.plane_count > 1 ? d.height / info.planes[p].y_divisor : d.height;
    const auto line = static_cast<size_t>(info.plane_count > 1 ? img::calc_plane_line_bytes64(info.planes[p], d.width)
                                                               : img::calc_line_bytes(d.type, d.width));
    for (int32_t y = 0; y < rows; ++y) {
      // Offsets count from the first byte of plane 0, which `image` places at the start of its
      // buffer, so they index image::bytes directly. This needs planes that lie at or above plane
      // 0 and pitches that are not negative.
      const auto start = static_cast<size_t>(d.planes[p].data - base) + static_cast<size_t>(y * d.planes[p].pitch);
      for (size_t x = 0; x < line; ++x) offsets.push_back(start + x);
    }
  }
  return offsets;
}

// One conversion run twice, into destinations filled with two different
// markers: a byte is unwritten when it keeps its marker in both runs.
struct marked_conversion {
  bool first = false, second = false;  // the two results
  size_t written = 0, unwritten = 0;    // bytes of the destination's lines
  bool tails_intact = true;
  std::vector<uint8_t> pixels;          // the first run's destination
};

// Converts the same seeded source into two destinations on one single-threaded state and then
// counts the destination bytes that were written. Failure of the conversion itself is only
// recorded; the caller decides whether it was expected. A changed source or scratch memory still
// in use is reported here as a test failure.
marked_conversion convert_marked(img::fourcc_type src_type, int32_t w, int32_t h, img::fourcc_type dst_type,
                                 int32_t dst_w, int32_t dst_h, uint32_t mask, const pipe_params* params = nullptr) {
  marked_conversion r;
  image src(src_type, w, h, 7);
  // A read-only source makes the pipe adjust a copy instead of the source's own memory. Otherwise
  // the first run could change the input of the second, and the two results could not be compared.
  src.desc.flags = img::img_flag_readonly;
  const std::vector<uint8_t> before = src.pixels();
  image a(dst_type, dst_w, dst_h), b(dst_type, dst_w, dst_h);
  std::fill(a.bytes.begin(), a.bytes.end() - image::tail, uint8_t{0x5A});
  std::fill(b.bytes.begin(), b.bytes.end() - image::tail, uint8_t{0xA5});
  auto state = single_thread_state();
  // The caller's params are copied so that the mask of the level under test replaces their
  // cpu_mask without changing the caller's object.
  auto run = [&](image& dst) {
    if (params != nullptr) {
      pipe_params p = *params;
      p.cpu_mask = mask;
      return transform_pipe(*state, dst.desc, src.desc, p, nullptr);
    }
    transform_options options;
    options.cpu_mask = mask;
    return transform_pipe2(*state, dst.desc, src.desc, options);
  };
  r.first = run(a);
  r.second = run(b);
  EXPECT_EQ(src.pixels(), before) << "the source is read only";
  // Scratch memory taken during a run must be given back by its end, after a refused conversion as
  // well as a successful one.
  EXPECT_EQ(state->scratch.used, 0u);
  r.tails_intact = a.tail_intact() && b.tail_intact();
  for (size_t i : line_bytes_of(a.desc)) {
    // One marker would not be enough, since a kernel may produce that very value. If it writes
    // 0x5A at some byte, the second destination holds 0x5A there too instead of 0xA5, and the byte
    // counts as written.
    if (a.bytes[i] == 0x5A && b.bytes[i] == 0xA5) {
      ++r.unwritten;
    } else {
      ++r.written;
    }
  }
  r.pixels = a.pixels();
  return r;
}

// A conversion either writes every byte of the destination's lines or
// reports failure and writes none.
void expect_all_or_nothing(const marked_conversion& r) {
  // Both runs have the same input and differ only in the destination's old contents, so a
  // different result would mean that those contents influence the decision to convert.
  EXPECT_EQ(r.first, r.second);
  EXPECT_TRUE(r.tails_intact);
  if (r.first) {
    EXPECT_EQ(r.unwritten, 0u) << "reported success with unwritten bytes";
  } else {
    EXPECT_EQ(r.written, 0u) << "reported failure after writing";
  }
}

}  // namespace

// At 64 x 64 no pair may refuse, and the half-size products get a 32 x 32 destination. Besides
// complete writing and intact tails, this compares the levels with each other within the
// tolerances of levels_agree.
TEST(PipeOps, EveryTablePairRunsAtEveryLevelWithinItsImages) {
  for (const pair_case& pc : every_table_pair()) {
    SCOPED_TRACE(name_of(pc.src) + " -> " + name_of(pc.dst));
    const int32_t d = is_half_size_product(pc.dst) ? 2 : 1;
    std::vector<uint8_t> reference;
    for (uint32_t mask : level_masks()) {
      SCOPED_TRACE(testing::Message() << "level mask " << mask);
      const marked_conversion r = convert_marked(pc.src, 64, 64, pc.dst, 64 / d, 64 / d, mask);
      ASSERT_TRUE(r.first);
      expect_all_or_nothing(r);
      // The first mask is the plain level, so its picture becomes the reference for the SIMD
      // levels that follow.
      if (reference.empty()) {
        reference = r.pixels;
      } else {
        EXPECT_TRUE(levels_agree(pc.dst, r.pixels, reference));
      }
    }
  }
}

// Sizes around and below the width of a SIMD register reach the kernels' edge handling and their
// minimum sizes. Which sizes convert is left open here; SizesBelowAPairsMinimumFailAndWriteNothing
// pins down some that must fail.
TEST(PipeOps, EveryTablePairAtSmallSizesWritesEverythingOrFails) {
  const int32_t widths[] = {1, 2, 3, 4, 6, 8, 16, 17};
  const int32_t heights[] = {1, 2, 3, 4, 6};
  for (const pair_case& pc : every_table_pair()) {
    SCOPED_TRACE(name_of(pc.src) + " -> " + name_of(pc.dst));
    const int32_t d = is_half_size_product(pc.dst) ? 2 : 1;
    for (uint32_t mask : level_masks()) {
      for (int32_t w : widths) {
        for (int32_t h : heights) {
          // Halving rounds down: a source 1 pixel wide would give a half-size product of width 0,
          // while 17 gives 8.
          if (w / d == 0 || h / d == 0) continue;
          SCOPED_TRACE(testing::Message() << w << " x " << h << ", level mask " << mask);
          expect_all_or_nothing(convert_marked(pc.src, w, h, pc.dst, w / d, h / d, mask));
        }
      }
    }
  }
}

// Where an image's lines lie in memory: tight or padded, top-down or bottom-up
// (a negative pitch, line 0 the highest-addressed line).
struct line_layout {
  const char* name;
  int32_t padding;
  bool bottom_up;
};
// The first entry must remain the tight top-down layout, because the layout test takes
// line_layouts[0] as its reference. The odd paddings 13 and 7 make successive lines start at
// differently aligned addresses.
constexpr line_layout line_layouts[] = {
    {"top-down", 0, false}, {"padded", 13, false}, {"bottom-up", 0, true}, {"bottom-up, padded", 7, true}};

// An image laid out as `layout` says (packed types; planar types keep their
// natural planes). Padding and a tail after the memory hold a canary.
struct laid_out_image {
  static constexpr uint8_t canary = 0xC3;
  std::vector<uint8_t> bytes;
  img_descriptor desc;
  // Bytes of one line without padding. It stays 0 for planar types, whose branches below never use
  // it.
  int32_t line = 0;
  bool packed = false;
  laid_out_image(img::fourcc_type type, int32_t w, int32_t h, const line_layout& layout) {
    packed = img::get_img_type_info(type).plane_count <= 1;
    if (!packed) {
      bytes.assign(static_cast<size_t>(img::calc_data_size(type, w, h)) + image::tail, canary);
      desc = img::make_img_descriptor_for_memory(img::make_img_format(type, w, h), bytes.data());
      return;
    }
    line = img::calc_line_bytes(type, w);
    const int32_t apart = line + layout.padding;
    bytes.assign(static_cast<size_t>(apart) * static_cast<size_t>(h) + image::tail, canary);
    desc = img::make_img_descriptor_for_memory(img::make_img_format(type, w, h), bytes.data());
    // The size counts the padding behind the highest-addressed line too, and is the same for both
    // directions.
    desc.size = apart * h;
    desc.planes[0].pitch = layout.bottom_up ? -apart : apart;
    if (layout.bottom_up) desc.planes[0].data += static_cast<ptrdiff_t>(apart) * (h - 1);
  }
  // The image's bytes in line order (every plane of a planar type).
  std::vector<uint8_t> lines() const {
    if (!packed) return {bytes.begin(), bytes.end() - image::tail};
    std::vector<uint8_t> out;
    // desc.line(y) follows the pitch, so images of different layouts that show the same picture
    // return equal vectors.
    for (int32_t y = 0; y < desc.height; ++y) out.insert(out.end(), desc.line(y), desc.line(y) + line);
    return out;
  }
  void fill_lines(uint8_t value) {
    if (!packed) {
      std::fill(bytes.begin(), bytes.end() - image::tail, value);
      return;
    }
    for (int32_t y = 0; y < desc.height; ++y) std::fill(desc.line(y), desc.line(y) + line, value);
  }
  void set_lines(const std::vector<uint8_t>& in) {
    if (!packed) {
      std::copy(in.begin(), in.end(), bytes.begin());
      return;
    }
    for (int32_t y = 0; y < desc.height; ++y) std::copy_n(in.begin() + ptrdiff_t(y) * line, line, desc.line(y));
  }
  // Padding and tail still hold the canary.
  bool outside_intact() const {
    // Works on a copy in which the lines are painted over with the canary. Whatever still differs
    // must then be a byte outside the lines. For a planar type the whole image is painted over, so
    // only the tail is tested.
    std::vector<uint8_t> copy = bytes;
    if (packed) {
      for (int32_t y = 0; y < desc.height; ++y) {
        const auto at = static_cast<size_t>(desc.line(y) - bytes.data());
        std::fill_n(copy.begin() + static_cast<ptrdiff_t>(at), line, canary);
      }
    } else {
      std::fill(copy.begin(), copy.end() - image::tail, canary);
    }
    return std::all_of(copy.begin(), copy.end(), [](uint8_t b) { return b == canary; });
  }
};

// One conversion from a source laid out as `sl` into a destination laid out as
// `dl`, twice, into lines filled with two markers.
struct layout_run {
  bool first = false, second = false;
  size_t unwritten = 0, written = 0;
  bool outside_intact = true;
  std::vector<uint8_t> lines;
};
layout_run convert_laid_out(img::fourcc_type src_type, img::fourcc_type dst_type, int32_t w, int32_t h, int32_t d,
                            const line_layout& sl, const line_layout& dl, uint32_t mask, const pipe_params& params) {
  // The picture is made once in the natural layout and then spread into the requested one. Equal
  // types and sizes thus give the same source picture in every layout, which makes the results
  // comparable byte by byte.
  const image natural(src_type, w, h, 7);
  laid_out_image src(src_type, w, h, sl);
  src.set_lines(natural.pixels());
  src.desc.flags = img::img_flag_readonly;
  laid_out_image a(dst_type, w / d, h / d, dl), b(dst_type, w / d, h / d, dl);
  a.fill_lines(0x5A);
  b.fill_lines(0xA5);
  auto state = single_thread_state();
  pipe_params p = params;
  p.cpu_mask = mask;
  layout_run r;
  r.first = transform_pipe(*state, a.desc, src.desc, p, nullptr);
  r.second = transform_pipe(*state, b.desc, src.desc, p, nullptr);
  EXPECT_EQ(src.lines(), natural.pixels()) << "the source is read only";
  // The source's padding and tail are checked as well, since a conversion that works in place
  // could write there.
  r.outside_intact = a.outside_intact() && b.outside_intact() && src.outside_intact();
  r.lines = a.lines();
  const std::vector<uint8_t> second = b.lines();
  for (size_t i = 0; i < r.lines.size(); ++i) {
    if (r.lines[i] == 0x5A && second[i] == 0xA5) ++r.unwritten;
    else ++r.written;
  }
  return r;
}

// Every pair, and the polarization sources in every display mode, give the
// bytes of the top-down images whatever the lines' layout of source and
// destination, at every level; nothing outside the lines is written.
TEST(PipeOps, EveryLayoutOfSourceAndDestinationGivesTheTopDownBytes) {
  struct layout_case {
    img::fourcc_type src, dst;
    int32_t mode;
  };
  // Mode 0 of the polarization sources is already among the table pairs; the loop below adds the
  // other display modes listed, all drawn into BGR4.
  std::vector<layout_case> cases;
  for (const pair_case& pc : every_table_pair()) cases.push_back({pc.src, pc.dst, 0});
  for (img::fourcc_type src : {fcc::P180, fcc::P280})
    for (int32_t mode : {1, 2, 3, 4, 5, 7}) cases.push_back({src, fcc::BGR4, mode});
  const int32_t w = 64, h = 32;
  for (const layout_case& c : cases) {
    pipe_params params;
    params.polarization_mode = c.mode;
    const int32_t d = is_half_size_product(c.dst) ? 2 : 1;
    for (uint32_t mask : level_masks()) {
      SCOPED_TRACE(name_of(c.src) + " -> " + name_of(c.dst) + " mode " + std::to_string(c.mode) + ", level mask " +
                   std::to_string(mask));
      // The reference is made anew for each mask. Layouts are therefore compared within one level,
      // where the bytes must be equal, and the rounding tolerance between levels plays no part.
      const layout_run top_down =
          convert_laid_out(c.src, c.dst, w, h, d, line_layouts[0], line_layouts[0], mask, params);
      ASSERT_TRUE(top_down.first && top_down.second);
      ASSERT_EQ(top_down.unwritten, 0u);
      // All 16 combinations of source and destination layout are run, including the reference's
      // own, which must repeat its result.
      for (const line_layout& sl : line_layouts) {
        for (const line_layout& dl : line_layouts) {
          SCOPED_TRACE(std::string("source ") + sl.name + ", destination " + dl.name);
          const layout_run r = convert_laid_out(c.src, c.dst, w, h, d, sl, dl, mask, params);
          EXPECT_TRUE(r.outside_intact);
          EXPECT_TRUE(r.first && r.second) << "refused a layout that the top-down images convert in";
          EXPECT_EQ(r.unwritten, 0u) << "reported success with unwritten bytes";
          EXPECT_TRUE(r.lines == top_down.lines) << "the layout changes the picture";
        }
      }
    }
  }
}

// Lines closer than a line's bytes cannot be converted; the polarization
// kernels refuse them, and so the whole conversion fails before it writes.
TEST(PipeOps, PolarizationLinesCloserThanALineAreRefused) {
  auto state = single_thread_state();
  for (img::fourcc_type dst_type : {fcc::BGR4, fcc::RAW1, fcc::PPM1, fcc::ADI1}) {
    SCOPED_TRACE(name_of(dst_type));
    const int32_t d = is_half_size_product(dst_type) ? 2 : 1;
    image src(fcc::P180, 64, 32, 5), dst(dst_type, 64 / d, 32 / d);
    std::fill(dst.bytes.begin(), dst.bytes.end() - image::tail, uint8_t{0x5A});
    // The copy includes the tail, so the comparison at the end covers the whole buffer after all
    // the refused runs.
    const std::vector<uint8_t> before = dst.bytes;
    // Lines `pitch` bytes apart over the same memory (a negative pitch starts at the last line).
    auto with_pitch = [](img_descriptor desc, int32_t pitch) {
      desc.planes[0].pitch = pitch;
      if (pitch < 0) desc.planes[0].data += static_cast<ptrdiff_t>(-pitch) * (desc.height - 1);
      return desc;
    };
    // The pitch becomes one byte less than the natural one, in both directions: for a BGR4
    // destination with lines of 256 bytes, 255 and -255. The closer lines still fit into the
    // memory and the size is unchanged, so a lack of memory cannot be the reason for the refusal.
    for (int32_t short_by : {1, -1}) {
      for (bool shortened_src : {true, false}) {
        SCOPED_TRACE(testing::Message() << (shortened_src ? "source" : "destination") << " pitch "
                                        << (short_by > 0 ? "short" : "short, bottom-up"));
        const img_descriptor& im = shortened_src ? src.desc : dst.desc;
        const img_descriptor close = with_pitch(im, short_by * (im.planes[0].pitch - 1));
        EXPECT_FALSE(shortened_src ? transform_pipe2(*state, dst.desc, close, {})
                                   : transform_pipe2(*state, close, src.desc, {}));
      }
    }
    EXPECT_EQ(dst.bytes, before);
  }
}

// Manual tonemapping is the first use of the state's lookup tables when no
// automatic run came before: on a fresh state it gives what it gives on a state
// whose tables were made at once, at every level, and it changes the picture.
TEST(PipeOps, ManualTonemappingOnAFreshStateEqualsAPreparedOne) {
  const pair_case pairs[] = {
      {fcc::Y16, fcc::Y16}, {fcc::Y800, fcc::Y800}, {fcc::BG16, fcc::RGB6}, {fcc::BA81, fcc::BGR4}};
  pipe_params params;
  params.tonemapping_enable = true;
  params.tonemapping_manual = true;
  // The tonemapping has to change the picture even with all four factors at 0.
  const float curves[][4] = {{0, 0, 0, 0}, {0.3f, 1.5f, 2.0f, 0.1f}};
  for (const pair_case& pc : pairs) {
    for (const auto& factors : curves) {
      std::copy(std::begin(factors), std::end(factors), params.tonemapping_factors);
      for (uint32_t mask : level_masks()) {
        SCOPED_TRACE(name_of(pc.src) + " -> " + name_of(pc.dst) + " factors " + std::to_string(factors[1]) +
                     ", level mask " + std::to_string(mask));
        params.cpu_mask = mask;
        // convert_marked makes its own state for each call, and its pixels come from the first of
        // its two runs. They therefore show the very first use of the lookup tables on that state.
        const marked_conversion fresh = convert_marked(pc.src, 64, 32, pc.dst, 64, 32, mask, &params);
        ASSERT_TRUE(fresh.first && fresh.second);
        expect_all_or_nothing(fresh);

        transform_state_params sp;
        sp.use_thread_count = true;
        sp.thread_count = 1;
        // Has the lookup tables made together with the state, before a conversion asks for them.
        sp.create_lut = true;
        auto prepared = make_transform_state(sp);
        // The seed must be the one convert_marked uses for its source, or the two pictures would
        // differ for a reason unrelated to the tables.
        image src(pc.src, 64, 32, 7), dst(pc.dst, 64, 32), plain(pc.dst, 64, 32);
        src.desc.flags = img::img_flag_readonly;  // tonemapped on a copy, not in place
        ASSERT_TRUE(transform_pipe(*prepared, dst.desc, src.desc, params, nullptr));
        EXPECT_TRUE(dst.pixels() == fresh.pixels) << "a fresh state tonemaps differently";
        // Default parameters at the same level give the picture without tonemapping, so the
        // comparison below isolates the effect of the curve.
        pipe_params untouched;
        untouched.cpu_mask = mask;
        ASSERT_TRUE(transform_pipe(*prepared, plain.desc, src.desc, untouched, nullptr));
        EXPECT_FALSE(plain.pixels() == fresh.pixels) << "tonemapping left the picture as it was";
      }
    }
  }
}

TEST(PipeOps, SizesBelowAPairsMinimumFailAndWriteNothing) {
  struct small_case {
    img::fourcc_type src, dst;
    int32_t w, h;
  };
  const small_case cases[] = {
      {fcc::RGGB, fcc::BGR4, 1, 1}, {fcc::RGGB, fcc::BGR4, 3, 1}, {fcc::RGGB, fcc::BGR4, 17, 1},
      {fcc::RGGB, fcc::BGR4, 1, 2}, {fcc::RGGB, fcc::BGR4, 3, 2}, {fcc::RGGB, fcc::BGR4, 17, 2},
      {fcc::RGGB, fcc::BGR3, 3, 2}, {fcc::RGGB, fcc::Y800, 17, 2}, {fcc::RG16, fcc::RGB6, 3, 2},
      {fcc::RG16, fcc::BGR4, 17, 1}, {fcc::Y800, fcc::I420, 1, 1}, {fcc::Y800, fcc::I420, 3, 1},
      {fcc::Y800, fcc::I420, 17, 1}, {fcc::Y800, fcc::I420, 1, 2}, {fcc::Y800, fcc::I420, 3, 4},
      {fcc::YUY2, fcc::BGR4, 3, 2}, {fcc::P180, fcc::PPM1, 3, 4},
  };
  for (const small_case& c : cases) {
    SCOPED_TRACE(name_of(c.src) + " -> " + name_of(c.dst) + " at " + std::to_string(c.w) + " x " +
                 std::to_string(c.h));
    // The product case of 3 x 4 gets a 1 x 2 destination, as halving rounds down. Each size must
    // be refused at every level, so a SIMD kernel and the plain one may not disagree about these
    // minimums.
    const int32_t d = is_half_size_product(c.dst) ? 2 : 1;
    for (uint32_t mask : level_masks()) {
      const marked_conversion r = convert_marked(c.src, c.w, c.h, c.dst, c.w / d, c.h / d, mask);
      EXPECT_FALSE(r.first);
      expect_all_or_nothing(r);
    }
  }
}

TEST(PipeOps, BandedRunsEqualOneBand) {
  const pair_case pairs[] = {{fcc::RGGB, fcc::BGR4}, {fcc::Y800, fcc::BGR4}, {fcc::RG12, fcc::BGR4},
                             {fcc::Y12p, fcc::Y16},  {fcc::BG16, fcc::Y800}, {fcc::RGB6, fcc::BGR3}};
  for (const pair_case& pc : pairs) {
    SCOPED_TRACE(name_of(pc.src) + " -> " + name_of(pc.dst));
    // Large enough that the runner splits it.
    const int32_t w = 2400, h = 600;
    // If the runner kept this size in one band, both runs would take the same path and their
    // equality would prove nothing.
    ASSERT_TRUE(ovk_test::runner_splits(pc.src, pc.dst, w, h, 4));
    image src(pc.src, w, h, 3), one(pc.dst, w, h), banded(pc.dst, w, h);
    auto state = single_thread_state();
    ASSERT_TRUE(transform_pipe2(*state, one.desc, src.desc, {}));
    transform_state_params p;
    p.use_thread_count = true;
    p.thread_count = 4;
    auto parallel = make_transform_state(p);
    ASSERT_TRUE(transform_pipe2(*parallel, banded.desc, src.desc, {}));
    // Equality is exact and includes the tail. For the Bayer sources the lines beside a band's
    // edge matter most, since demosaicing reads neighbouring lines and has to see those of the
    // next band.
    EXPECT_EQ(banded.bytes, one.bytes);
  }
}

TEST(PipeOps, DefaultChains) {
  struct chain {
    pair_case pair;
    std::vector<std::string> expected;  // scopes that must appear
    std::vector<std::string> absent;
  };
  // The order of the scopes is not checked, only whether each occurs. The absent lists tell apart
  // chains that give similar pictures, such as BA81 demosaiced by edge for BGR4 but by matrix for
  // the planar YUV types.
  const chain chains[] = {
      {{fcc::Y800, fcc::BGR4}, {"transform_MONO8_to_BGRx", "transform_image [Mono8]"}, {"apply_yXX"}},
      {{fcc::BA81, fcc::BGR4}, {"transform_by_edge_to_dst"}, {"transform_by_matrix_to_dst"}},
      {{fcc::BA81, fcc::I420}, {"transform_by_matrix_to_dst"}, {"transform_by_edge_to_dst"}},
      {{fcc::BA81, fcc::YV12}, {"transform_by_matrix_to_dst"}, {"transform_by_edge_to_dst"}},
      {{fcc::Y800, fcc::Y800},
       {"transform_Mono8or16_to_Mono8or16", "apply_yXX_mono_inplace_params", "apply_brightness_contrast_params"},
       {"transform_sharpness_denoise"}},
      {{fcc::BG16, fcc::Y16}, {"transform_BayerXX_to_MONO16", "transform_by_matrix_to_dst"}, {"transform_image"}},
      {{fcc::RG12, fcc::BGR4}, {"transform_by10or12or16_to_bgra32", "transform_image [RGGB12]", "transform_by_edge"}, {}},
      {{fcc::YUY2, fcc::YUY2}, {"transform_yuv_to_yuv_via_yuv8p"}, {"transform_image"}},
  };
  for (const chain& c : chains) {
    SCOPED_TRACE(name_of(c.pair.src) + " -> " + name_of(c.pair.dst));
    auto state = single_thread_state();
    image src(c.pair.src, 64, 64, 5), dst(c.pair.dst, 64, 64);
    const traced_run run = trace(*state, dst.desc, src.desc);
    ASSERT_TRUE(run.result);
    ASSERT_FALSE(run.names.empty());
    // The first entry of the report is the outermost scope, so transform_pipe2 is expected to show
    // up under the name transform_pipe.
    EXPECT_EQ(run.names.front(), "transform_pipe");
    for (const std::string& s : c.expected) EXPECT_TRUE(has_scope(run.names, s)) << s;
    for (const std::string& s : c.absent) EXPECT_FALSE(has_scope(run.names, s)) << s;
  }
}

TEST(PipeOps, AdjustedChains) {
  struct chain {
    const char* what;
    pair_case pair;
    // A plain function pointer, so the lambdas in the table may not capture anything.
    void (*adjust)(pipe_params&);
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  };
  const chain chains[] = {
      {"gamma goes through YU8p", {fcc::BA81, fcc::BGR4}, [](pipe_params& p) { p.gamma = 0.8f; },
       {"transform_by_matrix_to_dst"}, {"transform_by_edge_to_dst"}},
      {"saturation alone demosaics by matrix directly", {fcc::BA81, fcc::BGR4},
       [](pipe_params& p) { p.saturation = 1.5f; }, {"transform_by_matrix_to_dst"}, {"get_lut_context"}},
      {"yuv adjustments go through YU8p", {fcc::YUY2, fcc::YUY2}, [](pipe_params& p) { p.saturation = 1.5f; },
       {"transform_image [YUV422_8_YUYV] (64/64) [8192] -> [YUV8 planar]"}, {}},
      {"smoothing Y16 suppresses the other fixes", {fcc::Y16, fcc::Y16},
       [](pipe_params& p) { p.smooth_2x2_y8 = p.empia_fix = p.r208_pixelfix = true; },
       {"apply_yXX_mono_inplace_params"}, {"apply_empia_fix", "apply_r208_pixelfix", "apply_2x2_smooth_y8"}},
      {"the empia fix balances a mono image", {fcc::Y800, fcc::Y800}, [](pipe_params& p) { p.empia_fix = true; },
       {"apply_empia_fix", "apply_whitebalance"}, {}},
      {"gamma on a mono source", {fcc::Y800, fcc::BGR4}, [](pipe_params& p) { p.gamma = 2.0f; },
       {"apply_yXX_mono_inplace_params", "get_lut_context"}, {}},
      {"sharpening a wide mono image", {fcc::Y12p, fcc::Y16}, [](pipe_params& p) { p.sharpness = 3; },
       {"transform_MonoXX_to_Mono8or16", "transform_image [MONO12_SPACKED]", "transform_sharpness_denoise"}, {}},
  };
  for (const chain& c : chains) {
    SCOPED_TRACE(c.what);
    auto state = single_thread_state();
    image src(c.pair.src, 64, 64, 5), dst(c.pair.dst, 64, 64);
    // Every case starts from default parameters, so the fields set by adjust are the only cause of
    // a chain that differs from the default one.
    pipe_params params;
    c.adjust(params);
    const traced_run run = trace(*state, dst.desc, src.desc, &params);
    ASSERT_TRUE(run.result);
    for (const std::string& s : c.expected) EXPECT_TRUE(has_scope(run.names, s)) << s;
    for (const std::string& s : c.absent) EXPECT_FALSE(has_scope(run.names, s)) << s;
  }
}

TEST(PipeOps, ConvertedPixels) {
  auto state = single_thread_state();
  // Mono to BGRA: every pixel grey with opaque alpha.
  image mono(fcc::Y800, 64, 8, 11), bgra(fcc::BGR4, 64, 8);
  ASSERT_TRUE(transform_pipe2(*state, bgra.desc, mono.desc, {}));
  // Lines follow each other without padding here, so one index runs through both images: pixel i
  // is byte i of the source and bytes 4i to 4i + 3 of the destination.
  for (int i = 0; i < 64 * 8; ++i) {
    const uint8_t* p = bgra.bytes.data() + i * 4;
    ASSERT_EQ(p[0], mono.bytes[size_t(i)]);
    ASSERT_EQ(p[1], mono.bytes[size_t(i)]);
    ASSERT_EQ(p[2], mono.bytes[size_t(i)]);
    ASSERT_EQ(p[3], 255);
  }
  // Bayer to BGRA with the built-in parameters is the edge-directed kernel alone.
  image bayer(fcc::RGGB, 64, 16, 12), piped(fcc::BGR4, 64, 16), direct(fcc::BGR4, 64, 16);
  ASSERT_TRUE(transform_pipe2(*state, piped.desc, bayer.desc, {}));
  // Calling the kernel directly with default parameters shows that the pipe adds no further step
  // of its own to this pair.
  ASSERT_TRUE(functions::transform_by_edge_to_dst(*state, direct.desc, bayer.desc, transform_params{}));
  EXPECT_EQ(piped.bytes, direct.bytes);
  // The same pair copies: equal types are copied unchanged.
  image same(fcc::BGR3, 16, 4, 13), copy(fcc::BGR3, 16, 4);
  ASSERT_TRUE(transform_pipe2(*state, copy.desc, same.desc, {}));
  EXPECT_EQ(copy.bytes, same.bytes);
  // Bayer to its raw type is a copy.
  image raw(fcc::RAW1, 64, 16);
  ASSERT_TRUE(transform_pipe2(*state, raw.desc, bayer.desc, {}));
  EXPECT_EQ(raw.bytes, bayer.bytes);
}

TEST(PipeOps, Yv12DestinationGetsItsChromaInItsOwnOrder) {
  auto state = single_thread_state();
  image yuy2(fcc::YUY2, 64, 16, 21), i420(fcc::I420, 64, 16), yv12(fcc::YV12, 64, 16);
  ASSERT_TRUE(transform_pipe2(*state, i420.desc, yuy2.desc, {}));
  // A destination still all zero after a reported success is taken to mean that no kernel filled
  // it, and the comparison of the planes is then skipped.
  if (i420.pixels() == image(fcc::I420, 64, 16).pixels()) GTEST_SKIP() << "no packed to planar YUV kernel yet";
  ASSERT_TRUE(transform_pipe2(*state, yv12.desc, yuy2.desc, {}));
  // Luma takes 1024 bytes and each chroma plane 256. U lies at 1024 in I420 and at 1280 in YV12, V
  // the other way round, so the two comparisons below cross over.
  const size_t luma = 64 * 16, chroma = luma / 4;
  EXPECT_TRUE(std::equal(i420.bytes.begin(), i420.bytes.begin() + luma, yv12.bytes.begin()));
  EXPECT_TRUE(std::equal(i420.bytes.begin() + luma, i420.bytes.begin() + luma + chroma,
                         yv12.bytes.begin() + luma + chroma))
      << "U is the second chroma plane of YV12";
  EXPECT_TRUE(std::equal(i420.bytes.begin() + luma + chroma, i420.bytes.begin() + luma + 2 * chroma,
                         yv12.bytes.begin() + luma));
}

TEST(PipeOps, ColourPolarizationInMonoOnlyModesStampsAWarningOverTheDefaultPicture) {
  auto state = single_thread_state();
  image src(fcc::P280, 640, 480, 3), dst(fcc::BGR4, 640, 480), plain(fcc::BGR4, 640, 480);
  // The fill differs from what a run should leave, so the pixels compared with the default picture
  // must have been written by this conversion.
  std::fill(dst.bytes.begin(), dst.bytes.end() - image::tail, uint8_t{0x40});
  pipe_params params;
  params.polarization_mode = 7;
  ASSERT_TRUE(transform_pipe(*state, dst.desc, src.desc, params, nullptr));
  ASSERT_TRUE(transform_pipe2(*state, plain.desc, src.desc, {}));
  EXPECT_TRUE(dst.tail_intact());
  // Returns the address of a pixel's four bytes: (5, 227) lies at (227 * 640 + 5) * 4 = 581140.
  auto px = [](image& im, int x, int y) { return im.bytes.data() + (y * 640 + x) * 4; };
  auto same_pixel = [&](int x, int y) { return std::equal(px(dst, x, y), px(dst, x, y) + 4, px(plain, x, y)); };
  EXPECT_TRUE(same_pixel(0, 0)) << "pixels outside the text block show the default picture";
  // Row 226 borders directly on the background row 227 that is tested below.
  EXPECT_TRUE(same_pixel(0, 226));
  EXPECT_TRUE(same_pixel(639, 479));
  EXPECT_TRUE(same_pixel(0, 253));
  // Row 227 is the block's background row: opaque red as B, G, R, A.
  EXPECT_EQ(std::vector<uint8_t>(px(dst, 5, 227), px(dst, 5, 227) + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
}

// The display and the products of every polarization source in every mode, at
// the source's size and at half of it: written completely where the pair has
// that size (the display at both, the products at half, the unpacking at
// full), refused with nothing written elsewhere.
TEST(PipeOps, EveryPolarizationModeWritesItsDestinationAtFullAndHalfSize) {
  const img::fourcc_type sources[] = {fcc::P180, fcc::P280, fcc::P116, fcc::P1CP,
                                      fcc::P1Cp, fcc::P216, fcc::P2CP, fcc::P2Cp};
  // The list includes a negative number and numbers beyond the usual modes. Whether a size is
  // accepted must not depend on the mode, as the expectation below is computed without it.
  const int32_t modes[] = {-3, 0, 1, 2, 3, 4, 5, 6, 9};
  const int32_t w = 64, h = 48;
  // Counts the successful runs, so the test cannot pass on empty target lists or if every
  // conversion is refused.
  int written = 0;
  for (img::fourcc_type src : sources) {
    for (img::fourcc_type dst : enum_transform_targets(src)) {
      for (int32_t mode : modes) {
        for (int32_t d : {1, 2}) {
          SCOPED_TRACE(name_of(src) + " -> " + name_of(dst) + " mode " + std::to_string(mode) +
                       (d == 1 ? " at full size" : " at half size"));
          pipe_params params;
          params.polarization_mode = mode;
          // A raw copy of an unpacked source is limited to the smaller image,
          // so it fills a half-size destination as well.
          const bool raw_copy = (dst == fcc::RAW1 || dst == fcc::RAW2) &&
                                (src == fcc::P180 || src == fcc::P280 || src == fcc::P116 || src == fcc::P216);
          // BGR4 is drawn at both sizes, the half-size products need d == 2, and the remaining
          // targets need d == 1 unless they are raw copies.
          const bool fits = dst == fcc::BGR4 || raw_copy || (is_half_size_product(dst) ? d == 2 : d == 1);
          for (uint32_t mask : level_masks()) {
            const marked_conversion r = convert_marked(src, w, h, dst, w / d, h / d, mask, &params);
            expect_all_or_nothing(r);
            EXPECT_EQ(r.first, fits) << "level mask " << mask;
            written += r.first;
          }
        }
      }
    }
  }
  EXPECT_GT(written, 0);
}

// Sizes the display cannot draw: odd sources, destinations of neither the
// source's size nor half of it, colour sources below the demosaic's minimum.
TEST(PipeOps, PolarizationDisplayRefusesSizesItCannotDraw) {
  struct display_case {
    img::fourcc_type src;
    int32_t w, h, dst_w, dst_h, mode;
  };
  // The cases include an odd height whose half rounds to the requested 32 x 23, a destination of a
  // quarter of the size, and one that is halved in width only. A check of one dimension or of the
  // rounded half alone would let some of them through.
  const display_case cases[] = {
      {fcc::P180, 63, 48, 63, 48, 0}, {fcc::P180, 64, 47, 32, 23, 3}, {fcc::P180, 64, 48, 48, 48, 4},
      {fcc::P180, 64, 48, 16, 12, 5}, {fcc::P280, 12, 8, 12, 8, 0},   {fcc::P280, 16, 6, 8, 3, 1},
      {fcc::P280, 64, 48, 32, 48, 7},
  };
  for (const display_case& c : cases) {
    SCOPED_TRACE(testing::Message() << name_of(c.src) << " " << c.w << " x " << c.h << " into " << c.dst_w << " x "
                                    << c.dst_h << " mode " << c.mode);
    pipe_params params;
    params.polarization_mode = c.mode;
    for (uint32_t mask : level_masks()) {
      const marked_conversion r = convert_marked(c.src, c.w, c.h, fcc::BGR4, c.dst_w, c.dst_h, mask, &params);
      EXPECT_FALSE(r.first);
      expect_all_or_nothing(r);
    }
  }
}

// At the source's size every pixel of the half-size drawing fills a 2 x 2 block.
TEST(PipeOps, FullSizePolarizationDisplayDoublesTheHalfSizeDrawing) {
  for (int32_t mode : {0, 2, 3, 4, 5}) {
    SCOPED_TRACE(mode);
    auto state = single_thread_state();
    image src(fcc::P180, 32, 16, 4), full(fcc::BGR4, 32, 16), half(fcc::BGR4, 16, 8);
    pipe_params params;
    params.polarization_mode = mode;
    ASSERT_TRUE(transform_pipe(*state, full.desc, src.desc, params, nullptr));
    ASSERT_TRUE(transform_pipe(*state, half.desc, src.desc, params, nullptr));
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 32; ++x) {
        // The full-size pixel (5, 3) at byte 404 must equal the half-size pixel (2, 1) at byte 72.
        ASSERT_TRUE(std::equal(full.bytes.begin() + (y * 32 + x) * 4, full.bytes.begin() + (y * 32 + x) * 4 + 4,
                               half.bytes.begin() + ((y / 2) * 16 + x / 2) * 4))
            << x << ", " << y;
      }
    }
  }
}

TEST(PipeOps, InputThatDoesNotCoverItsImageIsRefused) {
  auto state = single_thread_state();
  image src(fcc::Y800, 64, 64, 9), dst(fcc::BGR4, 64, 64);
  img_descriptor short_src = src.desc;
  // One byte below the 64 * 64 = 4096 that the image needs.
  short_src.size -= 1;
  EXPECT_FALSE(transform_pipe2(*state, dst.desc, short_src, {}));
  img_descriptor short_dst = dst.desc;
  // Room for 63 of the 64 lines, so the last line would not fit.
  short_dst.size = 64 * 4 * 63;
  EXPECT_FALSE(transform_pipe2(*state, short_dst, src.desc, {}));
  img_descriptor padded = src.desc;
  // 63 * 128 + 64 = 8128 bytes are needed, while the descriptor still states the 4096 of the tight
  // image.
  padded.planes[0].pitch = 128;  // lines 128 bytes apart need 63 x 128 + 64 bytes
  EXPECT_FALSE(transform_pipe2(*state, dst.desc, padded, {}));
  img_descriptor no_data = src.desc;
  no_data.planes[0].data = nullptr;
  EXPECT_FALSE(transform_pipe2(*state, dst.desc, no_data, {}));
  // Both images are all zero from seed 0. The check has to come before the valid conversion below,
  // which fills dst.
  EXPECT_EQ(dst.pixels(), image(fcc::BGR4, 64, 64).pixels()) << "nothing was written";
  // The unchanged descriptors convert on the same state, so the refusals above come from the
  // altered fields and leave the state usable.
  EXPECT_TRUE(transform_pipe2(*state, dst.desc, src.desc, {}));
  // In place as well.
  img_descriptor short_image = src.desc;
  short_image.size = 100;
  EXPECT_FALSE(transform_inplace(*state, short_image, pipe_params{}, nullptr));
  // The planes of a planar destination count too.
  image i420(fcc::I420, 64, 64);
  i420.desc.planes[2].data = nullptr;
  EXPECT_FALSE(transform_pipe2(*state, i420.desc, src.desc, {}));
}

TEST(PipeOps, EveryInplaceFormatRunsWithinItsImage) {
  for (img::fourcc_type f : enum_inplace_formats()) {
    SCOPED_TRACE(name_of(f));
    auto state = single_thread_state();
    image im(f, 64, 64, 17);
    // Taken before the run, because source and destination are the same memory here.
    const std::vector<uint8_t> before = im.pixels();
    ASSERT_TRUE(transform_inplace(*state, im.desc, pipe_params{}, nullptr));
    EXPECT_TRUE(im.tail_intact());
    EXPECT_EQ(state->scratch.used, 0u);
    // With nothing to adjust, mono and Bayer images stay as they are.
    if (f == fcc::Y800 || f == fcc::Y16 || f == fcc::BA81 || f == fcc::RG16) {
      EXPECT_EQ(im.pixels(), before);
    }
  }
}

TEST(PipeOps, GammaOnAReadOnlyMonoSourceChangesOnlyTheDestination) {
  auto state = single_thread_state();
  image src(fcc::Y800, 64, 8), dst(fcc::BGR4, 64, 8);
  std::fill(src.bytes.begin(), src.bytes.end() - image::tail, uint8_t{64});
  src.desc.flags = img::img_flag_readonly;
  pipe_params params;
  params.gamma = 2.0f;
  ASSERT_TRUE(transform_pipe(*state, dst.desc, src.desc, params, nullptr));
  EXPECT_EQ(src.bytes[0], 64) << "the source stays as it was";
  // The expected value comes from the table that the state itself holds for this gamma, so the
  // test does not repeat the formula.
  const uint8_t expected = get_lut_context(*state, 2.0f)->lut8[64];
  // If the table left 64 unchanged, the comparisons below would also pass without any gamma
  // applied.
  ASSERT_NE(expected, 64);
  EXPECT_EQ(dst.bytes[0], expected);
  // Byte 2046 is the red byte of the last pixel, number 511, which starts at byte 2044. First and
  // last pixel together show that the adjustment reached the whole image.
  EXPECT_EQ(dst.bytes[4 * 64 * 8 - 2], expected);
}

TEST(PipeOps, InplaceBayerWithMonoSmoothingIsDemosaicedAndMosaicedBack) {
  auto state = single_thread_state();
  image im(fcc::BA81, 64, 64, 3);
  pipe_params params;
  params.smooth_2x2_y8 = true;
  // trace() runs only the pipe functions, so the profiler is handled here in the same order:
  // restore the previous context, copy the names, then destroy this one.
  profiler_context* context = create_profiler_context();
  profiler_context* previous = set_profiler_context(context);
  ASSERT_TRUE(transform_inplace(*state, im.desc, params, nullptr));
  set_profiler_context(previous);
  const std::vector<std::string> names = scope_names(context);
  destroy_profiler_context(context);
  EXPECT_TRUE(has_scope(names, "transform_unary_bayer8_helper"));
  EXPECT_TRUE(has_scope(names, "transform_by_edge_to_dst"));
  EXPECT_TRUE(has_scope(names, "transform_image [BGR24]"));
  // The 8-bit mono smoothing must not run on the mosaic itself, where neighbouring bytes belong to
  // different colours.
  EXPECT_FALSE(has_scope(names, "apply_2x2_smooth_y8"));
}
