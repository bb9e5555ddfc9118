// PNG writer on libpng.
#include <csetjmp>
#include <vector>

#include <fmt/format.h>
#include <png.h>

#include "mervandl/imstor/image_view.h"
#include "mervandl/imstor/imstor.h"
#include "mervandl/logging.h"

namespace ovk::imstor {

void png_warning_handler(png_structp, png_const_charp message)
{
    OVK_LOG_ERROR("libpng: {}", message ? message : "");
}

// Unwinds to the writer's recovery point itself: a handler that returns
// hands the message on to libpng's default handler, which prints it on
// standard error before unwinding.
void png_error_handler(png_structp png, png_const_charp message)
{
    // Logging comes first because png_longjmp does not return; it resumes at the setjmp in
    // encode().
    png_warning_handler(png, message);
    png_longjmp(png, 1);
}

namespace {

using detail::image_view;

// How libpng must describe and rearrange one pixel format: the first two fields go into the IHDR
// header, transforms is applied to the rows while writing.
struct png_layout {
    int color_type;
    int bit_depth;
    int transforms;
};

// Spreads the four options over zlib's scale: option 3 gives level 6, while 0 or 5 gives -1.
int zlib_level(int option) noexcept
{
    switch (option) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 6;
    case 4: return 9;
    default: return -1; // Z_DEFAULT_COMPRESSION
    }
}

// Everything between setjmp and the libpng calls that may jump back lives
// here, with no object that needs a destructor.
bool encode(png_structp png, png_infop info, FILE* file, const image_view& img, const png_layout& layout,
            int level, png_bytepp rows)
{
    // A libpng error comes back here with a nonzero value. What was written to the file by then
    // stays there.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_compression_level(png, zlib_level(level));
    png_set_compression_mem_level(png, 8);
    png_set_compression_strategy(png, 0);
    png_set_compression_window_bits(png, 15);
    png_set_compression_method(png, 8);
    png_set_compression_buffer_size(png, 8192);
    // Negative heights are not flipped as in the JPEG writer: -480 converts to 4294966816, above
    // PNG's limit of 2^31-1, so libpng raises an error and encode() returns false. Zero sizes are
    // rejected too.
    png_set_IHDR(png, info, png_uint_32(img.width), png_uint_32(img.height), layout.bit_depth, layout.color_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Just the pointer array is stored, so rows and the image must stay alive until png_write_png
    // has read them.
    png_set_rows(png, info, rows);
    png_write_png(png, info, layout.transforms, nullptr);
    return true;
}

} // namespace

ovk::impl::InternalError write_png(const img::img_descriptor& image, FILE* file, int compression_level)
{
    const image_view img = detail::view_of(image);

    png_layout layout{};
    switch (img.fourcc) {
    case img::fcc::Y800: layout = {PNG_COLOR_TYPE_GRAY, 8, PNG_TRANSFORM_IDENTITY}; break;
    // PNG stores 16-bit samples high byte first, so the little-endian bytes 34 12 go out as 12 34.
    // RGB6 needs this swap together with the blue/red exchange.
    case img::fcc::Y16: layout = {PNG_COLOR_TYPE_GRAY, 16, PNG_TRANSFORM_SWAP_ENDIAN}; break;
    case img::fcc::BGR3: layout = {PNG_COLOR_TYPE_RGB, 8, PNG_TRANSFORM_BGR}; break;
    case img::fcc::BGR4: layout = {PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_TRANSFORM_BGR}; break;
    case img::fcc::RGB6:
        layout = {PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_TRANSFORM_BGR | PNG_TRANSFORM_SWAP_ENDIAN};
        break;
    default:
        return ovk::impl::make_error(8, fmt::format("Image format {:x} not supported in PNG files", img.fourcc), 4);
    }

    // Gives null when the library does not match the header version or memory runs out.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_handler, png_warning_handler);
    if (!png)
        return ovk::impl::make_error(201, "Failed to allocate PNG struct", 4);
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return ovk::impl::make_error(201, "Failed to allocate PNG info struct", 4);
    }

    // Built here and not in encode(), because a longjmp must not skip the vector's destructor.
    // libpng transforms its own copy of each row, so the const_cast does not let it change the
    // caller's pixels. A height of zero or less leaves the list empty.
    std::vector<png_bytep> rows;
    rows.reserve(img.height > 0 ? size_t(img.height) : 0);
    for (int32_t y = 0; y < img.height; ++y)
        rows.push_back(const_cast<png_bytep>(img.line(y)));

    const bool ok = encode(png, info, file, img, layout, compression_level, rows.data());
    // Runs after success and failure alike, and frees both structs.
    png_destroy_write_struct(&png, &info);
    if (!ok)
        return ovk::impl::make_error(201, "Failed to write PNG file", 4);
    return ovk::impl::make_success();
}

} // namespace ovk::imstor
