// The few descriptor fields the writers read, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "img/fourcc.h"
#include "img/img_descriptor.h"

namespace ovk::imstor::detail {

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
