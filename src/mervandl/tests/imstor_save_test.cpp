// ovk_imagebuffer_save_as_*: which layout each file gets, and failures.
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "image_buffer_test_util.h"
#include "img/fourcc.h"
#include "imstor_test_util.h"
#include "log_capture.h"
#include "mervandl/image_transform.h"
#include "replacing_save.h"

using namespace ovk_test;

namespace {

// Looks the target up in the list the pipeline offers for the source format. Tests that depend on
// a conversion use the answer to skip themselves instead of failing.
bool pipeline_converts(img::fourcc_type from, img::fourcc_type to)
{
    for (auto t : ovk::impl::transform_targets(from))
        if (t == to)
            return true;
    return false;
}

// Turns the image memory into a list that can be compared with the samples of a decoded file. The
// offset is computed from the width alone, so this works only for images without line padding and
// with a positive pitch.
std::vector<int> samples_of(const WrappedImage& im, uint32_t width, uint32_t height, int bytes_per_sample)
{
    std::vector<int> out;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = im.memory.data() + (y * width + x) * bytes_per_sample;
            // Two-byte samples are read with the low byte first: 0x34 followed by 0x12 gives
            // 0x1234.
            out.push_back(bytes_per_sample == 2 ? p[0] | p[1] << 8 : p[0]);
        }
    return out;
}

TEST(ImstorSave, Mono8IsWrittenWithoutConversionInEveryFormat)
{
    TempDir dir;
    // The width of 21 is deliberately awkward for BMP, whose lines are padded to a multiple of
    // four bytes: 21 becomes 24. Padding that leaked into the samples would break the comparison.
    WrappedImage im(pfnc::Mono8, 21, 9, 1);
    const auto expect = samples_of(im, 21, 9, 1);

    ASSERT_TRUE(ovk_imagebuffer_save_as_bmp(im.handle, (dir / "a.bmp").c_str(), nullptr)) << last_error_text();
    EXPECT_EQ(last_error_code(), 0);
    ASSERT_TRUE(ovk_imagebuffer_save_as_png(im.handle, (dir / "a.png").c_str(), nullptr)) << last_error_text();
    ASSERT_TRUE(ovk_imagebuffer_save_as_tiff(im.handle, (dir / "a.tif").c_str(), nullptr)) << last_error_text();
    ASSERT_TRUE(ovk_imagebuffer_save_as_jpeg(im.handle, (dir / "a.jpg").c_str(), nullptr)) << last_error_text();

    EXPECT_EQ(decode("pil", dir / "a.bmp").samples, expect);
    EXPECT_EQ(decode("png", dir / "a.png").samples, expect);
    EXPECT_EQ(decode("tiff", dir / "a.tif").samples, expect);
    // JPEG is lossy, so the values cannot be compared; only the single channel and the number of
    // samples, 21 * 9 = 189, are checked.
    const Decoded jpg = decode("pil", dir / "a.jpg");
    EXPECT_EQ(jpg.channels, 1);
    EXPECT_EQ(jpg.samples.size(), expect.size());
}

TEST(ImstorSave, BayerStoredAsRawMonochrome)
{
    TempDir dir;
    WrappedImage rg8(pfnc::BayerRG8, 10, 6, 1);
    // The 1 in the first field asks for the Bayer samples to be stored as they are, giving one
    // channel with unchanged values. The BMP and TIFF options below do the same.
    OVK_IMAGEBUFFER_SAVE_OPTIONS_PNG png{1, 4};
    ASSERT_TRUE(ovk_imagebuffer_save_as_png(rg8.handle, (dir / "raw.png").c_str(), &png)) << last_error_text();
    Decoded d = decode("png", dir / "raw.png");
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.bits, 8);
    EXPECT_EQ(d.samples, samples_of(rg8, 10, 6, 1));

    OVK_IMAGEBUFFER_SAVE_OPTIONS_BMP bmp{1};
    ASSERT_TRUE(ovk_imagebuffer_save_as_bmp(rg8.handle, (dir / "raw.bmp").c_str(), &bmp)) << last_error_text();
    EXPECT_EQ(decode("pil", dir / "raw.bmp").samples, samples_of(rg8, 10, 6, 1));

    WrappedImage rg16(pfnc::BayerRG16, 10, 6, 2);
    // Keeps a copy of the pixels so that the last check can prove the save did not alter the
    // caller's memory, for instance by swapping the bytes of the 16-bit samples in place.
    const std::vector<uint8_t> before = rg16.memory;
    OVK_IMAGEBUFFER_SAVE_OPTIONS_TIFF tif{1};
    ASSERT_TRUE(ovk_imagebuffer_save_as_tiff(rg16.handle, (dir / "raw.tif").c_str(), &tif)) << last_error_text();
    d = decode("tiff", dir / "raw.tif");
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.bits, 16);
    EXPECT_EQ(d.samples, samples_of(rg16, 10, 6, 2));
    EXPECT_EQ(rg16.memory, before);
}

TEST(ImstorSave, BayerIsDemosaicedByDefault)
{
    // Both the 8-bit and the 16-bit conversion are needed, since the test saves one image of each
    // depth.
    if (!pipeline_converts(img::fcc::RGGB, img::fcc::BGR3) || !pipeline_converts(img::fcc::RG16, img::fcc::RGB6))
        GTEST_SKIP() << "the image pipeline has no Bayer conversion in this build";
    TempDir dir;
    WrappedImage rg8(pfnc::BayerRG8, 16, 8, 1);
    ASSERT_TRUE(ovk_imagebuffer_save_as_png(rg8.handle, (dir / "rgb.png").c_str(), nullptr)) << last_error_text();
    Decoded d = decode("png", dir / "rgb.png");
    EXPECT_EQ(d.channels, 3);
    EXPECT_EQ(d.bits, 8);
    // JPEG never stores raw Bayer data, whatever the options.
    OVK_IMAGEBUFFER_SAVE_OPTIONS_JPEG jpg{75};
    ASSERT_TRUE(ovk_imagebuffer_save_as_jpeg(rg8.handle, (dir / "rgb.jpg").c_str(), &jpg)) << last_error_text();
    EXPECT_EQ(decode("pil", dir / "rgb.jpg").channels, 3);

    WrappedImage rg16(pfnc::BayerRG16, 16, 8, 2);
    // The 16-bit image is expected with four channels in the TIFF file, where the 8-bit one above
    // has three in the PNG file.
    ASSERT_TRUE(ovk_imagebuffer_save_as_tiff(rg16.handle, (dir / "rgba.tif").c_str(), nullptr)) << last_error_text();
    d = decode("tiff", dir / "rgba.tif");
    EXPECT_EQ(d.channels, 4);
    EXPECT_EQ(d.bits, 16);
}

TEST(ImstorSave, Mono16BecomesMono8ForBmpAndJpeg)
{
    if (!pipeline_converts(img::fcc::Y16, img::fcc::Y800))
        GTEST_SKIP() << "the image pipeline has no Mono16 to Mono8 conversion in this build";
    TempDir dir;
    WrappedImage im(pfnc::Mono16, 8, 8, 2);
    ASSERT_TRUE(ovk_imagebuffer_save_as_bmp(im.handle, (dir / "a.bmp").c_str(), nullptr)) << last_error_text();
    // A single channel shows that the image was reduced to 8-bit monochrome and not expanded to
    // colour.
    EXPECT_EQ(decode("pil", dir / "a.bmp").channels, 1);
    ASSERT_TRUE(ovk_imagebuffer_save_as_jpeg(im.handle, (dir / "a.jpg").c_str(), nullptr)) << last_error_text();
    EXPECT_EQ(decode("pil", dir / "a.jpg").channels, 1);
}

// Every save of the buffer fails with code 8 and names its type; no file appears.
void expect_every_save_fails_without_a_file(OVK_IMAGE_BUFFER* buffer, const std::string& type_text,
                                            const std::filesystem::path& dir)
{
    // The lambdas in the table capture nothing, so they convert to plain function pointers. They
    // hide the different option types by passing null, which means each save runs with its default
    // options.
    struct Case {
        const char* name;
        const char* kind;
        bool (*save)(OVK_IMAGE_BUFFER*, const char*);
    };
    const Case cases[] = {
        {"a.bmp", "BMP", [](OVK_IMAGE_BUFFER* b, const char* p) { return ovk_imagebuffer_save_as_bmp(b, p, nullptr); }},
        {"a.png", "PNG", [](OVK_IMAGE_BUFFER* b, const char* p) { return ovk_imagebuffer_save_as_png(b, p, nullptr); }},
        {"a.jpg", "JPEG", [](OVK_IMAGE_BUFFER* b, const char* p) { return ovk_imagebuffer_save_as_jpeg(b, p, nullptr); }},
        {"a.tif", "TIFF", [](OVK_IMAGE_BUFFER* b, const char* p) { return ovk_imagebuffer_save_as_tiff(b, p, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(type_text + " as " + c.kind);
        EXPECT_FALSE(c.save(buffer, (dir / c.name).c_str()));
        EXPECT_EQ(last_error_code(), 8);
        // For the Mono12 image and BMP this gives "Unable to save frame with format 'Mono12 (8x8)'
        // as BMP file". It is searched as a substring, so the library may put other text around
        // it.
        const std::string want = "Unable to save frame with format '" + type_text + "' as " + c.kind + " file";
        EXPECT_NE(last_error_text().find(want), std::string::npos) << last_error_text();
        EXPECT_FALSE(std::filesystem::exists(dir / c.name));
    }
}

TEST(ImstorSave, UnconvertibleFormatFailsWithoutCreatingAFile)
{
    // Mono12 is not among the monochrome formats: every file asks for BGR8,
    // which the pipeline does not make from it.
    TempDir dir;
    WrappedImage im(pfnc::Mono12, 8, 8, 2);
    expect_every_save_fails_without_a_file(im.handle, "Mono12 (8x8)", dir.path);
}

// A Bayer image too small to demosaic: every save fails with code 8 and no
// file appears, where before a file of the converted buffer's unwritten bytes
// was written.
TEST(ImstorSave, ImageTooSmallToConvertFailsWithoutCreatingAFile)
{
    TempDir dir;
    // Both depths are tried because they convert to different targets.
    WrappedImage rg8(pfnc::BayerRG8, 3, 2, 1), rg16(pfnc::BayerRG16, 3, 2, 2);
    expect_every_save_fails_without_a_file(rg8.handle, "BayerRG8 (3x2)", dir.path);
    expect_every_save_fails_without_a_file(rg16.handle, "BayerRG16 (3x2)", dir.path);
    // The same image saved raw needs no conversion.
    WrappedImage raw(pfnc::BayerRG8, 3, 2, 1);
    // Same 3 x 2 size and format as rg8 above, so the raw flag is the only thing that makes this
    // save succeed.
    OVK_IMAGEBUFFER_SAVE_OPTIONS_PNG png{1, 0};
    EXPECT_TRUE(ovk_imagebuffer_save_as_png(raw.handle, (dir / "raw.png").c_str(), &png)) << last_error_text();
}

TEST(ImstorSave, ImageTypesTooLargeForTheFileFieldsAreRefused)
{
    // 70000 x 70000 Mono8 does not fit the 32-bit sizes of the image
    // descriptions; the memory is never read because the save stops first.
    TempDir dir;
    // Only 16 bytes stand behind a buffer declared as 4,900,000,000 bytes. Wrapping it works, but
    // a save that got as far as reading the pixels would run off the end of the vector.
    std::vector<uint8_t> small(16);
    OVK_IMAGE_TYPE type{pfnc::Mono8, 70000, 70000};
    OVK_IMAGE_BUFFER* buf = nullptr;
    // The cast makes the multiplication run in size_t. As int, 70000 * 70000 would overflow, since
    // it exceeds even the unsigned 32-bit maximum of 4,294,967,295.
    ASSERT_TRUE(ovk_imagebuffer_wrap_memory(&buf, small.data(), size_t(70000) * 70000, 70000, &type, nullptr, nullptr));
    EXPECT_FALSE(ovk_imagebuffer_save_as_bmp(buf, (dir / "big.bmp").c_str(), nullptr));
    // Code 7 is also what null arguments give in the next test; a format that cannot be converted
    // gives 8 instead.
    EXPECT_EQ(last_error_code(), 7);
    EXPECT_FALSE(ovk_imagebuffer_save_as_tiff(buf, (dir / "big.tif").c_str(), nullptr));
    EXPECT_EQ(last_error_code(), 7);
    EXPECT_FALSE(std::filesystem::exists(dir / "big.bmp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "big.tif"));
    // This buffer is not held by a WrappedImage, so its reference has to be dropped by hand, and
    // before small goes out of scope.
    ovk_imagebuffer_unref(buf);
}

TEST(ImstorSave, ArgumentAndPathFailures)
{
    TempDir dir;
    WrappedImage im(pfnc::Mono8, 4, 4, 1);
    EXPECT_FALSE(ovk_imagebuffer_save_as_png(nullptr, (dir / "a.png").c_str(), nullptr));
    EXPECT_EQ(last_error_code(), 7);
    EXPECT_NE(last_error_text().find("pImageBuffer == NULL"), std::string::npos);
    EXPECT_FALSE(ovk_imagebuffer_save_as_tiff(im.handle, nullptr, nullptr));
    EXPECT_EQ(last_error_code(), 7);
    EXPECT_NE(last_error_text().find("file_path == NULL"), std::string::npos);
    // The directory "missing" does not exist and the save does not create it, so opening the file
    // fails. That has its own code, 203, apart from the 201 of a failed write.
    EXPECT_FALSE(ovk_imagebuffer_save_as_bmp(im.handle, (dir / "missing" / "a.bmp").c_str(), nullptr));
    EXPECT_EQ(last_error_code(), 203);
}

TEST(ImstorSave, AFullDiskIsAWriteFailureInEveryFormat)
{
    // On Linux this device opens normally but fails each write with "no space left", so the error
    // comes from writing and not from opening. Other systems may lack it.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // The image has only 128 bytes of pixels. A file this small can sit in a stream buffer until
    // it is flushed or closed, so an error reported that late must also turn the save into a
    // failure.
    WrappedImage im(pfnc::Mono8, 16, 8, 1);
    struct Case {
        const char* kind;
        bool (*save)(OVK_IMAGE_BUFFER*, const char*);
    };
    const Case cases[] = {
        {"BMP", [](OVK_IMAGE_BUFFER* b, const char* p) { return ovk_imagebuffer_save_as_bmp(b, p, nullptr); }},
        {"PNG", [](OVK_IMAGE_BUFFER* b, const char* p) { return ovk_imagebuffer_save_as_png(b, p, nullptr); }},
        {"JPEG", [](OVK_IMAGE_BUFFER* b, const char* p) { return ovk_imagebuffer_save_as_jpeg(b, p, nullptr); }},
        {"TIFF", [](OVK_IMAGE_BUFFER* b, const char* p) { return ovk_imagebuffer_save_as_tiff(b, p, nullptr); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.save(im.handle, "/dev/full")) << c.kind;
        EXPECT_EQ(last_error_code(), 201) << c.kind << ": " << last_error_text();
    }
}

using save_image_fn = bool (*)(OVK_IMAGE_BUFFER*, const char*);

// One row per file format for the replacing-save test. The last two fields go unchanged into the
// expectation handed to check_replacing_save, so a reworded error message in the library has to be
// changed here too.
struct ImageKind {
    const char* kind;
    save_image_fn save;
    const char* failure; // the text of a write that runs out of room part-way
    bool through_pipe;   // TIFF seeks back to its header
};

const ImageKind image_kinds[] = {
    {"BMP", [](OVK_IMAGE_BUFFER* b, const char* p) { return ovk_imagebuffer_save_as_bmp(b, p, nullptr); },
     "Failed to write image data to BMP file", true},
    {"PNG", [](OVK_IMAGE_BUFFER* b, const char* p) { return ovk_imagebuffer_save_as_png(b, p, nullptr); },
     "Failed to write PNG file", true},
    {"JPEG", [](OVK_IMAGE_BUFFER* b, const char* p) { return ovk_imagebuffer_save_as_jpeg(b, p, nullptr); },
     "Failed to write JPEG file data", true},
    {"TIFF", [](OVK_IMAGE_BUFFER* b, const char* p) { return ovk_imagebuffer_save_as_tiff(b, p, nullptr); },
     "Failed to write file", false}, // libtiff writes its last strip at the end
};

// Noise does not compress: every file is larger than the stream's buffer.
TEST(ImstorSave, AFailedSaveKeepsTheEarlierFileInEveryFormat)
{
    // 320 * 240 * 4 gives 307,200 bytes of pseudo-random pixels, so a write that runs out of room
    // does so part-way through the file and not only at the final flush.
    WrappedImage im(pfnc::BGRa8, 320, 240, 4, 0, 7);
    for (const ImageKind& k : image_kinds) {
        SCOPED_TRACE(k.kind);
        // A new directory for each format keeps files left by one format from affecting the checks
        // of the next.
        TempDir dir;
        // The bytes of a plain save into a new file are what every good save must give.
        ASSERT_TRUE(k.save(im.handle, (dir / "reference").c_str())) << last_error_text();
        // The reference bytes are read into the expectation before the file is removed, so the
        // check starts in a directory without it.
        ovk::test::replacing_save_expectation expect{ovk::test::file_bytes(dir / "reference"), 201, k.failure,
                                                     k.through_pipe};
        std::filesystem::remove(dir / "reference");
        ovk::test::check_replacing_save(
            dir.path,
            [&](const std::filesystem::path& p) {
                const bool ok = k.save(im.handle, p.c_str());
                // The error code and text are fetched right after the save, because a later
                // library call could replace them.
                return ovk::test::save_outcome{ok, last_error_code(), last_error_text()};
            },
            expect);
    }
}

// A TIFF file needs to seek back to its header, which a pipe cannot: the save
// fails instead of reporting a file of headers as saved.
TEST(ImstorSave, TiffIntoAPipeIsAFailedWrite)
{
    WrappedImage im(pfnc::Mono8, 64, 32, 1);
    TempDir dir;
    const std::filesystem::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a pipe for writing blocks until someone opens it for reading, and the other way
    // round. Reading on the same thread as the save would therefore hang.
    std::thread reader([&] { received = ovk::test::file_bytes(fifo); });
    const bool ok = ovk_imagebuffer_save_as_tiff(im.handle, fifo.c_str(), nullptr);
    // The reader finishes when the writing end is closed. The string it fills has no lock, so it
    // may be looked at only after the join.
    reader.join();
    EXPECT_FALSE(ok) << received.size() << " bytes through the pipe";
    EXPECT_EQ(last_error_code(), 201);
    EXPECT_TRUE(last_error_text().ends_with("Failed to write file")) << last_error_text();
}

// libpng's own report of a failed write goes into the library's log, not onto
// the process's standard error.
using ImstorSaveLog = ovk::test::LogCapture;

// TEST_F takes the suite name from the fixture class, so the alias above gives these tests a name
// of their own while reusing LogCapture.
TEST_F(ImstorSaveLog, LibpngWriteErrorsAreLoggedNotPrinted)
{
    start_logging(spdlog::level::off, spdlog::level::err);
    WrappedImage im(pfnc::BGRa8, 160, 120, 4, 0, 3);
    TempDir dir;
    const std::filesystem::path err_file = dir / "stderr";
    // Flushed before the switch so that earlier output still goes to the real standard error, and
    // again after the save so that anything it printed ends up in the file.
    std::fflush(stderr);
    // This duplicate is the only way back to the original standard error once descriptor 2 has
    // been redirected.
    const int saved = ::dup(2);
    const int file = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Checked before descriptor 2 is replaced: an ASSERT that returned after that point would
    // leave the process writing its errors into a temporary file.
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);
    bool saved_ok = true;
    {
        // The pixels take 160 * 120 * 4 = 76,800 bytes and do not compress, so the PNG file hits
        // the limit of 16,384 bytes part-way. The block confines the limit to the save.
        ovk::test::file_size_limit limit(16 * 1024);
        saved_ok = ovk_imagebuffer_save_as_png(im.handle, (dir / "a.png").c_str(), nullptr);
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(last_error_code(), 201);
    EXPECT_EQ(ovk::test::file_bytes(err_file), "");
    // Logging is shut down before the lines are read, so the search runs over the finished log.
    ovk::impl::shutdown_logging();
    bool logged = false;
    for (const auto& line : lines())
        logged = logged || line.find("libpng: Write Error") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace
