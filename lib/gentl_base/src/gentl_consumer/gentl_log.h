#pragma once

// Logging helpers of the consumer: every line goes through the consumer's logger
// slot, fetched anew for each line, and carries the caller's source location.

#include "gentl_consumer/gentl_error.h"
#include "gentl_consumer/gentl_logger.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <source_location>
#include <string>
#include <utility>

#define GENTL_SOURCE_LOC ::spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}

#define GENTL_LOG(level, ...)                                                                    \
    do {                                                                                         \
        if (auto gentl_logger_ = ::GenTL::Consumer::get_logger())                                \
            gentl_logger_->log(GENTL_SOURCE_LOC, level, __VA_ARGS__);                            \
    } while (0)

// Formats a text, logs it at error level and returns it as an error value.
#define GENTL_LOGGED_ERROR(code, ...) \
    ::GenTL::Consumer::detail::logged_error(GENTL_SOURCE_LOC, code, __VA_ARGS__)

namespace GenTL::Consumer::detail {

inline spdlog::source_loc to_spdlog_loc(const std::source_location& where)
{
    return spdlog::source_loc{where.file_name(), static_cast<int>(where.line()), where.function_name()};
}

template <typename... Args>
GenTL::Error logged_error(const spdlog::source_loc& loc, int32_t code, fmt::format_string<Args...> format,
                          Args&&... args)
{
    std::string text = fmt::format(format, std::forward<Args>(args)...);
    if (auto logger = get_logger())
        logger->log(loc, spdlog::level::err, "{}", text);
    return GenTL::Error{code, std::move(text)};
}

} // namespace GenTL::Consumer::detail
