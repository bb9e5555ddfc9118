#pragma once

// Human-readable names of image types, for diagnostics and timing scopes.

#include <cstdint>
#include <string>
#include <string_view>

#include "img/img_descriptor.h"

namespace img {

// The type's name, or an empty view for a code without one.
std::string_view fourcc_to_name(fourcc_type fourcc);

// "[name] (width/height)"; a code without a name prints its four characters.
std::string img_type_to_string(const img_format& format);

// The type text followed by " [size]".
std::string img_descriptor_to_string(const img_descriptor& desc);

// "width/height" from width (low half) and height (high half).
std::string img_dim_to_string(uint64_t dim);

}  // namespace img
