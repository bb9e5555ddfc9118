// ovk_imagebuffer_copy: argument and size checks, pixels, metadata, chunks.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "image_buffer_test_util.h"
#include "img/img_descriptor.h"
#include "mervandl/image_buffer.h"
#include "mervandl/image_buffer_desc.h"
#include "mervandl/image_transform.h"
#include "mervandl/image_type.h"
#include "ovkcore.h"

using namespace ovk_test;

namespace {

// Copies images between buffers through the C function, and partly through the transform layer
// below it, and checks pixels, metadata, chunk records and errors. Source and destination wrap
// vectors of the test, so the result can be read straight from memory. Where it matters whether a
// byte was written, the destination is prepared twice with two different markers: a byte that
// keeps both was not touched. The later tests vary sizes and memory layouts, with padded,
// bottom-up, pitchless and too short buffers.
TEST(ImageBufferCopy, CopyChecksArgumentsAndSizes)
{
    // b differs from a in height alone and c in width alone, so each size message can be provoked
    // by itself.
    WrappedImage a(pfnc::Mono8, 640, 480, 1), b(pfnc::Mono8, 640, 481, 1), c(pfnc::Mono8, 641, 480, 1);
    EXPECT_FALSE(ovk_imagebuffer_copy(nullptr, a.handle, 0));
    EXPECT_NE(last_error_text().find("source == NULL"), std::string::npos);
    EXPECT_FALSE(ovk_imagebuffer_copy(a.handle, nullptr, 0));
    EXPECT_NE(last_error_text().find("destination == NULL"), std::string::npos);
    // The heights differ too, yet the answer is code 7 and not 8: the flags are checked before the
    // sizes.
    EXPECT_FALSE(ovk_imagebuffer_copy(a.handle, b.handle, 4));
    EXPECT_EQ(last_error_code(), 7);
    const std::string text = last_error_text();
    EXPECT_EQ(text.substr(text.size() - 3), "0x4") << text;

    EXPECT_FALSE(ovk_imagebuffer_copy(a.handle, b.handle, 0));
    EXPECT_EQ(last_error_code(), 8);
    EXPECT_NE(last_error_text().find("Source height 480 differs from destination height 481"), std::string::npos);
    // Flags of 3 leave the pixels out, as a later test shows, but the sizes still have to match.
    EXPECT_FALSE(ovk_imagebuffer_copy(a.handle, c.handle, 3));
    EXPECT_EQ(last_error_code(), 8);
    EXPECT_NE(last_error_text().find("Source width 640 differs from destination width 641"), std::string::npos);
}

TEST(ImageBufferCopy, CopyIntoSharedDestinationIsRefused)
{
    WrappedImage src(pfnc::Mono8, 16, 16, 1), dst(pfnc::Mono8, 16, 16, 1, 0, 2);
    // A second user of the destination's memory: another lock.
    dst.handle->buffer->lock();
    // The refusal holds for the four accepted flag values, including 3, which would write metadata
    // and no pixels.
    for (unsigned flags : {0u, 1u, 2u, 3u}) {
        EXPECT_FALSE(ovk_imagebuffer_copy(src.handle, dst.handle, flags));
        EXPECT_EQ(last_error_code(), 3);
        EXPECT_NE(last_error_text().find("The destination buffer is not writable"), std::string::npos);
    }
    // Gives back the extra lock before the wrapper is torn down.
    dst.handle->buffer->unlock();
}

TEST(ImageBufferCopy, SameFormatCopyMovesPixelsMetadataAndImageChunk)
{
    // Different pitches: the copy goes line by line.
    WrappedImage src(pfnc::BGRa8, 13, 7, 4, 64, 1), dst(pfnc::BGRa8, 13, 7, 4, 60, 2);
    auto& s = *src.handle->buffer;
    s.set_metadata({77, 123456});
    // This record points at the image itself: 64 * 7 = 448 bytes from the start of the source.
    s.set_chunk_records({{0x1234, s.ptr(), size_t(64 * 7), false}});

    ASSERT_TRUE(ovk_imagebuffer_copy(src.handle, dst.handle, 0)) << last_error_text();
    EXPECT_EQ(last_error_code(), 0);
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(std::memcmp(src.memory.data() + y * 64, dst.memory.data() + y * 60, 13 * 4), 0) << "line " << y;
    // Metadata travels with the pixels when the flags are 0.
    OVK_FRAME_METADATA md{};
    ovk_imagebuffer_get_metadata(dst.handle, &md);
    EXPECT_EQ(md.device_frame_number, 77u);
    EXPECT_EQ(md.device_timestamp_ns, 123456u);
    auto chunks = dst.handle->buffer->chunk_data();
    ASSERT_EQ(chunks.size(), 1u);
    // The image chunk must be redirected to the destination and take its size, 60 * 7 = 420 bytes;
    // a record copied as it stands would point into the source's memory.
    EXPECT_EQ(chunks[0].data, dst.memory.data());
    EXPECT_EQ(chunks[0].length, size_t(60 * 7));
}

TEST(ImageBufferCopy, Mono8CopyIsExactWhetherConvertedOrCopied)
{
    // The pipeline lists Mono8 to Mono8; without its tables the plain copy runs.
    WrappedImage src(pfnc::Mono8, 37, 11, 1, 40, 1), dst(pfnc::Mono8, 37, 11, 1, 0, 2);
    ASSERT_TRUE(ovk_imagebuffer_copy(src.handle, dst.handle, 0)) << last_error_text();
    for (int y = 0; y < 11; ++y)
        EXPECT_EQ(std::memcmp(src.memory.data() + y * 40, dst.memory.data() + y * 37, 37), 0) << "line " << y;
}

TEST(ImageBufferCopy, CopyWithFlagsThreeCopiesOnlyMetadata)
{
    WrappedImage src(pfnc::Mono8, 8, 8, 1, 0, 1), dst(pfnc::Mono8, 8, 8, 1, 0, 2);
    // Snapshot of the destination, whose pixels must come through the call unchanged.
    const std::vector<uint8_t> before = dst.memory;
    src.handle->buffer->set_metadata({5, 6});
    std::vector<uint8_t> chunk = {1, 2, 3};
    // The chunk lies outside the image memory, so an empty list at the destination shows that
    // records are left out with flags of 3.
    src.handle->buffer->set_chunk_records({{9, chunk.data(), chunk.size(), true}});
    ASSERT_TRUE(ovk_imagebuffer_copy(src.handle, dst.handle, 3));
    EXPECT_EQ(dst.memory, before);
    EXPECT_TRUE(dst.handle->buffer->chunk_data().empty());
    EXPECT_EQ(dst.handle->buffer->metadata().device_frame_number, 5u);
}

TEST(ImageBufferCopy, CopyOntoItselfIsANoOpThatKeepsChunks)
{
    WrappedImage img(pfnc::Mono8, 8, 8, 1);
    std::vector<uint8_t> chunk = {1, 2, 3};
    img.handle->buffer->set_chunk_records({{9, chunk.data(), chunk.size(), true}});
    // The snapshot shows that the pixels survive when source and destination are the same handle.
    const std::vector<uint8_t> before = img.memory;
    ASSERT_TRUE(ovk_imagebuffer_copy(img.handle, img.handle, 0));
    EXPECT_EQ(last_error_code(), 0);
    EXPECT_EQ(img.memory, before);
    ASSERT_EQ(img.handle->buffer->chunk_data().size(), 1u);
    // The record still points at the original chunk bytes, so the call has not rebuilt or cleared
    // the list.
    EXPECT_EQ(img.handle->buffer->chunk_data()[0].data, chunk.data());
}

TEST(ImageBufferCopy, CopyBetweenFormatsWithoutConversionFails)
{
    WrappedImage src(pfnc::BGRa8, 8, 8, 4), dst(pfnc::BGR8, 8, 8, 3);
    const std::vector<uint8_t> before = dst.memory;
    // Set so that a metadata copy made before the conversion failed would show: the destination
    // must keep 0 and not get 5.
    src.handle->buffer->set_metadata({5, 6});
    // BGRa8 -> BGR8 has no pipe: the destination stays untouched, metadata too.
    EXPECT_FALSE(ovk_imagebuffer_copy(src.handle, dst.handle, 0));
    EXPECT_EQ(last_error_code(), 8);
    EXPECT_NE(last_error_text().find("No transformation available from"), std::string::npos) << last_error_text();
    EXPECT_EQ(dst.memory, before);
    EXPECT_EQ(dst.handle->buffer->metadata().device_frame_number, 0u);
}

// A destination of any format, filled with one byte value.
struct MarkedDestination {
    std::vector<uint8_t> memory;
    OVK_IMAGE_BUFFER* handle = nullptr;
    MarkedDestination(OVK_PIXEL_FORMAT format, uint32_t width, uint32_t height, uint8_t marker)
    {
        const OVK_IMAGE_TYPE type{format, width, height};
        // The library's own size and stride functions give the smallest buffer with no padding, so
        // each byte of it belongs to the image.
        memory.assign(ovk::impl::image_type_buffer_size({format, width, height}), marker);
        ovk_imagebuffer_wrap_memory(&handle, memory.data(), memory.size(),
                                    ptrdiff_t(ovk::impl::image_type_stride({format, width, height})), &type, nullptr,
                                    nullptr);
    }
    ~MarkedDestination() { ovk_imagebuffer_unref(handle); }
    // Copying is ruled out because the handle refers to this object's vector, and two owners would
    // both unref it.
    MarkedDestination(const MarkedDestination&) = delete;
    MarkedDestination& operator=(const MarkedDestination&) = delete;
    // One marker alone proves little, as a conversion may produce that very value; the tests
    // therefore count in two destinations with different markers.
    size_t bytes_still(uint8_t marker) const { return size_t(std::count(memory.begin(), memory.end(), marker)); }
};

constexpr OVK_PIXEL_FORMAT i420_format = 0x820C0120;

// Sizes below what a pair's kernels take: the copy fails with code 8 and
// names the pair and the size; the destination keeps both markers.
TEST(ImageBufferCopy, ConversionBelowThePairsMinimumSizeFailsAndWritesNothing)
{
    struct Case {
        OVK_PIXEL_FORMAT from, to;
        size_t source_bytes_per_pixel;
        const char* from_name;
        const char* to_name;
    };
    const Case cases[] = {
        {pfnc::BayerRG8, pfnc::BGRa8, 1, "BayerRG8", "BGRa8"},
        {pfnc::BayerRG8, pfnc::BGR8, 1, "BayerRG8", "BGR8"},
        {pfnc::BayerRG8, pfnc::Mono8, 1, "BayerRG8", "Mono8"},
        {pfnc::BayerRG16, pfnc::BGRa16, 2, "BayerRG16", "BGRa16"},
    };
    // The widths are all odd, so the two-line sizes are refused as well; BayerRG8 at 4 x 2, with
    // an even width, converts in the next test.
    const std::pair<uint32_t, uint32_t> bayer_sizes[] = {{1, 1}, {3, 1}, {17, 1}, {1, 2}, {3, 2}, {17, 2}};
    for (const Case& c : cases)
        for (auto [w, h] : bayer_sizes) {
            SCOPED_TRACE(testing::Message() << c.from_name << " -> " << c.to_name << " at " << w << " x " << h);
            WrappedImage src(c.from, w, h, c.source_bytes_per_pixel);
            MarkedDestination first(c.to, w, h, 0x5A), second(c.to, w, h, 0xA5);
            // Gives the source a frame number other than the destination's 0, so that metadata
            // copied by a failed call would be noticed.
            src.handle->buffer->set_metadata({5, 6});
            for (MarkedDestination* dst : {&first, &second}) {
                EXPECT_FALSE(ovk_imagebuffer_copy(src.handle, dst->handle, 0));
                EXPECT_EQ(last_error_code(), 8);
                // The whole text is compared, with the function name in front, for example a
                // conversion from BayerRG8 to BGRa8 that is not supported at 3 x 1.
                EXPECT_EQ(last_error_text(), fmt::format("ovk_imagebuffer_copy: Conversion from {} to {} is not supported at {} x {}",
                                                         c.from_name, c.to_name, w, h));
                EXPECT_EQ(dst->handle->buffer->metadata().device_frame_number, 0u) << "nothing is copied";
            }
            // The destination must be unchanged down to the last byte; at 3 x 1 in BGRa8 that is
            // 12 bytes.
            EXPECT_EQ(first.bytes_still(0x5A), first.memory.size());
            EXPECT_EQ(second.bytes_still(0xA5), second.memory.size());
        }
    // 3 x 4 has lines enough and is still refused for its width, while the next test converts this
    // pair at 2 x 2.
    for (auto [w, h] : {std::pair{1u, 1u}, {3u, 1u}, {17u, 1u}, {1u, 2u}, {3u, 4u}}) {
        SCOPED_TRACE(testing::Message() << "Mono8 -> I420 at " << w << " x " << h);
        WrappedImage src(pfnc::Mono8, w, h, 1);
        MarkedDestination first(i420_format, w, h, 0x5A), second(i420_format, w, h, 0xA5);
        EXPECT_FALSE(ovk_imagebuffer_copy(src.handle, first.handle, 0));
        EXPECT_EQ(last_error_code(), 8);
        EXPECT_EQ(last_error_text(), fmt::format("ovk_imagebuffer_copy: Conversion from Mono8 to RzYUV420_8_YUV_Planar "
                                                 "is not supported at {} x {}",
                                                 w, h));
        EXPECT_FALSE(ovk_imagebuffer_copy(src.handle, second.handle, 0));
        EXPECT_EQ(first.bytes_still(0x5A), first.memory.size());
        EXPECT_EQ(second.bytes_still(0xA5), second.memory.size());
    }
}

// The same pairs at sizes their kernels take write every destination byte.
TEST(ImageBufferCopy, ConversionAtASupportedSizeWritesEveryByte)
{
    struct Case {
        OVK_PIXEL_FORMAT from, to;
        size_t source_bytes_per_pixel;
        uint32_t w, h;
    };
    // Small sizes next to the refused ones, with a few larger ones whose width is no multiple of
    // four, so that the handling of line ends is covered too.
    const Case cases[] = {
        {pfnc::BayerRG8, pfnc::BGRa8, 1, 4, 2},   {pfnc::BayerRG8, pfnc::BGR8, 1, 18, 6},
        {pfnc::BayerRG8, pfnc::Mono8, 1, 4, 2},   {pfnc::BayerRG16, pfnc::BGRa16, 2, 8, 4},
        {pfnc::Mono8, i420_format, 1, 2, 2},      {pfnc::Mono8, i420_format, 1, 18, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.from << " -> " << c.to << std::dec << " at " << c.w << " x "
                                        << c.h);
        WrappedImage src(c.from, c.w, c.h, c.source_bytes_per_pixel);
        // Both destinations get the same conversion and differ in nothing but their filling.
        MarkedDestination first(c.to, c.w, c.h, 0x5A), second(c.to, c.w, c.h, 0xA5);
        ASSERT_TRUE(ovk_imagebuffer_copy(src.handle, first.handle, 0)) << last_error_text();
        ASSERT_TRUE(ovk_imagebuffer_copy(src.handle, second.handle, 0)) << last_error_text();
        size_t unwritten = 0;
        // A byte counts as unwritten when both fillings survive at its place. A conversion that
        // happens to yield 0x5A is not miscounted, because the second run then holds 0x5A as well
        // and not 0xA5.
        for (size_t i = 0; i < first.memory.size(); ++i)
            unwritten += first.memory[i] == 0x5A && second.memory[i] == 0xA5;
        EXPECT_EQ(unwritten, 0u);
    }
}

// A buffer whose lines lie `padding` bytes apart beyond the natural stride,
// bottom line first for `bottom_up`; lines filled from a seed or with a marker.
struct LaidOutBuffer {
    std::vector<uint8_t> memory;
    OVK_IMAGE_BUFFER* handle = nullptr;
    // line is the number of picture bytes in a line, apart the distance from one line to the next
    // in memory, so apart - line bytes of padding follow each line.
    size_t line = 0, apart = 0;
    uint32_t height = 0;
    // Address of the picture's top line, which is the last line in memory when the buffer is
    // bottom-up.
    uint8_t* first = nullptr;
    LaidOutBuffer(OVK_PIXEL_FORMAT format, uint32_t width, uint32_t h, size_t padding, bool bottom_up)
        : height(h)
    {
        line = ovk::impl::image_type_stride({format, width, h});
        apart = line + padding;
        // The whole block starts out as the canary 0xC3. Filling and marking touch the picture
        // bytes alone, so the padding keeps it.
        memory.assign(apart * h, 0xC3);
        // With a line of 64, padding of 8 and a height of 32, the lines lie 72 bytes apart and a
        // bottom-up picture starts at offset 72 * 31 = 2232.
        first = bottom_up ? memory.data() + apart * (h - 1) : memory.data();
        const OVK_IMAGE_TYPE type{format, width, h};
        // The distance is made signed before it is negated; negating the unsigned value would wrap
        // round to a huge number.
        const ptrdiff_t pitch = bottom_up ? -ptrdiff_t(apart) : ptrdiff_t(apart);
        // The size covers the whole block in both layouts, although first may point near its end.
        EXPECT_TRUE(ovk_imagebuffer_wrap_memory(&handle, first, memory.size(), pitch, &type, nullptr, nullptr))
            << last_error_text();
    }
    ~LaidOutBuffer() { ovk_imagebuffer_unref(handle); }
    // A copy would share the handle and keep first pointing into the other object's memory.
    LaidOutBuffer(const LaidOutBuffer&) = delete;
    LaidOutBuffer& operator=(const LaidOutBuffer&) = delete;
    uint8_t* line_at(uint32_t y) const
    {
        // The direction follows from where first lies. For a single line both layouts start at the
        // front of the block, which does no harm since y is then 0.
        return first + (first == memory.data() ? ptrdiff_t(y * apart) : -ptrdiff_t(y * apart));
    }
    void fill_lines(uint32_t seed)
    {
        // A fixed generator started from the seed, so equal seeds and sizes give the same picture.
        // It runs through the lines from the top in picture order, so the layout in memory does
        // not change the content.
        uint32_t x = seed * 2654435761u + 12345;
        for (uint32_t y = 0; y < height; ++y)
            for (size_t i = 0; i < line; ++i) {
                // Unsigned arithmetic wraps by definition, which the generator relies on. Bits 16
                // to 23 are used because the low bits of such a generator repeat after a short
                // period.
                x = x * 1103515245u + 12345u;
                line_at(y)[i] = uint8_t(x >> 16);
            }
    }
    void mark_lines(uint8_t marker)
    {
        // Goes line by line instead of filling the block, as the marker must not overwrite the
        // canary in the padding.
        for (uint32_t y = 0; y < height; ++y)
            std::fill_n(line_at(y), line, marker);
    }
    std::vector<uint8_t> lines() const
    {
        // Collects the picture from the top line down without padding, so that buffers of
        // different layouts can be compared byte by byte.
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < height; ++y)
            out.insert(out.end(), line_at(y), line_at(y) + line);
        return out;
    }
    // Every byte between the lines still holds the canary.
    size_t padding_written() const
    {
        size_t n = 0;
        for (uint32_t y = 0; y < height; ++y) {
            // The padding follows its line in memory in both layouts, so the scan stays within the
            // line's own slot. Without padding the inner loop does not run and the result is 0.
            const uint8_t* end = line_at(y) + line;
            for (size_t i = 0; i < apart - line; ++i)
                n += end[i] != 0xC3;
        }
        return n;
    }
};

namespace pol {
// A namespace of their own keeps these apart from the pfnc constants, which use some of the same
// short names, such as Mono8, for other formats.
constexpr OVK_PIXEL_FORMAT Mono8 = 0x8108000A, BayerBG8 = 0x8108000D, Mono12p = 0x810C000B, Mono16 = 0x8110000C,
                           Mono12Packed = 0x810C0010, BayerBG12p = 0x810C000E, BayerBG16 = 0x8110000F,
                           ADIMono8 = 0x82200100;
constexpr OVK_PIXEL_FORMAT Data8 = 0x01080116, Data16 = 0x01100118;
} // namespace pol

// A polarization source stored bottom-up or padded, converted into a
// destination stored either way, gives the bytes of the top-down images, and
// every byte of the destination's lines is written (two markers in two runs);
// a pair the top-down images cannot convert at this size fails with code 8 in
// every layout and leaves the destination as it was.
TEST(ImageBufferCopy, PolarizationSourcesGiveTheSamePictureInEveryLayout)
{
    struct Case {
        OVK_PIXEL_FORMAT from, to;
        const char* name;
        // False marks a pair that must fail at both sizes and in every layout, with the
        // destination left as it was.
        bool converts;
    };
    const Case cases[] = {
        {pol::Mono8, pfnc::BGRa8, "PolarizedMono8 -> BGRa8", true},
        {pol::BayerBG8, pfnc::BGRa8, "PolarizedBayerBG8 -> BGRa8", true},
        {pol::Mono8, pol::Data8, "PolarizedMono8 -> Data8", true},
        {pol::BayerBG8, pol::Data8, "PolarizedBayerBG8 -> Data8", true},
        {pol::Mono16, pol::Data16, "PolarizedMono16 -> Data16", true},
        {pol::BayerBG16, pol::Data16, "PolarizedBayerBG16 -> Data16", true},
        {pol::Mono12p, pol::Data16, "PolarizedMono12p -> Data16", true},
        {pol::Mono12Packed, pol::Data16, "PolarizedMono12Packed -> Data16", true},
        {pol::BayerBG12p, pol::Data16, "PolarizedBayerBG12p -> Data16", true},
        {pol::Mono8, pol::ADIMono8, "PolarizedMono8 -> PolarizedADIMono8", false},
    };
    struct Layout {
        size_t padding;
        bool bottom_up;
        const char* name;
    };
    // Top-down without padding has to stay first here and in the destination list: the first pass
    // through the loops supplies the picture that the later ones are compared with.
    const Layout source_layouts[] = {
        {0, false, "top-down"}, {24, false, "padded"}, {0, true, "bottom-up"}, {8, true, "bottom-up, padded"}};
    const Layout destination_layouts[] = {{0, false, "top-down"}, {0, true, "bottom-up"}, {16, true, "bottom-up, padded"}};
    for (const Case& c : cases)
        for (auto [w, h] : {std::pair{640u, 480u}, {64u, 32u}}) {
            // Starts empty for each pair and size, since the reference picture holds for that
            // combination alone.
            std::vector<uint8_t> top_down;
            for (const Layout& sl : source_layouts)
                for (const Layout& dl : destination_layouts) {
                    SCOPED_TRACE(testing::Message() << c.name << " at " << w << " x " << h << ", source " << sl.name
                                                    << ", destination " << dl.name);
                    LaidOutBuffer src(c.from, w, h, sl.padding, sl.bottom_up);
                    // The same seed in each pass gives the same picture in all the source layouts,
                    // which makes the outputs comparable.
                    src.fill_lines(11);
                    // Kept to show that the copies do not alter the source, even when it is stored
                    // bottom-up or padded.
                    const std::vector<uint8_t> source_lines = src.lines();
                    LaidOutBuffer first(c.to, w, h, dl.padding, dl.bottom_up), second(c.to, w, h, dl.padding, dl.bottom_up);
                    first.mark_lines(0x5A);
                    second.mark_lines(0xA5);
                    const bool ok_first = ovk_imagebuffer_copy(src.handle, first.handle, 0);
                    // Saved at once, because the second copy sets the error code anew.
                    const int32_t code_first = last_error_code();
                    const bool ok_second = ovk_imagebuffer_copy(src.handle, second.handle, 0);
                    EXPECT_EQ(src.lines(), source_lines) << "the source is read only";
                    // Checked for failed copies too: neither outcome may write between the lines.
                    // A kernel that takes the padding for part of the line would show here.
                    EXPECT_EQ(first.padding_written() + second.padding_written(), 0u);
                    const std::vector<uint8_t> a = first.lines(), b = second.lines();
                    EXPECT_EQ(ok_first, c.converts);
                    EXPECT_EQ(ok_second, c.converts);
                    if (!c.converts) {
                        EXPECT_EQ(code_first, 8);
                        EXPECT_EQ(size_t(std::count(a.begin(), a.end(), 0x5A)), a.size()) << "written by a failed copy";
                        EXPECT_EQ(size_t(std::count(b.begin(), b.end(), 0xA5)), b.size()) << "written by a failed copy";
                        // A refused pair yields no picture, so the comparison below does not apply
                        // and top_down stays empty.
                        continue;
                    }
                    size_t unwritten = 0;
                    for (size_t i = 0; i < a.size(); ++i)
                        unwritten += a[i] == 0x5A && b[i] == 0xA5;
                    EXPECT_EQ(unwritten, 0u) << "reported success with unwritten bytes";
                    // Filled on the first successful pass, with both images top-down, and kept for
                    // the other eleven layout combinations.
                    if (top_down.empty())
                        top_down = a;
                    size_t differ = 0;
                    // Comparing one of the two results is enough here, as the check above has
                    // already shown that no byte was left unwritten.
                    for (size_t i = 0; i < a.size(); ++i)
                        differ += a[i] != top_down[i];
                    EXPECT_EQ(differ, 0u) << "of " << a.size() << " bytes differ from the top-down images'";
                }
        }
}

// Buffers that the C API cannot wrap but producers deliver: no pitch, or
// fewer bytes than the image type needs.
TEST(ImageBufferCopy, ConversionReadsLinesAtTheNaturalStrideWhenPitchIsZero)
{
    std::vector<uint8_t> mono(16 * 4);
    // The step of 7 is odd, so the 64 values stay distinct even after wrapping at 256: pixel 36
    // gets 255 and pixel 37 gets 6. A pixel read from the wrong place is therefore noticed.
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = uint8_t(i * 7 + 3);
    const ovk::ImageType type{pfnc::Mono8, 16, 4};
    // The pitch of 0 goes in directly at this level. The descriptor has to replace it with the
    // natural stride, 16 bytes for 16 Mono8 pixels, or each line would be read from the same
    // address.
    ovk::impl::WrappedImageBuffer src(mono.data(), mono.size(), type, 0);
    const img::img_descriptor d = ovk::impl::make_img_descriptor(src, true);
    EXPECT_EQ(d.planes[0].pitch, 16);
    EXPECT_EQ(d.size, 64);
    std::vector<uint8_t> bgra(16 * 4 * 4);
    // 256 is the size of the output memory, 16 * 4 pixels of 4 bytes, so its lines follow each
    // other without a gap.
    const img::img_descriptor out = img::make_img_descriptor_for_memory(img::fcc::BGR4, 16, 4, 256, bgra.data());
    ASSERT_EQ(ovk::impl::transform_image(out, d, false), ovk::impl::transform_outcome::done);
    // The first byte of each output pixel must equal the grey value. Indexing by i * 4 across line
    // ends works because the output has no padding.
    for (size_t i = 0; i < mono.size(); ++i)
        ASSERT_EQ(bgra[i * 4], mono[i]) << "pixel " << i;

    // A planar type gets every plane at its natural place.
    std::vector<uint8_t> yuv(16 * 4 * 3 / 2);
    constexpr OVK_PIXEL_FORMAT i420 = 0x820C0120;
    ovk::impl::WrappedImageBuffer planar(yuv.data(), yuv.size(), {i420, 16, 4}, 0);
    const img::img_descriptor p = ovk::impl::make_img_descriptor(planar, false);
    // The second plane begins after the 64 bytes of the first, and the third 16 bytes further on,
    // at 80.
    EXPECT_EQ(p.planes[1].data, yuv.data() + 64);
    EXPECT_EQ(p.planes[2].data, yuv.data() + 80);
    EXPECT_EQ(p.planes[1].pitch, 8);
}

TEST(ImageBufferCopy, SourceShorterThanItsImageIsRefusedBeforeAnyPixelIsRead)
{
    // 16 x 4 Mono8 needs 64 bytes; the buffer holds 63.
    std::vector<uint8_t> mono(64, 9);
    // The vector really holds 64 bytes and just the stated size is one short, so the refusal must
    // come from comparing sizes and not from a bad memory access.
    ovk::impl::WrappedImageBuffer src(mono.data(), 63, {pfnc::Mono8, 16, 4}, 16);
    std::vector<uint8_t> bgra(256, 0);
    const img::img_descriptor out = img::make_img_descriptor_for_memory(img::fcc::BGR4, 16, 4, 256, bgra.data());
    EXPECT_EQ(ovk::impl::transform_image(out, ovk::impl::make_img_descriptor(src, true), false),
              ovk::impl::transform_outcome::transform_failed);
    // The source is filled with 9 and the output with 0, so a line converted before the refusal
    // would leave traces here.
    for (uint8_t b : bgra)
        ASSERT_EQ(b, 0);
    // A copy without conversion asks the same question.
    std::vector<uint8_t> whole(64, 0);
    ovk::impl::WrappedImageBuffer same(whole.data(), whole.size(), {pfnc::Mono8, 16, 4}, 16);
    // 63 bytes do not cover the 64 that the image needs, while the buffer with exactly 64 passes
    // below.
    EXPECT_FALSE(img::covers_image(ovk::impl::make_img_descriptor(src, true)));
    EXPECT_TRUE(img::covers_image(ovk::impl::make_img_descriptor(same, false)));
}

} // namespace
