/*
 * Maps a type code to its bit depth, class flags and plane layout, and derives line and image byte
 * counts from them. The packed and planar helpers build the rows of the switch in
 * get_img_type_info, line_bytes64 turns a row into line bytes, and calc_data_size64 multiplies
 * these up, with a separate formula for the 4:2:0 types. Sizes are computed in 64 bits and cut to
 * 32 only in calc_line_bytes and calc_data_size. Nothing here keeps state.
 */
#include "img/img_type_info.h"

#include <initializer_list>
#include <limits>

namespace img {
namespace {

constexpr uint32_t M = type_flag_mono;
constexpr uint32_t Y = type_flag_yuv;
constexpr uint32_t F = type_flag_float;
constexpr uint32_t H = type_flag_hsv;

img_type_info packed(int32_t bits, uint32_t flags, uint16_t kind = 0, int32_t gx = 1, int32_t gy = 1) {
  img_type_info info;
  info.bits_per_pixel = bits;
  info.flags = flags;
  info.kind = kind;
  info.granularity_x = gx;
  info.granularity_y = gy;
  return info;
}

// The list must hold at most four planes, the length of the planes array. Sizes of planar types
// come from the plane entries, not from bits: I420 passes 12, while ADp1 passes 8 for four planes
// of 8 bits.
img_type_info planar(int32_t bits, uint32_t flags, uint16_t kind, int32_t gx, int32_t gy,
                     std::initializer_list<img_plane_info> planes) {
  img_type_info info = packed(bits, flags, kind, gx, gy);
  info.plane_count = static_cast<int32_t>(planes.size());
  int i = 0;
  for (const auto& p : planes) info.planes[i++] = p;
  return info;
}

}  // namespace

img_type_info get_img_type_info(fourcc_type fourcc) {
  using namespace fcc;
  switch (fourcc) {
    case Y800: case RAW1: return packed(8, M);
    case BA81: case GBRG: case GRBG: case RGGB: return packed(8, 0);
    case Y10: case Y12: case Y16: case RAW2: return packed(16, M);
    case BA10: case GB10: case BG10: case RG10: case BA12: case GB12: case BG12: case RG12:
    case BA16: case GB16: case BG16: case RG16: return packed(16, 0);
    // Packed 10-bit data puts 4 pixels in 5 bytes, which is the x granularity of 4; at 12 bits, 2
    // pixels fill 3 bytes.
    case Y10P: case Y10p: return packed(10, M, 0, 4, 1);
    case Y12P: case Y1DP: case Y12p: return packed(12, M, 0, 2, 1);
    case GBAP: case BGAP: case RGAP: case GRAP: case GBAp: case BGAp: case RGAp: case GRAp:
      return packed(10, 0, 0, 4, 1);
    case GBCP: case BGCP: case RGCP: case GRCP: case GBDP: case BGDP: case RGDP: case GRDP:
    case GBCp: case BGCp: case RGCp: case GRCp: return packed(12, 0, 0, 2, 1);
    case BAf0: case GBf0: case BGf0: case RGf0: return packed(32, F);
    case MONf: case RAWf: return packed(32, M | F);
    case BGR3: return packed(24, 0);
    case RAW3: return packed(24, M);
    case HSV3: return packed(24, H);
    case BGR4: return packed(32, 0);
    case RAW4: return packed(32, M);
    case HSV4: return packed(32, H);
    case RGB6: return packed(64, 0);
    case YUY2: case UYVY: return packed(16, Y, 0, 2, 1);
    case Y411: case Y412: return packed(12, Y, 0, 4, 1);
    case I420: case YV12:
      return planar(12, Y, 0, 2, 2, {{Y800, 8, 1, 1}, {RAW1, 8, 2, 2}, {RAW1, 8, 2, 2}});
    // The second plane holds one 16-bit element per 2x2 pixels, so its lines are as long as those
    // of plane 0: 640 * 16 / 2 / 8 = 640 bytes, with half the rows.
    case SGB6: return planar(12, Y, 0, 2, 2, {{Y800, 8, 1, 1}, {RAW2, 16, 2, 2}});
    case YU8p: return planar(24, Y, 0, 1, 1, {{Y800, 8, 1, 1}, {RAW1, 8, 1, 1}, {RAW1, 8, 1, 1}});
    case YUGp: return planar(48, Y, 0, 1, 1, {{Y16, 16, 1, 1}, {RAW2, 16, 1, 1}, {RAW2, 16, 1, 1}});
    case YUfp: return planar(96, Y | F, 0, 1, 1, {{MONf, 32, 1, 1}, {RAW4, 32, 1, 1}, {RAW4, 32, 1, 1}});
    case PWL1: return packed(12, 0, type_kind_pwl, 2, 1);
    case PWL2: case PWL3: return packed(16, 0, type_kind_pwl);
    case P180: case P280: return packed(8, 0, type_kind_polarization, 2, 2);
    case P116: case P216: return packed(16, 0, type_kind_polarization, 2, 2);
    case P1CP: case P2CP: case P1Cp: case P2Cp: return packed(12, 0, type_kind_polarization, 2, 2);
    case PPB1: case ADI1: case PPM1: return packed(32, 0, type_kind_polarization);
    case ADC1: case PPB2: case ADI2: case PPM2: return packed(64, 0, type_kind_polarization);
    case ADC2: return packed(128, 0, type_kind_polarization);
    case ADp1:
      return planar(8, 0, type_kind_polarization, 1, 1,
                    {{RAW1, 8, 1, 1}, {RAW1, 8, 1, 1}, {RAW1, 8, 1, 1}, {RAW1, 8, 1, 1}});
    case ADp2:
      return planar(16, 0, type_kind_polarization, 1, 1,
                    {{RAW2, 16, 1, 1}, {RAW2, 16, 1, 1}, {RAW2, 16, 1, 1}, {RAW2, 16, 1, 1}});
    // Zero bits make the computed line and image sizes 0, and covers_image returns false for such
    // a type.
    case MJPG: return packed(0, 0);
    // A negative depth keeps unlisted codes apart from compressed ones and carries into the sizes:
    // a width of 640 gives -640 / 8 = -80 line bytes.
    default: return packed(-1, 0);
  }
}

namespace {

// Line bytes in 64 bits (truncating divisions in the order the rules give).
int64_t line_bytes64(const img_type_info& info, int32_t width) {
  if (info.plane_count > 1) {
    return calc_plane_line_bytes64(info.planes[0], width);
  }
  // Multiplying before dividing loses a partial byte only once per line: 5 pixels of 10 bits give
  // 50 / 8 = 6.
  return static_cast<int64_t>(width) * info.bits_per_pixel / 8;
}

// These are the types whose planes differ in their number of rows. A new type of that sort must be
// added here, because the general formula in calc_data_size64 counts every plane as large as plane
// 0.
bool is_420(fourcc_type f) { return f == fcc::I420 || f == fcc::YV12 || f == fcc::SGB6; }

}  // namespace

int32_t calc_line_bytes(fourcc_type fourcc, int32_t width) {
  return static_cast<int32_t>(line_bytes64(get_img_type_info(fourcc), width));
}

int64_t calc_data_size64(fourcc_type fourcc, int32_t width, int32_t height) {
  const int64_t w = width;
  const int64_t h = height;
  // At 640x480 this is 307200 + 2 * 76800 = 460800, which matches the three planes of I420 as well
  // as the two of SGB6.
  if (is_420(fourcc)) return w * h + 2 * (w * h / 4);
  const img_type_info info = get_img_type_info(fourcc);
  return h * line_bytes64(info, width) * info.plane_count;
}

int32_t calc_data_size(fourcc_type fourcc, int32_t width, int32_t height) {
  return static_cast<int32_t>(calc_data_size64(fourcc, width, height));
}

bool fits_size_field(fourcc_type fourcc, int32_t width, int32_t height) {
  const int64_t size = calc_data_size64(fourcc, width, height);
  // A 64-bit type at 16384x16384 takes 2147483648 bytes, one more than the field can hold. This
  // tests the range only, so a small negative size from an unlisted code counts as fitting.
  return size >= std::numeric_limits<int32_t>::min() && size <= std::numeric_limits<int32_t>::max();
}

img_format make_img_format(fourcc_type fourcc, int32_t width, int32_t height) {
  // The size is cut to 32 bits without notice, so callers with large dimensions need to ask
  // fits_size_field first.
  return {fourcc, width, height, calc_data_size(fourcc, width, height)};
}

}  // namespace img
