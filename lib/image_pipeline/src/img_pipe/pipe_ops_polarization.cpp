// Run operation of the polarization pipes: raw copies, unpacking, the
// polarization products and the display forms chosen by the mode.

#include <algorithm>
#include <array>
#include <cstring>

#include "img/draw_text.h"
#include "img_pipe/pipe_ops.h"
#include "img_pipe/pipe_steps.h"
#include "img_pipe/profiler.h"

namespace img_pipe::ops {

using namespace img::fcc;
using functions::transform_image;
using img::img_descriptor;

namespace {

constexpr char colour_warning[] = "Not intended for Color cameras";

struct angle_planes {
  img_descriptor image;  // the four-plane image
  std::array<img_descriptor, 4> planes;
};

// The four angle planes of a polarization source, at half its size.
angle_planes transform_polarization_bayerXX_to_ADI_planes(transform_state& state, const img_descriptor& src) {
  const bool bytes = src.type == P280;
  static constexpr img::fourcc_type labels8[] = {Y800, BA81, BA81, Y800};
  static constexpr img::fourcc_type labels16[] = {Y16, BG16, BG16, Y16};
  angle_planes result;
  result.image = scratch_image(state, bytes ? ADp1 : ADp2, src.width / 2, src.height / 2);
  if (!has_data(result.image) || !transform_image(state, result.image, src)) return {};
  for (int i = 0; i < 4; ++i) result.planes[i] = plane_view(result.image, i, (bytes ? labels8 : labels16)[i]);
  return result;
}

bool is_packed12(img::fourcc_type f) { return f == P1CP || f == P1Cp || f == P2CP || f == P2Cp; }
img::fourcc_type unpacked_label(img::fourcc_type f) { return f == P1CP || f == P2CP ? Y12P : Y12p; }

// The lines of an image, in order, make one stream of bytes; the copy moves
// as much of the source's stream as the destination's lines hold, line by
// line, so padded and bottom-up images get the bytes a top-down one gets. A
// destination larger than the source would keep bytes the copy never
// reaches: such a pair is refused.
bool copy_bytes(const img_descriptor& dst, const img_descriptor& src) {
  if (!has_data(dst) || !has_data(src) || dst.height <= 0 || src.height <= 0) return false;
  const int64_t dst_line = img::calc_line_bytes(dst.type, dst.width);
  const int64_t src_line = img::calc_line_bytes(src.type, src.width);
  if (dst_line <= 0 || src_line <= 0 || dst_line * dst.height > src_line * src.height) return false;
  int32_t src_y = 0;
  int64_t src_x = 0;
  for (int32_t y = 0; y < dst.height; ++y) {
    for (int64_t done = 0; done < dst_line;) {
      const int64_t n = std::min(dst_line - done, src_line - src_x);
      std::memcpy(dst.line(y) + done, src.line(src_y) + src_x, static_cast<size_t>(n));
      done += n;
      src_x += n;
      if (src_x == src_line) src_x = 0, ++src_y;
    }
  }
  return true;
}

// Lines at least a line's bytes apart, in either direction. The conversion
// kernels refuse closer lines without being able to say so (their slot
// returns nothing), so such an image is refused here, before anything is
// written.
bool lines_apart(const img_descriptor& d) {
  const int64_t pitch = d.planes[0].pitch;
  return (pitch < 0 ? -pitch : pitch) >= img::calc_line_bytes(d.type, d.width);
}

// Each pixel of `half` ("BGR4") becomes a 2 x 2 block of `dst`, which is
// twice as wide and twice as high.
void double_pixels(const img_descriptor& dst, const img_descriptor& half) {
  const auto row_bytes = static_cast<size_t>(dst.width) * 4;
  for (int32_t y = 0; y < half.height; ++y) {
    const uint8_t* in = half.line(y);
    uint8_t* top = dst.line(2 * y);
    for (int32_t x = 0; x < half.width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, in + 4 * x, 4);
      const uint64_t pair = uint64_t{pixel} << 32 | pixel;
      std::memcpy(top + 8 * x, &pair, 8);
    }
    std::memcpy(dst.line(2 * y + 1), top, row_bytes);
  }
}

// The display modes draw at half the source's size (one pixel per 2 x 2
// super-pixel). A destination of that size gets the drawing itself; one of the
// source's size, as a stream into "BGR4" has, gets it pixel-doubled. Any other
// size, or a source of odd size, is refused and the destination stays as it was.
template <class Draw>
bool display(transform_state& state, const img_descriptor& dst, const img_descriptor& src, Draw draw) {
  if (src.width < 2 || src.height < 2 || (src.width | src.height) % 2 != 0) return false;
  const int32_t w = src.width / 2, h = src.height / 2;
  if (dst.width == w && dst.height == h) return draw(dst);
  if (dst.width != src.width || dst.height != src.height) return false;
  const img_descriptor half = scratch_image(state, BGR4, w, h);
  if (!has_data(half) || !draw(half)) return false;
  double_pixels(dst, half);
  return true;
}

// One mode of a "P180" source drawn into `out` ("BGR4" of half the source's
// size); false when nothing was drawn.
bool draw_mono_mode(transform_state& state, const img_descriptor& out, const img_descriptor& src, int32_t mode) {
  const int32_t w = out.width, h = out.height;
  if (mode <= 1) {
    const img_descriptor planar = scratch_image(state, ADp1, w, h);
    return has_data(planar) && transform_image(state, planar, src) &&
           transform_image(state, out, plane_view(planar, mode == 1 ? 1 : 2, Y800));
  }
  if (mode == 2) {
    const img_descriptor adi = scratch_image(state, ADI1, w, h);
    return has_data(adi) && transform_pol_fmt_to_visualization(state, adi, src, 2) &&
           transform_image(state, out, relabel(adi, HSV4));
  }
  if (mode == 3) {
    const img_descriptor mono = scratch_image(state, Y800, w, h);
    return has_data(mono) && transform_pol_fmt_to_visualization(state, mono, src, 3) &&
           transform_image(state, out, mono);
  }
  // Modes 4 and above start from the angle/degree/intensity image, which has
  // half the source's size like every other product.
  const img_descriptor adi = scratch_image(state, ADI1, w, h);
  if (!has_data(adi) || !transform_image(state, adi, src)) return false;
  if (mode >= 5) return transform_image(state, out, relabel(adi, HSV4));
  const img_descriptor mono = scratch_image(state, Y800, w, h);
  return has_data(mono) && transform_pol_fmt_to_visualization(state, mono, adi, 4) &&
         transform_image(state, out, mono);
}

// One mode of a "P280" source drawn into `out` (half size); modes 5 and above
// are drawn by the caller.
bool draw_colour_mode(transform_state& state, const img_descriptor& out, const img_descriptor& src, int32_t mode) {
  const int32_t w = out.width, h = out.height;
  if (mode <= 1) {
    const angle_planes planes = transform_polarization_bayerXX_to_ADI_planes(state, src);
    return has_data(planes.image) &&
           transform_by_matrix_to_dst_default(state, out, planes.planes[mode == 1 ? 1 : 2]);
  }
  if (mode == 2) return draw_mono_mode(state, out, src, 2);
  const img_descriptor mono = scratch_image(state, Y800, w, h);
  if (!has_data(mono)) return false;
  if (mode == 3) {
    return transform_pol_fmt_to_visualization(state, mono, src, 3) &&
           transform_by_matrix_to_dst_default(state, out, relabel(mono, BA81));
  }
  const img_descriptor adi = scratch_image(state, ADI1, w, h);
  return has_data(adi) && transform_image(state, adi, relabel(src, P180)) &&
         transform_pol_fmt_to_visualization(state, mono, adi, 4) &&
         transform_by_matrix_to_dst_default(state, out, relabel(mono, BA81));
}

bool show_mono_modes(transform_state& state, const img_descriptor& dst, const img_descriptor& src, int32_t mode) {
  return display(state, dst, src,
                 [&](const img_descriptor& out) { return draw_mono_mode(state, out, src, mode); });
}

bool show_colour_modes(transform_state& state, const img_descriptor& dst, const img_descriptor& src, int32_t mode) {
  if (mode <= 4) {
    return display(state, dst, src,
                   [&](const img_descriptor& out) { return draw_colour_mode(state, out, src, mode); });
  }
  // The mono-only modes show the default picture with a warning over its
  // middle, so that no pixel is left from an earlier frame.
  if (!display(state, dst, src, [&](const img_descriptor& out) { return draw_colour_mode(state, out, src, 0); })) {
    return false;
  }
  constexpr uint64_t centred = ~uint64_t{0};
  constexpr uint64_t white_on_red = uint64_t{0xFF0000FF} << 32 | 0xFFFFFFFF;
  img::draw_text(dst, centred, 3, sizeof(colour_warning) - 1, reinterpret_cast<const uint8_t*>(colour_warning),
                 white_on_red);
  return true;
}

bool convert_products(transform_state& state, const img_descriptor& dst, const img_descriptor& src) {
  profiler_scope scope("transform_polarization_inner_img_to_XX");
  if ((src.type == P280 && dst.type == ADC1) || (src.type == P216 && dst.type == ADC2)) {
    profiler_scope rgb("transform_polarization_bayerXX_to_ADI_rgb");
    const angle_planes planes = transform_polarization_bayerXX_to_ADI_planes(state, src);
    const img::fourcc_type colour = dst.type == ADC1 ? BGR4 : RGB6;
    const img_descriptor first = scratch_image(state, colour, dst.width, dst.height);
    const img_descriptor second = scratch_image(state, colour, dst.width, dst.height);
    return has_data(planes.image) && has_data(first) && has_data(second) &&
           transform_by_matrix_to_dst_default(state, first, planes.planes[1]) &&
           transform_by_matrix_to_dst_default(state, second, planes.planes[2]) &&
           transform_pol_accu_adi_rgb(state, dst, planes.image, first, second);
  }
  return transform_image(state, dst, src);
}

}  // namespace

bool transform_polarization_img_to_XX(transform_state& state, const img_descriptor& dst, const img_descriptor& src,
                                      const pipe_params* params, pipe_feedback*) {
  profiler_scope scope("transform_polarization_img_to_XX");
  const int32_t mode = params->polarization_mode;
  if (!lines_apart(dst) || !lines_apart(src)) return false;
  if (dst.type == BGR4 && src.type == P180) return show_mono_modes(state, dst, src, mode);
  if (dst.type == BGR4 && src.type == P280) return show_colour_modes(state, dst, src, mode);
  if (dst.type == RAW1 && (src.type == P180 || src.type == P280)) return copy_bytes(dst, src);
  if (dst.type == RAW2) {
    if (is_packed12(src.type)) return transform_image(state, dst, relabel(src, unpacked_label(src.type)));
    return copy_bytes(dst, src);
  }
  if (is_packed12(src.type)) {
    const img_descriptor wide = scratch_image(state, Y16, src.width, src.height);
    if (!has_data(wide) || !transform_image(state, wide, relabel(src, unpacked_label(src.type)))) return false;
    return convert_products(state, dst, relabel(wide, src.type == P1CP || src.type == P1Cp ? P116 : P216));
  }
  return convert_products(state, dst, src);
}

}  // namespace img_pipe::ops
