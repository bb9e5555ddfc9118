// Errors the image buffer and buffer pool C functions report. The location
// defaults to the caller's, so the log names the C function that failed.
#pragma once

#include <source_location>

#include "mervandl/last_error.h"

namespace ovk::impl {

// Code 7: a missing or invalid argument.
inline bool fail_param(const char* message, const std::source_location& where = std::source_location::current())
{
    return set_last_error(7, message, where, log_level_error);
}

// Code 4: what the C functions report instead of letting std::bad_alloc cross the C boundary.
inline bool fail_out_of_memory(const std::source_location& where = std::source_location::current())
{
    return set_last_error(4, "Out of memory", where, log_level_error);
}

} // namespace ovk::impl
