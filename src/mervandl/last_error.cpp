#include "mervandl/last_error.h"

#include <fmt/format.h>

#include "mervandl/logging.h"

namespace ovk::impl {

LastError& thread_last_error() noexcept
{
    thread_local LastError record;
    return record;
}

void clear_last_error() noexcept
{
    thread_last_error().code = 0;
}

bool set_last_error(int32_t code, std::string message, const std::source_location& where, int level)
{
    auto& record = thread_last_error();
    if (code == 0) {
        record.code = 0;
        return true;
    }
    record.code = code;
    record.function.assign(short_function_name(where));
    record.message = std::move(message);
    if (code != 9) {
        auto logger = get_core_logger();
        if (logger && logger->should_log(static_cast<spdlog::level::level_enum>(level)))
            log_text(logger, level, LogLocation{where},
                     fmt::format("{}: {}", record.function, record.message));
    }
    return false;
}

bool set_last_error_default(int32_t code, const std::source_location& where, int level)
{
    return set_last_error(code, default_error_text(code), where, level);
}

bool set_last_error_from(const InternalError& error, const std::source_location& where)
{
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
