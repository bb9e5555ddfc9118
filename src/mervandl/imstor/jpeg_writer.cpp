// JPEG writer on libjpeg-turbo.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "mervandl/imstor/image_view.h"
#include "mervandl/imstor/imstor.h"

namespace ovk::imstor {

namespace {

using detail::image_view;

// mgr has to stay the first member: libjpeg knows just the jpeg_error_mgr pointer, and
// jpeg_error_exit casts that same address back to the whole context to reach recovery.
struct jpeg_error_context {
    jpeg_error_mgr mgr;
    jmp_buf recovery;
};

[[noreturn]] void jpeg_error_exit(j_common_ptr cinfo)
{
    auto* ctx = reinterpret_cast<jpeg_error_context*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::longjmp(ctx->recovery, 1);
}

// The libjpeg calls that may jump back, with nothing that needs a destructor.
bool compress(jpeg_compress_struct& cinfo, jpeg_error_context& err, FILE* file, const image_view& img, int quality,
              int components, J_COLOR_SPACE space)
{
    // Armed before jpeg_create_compress, since that call can already raise an error. The jump
    // lands here with 1 and gives false; cinfo and err live in the caller's frame, so both are
    // still valid then.
    if (setjmp(err.recovery))
        return false;
    jpeg_create_compress(&cinfo);
    cinfo.image_width = JDIMENSION(img.width);
    // A negative height marks a bottom-up image. It is negated in 64 bits because the lowest
    // int32_t has no positive 32-bit counterpart.
    cinfo.image_height = JDIMENSION(img.height < 0 ? -int64_t(img.height) : img.height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_stdio_dest(&cinfo, file);
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const bool top_down = img.height >= 1;
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION s = cinfo.next_scanline;
        const int64_t index = top_down ? int64_t(s) : int64_t(cinfo.image_height) - 1 - int64_t(s);
        JSAMPROW row = const_cast<JSAMPROW>(img.line(index));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

} // namespace

ovk::impl::InternalError write_jpeg(const img::img_descriptor& image, FILE* file, int quality)
{
    const image_view img = detail::view_of(image);

    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    switch (img.fourcc) {
    case img::fcc::Y800: components = 1; space = JCS_GRAYSCALE; break;
    case img::fcc::BGR3: components = 3; space = JCS_EXT_BGR; break;
    case img::fcc::BGR4: components = 4; space = JCS_EXT_BGRX; break;
    default: return ovk::impl::make_error(201, "File format not support for JPEG", 4);
    }

    // Zeroed so that jpeg_destroy_compress finds a null memory manager and does nothing if
    // creation failed early. The error manager must be attached before compress() makes its first
    // libjpeg call.
    jpeg_compress_struct cinfo{};
    jpeg_error_context err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_error_exit;

    const bool ok = compress(cinfo, err, file, img, quality, components, space);
    jpeg_destroy_compress(&cinfo);
    if (!ok)
        return ovk::impl::make_error(201, "Failed to write JPEG file data", 4);
    return ovk::impl::make_success();
}

} // namespace ovk::imstor
