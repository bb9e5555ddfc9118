/*
 * Copies a string and its terminator into a caller's buffer.
 */
#include "mervandl/util/c_buffer_param.h"

#include <cstring>

namespace ovk::impl {

InternalError write_c_string_param(std::string_view text, char* buffer, size_t* length)
{
    const size_t needed = text.size() + 1;
    // Read before *length is overwritten: "abc" needs 4, so capacity 3 fails and leaves 4 in
    // *length.
    const size_t capacity = *length;
    *length = needed;
    if (buffer == nullptr)
        return make_success();
    if (capacity < needed)
        return make_error_default(50);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return make_success();
}

} // namespace ovk::impl
