// Windows bitmap writer; no image library involved.
#include <array>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "mervandl/imstor/image_view.h"
#include "mervandl/imstor/imstor.h"

namespace ovk::imstor {

namespace {

using detail::image_view;

// Sizes as they appear in the file. The headers are written byte by byte, so structure padding and
// the machine's byte order play no part.
constexpr uint32_t file_header_bytes = 14;
constexpr uint32_t info_header_bytes = 40;
constexpr uint32_t v4_header_bytes = 108;
// One four-byte entry for each of the 256 grey values, 1024 bytes in all.
constexpr uint32_t palette_bytes = 256 * 4;

// Writes little-endian fields one after another. It does not check bounds: the array must hold the
// sum of all fields written.
class byte_writer {
public:
    explicit byte_writer(uint8_t* out) noexcept : p_(out) {}
    void u16(uint16_t v) noexcept
    {
        *p_++ = uint8_t(v);
        *p_++ = uint8_t(v >> 8);
    }
    void u32(uint32_t v) noexcept
    {
        // Lowest byte first: 0x00FF0000 is stored as 00 00 FF 00.
        for (int i = 0; i < 4; ++i)
            *p_++ = uint8_t(v >> (8 * i));
    }
    void zeros(size_t n) noexcept
    {
        std::memset(p_, 0, n);
        p_ += n;
    }

private:
    uint8_t* p_;
};

// The data is written as one item, so a short write counts as failure. Zero bytes need their own
// test because fwrite returns 0 for them; lines without padding depend on this.
bool write_item(const void* data, size_t bytes, FILE* file) noexcept
{
    return bytes == 0 || std::fwrite(data, bytes, 1, file) == 1;
}

} // namespace

// Output starts at the file's current position, and the file stays open for the caller. Refusals
// come before the first write, but a failed write can leave a partial image behind.
ovk::impl::InternalError write_bmp(const img::img_descriptor& image, FILE* file)
{
    const image_view img = detail::view_of(image);

    uint32_t bits = 0;
    switch (img.fourcc) {
    case img::fcc::Y800: bits = 8; break;
    case img::fcc::BGR3: bits = 24; break;
    case img::fcc::BGR4: bits = 32; break;
    default:
        return ovk::impl::make_error(8, fmt::format("Image format {:x} not supported in BMP files", img.fourcc), 4);
    }
    const bool v4 = img.fourcc == img::fcc::BGR4;
    const bool palette = img.fourcc == img::fcc::Y800;

    // The size fields count the padded lines actually written, so readers that
    // trust them read the whole image. Sizes that do not fit the 32-bit fields
    // (or negative dimensions) are refused before anything is written.
    if (img.width < 0 || img.height < 0)
        return ovk::impl::make_error(7, fmt::format("Invalid image size {}x{} for BMP file", img.width, img.height), 4);
    // Lines are padded to a multiple of four: a 24-bit image 5 pixels wide has 15 data bytes,
    // padded to 16. The 64-bit arithmetic keeps large sizes from wrapping before the limit test.
    const uint64_t line_bytes = uint64_t(img.width) * bits / 8;
    const uint64_t padded_line = (line_bytes + 3) & ~uint64_t(3);
    const uint64_t image_bytes = padded_line * uint64_t(img.height);
    const uint32_t header_bytes = file_header_bytes + (v4 ? v4_header_bytes : info_header_bytes);
    // Pixel data starts at 14 + 40 + 1024 = 1078 for 8 bits, at 54 for 24 bits and at 14 + 108 =
    // 122 for 32 bits.
    const uint32_t data_offset = header_bytes + (palette ? palette_bytes : 0);
    const uint64_t file_bytes = data_offset + image_bytes;
    // Every narrowing cast to 32 bits below relies on this test.
    if (file_bytes > std::numeric_limits<uint32_t>::max())
        return ovk::impl::make_error(7, fmt::format("Image size {}x{} is too large for a BMP file", img.width, img.height), 4);

    std::array<uint8_t, file_header_bytes> file_header{};
    {
        byte_writer w(file_header.data());
        // Stored low byte first, this gives the letters "BM" that open a bitmap file.
        w.u16(0x4D42);
        w.u32(uint32_t(file_bytes));
        w.u16(0);
        w.u16(0);
        w.u32(data_offset);
    }
    // Sized for the larger header; for 8 and 24 bits only the first 40 bytes are filled and
    // written.
    std::array<uint8_t, v4_header_bytes> info{};
    {
        byte_writer w(info.data());
        w.u32(v4 ? v4_header_bytes : info_header_bytes);
        w.u32(uint32_t(img.width));
        w.u32(uint32_t(img.height)); // positive: bottom line first
        w.u16(1);
        w.u16(uint16_t(bits));
        w.u32(v4 ? 3 : 0); // bit fields for 32 bits, else uncompressed
        w.u32(uint32_t(image_bytes));
        w.u32(0);
        w.u32(0);
        w.u32(palette ? 256 : 0);
        w.u32(0);
        // The common fields take 40 bytes; five more fields and 48 zeros bring the total to
        // exactly 108.
        if (v4) {
            // Masks for red, green, blue and alpha, matching pixels stored in the byte order B, G,
            // R, A.
            w.u32(0x00FF0000);
            w.u32(0x0000FF00);
            w.u32(0x000000FF);
            w.u32(0xFF000000);
            w.u32(0x57696E20); // 'Win ': the system colour space
            w.zeros(36 + 12);
        }
    }

    if (!write_item(file_header.data(), file_header.size(), file))
        return ovk::impl::make_error(201, "Failed to write file header to BMP file", 4);
    if (!write_item(info.data(), v4 ? v4_header_bytes : info_header_bytes, file))
        return ovk::impl::make_error(201, "Failed to write info header to BMP file", 4);
    if (palette) {
        std::array<uint8_t, palette_bytes> ramp;
        // Entry i has blue, green and red all equal to i, so each 8-bit pixel shows as its own
        // grey level.
        for (uint32_t i = 0; i < 256; ++i) {
            ramp[i * 4 + 0] = uint8_t(i);
            ramp[i * 4 + 1] = uint8_t(i);
            ramp[i * 4 + 2] = uint8_t(i);
            ramp[i * 4 + 3] = 0;
        }
        if (!write_item(ramp.data(), ramp.size(), file))
            return ovk::impl::make_error(201, "Failed to write palette to BMP file", 4);
    }

    static constexpr uint8_t padding[3] = {0, 0, 0};
    // At most 3, so the padding array is long enough for every width.
    const size_t pad = size_t(padded_line - line_bytes);
    // Lines go out bottom first, as the positive height in the header announces. The index is
    // signed so that it can drop to -1 and end the loop; an image of height 0 writes no lines.
    for (int64_t y = int64_t(img.height) - 1; y >= 0; --y) {
        if (!write_item(img.line(y), size_t(line_bytes), file) || !write_item(padding, pad, file))
            return ovk::impl::make_error(201, "Failed to write image data to BMP file", 4);
    }
    return ovk::impl::make_success();
}

} // namespace ovk::imstor
