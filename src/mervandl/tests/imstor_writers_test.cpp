// The BMP, PNG, JPEG and TIFF writers, checked with decoders that share no
// code with them.
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "image_buffer_test_util.h"
#include "imstor_test_util.h"
#include "img/fourcc.h"
#include "mervandl/imstor/imstor.h"

using namespace ovk_test;

namespace {

// A packed test image with a pattern; the descriptor can be bottom-up.
struct Image {
    img::fourcc_type fourcc;
    int width, height, bytes_per_pixel, pitch;
    std::vector<uint8_t> memory;

    // The generator fills the whole buffer, including the extra_pitch bytes after each line. A
    // writer that strides by width instead of pitch therefore picks up wrong values and fails the
    // comparison. Width 5 with 3 bytes per pixel and a gap of 7 gives a pitch of 22. The fixed
    // seed makes each run use the same bytes.
    Image(img::fourcc_type f, int w, int h, int bpp, int extra_pitch = 0, uint32_t seed = 7)
        : fourcc(f), width(w), height(h), bytes_per_pixel(bpp), pitch(w * bpp + extra_pitch),
          memory(size_t(pitch) * size_t(h))
    {
        uint32_t x = seed;
        for (auto& b : memory) {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 16);
        }
    }
    // A smooth picture for the lossy format.
    void gradient()
    {
        // Touches pixel bytes only and leaves the gap as it was. For the 48 by 32 image with 4
        // bytes per pixel the largest value is 94 + 62 + 60 = 216, so nothing wraps around and the
        // picture stays smooth. A larger image could wrap and bring in hard edges.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * bytes_per_pixel; ++x)
                memory[size_t(y) * pitch + x] = uint8_t((x / bytes_per_pixel) * 2 + y * 2 + (x % bytes_per_pixel) * 20);
    }
    // The descriptor points into memory and owns nothing, so the Image must outlive it. Its size
    // counts pixel bytes without the line gaps. Height is positive here; a test that wants a
    // bottom-up image negates it in its own copy.
    img::img_descriptor desc() const
    {
        img::img_descriptor d{};
        d.type = fourcc;
        d.width = width;
        d.height = height;
        d.size = width * height * bytes_per_pixel;
        d.planes[0].data = const_cast<uint8_t*>(memory.data());
        d.planes[0].pitch = pitch;
        return d;
    }
    const uint8_t* px(int x, int y) const { return memory.data() + size_t(y) * pitch + size_t(x) * bytes_per_pixel; }
    uint16_t px16(int x, int y, int sample) const
    {
        // With an odd pitch a 16-bit sample can start at an odd address, so it is copied out
        // rather than read through a cast pointer. The value is in host byte order.
        uint16_t v;
        std::memcpy(&v, px(x, y) + sample * 2, 2);
        return v;
    }
};

// Opening with "wb" empties an existing file, so a path can be reused between cases. The file is
// closed here, which flushes it before a test reads it back, so the callback must leave it open.
template <class Write>
ovk::impl::InternalError write_file(const std::filesystem::path& path, Write&& write)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    ovk::impl::InternalError err = write(f);
    std::fclose(f);
    return err;
}

// Expected decoded samples: top line first, file channel order.
std::vector<int> expected_samples(const Image& im, int channels, bool swap_rb, int forced_alpha = -1)
{
    std::vector<int> out;
    // These two layouts hold 16-bit samples and go through px16; the others are read byte by byte.
    const bool wide = im.fourcc == img::fcc::Y16 || im.fourcc == img::fcc::RGB6;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            for (int c = 0; c < channels; ++c) {
                // Swapping maps 0 to 2 and 2 to 0 and leaves 1 alone, which turns blue-first
                // memory into red-first samples. The fourth channel keeps its place.
                int src = c;
                if (swap_rb && c < 3)
                    src = 2 - c;
                int v = wide ? im.px16(x, y, src) : im.px(x, y)[src];
                // The default of -1 keeps the source alpha. A value of 0 or more replaces it, for
                // a format whose writer does not store the source's fourth sample.
                if (c == 3 && forced_alpha >= 0)
                    v = forced_alpha;
                out.push_back(v);
            }
    return out;
}

// Three grey pixels are padded to a 4-byte line, so two lines take 8 bytes. With 54 header bytes
// and a palette of 256 entries of 4 bytes, the pixels start at 54 + 1024 = 1078 and the file is
// 1086 bytes long.
TEST(ImstorBmp, GreyImageWithPaddingCountsThePadding)
{
    TempDir dir;
    Image im(img::fcc::Y800, 3, 2, 1);
    const auto path = dir / "grey.bmp";
    ASSERT_TRUE(write_file(path, [&](FILE* f) { return ovk::imstor::write_bmp(im.desc(), f); }).is_success());
    const auto bytes = read_bytes(path);
    ASSERT_EQ(bytes.size(), 54u + 1024u + 8u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(le32(bytes, 2), bytes.size()); // the header tells the true size
    EXPECT_EQ(le32(bytes, 10), 1078u);
    EXPECT_EQ(le32(bytes, 34), 8u); // image size with padding
    EXPECT_EQ(le32(bytes, 46), 256u);
    // Palette entry 200 starts at 54 + 800, and its first byte must equal its index.
    EXPECT_EQ(bytes[54 + 4 * 200], 200); // grey ramp
    EXPECT_EQ(bytes[1078 + 3], 0);       // padding byte
    EXPECT_EQ(bytes[1078], im.px(0, 1)[0]); // bottom line first

    const Decoded d = decode("pil", path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.samples, expected_samples(im, 1, false));
}

// Compares the raw file layout as well as the decoded picture, since a decoder may accept a file
// whose header sizes are wrong.
TEST(ImstorBmp, ColourLayoutsDecodeExactly)
{
    struct Case {
        img::fourcc_type fourcc;
        int width, height, bpp, extra_pitch;
        int channels;
        uint32_t data_offset;
    };
    const Case cases[] = {
        {img::fcc::BGR3, 4, 3, 3, 0, 3, 54},  // no padding
        {img::fcc::BGR3, 5, 4, 3, 7, 3, 54},  // padded lines, source pitch with a gap
        {img::fcc::BGR4, 7, 5, 4, 0, 4, 122}, // alpha kept
    };
    for (const Case& c : cases) {
        TempDir dir;
        Image im(c.fourcc, c.width, c.height, c.bpp, c.extra_pitch);
        const auto path = dir / "colour.bmp";
        ASSERT_TRUE(write_file(path, [&](FILE* f) { return ovk::imstor::write_bmp(im.desc(), f); }).is_success());
        const auto bytes = read_bytes(path);
        // Rounds the line up to a multiple of 4. Five pixels of 3 bytes are 15 bytes and become
        // 16, so the second case is 54 + 4 * 16 = 118 bytes long. Four pixels are 12 bytes and
        // stay 12. The source pitch plays no part in this.
        const uint32_t line = (uint32_t(c.width * c.bpp) + 3) & ~3u;
        EXPECT_EQ(bytes.size(), c.data_offset + line * c.height);
        EXPECT_EQ(le32(bytes, 2), bytes.size());
        EXPECT_EQ(le32(bytes, 10), c.data_offset);
        // The first stored line is the last source line. Only the pixel bytes are compared, not
        // the padding after them.
        EXPECT_EQ(std::memcmp(bytes.data() + c.data_offset, im.px(0, c.height - 1), size_t(c.width * c.bpp)), 0);
        const Decoded d = decode("pil", path);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.samples, expected_samples(im, c.channels, true)) << c.width << "x" << c.height;
    }
}

// The descriptors claim sizes that the 4 by 4 buffer does not have, so the writer must refuse them
// before it touches a pixel. It must also refuse before writing the header, because the file has
// to stay empty.
TEST(ImstorBmp, RefusesSizesItCannotDescribe)
{
    TempDir dir;
    Image im(img::fcc::BGR3, 4, 4, 3);
    struct Case {
        int width, height;
        img::fourcc_type fourcc;
    };
    // A negative height is an error here, while the JPEG writer accepts one as a bottom-up image.
    // In the third case a single line is already about 6.4 GB, so the size check has to work in
    // more than 32 bits.
    const Case cases[] = {
        {4, -4, img::fcc::BGR3},
        {-4, 4, img::fcc::BGR3},
        {0x7FFFFFFF, 4, img::fcc::BGR3}, // more than 4 GiB of pixels
        {4, 4, img::fcc::Y16},           // not a bitmap layout
    };
    for (const Case& c : cases) {
        img::img_descriptor d = im.desc();
        d.width = c.width;
        d.height = c.height;
        d.type = c.fourcc;
        const auto path = dir / "bad.bmp";
        const auto err = write_file(path, [&](FILE* f) { return ovk::imstor::write_bmp(d, f); });
        EXPECT_TRUE(err.is_error());
        EXPECT_EQ(std::filesystem::file_size(path), 0u) << "nothing written for " << c.width << "x" << c.height;
    }
}

// The gap of 5 bytes makes the pitch odd for the 16-bit layouts, for example 9 * 8 + 5 = 77 for
// RGB6. Every second line then starts at an odd offset, and the writer has to cope with that.
TEST(ImstorPng, EveryLayoutDecodesExactly)
{
    struct Case {
        img::fourcc_type fourcc;
        int bpp, channels, bits;
        bool swap_rb;
    };
    const Case cases[] = {
        {img::fcc::Y800, 1, 1, 8, false},  {img::fcc::Y16, 2, 1, 16, false}, {img::fcc::BGR3, 3, 3, 8, true},
        {img::fcc::BGR4, 4, 4, 8, true},   {img::fcc::RGB6, 8, 4, 16, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Image im(c.fourcc, 9, 6, c.bpp, 5);
        const auto path = dir / "image.png";
        ASSERT_TRUE(write_file(path, [&](FILE* f) { return ovk::imstor::write_png(im.desc(), f, 0); }).is_success());
        int status = -1;
        // The output is dropped and only the status counts. If pngcheck is not installed the shell
        // returns a nonzero status, so the test fails rather than passing unchecked.
        run_command("pngcheck -q '" + path.string() + "' >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0) << "pngcheck rejects the file";
        const Decoded d = decode("png", path);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, 9);
        EXPECT_EQ(d.height, 6);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.bits, c.bits);
        EXPECT_EQ(d.samples, expected_samples(im, c.channels, c.swap_rb));
        // The "pil" decoder handles PNG only at 8 bits, so the 16-bit layouts rely on the exact
        // decoder alone. Where both can read the file they must agree.
        if (c.bits == 8) {
            const Decoded p = decode("pil", path);
            EXPECT_EQ(p.samples, d.samples);
        }
    }
}

TEST(ImstorPng, CompressionLevelOption)
{
    // The zlib stream header of the first IDAT names the level class:
    // 0 fastest, 1 fast, 2 default, 3 best.
    const std::pair<int, int> cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {0, 2}, {5, 2}, {-3, 2}};
    for (auto [option, level_class] : cases) {
        TempDir dir;
        Image im(img::fcc::Y800, 64, 64, 1);
        const auto path = dir / "level.png";
        ASSERT_TRUE(write_file(path, [&](FILE* f) { return ovk::imstor::write_png(im.desc(), f, option); }).is_success());
        const auto bytes = read_bytes(path);
        const char idat[] = "IDAT";
        auto it = std::search(bytes.begin(), bytes.end(), idat, idat + 4);
        ASSERT_NE(it, bytes.end());
        // The chunk type takes four bytes and the zlib header follows it, so it + 4 is its first
        // byte and it + 5 its flag byte. The top two bits of the flags hold the level class: 0x9C
        // >> 6 is 2.
        const uint8_t flg = *(it + 5);
        EXPECT_EQ(flg >> 6, level_class) << "option " << option;
    }
}

TEST(ImstorPng, UnsupportedLayoutFails)
{
    TempDir dir;
    Image im(img::fcc::YUY2, 4, 4, 2);
    const auto err = write_file(dir / "x.png", [&](FILE* f) { return ovk::imstor::write_png(im.desc(), f, 0); });
    EXPECT_EQ(err.code(), 8);
    // The layout code is printed in hex with its last character first: 32 59 55 59 are the
    // characters 2, Y, U, Y.
    EXPECT_EQ(err.message(), "Image format 32595559 not supported in PNG files");
}

// JPEG is lossy, so closeness is measured instead of equality, on the smooth gradient rather than
// the noise. The limit still catches swapped colours: red and blue differ by 40 in the gradient,
// which would give only about 18 dB.
TEST(ImstorJpeg, LayoutsDecodeCloseToTheSource)
{
    struct Case {
        img::fourcc_type fourcc;
        int bpp, channels;
    };
    const Case cases[] = {{img::fcc::Y800, 1, 1}, {img::fcc::BGR3, 3, 3}, {img::fcc::BGR4, 4, 3}};
    for (const Case& c : cases) {
        TempDir dir;
        Image im(c.fourcc, 48, 32, c.bpp, 3);
        im.gradient();
        const auto path = dir / "image.jpg";
        ASSERT_TRUE(write_file(path, [&](FILE* f) { return ovk::imstor::write_jpeg(im.desc(), f, 95); }).is_success());
        int status = -1;
        run_command("djpeg '" + path.string() + "' >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0) << "djpeg rejects the file";
        const Decoded d = decode("pil", path);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.channels, c.channels); // the fourth byte is not a component
        // For the 4-byte layout three channels are compared, while px still steps by 4 bytes per
        // pixel, so the fourth byte is skipped.
        EXPECT_GT(psnr(d.samples, expected_samples(im, c.channels, c.channels >= 3)), 35.0);
    }
}

TEST(ImstorJpeg, BottomUpDescriptorStoresItsLastLineFirst)
{
    TempDir dir;
    Image im(img::fcc::Y800, 16, 2, 1);
    std::memset(im.memory.data(), 0, 16);       // line 0
    std::memset(im.memory.data() + 16, 255, 16); // line 1
    img::img_descriptor d = im.desc();
    d.height = -2;
    const auto path = dir / "flip.jpg";
    ASSERT_TRUE(write_file(path, [&](FILE* f) { return ovk::imstor::write_jpeg(d, f, 90); }).is_success());
    const Decoded dec = decode("pil", path);
    ASSERT_TRUE(dec.ok);
    ASSERT_EQ(dec.height, 2);
    EXPECT_GT(dec.samples[0], 200);
    EXPECT_LT(dec.samples[16], 55);
}

TEST(ImstorJpeg, UnsupportedLayoutFails)
{
    TempDir dir;
    Image im(img::fcc::Y16, 4, 4, 2);
    const auto err = write_file(dir / "x.jpg", [&](FILE* f) { return ovk::imstor::write_jpeg(im.desc(), f, 75); });
    EXPECT_EQ(err.code(), 201);
    EXPECT_EQ(err.message(), "File format not support for JPEG");
}

TEST(ImstorTiff, EveryLayoutDecodesExactlyFromABigEndianLzwFile)
{
    struct Case {
        img::fourcc_type fourcc;
        int bpp, channels, bits;
        bool swap_rb;
        // The source's fourth sample is noise, so fully opaque alpha in the file shows that the
        // writer sets it itself. -1 marks layouts without alpha.
        int alpha;
    };
    const Case cases[] = {
        {img::fcc::Y800, 1, 1, 8, false, -1},  {img::fcc::Y16, 2, 1, 16, false, -1},
        {img::fcc::BGR3, 3, 3, 8, true, -1},   {img::fcc::BGR4, 4, 4, 8, true, 255},
        {img::fcc::RGB6, 8, 4, 16, true, 65535},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Image im(c.fourcc, 11, 7, c.bpp, 2);
        // The writer swaps colours and replaces alpha on the way out. This copy shows that it does
        // not do so in the caller's buffer.
        const std::vector<uint8_t> before = im.memory;
        const auto path = dir / "image.tif";
        ASSERT_TRUE(write_file(path, [&](FILE* f) { return ovk::imstor::write_tiff(im.desc(), f); }).is_success());
        EXPECT_EQ(im.memory, before) << "the source image must not change";
        const auto bytes = read_bytes(path);
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(bytes[0], 'M');
        EXPECT_EQ(bytes[1], 'M');
        int status = -1;
        // Standard error is merged in so that a failed check prints what tiffinfo complained
        // about.
        const std::string info = run_command("tiffinfo '" + path.string() + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << info;
        EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
        const Decoded d = decode("tiff", path);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, 11);
        EXPECT_EQ(d.height, 7);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.bits, c.bits);
        EXPECT_EQ(d.samples, expected_samples(im, c.channels, c.swap_rb, c.alpha));
    }
}

// The writer may finish its own TIFF state, but the stream belongs to the caller. Writing a byte
// and flushing it shows that the descriptor still works, and closing it must then succeed exactly
// once. Closing it inside the writer would break write_file, which closes the stream itself.
TEST(ImstorTiff, TheCallersFileIsClosedOnlyByTheCaller)
{
    TempDir dir;
    Image im(img::fcc::Y800, 8, 8, 1);
    FILE* f = std::fopen((dir / "a.tif").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const int fd = fileno(f);
    ASSERT_TRUE(ovk::imstor::write_tiff(im.desc(), f).is_success());
    // The descriptor is still open and still this file's.
    EXPECT_EQ(std::fputc('x', f), 'x');
    EXPECT_EQ(std::fflush(f), 0);
    EXPECT_EQ(fileno(f), fd);
    EXPECT_EQ(std::fclose(f), 0);
}

// Both descriptors are refused. A height of 0 must fail before anything reaches the file, and the
// unsupported layout must give the same code and wording as the PNG writer, apart from the format
// name.
TEST(ImstorTiff, EmptyOrUnsupportedImagesFail)
{
    TempDir dir;
    Image im(img::fcc::Y800, 8, 8, 1);
    img::img_descriptor d = im.desc();
    d.height = 0;
    auto err = write_file(dir / "e.tif", [&](FILE* f) { return ovk::imstor::write_tiff(d, f); });
    EXPECT_TRUE(err.is_error());
    EXPECT_EQ(std::filesystem::file_size(dir / "e.tif"), 0u);
    d = im.desc();
    d.type = img::fcc::YUY2;
    err = write_file(dir / "u.tif", [&](FILE* f) { return ovk::imstor::write_tiff(d, f); });
    EXPECT_EQ(err.code(), 8);
    EXPECT_EQ(err.message(), "Image format 32595559 not supported in TIFF files");
}

} // namespace
