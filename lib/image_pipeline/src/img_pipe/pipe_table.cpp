/*
 * Maps a pair of image types, or one type changed in place, to the set-up function that describes
 * its pipe. Two constant tables hold the rows; a search walks them from the top, and the first row
 * listing both codes fills the caller's description. The capability queries run the same search
 * with a made-up size and keep only the flags. The enumerations read the rows directly and collect
 * codes without repeats, leaving out hidden rows. Nothing here changes after start, so calls share
 * no mutable state.
 */
#include "img_pipe/pipe_table.h"

#include <algorithm>

#include "img_pipe/pipe_setup.h"

namespace img_pipe {
namespace {

using namespace img::fcc;

// One row serves each combination of its sources and destinations. Unused slots are zero-filled by
// the initializer, and that zero ends the list; a full list has no ending zero, so readers must
// also stop at the array size.
struct transform_pipe_entry {
  img::fourcc_type src[7];  // ends at the first 0
  img::fourcc_type dst[3];  // ends at the first 0
  pipe_setup_fn setup;
  // A hidden row is still found by find_transform_pipe and can_transform.
  uint64_t hidden;  // 1: left out of the enumerations
};

struct inplace_pipe_entry {
  img::fourcc_type image[7];
  inplace_setup_fn setup;
};

// Source groups that several rows share.
#define BAYER8 BA81, GBRG, GRBG, RGGB
// Seven codes fill the source array completely; an eighth would not compile until the array grows.
#define WIDE_MONO Y10, Y10p, Y10P, Y12, Y12P, Y1DP, Y12p
// A G_ group holds one storage format in its four Bayer phases.
#define G_BG10 BG10, GB10, BA10, RG10
#define G_BGAp BGAp, GBAp, GRAp, RGAp
#define G_BGAP BGAP, GBAP, GRAP, RGAP
#define G_BG12 BG12, GB12, BA12, RG12
#define G_BGCp BGCp, GBCp, GRCp, RGCp
#define G_BGCP BGCP, GBCP, GRCP, RGCP
#define G_BGDP BGDP, GBDP, GRDP, RGDP
#define G_BG16 BG16, GB16, BA16, RG16
// A PHASE_ group cuts the other way: one phase across seven storage formats. The 16-bit codes are
// absent because rows 44 to 47 handle them.
#define PHASE_GR BA10, GRAp, GRAP, BA12, GRCP, GRCp, GRDP
#define PHASE_RG RG10, RGAp, RGAP, RG12, RGCP, RGCp, RGDP
#define PHASE_GB GB10, GBAp, GBAP, GB12, GBCP, GBCp, GBDP
#define PHASE_BG BG10, BGAp, BGAP, BG12, BGCP, BGCp, BGDP
#define PACKED_YUV YUY2, Y412, Y411
#define PWL PWL1, PWL2, PWL3
// The eight wide and 16-bit Bayer groups, each with the same destinations and set-up.
#define EIGHT_GROUPS(dsts, fn)                                                                                   \
  {{G_BG10}, {dsts}, fn, 0}, {{G_BGAp}, {dsts}, fn, 0}, {{G_BGAP}, {dsts}, fn, 0}, {{G_BG12}, {dsts}, fn, 0}, \
      {{G_BGCp}, {dsts}, fn, 0}, {{G_BGCP}, {dsts}, fn, 0}, {{G_BGDP}, {dsts}, fn, 0}, {{G_BG16}, {dsts}, fn, 0}
// A comma inside a macro argument would split it in two, so a pair of destinations is passed to
// EIGHT_GROUPS under a single name that expands only inside the braces.
#define BGR4_BGR3 BGR4, BGR3
#define I420_YV12 I420, YV12
#define RAW2_ADI2_PPM2 RAW2, ADI2, PPM2
#define RAW2_ADC2_PPB2 RAW2, ADC2, PPB2

// Row order matters where a pair could match twice, since the search stops at the first hit. The
// numbers in the comments count rows after expansion, so an EIGHT_GROUPS line takes eight of them.
// In rows 36 to 39 the destinations have the phase of the sources, so a BA10 source reaches BA16
// or GRBG but not RG16.
constexpr transform_pipe_entry pipe_table[] = {
    /* 0 */ {{Y16}, {Y16}, &setup_transform_Mono8or16_to_Mono8or16, 0},
    /* 1 */ {{Y16}, {BGR4}, &setup_transform_MonoXX_to_BGRA32, 0},
    /* 2 */ {{Y16}, {Y800}, &setup_transform_MonoXX_to_Mono8or16, 0},
    /* 3 */ {{Y16}, {I420, YV12}, &setup_transform_MONOXX_to_YUV411_planar, 0},
    /* 4 */ {{Y800}, {Y800}, &setup_transform_Mono8or16_to_Mono8or16, 0},
    /* 5 */ {{Y800}, {BGR3, BGR4}, &setup_transform_MONO8_to_BGRx, 0},
    /* 6 */ {{Y800}, {I420, YV12}, &setup_transform_MONO8_to_YUV411_planar, 0},
    /* 7 */ {{WIDE_MONO}, {Y16, Y800}, &setup_transform_MonoXX_to_Mono8or16, 0},
    /* 8 */ {{WIDE_MONO}, {BGR4}, &setup_transform_MonoXX_to_BGRA32, 0},
    /* 9 */ {{WIDE_MONO}, {I420, YV12}, &setup_transform_MONOXX_to_YUV411_planar, 0},
    /* 10 */ {{BAYER8}, {BGR4, BGR3}, &setup_transform_bayer8_to_bgr, 0},
    /* 11-18 */ EIGHT_GROUPS(RGB6, &setup_transform_by10or12or16_to_bgra64),
    /* 19-26 */ EIGHT_GROUPS(BGR4_BGR3, &setup_transform_by10or12or16_to_bgra32),
    /* 27 */ {{BAYER8}, {I420, YV12}, &setup_transform_bayer8_to_bgr, 0},
    /* 28-35 */ EIGHT_GROUPS(I420_YV12, &setup_transform_by10or12or16_to_bgra32),
    /* 36 */ {{PHASE_GR}, {BA16, GRBG, RAW1}, &setup_transform_by1x_to_bayer, 0},
    /* 37 */ {{PHASE_RG}, {RG16, RGGB, RAW1}, &setup_transform_by1x_to_bayer, 0},
    /* 38 */ {{PHASE_GB}, {GB16, GBRG, RAW1}, &setup_transform_by1x_to_bayer, 0},
    /* 39 */ {{PHASE_BG}, {BG16, BA81, RAW1}, &setup_transform_by1x_to_bayer, 0},
    /* 40 */ {{BA81}, {BA81, RAW1}, &setup_transform_by8_to_raw8, 0},
    /* 41 */ {{GBRG}, {GBRG, RAW1}, &setup_transform_by8_to_raw8, 0},
    /* 42 */ {{GRBG}, {GRBG, RAW1}, &setup_transform_by8_to_raw8, 0},
    /* 43 */ {{RGGB}, {RGGB, RAW1}, &setup_transform_by8_to_raw8, 0},
    /* 44 */ {{BG16}, {BG16, RAW2}, &setup_transform_by16_to_raw16, 0},
    /* 45 */ {{GB16}, {GB16, RAW2}, &setup_transform_by16_to_raw16, 0},
    /* 46 */ {{BA16}, {BA16, RAW2}, &setup_transform_by16_to_raw16, 0},
    /* 47 */ {{RG16}, {RG16, RAW2}, &setup_transform_by16_to_raw16, 0},
    /* 48 */ {{PHASE_GR}, {RAW2}, &setup_transform_by1x_to_raw16, 0},
    /* 49 */ {{PHASE_RG}, {RAW2}, &setup_transform_by1x_to_raw16, 0},
    /* 50 */ {{PHASE_GB}, {RAW2}, &setup_transform_by1x_to_raw16, 0},
    /* 51 */ {{PHASE_BG}, {RAW2}, &setup_transform_by1x_to_raw16, 0},
    /* 52 */ {{YUY2}, {YUY2}, &setup_transform_yuv_to_yuv_via_yuv8p, 0},
    /* 53 */ {{Y412}, {Y412}, &setup_transform_yuv_to_yuv_via_yuv8p, 0},
    /* 54 */ {{Y411}, {Y411}, &setup_transform_yuv_to_yuv_via_yuv8p, 0},
    /* 55 */ {{PACKED_YUV, I420, YV12}, {BGR3, BGR4}, &setup_transform_yuv_to_bgr, 0},
    /* 56 */ {{PACKED_YUV}, {I420, YV12}, &setup_transform_yuv_packed_to_yuv_planar, 0},
    /* 57 */ {{PWL}, {RGf0}, &setup_transform_pwl_to_float_image, 0},
    /* 58 */ {{PWL}, {BGR4}, &setup_transform_pwl_bayer_to_x, 0},
    /* 59 */ {{BGR4}, {BGR4}, &setup_transform_bgr_to_bgr, 1},
    /* 60 */ {{BGR3}, {BGR3}, &setup_transform_bgr_to_bgr, 1},
    /* 61 */ {{RGB6}, {BGR4, BGR3}, &setup_transform_bgra64_to_bgrXX, 0},
    /* 62 */ {{RGB6, BGR4, BGR3}, {Y800}, &setup_transform_BGRXX_and_YUV_to_MONO8, 0},
    /* 63 */ {{PACKED_YUV}, {Y800}, &setup_transform_BGRXX_and_YUV_to_MONO8, 0},
    /* 64 */ {{BAYER8}, {Y800}, &setup_transform_Bayer8_to_MONO8, 0},
    /* 65-72 */ EIGHT_GROUPS(Y800, &setup_transform_BayerXX_to_MONO8),
    /* 73-80 */ EIGHT_GROUPS(Y16, &setup_transform_BayerXX_to_MONO16),
    /* 81 */ {{P180}, {BGR4}, &setup_transform_polarization_img_to_XX, 0},
    /* 82 */ {{P180}, {RAW1, ADI1, PPM1}, &setup_transform_polarization_img_to_XX, 0},
    /* 83 */ {{P116}, {RAW2_ADI2_PPM2}, &setup_transform_polarization_img_to_XX, 0},
    /* 84 */ {{P1CP}, {RAW2_ADI2_PPM2}, &setup_transform_polarization_img_to_XX, 0},
    /* 85 */ {{P1Cp}, {RAW2_ADI2_PPM2}, &setup_transform_polarization_img_to_XX, 0},
    /* 86 */ {{P280}, {BGR4}, &setup_transform_polarization_img_to_XX, 0},
    /* 87 */ {{P280}, {RAW1, ADC1, PPB1}, &setup_transform_polarization_img_to_XX, 0},
    /* 88 */ {{P216}, {RAW2_ADC2_PPB2}, &setup_transform_polarization_img_to_XX, 0},
    /* 89 */ {{P2CP}, {RAW2_ADC2_PPB2}, &setup_transform_polarization_img_to_XX, 0},
    /* 90 */ {{P2Cp}, {RAW2_ADC2_PPB2}, &setup_transform_polarization_img_to_XX, 0},
};
// Five EIGHT_GROUPS lines give 40 rows and the single rows add 51. The build stops when a row is
// added or lost without this count, and the row numbers above, being revised.
static_assert(std::size(pipe_table) == 91);

// Types listed here can be adjusted without a second image. Y10 and Y12 appear in no row, although
// their packed relatives do, so an in-place query for them reports not found.
constexpr inplace_pipe_entry inplace_table[] = {
    /* 0 */ {{BAYER8}, &setup_transform_unary_by8},
    /* 1 */ {{G_BG16}, &setup_transform_unary_by16},
    /* 2 */ {{G_BG10}, &setup_transform_unary_by16},
    /* 3 */ {{G_BGAp}, &setup_transform_unary_by16},
    /* 4 */ {{G_BGAP}, &setup_transform_unary_by16},
    /* 5 */ {{G_BG12}, &setup_transform_unary_by16},
    /* 6 */ {{G_BGCP}, &setup_transform_unary_by16},
    /* 7 */ {{G_BGCp}, &setup_transform_unary_by16},
    /* 8 */ {{G_BGDP}, &setup_transform_unary_by16},
    /* 9 */ {{Y800, Y16}, &setup_transform_unary_mono8or16},
    /* 10 */ {{Y10p, Y10P}, &setup_transform_unary_MonoXX},
    /* 11 */ {{Y12P, Y12p, Y1DP}, &setup_transform_unary_MonoXX},
    /* 12 */ {{PACKED_YUV}, &setup_transform_unary_yuv},
};
static_assert(std::size(inplace_table) == 13);

#undef BAYER8
#undef WIDE_MONO
#undef G_BG10
#undef G_BGAp
#undef G_BGAP
#undef G_BG12
#undef G_BGCp
#undef G_BGCP
#undef G_BGDP
#undef G_BG16
#undef PHASE_GR
#undef PHASE_RG
#undef PHASE_GB
#undef PHASE_BG
#undef PACKED_YUV
#undef PWL
#undef EIGHT_GROUPS
#undef BGR4_BGR3
#undef I420_YV12
#undef RAW2_ADI2_PPM2
#undef RAW2_ADC2_PPB2

// The codes of a list before its first 0.
template <size_t N>
std::span<const img::fourcc_type> codes(const img::fourcc_type (&list)[N]) {
  // The bound is tested before the element, which matters for full lists: WIDE_MONO gives 7
  // without reading past the end, and a lone Y16 gives 1. The span points into the table itself,
  // which lives as long as the program.
  size_t n = 0;
  while (n < N && list[n] != 0) ++n;
  return {list, n};
}

template <size_t N>
bool lists(const img::fourcc_type (&list)[N], img::fourcc_type code) {
  const auto c = codes(list);
  // Code 0 marks an unused slot and means "any" to the enumerations, so it must not count as a
  // match here.
  return code != 0 && std::find(c.begin(), c.end(), code) != c.end();
}

// Codes keep the order in which they are first seen, so table order decides the order of the
// enumerations. The search is linear, which is fine for lists this short.
void append_new(std::vector<img::fourcc_type>& out, std::span<const img::fourcc_type> add) {
  for (img::fourcc_type f : add) {
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  }
}

transform_capability capability_of(bool found, const transform_pipe_desc& desc) {
  transform_capability result;
  result.found = found;
  // The flags are copied only after a hit; otherwise the result keeps its initial values.
  if (found) std::copy(std::begin(desc.caps), std::end(desc.caps), result.caps);
  return result;
}

}  // namespace

// The destination comes before the source in the arguments, the reverse of the row layout. Only
// the FourCC codes choose the row; the sizes go to the set-up function. For YUY2 to BGR3, row 52
// lists the source but not the destination, and the search ends at row 55.
bool find_transform_pipe(transform_pipe_desc& out, const img::img_format& dst, const img::img_format& src) {
  // Cleared first, so a miss leaves an empty description and no remains of an earlier pipe.
  out = {};
  for (const transform_pipe_entry& row : pipe_table) {
    if (row.setup != nullptr && lists(row.src, src.fourcc) && lists(row.dst, dst.fourcc)) {
      row.setup(out, dst, src);
      return true;
    }
  }
  return false;
}

// Works like find_transform_pipe with a single type: the description is cleared, and the first row
// listing the code fills it.
bool find_inplace_pipe(transform_pipe_desc& out, const img::img_format& image) {
  out = {};
  for (const inplace_pipe_entry& row : inplace_table) {
    if (row.setup != nullptr && lists(row.image, image.fourcc)) {
      row.setup(out, image);
      return true;
    }
  }
  return false;
}

transform_capability can_transform(img::fourcc_type dst, img::fourcc_type src) {
  transform_pipe_desc desc;
  // The set-up functions need full formats, so a 256x256 size stands in. Scratch sizes computed
  // for it must not be used for a real image, and capability_of therefore passes on only the
  // flags.
  const bool found = find_transform_pipe(desc, img::make_img_format(dst, 256, 256), img::make_img_format(src, 256, 256));
  return capability_of(found, desc);
}

transform_capability can_transform_inplace(img::fourcc_type fourcc) {
  transform_pipe_desc desc;
  const bool found = find_inplace_pipe(desc, img::make_img_format(fourcc, 256, 256));
  return capability_of(found, desc);
}

// Asking for BGR4 gives only Y800, because its row to itself is hidden, while can_transform still
// reports BGR4 to BGR4 as found. For Y16 the result is Y16, BGR4, Y800, I420, YV12, in row order.
std::vector<img::fourcc_type> enum_transform_targets(img::fourcc_type src) {
  std::vector<img::fourcc_type> out;
  // Source 0 asks for the targets of the whole table. These four are put in front, and append_new
  // then skips them when the rows name them again.
  if (src == 0) out = {BGR4, RGB6, Y800, Y16};
  for (const transform_pipe_entry& row : pipe_table) {
    if (row.hidden != 0 || (src != 0 && !lists(row.src, src))) continue;
    append_new(out, codes(row.dst));
  }
  return out;
}

// Destination 0 gives the sources of the rows that are not hidden, with no preferred codes in
// front. For RGB6 only rows 11 to 18 match, so the list starts with the four BG10 group codes and
// ends with the BG16 group.
std::vector<img::fourcc_type> enum_transform_sources(img::fourcc_type dst) {
  std::vector<img::fourcc_type> out;
  for (const transform_pipe_entry& row : pipe_table) {
    if (row.hidden != 0 || (dst != 0 && !lists(row.dst, dst))) continue;
    append_new(out, codes(row.src));
  }
  return out;
}

std::vector<img::fourcc_type> enum_inplace_formats() {
  std::vector<img::fourcc_type> out;
  // In-place rows have no hidden flag, so each of them contributes its codes, starting with the
  // 8-bit Bayer types.
  for (const inplace_pipe_entry& row : inplace_table) append_new(out, codes(row.image));
  return out;
}

}  // namespace img_pipe
