// Packed YUV conversions, plain members: one pair or group per step in 32-bit
// integer arithmetic; chroma averages round down.

#include "kernels/yuv_packed.h"
#include "kernels/yuv_packed_layout.h"

namespace img_filter {

// Defines the plain packed YUV kernels by binding one shared template body to each pixel layout,
// and publishes them in tables grouped by conversion. A getter returns a table, an entry holds a
// kernel's address, and the kernel forwards both descriptors to its template body. OVK_KERNEL
// generates the kernels and OVK_TABLE the getters, each macro being undefined after use.
// reduce_plane_2x2 stands apart: it is in no table and is called by name.
#define OVK_KERNEL(name, body) \
  void name(img::img_descriptor dst, img::img_descriptor src) { body(dst, src); }

// The parentheses around the body are needed where the template has two arguments, since the
// preprocessor would otherwise split at the comma. Names must match those declared in
// yuv_packed.h; a misspelt one compiles as a new function and leaves the declared one undefined.
OVK_KERNEL(convert_yuy2_to_bgr4_c, (packed_to_bgr_plain<yuy2_layout, 4>))
OVK_KERNEL(convert_uyvy_to_bgr4_c, (packed_to_bgr_plain<uyvy_layout, 4>))
OVK_KERNEL(convert_yuy2_to_bgr3_c, (packed_to_bgr_plain<yuy2_layout, 3>))
OVK_KERNEL(convert_uyvy_to_bgr3_c, (packed_to_bgr_plain<uyvy_layout, 3>))
OVK_KERNEL(convert_y411_to_bgr4_c, (packed_to_bgr_plain<y411_layout, 4>))
OVK_KERNEL(convert_y412_to_bgr4_c, (packed_to_bgr_plain<y412_layout, 4>))
OVK_KERNEL(convert_y411_to_bgr3_c, (packed_to_bgr_plain<y411_layout, 3>))
OVK_KERNEL(convert_y412_to_bgr3_c, (packed_to_bgr_plain<y412_layout, 3>))
OVK_KERNEL(convert_yuy2_to_y800_c, packed_to_y800<yuy2_layout>)
OVK_KERNEL(convert_uyvy_to_y800_c, packed_to_y800<uyvy_layout>)
OVK_KERNEL(convert_y411_to_y800_c, packed_to_y800<y411_layout>)
OVK_KERNEL(convert_y412_to_y800_c, packed_to_y800<y412_layout>)
OVK_KERNEL(convert_yuy2_to_yu8p_c, packed_to_yu8p<yuy2_layout>)
OVK_KERNEL(convert_y411_to_yu8p_c, packed_to_yu8p<y411_layout>)
OVK_KERNEL(convert_y412_to_yu8p_c, packed_to_yu8p<y412_layout>)
OVK_KERNEL(convert_yu8p_to_yuy2_c, yu8p_to_packed<yuy2_layout>)
OVK_KERNEL(convert_yu8p_to_y411_c, yu8p_to_packed<y411_layout>)
OVK_KERNEL(convert_yu8p_to_y412_c, yu8p_to_packed<y412_layout>)
OVK_KERNEL(convert_yuy2_to_i420_c, packed_to_i420<yuy2_layout>)
OVK_KERNEL(convert_y411_to_i420_c, packed_to_i420<y411_layout>)
OVK_KERNEL(convert_y412_to_i420_c, packed_to_i420<y412_layout>)

#undef OVK_KERNEL

void reduce_plane_2x2(const img::img_descriptor& dst, const img::img_descriptor& src) {
  // Both columns of a 2x2 block must exist: a last odd column is ignored
  // rather than read past the row.
  for (int32_t y = 0; y + 1 < src.height; y += 2) {
    // The loop bound guarantees row y + 1. A height of 5 uses rows 0 to 3, and a height below 2
    // writes nothing.
    const uint8_t* a = src.line(y);
    const uint8_t* b = src.line(y + 1);
    // The destination needs at least half the source's rows and columns, rounded down; its own
    // size is not checked.
    uint8_t* d = dst.line(y / 2);
    // The four bytes are added as int, at most 1020, so nothing wraps before the shift. Samples
    // 10, 11, 12 and 14 sum to 47 and give 11.
    for (int32_t x = 0; x + 1 < src.width; x += 2)
      d[x / 2] = static_cast<uint8_t>((a[x] + a[x + 1] + b[x] + b[x + 1]) >> 2);
  }
}

namespace {

using img_pipe::fcc_transform_entry;
namespace f = img::fcc;

// The 2s reflect the pair of pixels that shares one U and one V. The AVX2 table for these
// conversions raises the first number to its block of 32 but keeps the third at 2.
constexpr fcc_transform_entry yuv422_to_bgr_c[] = {
    {f::BGR4, f::YUY2, 2, 1, 2, 1, convert_yuy2_to_bgr4_c},
    {f::BGR4, f::UYVY, 2, 1, 2, 1, convert_uyvy_to_bgr4_c},
    {f::BGR3, f::YUY2, 2, 1, 2, 1, convert_yuy2_to_bgr3_c},
    {f::BGR3, f::UYVY, 2, 1, 2, 1, convert_uyvy_to_bgr3_c},
};
constexpr fcc_transform_entry yuv422_to_y800_c[] = {
    {f::Y800, f::YUY2, 2, 1, 2, 1, convert_yuy2_to_y800_c},
    {f::Y800, f::UYVY, 2, 1, 2, 1, convert_uyvy_to_y800_c},
};
// Both directions share this table, so the order of the two formats matters: destination first,
// then source.
constexpr fcc_transform_entry yuy2_yu8p_c[] = {
    {f::YU8p, f::YUY2, 2, 1, 2, 1, convert_yuy2_to_yu8p_c},
    {f::YUY2, f::YU8p, 2, 1, 2, 1, convert_yu8p_to_yuy2_c},
};
// The second and fourth numbers are 2 here because one I420 chroma row serves two luma rows.
constexpr fcc_transform_entry yuy2_to_i420_c[] = {
    {f::I420, f::YUY2, 2, 2, 2, 2, convert_yuy2_to_i420_c},
};
// Four pixels share their chroma in the 4:1:1 types, so the horizontal numbers are 4.
constexpr fcc_transform_entry yuv411_to_bgr_c[] = {
    {f::BGR4, f::Y411, 4, 1, 4, 1, convert_y411_to_bgr4_c},
    {f::BGR4, f::Y412, 4, 1, 4, 1, convert_y412_to_bgr4_c},
    {f::BGR3, f::Y411, 4, 1, 4, 1, convert_y411_to_bgr3_c},
    {f::BGR3, f::Y412, 4, 1, 4, 1, convert_y412_to_bgr3_c},
};
constexpr fcc_transform_entry yuv411_to_y800_c[] = {
    {f::Y800, f::Y411, 4, 1, 4, 1, convert_y411_to_y800_c},
    {f::Y800, f::Y412, 4, 1, 4, 1, convert_y412_to_y800_c},
};
// The first two entries unpack to planes and the last two pack from them.
constexpr fcc_transform_entry yuv411_yu8p_c[] = {
    {f::YU8p, f::Y411, 4, 1, 4, 1, convert_y411_to_yu8p_c},
    {f::YU8p, f::Y412, 4, 1, 4, 1, convert_y412_to_yu8p_c},
    {f::Y411, f::YU8p, 4, 1, 4, 1, convert_yu8p_to_y411_c},
    {f::Y412, f::YU8p, 4, 1, 4, 1, convert_yu8p_to_y412_c},
};
// Combines the four-pixel group of the source with the two-row chroma of I420.
constexpr fcc_transform_entry yuv411_to_i420_c[] = {
    {f::I420, f::Y411, 4, 2, 4, 2, convert_y411_to_i420_c},
    {f::I420, f::Y412, 4, 2, 4, 2, convert_y412_to_i420_c},
};

}  // namespace

// The argument must be the array itself, since std::size rejects a pointer. An added entry is then
// counted automatically.
#define OVK_TABLE(getter, rows) \
  img_pipe::fcc_transform_table getter() { return {rows, std::size(rows)}; }

// These names correspond to OVK_DECLARE_YUV_TABLES(c) in yuv_packed.h, so a table group added
// there needs a line here as well.
OVK_TABLE(get_yuv422_to_bgr_table_c, yuv422_to_bgr_c)
OVK_TABLE(get_yuv422_to_y800_table_c, yuv422_to_y800_c)
OVK_TABLE(get_yuy2_yu8p_table_c, yuy2_yu8p_c)
OVK_TABLE(get_yuy2_to_i420_table_c, yuy2_to_i420_c)
OVK_TABLE(get_yuv411_to_bgr_table_c, yuv411_to_bgr_c)
OVK_TABLE(get_yuv411_to_y800_table_c, yuv411_to_y800_c)
OVK_TABLE(get_yuv411_yu8p_table_c, yuv411_yu8p_c)
OVK_TABLE(get_yuv411_to_i420_table_c, yuv411_to_i420_c)

#undef OVK_TABLE

}  // namespace img_filter
