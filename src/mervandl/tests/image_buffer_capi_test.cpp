// The ovk_imagebuffer_ C functions: reading and wrapping.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "image_buffer_test_util.h"
#include "mervandl/image_buffer.h"
#include "ovkcore.h"

using namespace ovk_test;

namespace {

// Exercises the buffer functions of the C interface on memory owned by the tests. Wrapping ties a
// handle to that memory and to a release callback, which copies its arguments into a log so that
// the moment, number and content of the release can be checked. The other tests feed null handles
// and single bad arguments to the functions, and look at the return value first and then at the
// error code and text left behind.
struct ReleaseLog {
    int calls = 0;
    void* ptr = nullptr;
    size_t size = 0;
    void* user = nullptr;
};

void record_release(void* ptr, size_t size, void* user)
{
    auto* log = static_cast<ReleaseLog*>(user);
    // Counted, not flagged, so that a second release would show.
    ++log->calls;
    log->ptr = ptr;
    log->size = size;
    log->user = user;
}

TEST(ImageBufferCApi, RefAndUnrefAcceptNull)
{
    EXPECT_EQ(ovk_imagebuffer_ref(nullptr), nullptr);
    ovk_imagebuffer_unref(nullptr);
}

TEST(ImageBufferCApi, WrappedMemoryIsReleasedOnceAtLastUnref)
{
    // 640 x 480 Mono8 at a pitch of 640 needs 307200 bytes, exactly what is allocated.
    std::vector<uint8_t> mem(640 * 480);
    ReleaseLog log;
    OVK_IMAGE_TYPE type{pfnc::Mono8, 640, 480};
    OVK_IMAGE_BUFFER* buf = nullptr;
    ASSERT_TRUE(ovk_imagebuffer_wrap_memory(&buf, mem.data(), mem.size(), 640, &type, record_release, &log));
    EXPECT_EQ(last_error_code(), 0);
    EXPECT_TRUE(ovk_imagebuffer_is_writable(buf));
    // Taking a reference returns the same handle, so two unrefs are due below and the memory is
    // released at the second.
    EXPECT_EQ(ovk_imagebuffer_ref(buf), buf);
    EXPECT_TRUE(ovk_imagebuffer_is_writable(buf)); // one handle, one lock

    EXPECT_EQ(ovk_imagebuffer_get_ptr(buf), mem.data());
    EXPECT_EQ(ovk_imagebuffer_get_pitch(buf), 640);
    EXPECT_EQ(ovk_imagebuffer_get_buffer_size(buf), mem.size());
    OVK_IMAGE_TYPE got{};
    EXPECT_TRUE(ovk_imagebuffer_get_image_type(buf, &got));
    EXPECT_EQ(got.pixel_format, pfnc::Mono8);
    EXPECT_EQ(got.width, 640u);
    EXPECT_EQ(got.height, 480u);
    // Filled with ones so that the zero below proves that the getter wrote to it.
    OVK_FRAME_METADATA md{1, 1};
    EXPECT_TRUE(ovk_imagebuffer_get_metadata(buf, &md));
    EXPECT_EQ(md.device_frame_number, 0u);

    ovk_imagebuffer_unref(buf);
    EXPECT_EQ(log.calls, 0);
    ovk_imagebuffer_unref(buf);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.ptr, mem.data());
    EXPECT_EQ(log.size, mem.size());
    EXPECT_EQ(log.user, &log);
}

TEST(ImageBufferCApi, GettersReportNullHandles)
{
    struct Case {
        const char* message;
        // Lambdas without captures convert to this plain function pointer. Each returns true if
        // its getter gives anything but the failure value, so false is expected throughout.
        bool (*call)();
    };
    const Case cases[] = {
        {"pImageBuffer == NULL", [] { return ovk_imagebuffer_get_ptr(nullptr) != nullptr; }},
        {"pImageBuffer == NULL", [] { return ovk_imagebuffer_get_pitch(nullptr) != 0; }},
        {"pImageBuffer == NULL", [] { return ovk_imagebuffer_get_buffer_size(nullptr) != 0; }},
        {"pImageBuffer == NULL", [] {
             OVK_FRAME_METADATA md;
             return ovk_imagebuffer_get_metadata(nullptr, &md);
         }},
        {"buffer == NULL", [] { return ovk_imagebuffer_is_writable(nullptr); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call());
        // Code 7 goes with bad arguments here: null handles in this test, and null pointers, short
        // pitches and short buffers in the next one.
        EXPECT_EQ(last_error_code(), 7) << c.message;
        EXPECT_NE(last_error_text().find(c.message), std::string::npos) << last_error_text();
    }
    // A valid handle is needed to get past the handle check to the check of the output pointer.
    WrappedImage img(pfnc::Mono8, 4, 4, 1);
    EXPECT_FALSE(ovk_imagebuffer_get_metadata(img.handle, nullptr));
    EXPECT_NE(last_error_text().find("metadata == NULL"), std::string::npos);
    OVK_IMAGE_TYPE t;
    EXPECT_FALSE(ovk_imagebuffer_get_image_type(nullptr, &t));
    EXPECT_FALSE(ovk_imagebuffer_get_image_type(img.handle, nullptr));
}

TEST(ImageBufferCApi, WrapChecksArgumentsInOrder)
{
    std::vector<uint8_t> mem(640 * 480);
    OVK_IMAGE_TYPE type{pfnc::Mono8, 640, 480};
    OVK_IMAGE_BUFFER* buf = nullptr;
    struct Case {
        OVK_IMAGE_BUFFER** out;
        void* data;
        size_t size;
        // Signed, as a negative pitch means bottom-up lines. The magnitude is held against the
        // minimum, so -639 is refused like 639, and the message keeps the sign.
        ptrdiff_t pitch;
        const OVK_IMAGE_TYPE* type;
        const char* message;
    };
    // Each row spoils one argument and keeps the others valid, so the expected message can come
    // from that argument alone. The last row is one byte short: 307199 instead of 307200.
    const Case cases[] = {
        {nullptr, mem.data(), mem.size(), 640, &type, "ppBuffer == NULL"},
        {&buf, nullptr, mem.size(), 640, &type, "data == NULL"},
        {&buf, mem.data(), mem.size(), 640, nullptr, "image_type == NULL"},
        {&buf, mem.data(), mem.size(), 639,
         &type, "Specified pitch 639 is less than minimum value for the given image type (640)"},
        {&buf, mem.data(), mem.size(), -639,
         &type, "Specified pitch -639 is less than minimum value for the given image type (640)"},
        {&buf, mem.data(), mem.size() - 1, 640,
         &type, "Specified buffer size 307199 is less than minimum value for the given image type (307200)"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ovk_imagebuffer_wrap_memory(c.out, c.data, c.size, c.pitch, c.type, nullptr, nullptr));
        EXPECT_EQ(last_error_code(), 7);
        EXPECT_NE(last_error_text().find(c.message), std::string::npos) << last_error_text();
    }
    // A refused wrap leaves the output pointer as it was.
    EXPECT_EQ(buf, nullptr);

    // Minus the minimum stride is a valid bottom-up layout.
    ASSERT_TRUE(ovk_imagebuffer_wrap_memory(&buf, mem.data() + 640 * 479, mem.size(), -640, &type, nullptr, nullptr));
    // With a negative pitch the data pointer names the picture's top line, which lies last in
    // memory at offset 640 * 479 = 306560; the size still covers the whole block.
    EXPECT_EQ(ovk_imagebuffer_get_pitch(buf), -640);
    // No release callback was given, so the vector alone frees the memory.
    ovk_imagebuffer_unref(buf);
}

} // namespace
