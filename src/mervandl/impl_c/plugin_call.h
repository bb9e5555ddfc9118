// How the display and video-writer C functions finish: a plug-in's error record
// becomes the last error behind a context text, and nothing a plug-in throws
// crosses the C boundary.
#pragma once

#include <exception>
#include <new>
#include <source_location>
#include <string_view>

#include <fmt/format.h>

#include "mervandl/internal_error.h"
#include "mervandl/last_error.h"

namespace ovk::impl {

// Success clears the last error; a failure keeps its code and reads
// "{context}: {message}" (the message alone for an empty context).
inline bool finish_plugin_call(const InternalError& outcome, std::string_view context,
                               const std::source_location& where = std::source_location::current())
{
    if (outcome.is_success()) {
        clear_last_error();
        return true;
    }
    if (context.empty())
        return set_last_error_from(outcome, where);
    return set_last_error_with_context(outcome, context, where);
}

// For a catch (...) block: out of memory is code 4, any other exception code 2
// with its text behind the context.
inline bool fail_plugin_exception(std::string_view context,
                                  const std::source_location& where = std::source_location::current()) noexcept
{
    try {
        try {
            throw;
        } catch (const std::bad_alloc&) {
            return set_last_error(4, "Out of memory", where);
        } catch (const std::exception& e) {
            return set_last_error(2, fmt::format("{}: {}", context, e.what()), where);
        } catch (...) {
            return set_last_error(2, fmt::format("{}: unknown exception", context), where);
        }
    } catch (...) {
        return set_last_error(4, "Out of memory", where);
    }
}

} // namespace ovk::impl
