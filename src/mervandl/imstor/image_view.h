// The few descriptor fields the writers read, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "img/img_descriptor.h"

namespace ovk::imstor::detail {

constexpr uint32_t fourcc(char a, char b, char c, char d) noexcept
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t FCC_Y800 = fourcc('Y', '8', '0', '0');
constexpr uint32_t FCC_Y16 = fourcc('Y', '1', '6', ' ');
constexpr uint32_t FCC_BGR3 = fourcc('B', 'G', 'R', '3');
constexpr uint32_t FCC_BGR4 = fourcc('B', 'G', 'R', '4');
constexpr uint32_t FCC_RGB6 = fourcc('R', 'G', 'B', '6');

struct image_view {
    uint32_t fourcc = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t size = 0;
    const uint8_t* first_line = nullptr;
    ptrdiff_t pitch = 0;

    const uint8_t* line(int64_t index) const noexcept { return first_line + index * pitch; }
};

inline image_view view_of(const img::img_descriptor& d) noexcept
{
    return {static_cast<uint32_t>(d.type), d.width, d.height, d.size,
            static_cast<const uint8_t*>(d.planes[0].data), static_cast<ptrdiff_t>(d.planes[0].pitch)};
}

} // namespace ovk::imstor::detail
