#pragma once
// The calling thread's last error, which the C API reports through
// ovk_get_last_error, and the helpers every exported C function uses.
//
// Conventions of an export: test initialisation first where the function
// creates objects (OVK_CHECK_LIBRARY_INITIALIZED), then each pointer argument
// in parameter order (OVK_CHECK_ARG_NOT_NULL), then run the internal work and
// turn its record into the last error with set_last_error_from; success ends
// with clear_last_error.

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "mervandl/internal_error.h"

namespace ovk::impl {

// Per-thread record; texts are ignored while the code is 0.
struct LastError
{
    int32_t code = 0;
    std::string function;
    std::string message;
};

// The calling thread's record (created on first use, destroyed at thread exit).
LastError& thread_last_error() noexcept;

// Sets the code to 0; the texts stay.
void clear_last_error() noexcept;

// Code 0: clears and returns true. Otherwise stores code, message and the short
// function name of where, logs "{}: {}" on "core" (unless code 9) and returns false.
// Never throws, so the argument checks of every export are safe at the C
// boundary; the texts are copied into the thread's record, whose storage is
// reused from call to call.
bool set_last_error(int32_t code, std::string_view message,
                    const std::source_location& where = std::source_location::current(),
                    int level = log_level_error) noexcept;

// set_last_error with the code's default text.
bool set_last_error_default(int32_t code, const std::source_location& where = std::source_location::current(),
                            int level = log_level_error);

// set_last_error with the record's code, message and level; true for success.
bool set_last_error_from(const InternalError& error,
                         const std::source_location& where = std::source_location::current());

// As set_last_error_from, with the message "{}: {}" (context, record's message).
bool set_last_error_with_context(const InternalError& error, std::string_view context,
                                 const std::source_location& where = std::source_location::current());

// True while the library's initialisation count is above 0.
bool is_library_initialized() noexcept;

} // namespace ovk::impl

// Argument checks of the C boundary: code 7 with the failed test as message
// ("pGrabber == NULL"), raised with the location of the exported function.
#define OVK_CHECK_ARG_NOT_NULL(arg, failure_value)                                       \
    do {                                                                                 \
        if ((arg) == nullptr) {                                                          \
            ::ovk::impl::set_last_error(7, #arg " == NULL", ::std::source_location::current()); \
            return failure_value;                                                        \
        }                                                                                \
    } while (0)

// An arbitrary test with its own message, code 7.
#define OVK_CHECK_ARG(condition, message, failure_value)                                 \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            ::ovk::impl::set_last_error(7, (message), ::std::source_location::current()); \
            return failure_value;                                                        \
        }                                                                                \
    } while (0)

// Object-creating exports: code 5 with its default text before initialisation.
#define OVK_CHECK_LIBRARY_INITIALIZED(failure_value)                                     \
    do {                                                                                 \
        if (!::ovk::impl::is_library_initialized()) {                                    \
            ::ovk::impl::set_last_error_default(5, ::std::source_location::current());   \
            return failure_value;                                                        \
        }                                                                                \
    } while (0)
