#pragma once
// Strings and arrays leave the C API through caller buffers with an in/out
// length: on entry the capacity, on return always the size needed. A NULL
// buffer only asks for the size; a short buffer fails with code 50. The export
// turns the returned record into the last error with set_last_error_from.

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "mervandl/internal_error.h"

namespace ovk::impl {

// *length = text length + 1 in every case.
// A short buffer is raised (and logged) as an error of this function itself.
InternalError write_c_string_param(std::string_view text, char* buffer, size_t* length);

// *count = number of elements in every case; an empty vector always succeeds.
template <class T>
InternalError write_arr_param(const std::vector<T>& elements, T* array, size_t* count)
{
    const size_t capacity = *count;
    *count = elements.size();
    if (elements.empty() || array == nullptr)
        return make_success();
    if (capacity < elements.size())
        return make_error_default(50);
    std::copy(elements.begin(), elements.end(), array);
    return make_success();
}

} // namespace ovk::impl
