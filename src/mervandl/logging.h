#pragma once
// Logging set-up of the library: the shared configuration record, the three
// loggers ("internal", "core", "gentl_cons") and their accessors.

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

#include "mervandl/internal_error.h"

namespace ovk::impl {

// The log configuration; one static record that plug-ins receive by address
// and copy. Levels are spdlog's (0 trace ... 6 off).
struct LogConfig
{
    int32_t core_level = spdlog::level::off;
    int32_t internal_level = spdlog::level::off;
    uint8_t to_stdout = 0;
    uint8_t to_stderr = 0;
    uint8_t reserved_target = 0;
    std::string log_file;
};

// Public level of the initialisation record (1 error ... 5 trace) to spdlog's
// level; any other value is off.
int32_t map_public_log_level(int32_t public_level) noexcept;

// Stores the configuration and rebuilds sinks and loggers. A log file that
// cannot be opened is left out, and a warning goes to the remaining sinks.
void setup_logging(LogConfig config);
// Removes the engine hooks, the consumer's logger, every logger and sink.
void shutdown_logging();

// A new logger with the library's pattern over the current sinks (not registered).
std::shared_ptr<spdlog::logger> create_logger(std::string name);

// The static record, valid for the life of the process.
const LogConfig* get_log_config() noexcept;

// Copies of the logger pointers, empty before set-up and after shutdown. Take a
// copy for each use.
std::shared_ptr<spdlog::logger> get_internal_logger() noexcept;
std::shared_ptr<spdlog::logger> get_core_logger() noexcept;

// The GenICam engine's hooks: kind 1 error, 2 warning.
void genicam_log_callback(const std::source_location& where, int kind, std::string text);
bool genicam_log_enabled(int kind);

enum class log_channel { internal, core };

// The channel's logger when it exists and passes level, else empty. A level
// that is off costs one relaxed load: the shared pointer is not touched.
// (Levels change only through setup_logging and shutdown_logging.)
std::shared_ptr<spdlog::logger> logger_at(log_channel channel, int level) noexcept;

// logger_at, and empty for code 9 (no data), which is never logged when raised.
// Raises test it before they format their line.
std::shared_ptr<spdlog::logger> raise_logger(log_channel channel, int32_t code, int level) noexcept;

// Writes an already formatted message when the logger exists and passes level.
void log_text(const std::shared_ptr<spdlog::logger>& logger, int level, const LogLocation& where,
              std::string_view text);

} // namespace ovk::impl

// Log statements: nothing is formatted unless the logger exists and its level
// passes; the line carries the file, line and short function name of the call.
#define OVK_LOG_TO(logger_expr, lvl, ...)                                                             \
    do {                                                                                            \
        if (auto ovk_log_lg_ = (logger_expr);                                                       \
            ovk_log_lg_ && ovk_log_lg_->should_log(static_cast<::spdlog::level::level_enum>(lvl))) { \
            const ::ovk::impl::LogLocation ovk_log_at_{::std::source_location::current()};          \
            ovk_log_lg_->log(ovk_log_at_.source_loc(), static_cast<::spdlog::level::level_enum>(lvl), \
                             __VA_ARGS__);                                                          \
        }                                                                                           \
    } while (0)

#define OVK_LOG_INTERNAL(lvl, ...) \
    OVK_LOG_TO(::ovk::impl::logger_at(::ovk::impl::log_channel::internal, lvl), lvl, __VA_ARGS__)
#define OVK_LOG_CORE(lvl, ...) \
    OVK_LOG_TO(::ovk::impl::logger_at(::ovk::impl::log_channel::core, lvl), lvl, __VA_ARGS__)

#define OVK_LOG_TRACE(...) OVK_LOG_INTERNAL(::spdlog::level::trace, __VA_ARGS__)
#define OVK_LOG_DEBUG(...) OVK_LOG_INTERNAL(::spdlog::level::debug, __VA_ARGS__)
#define OVK_LOG_INFO(...) OVK_LOG_INTERNAL(::spdlog::level::info, __VA_ARGS__)
#define OVK_LOG_WARN(...) OVK_LOG_INTERNAL(::spdlog::level::warn, __VA_ARGS__)
#define OVK_LOG_ERROR(...) OVK_LOG_INTERNAL(::spdlog::level::err, __VA_ARGS__)
