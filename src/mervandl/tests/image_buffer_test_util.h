// Small fixtures shared by the image-buffer, pool and writer tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mervandl/image_buffer.h"
#include "ovkcore.h"

namespace ovk_test {

namespace pfnc {
constexpr OVK_PIXEL_FORMAT Mono8 = 0x01080001;
constexpr OVK_PIXEL_FORMAT Mono12 = 0x01100005;
constexpr OVK_PIXEL_FORMAT Mono16 = 0x01100007;
constexpr OVK_PIXEL_FORMAT BayerRG8 = 0x01080009;
constexpr OVK_PIXEL_FORMAT BayerRG16 = 0x0110002F;
constexpr OVK_PIXEL_FORMAT BGR8 = 0x02180015;
constexpr OVK_PIXEL_FORMAT BGRa8 = 0x02200017;
constexpr OVK_PIXEL_FORMAT BGRa16 = 0x02400051;
} // namespace pfnc

inline int32_t last_error_code()
{
    // Starts at -1 so that a query which leaves the variable untouched cannot pass for 0, the code
    // expected after a successful save.
    OVK_ERROR code = -1;
    ovk_get_last_error(&code, nullptr, nullptr);
    return code;
}

inline std::string last_error_text()
{
    OVK_ERROR code = 0;
    size_t len = 0;
    // The first call asks only for the length, the second fills the string. The length includes
    // the terminating zero, so a three-letter text reports 4 and is cut back to 3; a length of 0
    // gives an empty string.
    ovk_get_last_error(&code, nullptr, &len);
    std::string text(len, '\0');
    ovk_get_last_error(&code, text.data(), &len);
    text.resize(len ? len - 1 : 0);
    return text;
}

// Memory with a deterministic pattern, wrapped into a buffer handle.
struct WrappedImage {
    std::vector<uint8_t> memory;
    OVK_IMAGE_BUFFER* handle = nullptr;

    WrappedImage(OVK_PIXEL_FORMAT format, uint32_t width, uint32_t height, size_t bytes_per_pixel, ptrdiff_t pitch = 0,
                 uint32_t seed = 1)
    {
        const ptrdiff_t line = ptrdiff_t(width * bytes_per_pixel);
        if (pitch == 0)
            pitch = line;
        const size_t abs_pitch = size_t(pitch < 0 ? -pitch : pitch);
        memory.resize(abs_pitch * height);
        uint32_t x = seed * 2654435761u + 12345;
        for (auto& b : memory) {
            // Unsigned arithmetic wraps, so a seed gives the same bytes on every platform. The
            // byte is taken from bits 16 to 23 because the low bits of such a generator repeat
            // quickly.
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 16);
        }
        OVK_IMAGE_TYPE type{format, width, height};
        // A negative pitch starts at the last line of the memory.
        uint8_t* first = pitch < 0 ? memory.data() + abs_pitch * (height - 1) : memory.data();
        ovk_imagebuffer_wrap_memory(&handle, first, memory.size(), pitch, &type, nullptr, nullptr);
    }
    // The destructor body runs before the members are destroyed, so this reference is dropped
    // while the memory still exists.
    ~WrappedImage() { ovk_imagebuffer_unref(handle); }
    // A copy would drop the same reference twice, and its handle would point into the other
    // object's memory.
    WrappedImage(const WrappedImage&) = delete;
    WrappedImage& operator=(const WrappedImage&) = delete;
};

} // namespace ovk_test
