// TIFF writer on libtiff.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <sys/types.h>
#include <tiffio.h>

#include "mervandl/imstor/image_view.h"
#include "mervandl/imstor/imstor.h"
#include "mervandl/logging.h"

namespace ovk::imstor {

void TIFFLogErrors(const char* module, const char* format, va_list args)
{
    auto log = ovk::impl::get_internal_logger();
    if (!log || !log->should_log(spdlog::level::err))
        return;
    char text[1024] = {};
    std::vsnprintf(text, sizeof text, format, args);
    OVK_LOG_TO(log, spdlog::level::err, "libTIFF ({}): {}", module ? module : "", text);
}

namespace {

using detail::image_view;

// libtiff works on the caller's FILE through these procedures, so the file's
// descriptor is closed exactly once: by the caller's fclose.
tmsize_t file_read(thandle_t h, void* buf, tmsize_t n)
{
    return tmsize_t(std::fread(buf, 1, size_t(n), static_cast<FILE*>(h)));
}
tmsize_t file_write(thandle_t h, void* buf, tmsize_t n)
{
    return tmsize_t(std::fwrite(buf, 1, size_t(n), static_cast<FILE*>(h)));
}
toff_t file_seek(thandle_t h, toff_t off, int whence)
{
    FILE* f = static_cast<FILE*>(h);
    if (fseeko(f, off_t(off), whence) != 0)
        return toff_t(-1);
    return toff_t(ftello(f));
}
int file_close(thandle_t h)
{
    return std::fflush(static_cast<FILE*>(h)) == 0 ? 0 : -1;
}
toff_t file_size(thandle_t h)
{
    FILE* f = static_cast<FILE*>(h);
    const off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(f);
    fseeko(f, here, SEEK_SET);
    return end < 0 ? 0 : toff_t(end);
}
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}

struct tiff_layout {
    uint16_t photometric;
    uint16_t bits;
    uint16_t samples; // 0: tag not set
};

// The writer's own copy of one line in the file's sample order; libtiff
// byte-swaps 16-bit lines in place, so the caller's image is never handed over.
void convert_line(uint32_t fourcc, const uint8_t* src, uint8_t* dst, int32_t width)
{
    switch (fourcc) {
    case img::fcc::Y16: std::memcpy(dst, src, size_t(width) * 2); break;
    case img::fcc::BGR3:
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        break;
    case img::fcc::BGR4:
        for (int32_t x = 0; x < width; ++x, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = 255;
        }
        break;
    case img::fcc::RGB6: {
        for (int32_t x = 0; x < width; ++x, src += 8, dst += 8) {
            uint16_t px[4];
            std::memcpy(px, src, 8);
            const uint16_t out[4] = {px[2], px[1], px[0], 65535};
            std::memcpy(dst, out, 8);
        }
        break;
    }
    default: break;
    }
}

struct tiff_closer {
    TIFF* tif;
    ~tiff_closer() { TIFFClose(tif); }
};

} // namespace

ovk::impl::InternalError write_tiff(const img::img_descriptor& image, FILE* file)
{
    TIFFSetErrorHandler(TIFFLogErrors);

    const image_view img = detail::view_of(image);

    tiff_layout layout{};
    size_t line_bytes = 0;
    switch (img.fourcc) {
    case img::fcc::Y800: layout = {PHOTOMETRIC_MINISBLACK, 8, 0}; break;
    case img::fcc::Y16: layout = {PHOTOMETRIC_MINISBLACK, 16, 0}, line_bytes = 2; break;
    case img::fcc::BGR3: layout = {PHOTOMETRIC_RGB, 8, 3}, line_bytes = 3; break;
    case img::fcc::BGR4: layout = {PHOTOMETRIC_RGB, 8, 4}, line_bytes = 4; break;
    case img::fcc::RGB6: layout = {PHOTOMETRIC_RGB, 16, 4}, line_bytes = 8; break;
    default:
        return ovk::impl::make_error(8, fmt::format("Image format {:x} not supported in TIFF files", img.fourcc), 4);
    }
    // An empty or negative size would give a file of headers only.
    if (img.width <= 0 || img.height <= 0)
        return ovk::impl::make_error(7, fmt::format("Invalid image size {}x{} for TIFF file", img.width, img.height), 4);

    if (std::fflush(file) != 0)
        return ovk::impl::make_error(201, "Unable to create TIFF file", 4);
    TIFF* tif = TIFFClientOpen("", "wb", static_cast<thandle_t>(file), file_read, file_write, file_seek, file_close,
                               file_size, no_map, no_unmap);
    if (!tif)
        return ovk::impl::make_error(201, "Unable to create TIFF file", 4);
    tiff_closer closer{tif};

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(img.width));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    if (layout.samples)
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);

    std::vector<uint8_t> line(line_bytes * size_t(img.width));
    for (int32_t y = 0; y < img.height; ++y) {
        void* data = nullptr;
        if (line_bytes == 0) {
            data = const_cast<uint8_t*>(img.line(y));
        } else {
            convert_line(img.fourcc, img.line(y), line.data(), img.width);
            data = line.data();
        }
        if (TIFFWriteScanline(tif, data, uint32_t(y), 0) < 0)
            return ovk::impl::make_error(201, "Error writing TIFF scanline", 4);
    }
    // The last strip and the directory are written here (closing would write
    // them too, but could not report that it failed): a file that cannot seek
    // back to its header, or a full disk, must not give a broken file reported
    // as saved.
    if (TIFFFlush(tif) != 1)
        return ovk::impl::make_error(201, "Failed to write file", 4);
    return ovk::impl::make_success();
}

} // namespace ovk::imstor
