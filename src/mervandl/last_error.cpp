/*
 * Keeps one error record per thread and leads the other ways of raising an error into
 * set_last_error, which fills the record first and logs second. The bool results repeat the
 * outcome, so a caller can return them directly.
 */
#include "mervandl/last_error.h"

#include <fmt/format.h>

#include "mervandl/logging.h"

namespace ovk::impl {

LastError& thread_last_error() noexcept
{
    // One instance per thread, so reads and writes need no lock.
    thread_local LastError record;
    return record;
}

void clear_last_error() noexcept
{
    thread_last_error().code = 0;
}

bool set_last_error(int32_t code, std::string_view message, const std::source_location& where, int level) noexcept
{
    auto& record = thread_last_error();
    // Stored before the texts, because the assignments below may allocate and throw while this one
    // cannot.
    record.code = code;
    if (code == 0)
        return true;
    try {
        record.function.assign(short_function_name(where));
        record.message.assign(message);
    } catch (...) {
        // Out of memory: the code still reaches the caller, without its texts.
        record.function.clear();
        record.message.clear();
        return false;
    }
    if (auto logger = raise_logger(log_channel::core, code, level)) {
        try {
            log_text(logger, level, LogLocation{where}, fmt::format("{}: {}", record.function, record.message));
        } catch (...) {
            // A line that cannot be built is dropped; the last error is set.
        }
    }
    return false;
}

bool set_last_error_default(int32_t code, const std::source_location& where, int level)
{
    return set_last_error(code, default_error_text(code), where, level);
}

bool set_last_error_from(const InternalError& error, const std::source_location& where)
{
    // An explicit where is passed on at each step; the default argument would otherwise name this
    // helper as the place of the error.
    if (error.is_success())
        return set_last_error(0, {}, where);
    return set_last_error(error.code(), error.message(), where, error.level());
}

bool set_last_error_with_context(const InternalError& error, std::string_view context,
                                 const std::source_location& where)
{
    if (error.is_success())
        return set_last_error(0, {}, where);
    return set_last_error(error.code(), fmt::format("{}: {}", context, error.message()), where, error.level());
}

} // namespace ovk::impl
