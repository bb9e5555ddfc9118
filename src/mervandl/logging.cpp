/*
 * Builds the sinks and three loggers from one configuration record and hands them to the library,
 * the GenICam engine and the GenTL consumer. A log statement first compares its level with an
 * atomic copy and takes the shared logger pointer only when that passes. setup_logging and
 * shutdown_logging replace the plain globals g_config and g_sinks without a lock of their own, so
 * their callers must run them one at a time.
 */
#include "mervandl/logging.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "genicam_parser/genicam_error.h"
#include "gentl_consumer/gentl_logger.h"

namespace ovk::impl {

namespace {

// Name, coloured level, source file with line, then the text. Widths pad but do not cut:
// "internal" fills to 9 characters, while "gentl_cons" has 10 and shifts its line by one.
constexpr const char* log_pattern = "[ovk %9n][%^%7l%$][%28s:%-4#] %v";

LogConfig g_config;
std::vector<spdlog::sink_ptr> g_sinks;
// Atomic so that a thread that logs never sees a half-replaced pointer.
std::atomic<std::shared_ptr<spdlog::logger>> g_internal;
std::atomic<std::shared_ptr<spdlog::logger>> g_core;
// Their levels, kept beside them: the atomic shared pointers take a lock that
// every logging thread shares, which a statement whose level is off must not.
std::atomic<int> g_internal_level{spdlog::level::off};
std::atomic<int> g_core_level{spdlog::level::off};

// Checked before the cast, so that a number outside 0 to 6, such as -1 or 7, silences a logger
// instead of becoming an invalid enum value.
spdlog::level::level_enum to_level(int level) noexcept
{
    if (level < spdlog::level::trace || level > spdlog::level::off)
        return spdlog::level::off;
    return static_cast<spdlog::level::level_enum>(level);
}

void genicam_sink(const std::source_location& where, int kind, std::string text)
{
    genicam_log_callback(where, kind, std::move(text));
}

bool genicam_level_test(int kind)
{
    return genicam_log_enabled(kind);
}

} // namespace

int32_t map_public_log_level(int32_t public_level) noexcept
{
    // The two scales run in opposite directions: 1 (error) gives 4, spdlog's err, and 5 (trace)
    // gives 0.
    if (public_level >= 1 && public_level <= 5)
        return 5 - public_level;
    return spdlog::level::off;
}

std::shared_ptr<spdlog::logger> create_logger(std::string name)
{
    // The logger copies the sink pointers now, so g_sinks must be filled before; later changes to
    // it do not reach this logger.
    auto logger = std::make_shared<spdlog::logger>(std::move(name), g_sinks.begin(), g_sinks.end());
    logger->set_pattern(log_pattern, spdlog::pattern_time_type::local);
    // With a log file, each written line is flushed at once, so the last lines before a crash are
    // not left in a buffer.
    if (!g_config.log_file.empty())
        logger->flush_on(spdlog::level::trace);
    return logger;
}

void setup_logging(LogConfig config)
{
    g_config = std::move(config);

    std::vector<spdlog::sink_ptr> sinks;
    if (g_config.to_stdout)
        sinks.push_back(std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(spdlog::color_mode::automatic));
    if (g_config.to_stderr)
        sinks.push_back(std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(spdlog::color_mode::automatic));
    std::string file_failure;
    if (!g_config.log_file.empty()) {
        // A file that cannot be opened must not stop initialisation: go on
        // without it and say so once on the other sinks.
        // The file is tried first by hand: spdlog would create missing
        // directories on the way, and a log path must not do that.
        if (FILE* probe = std::fopen(g_config.log_file.c_str(), "ab")) {
            std::fclose(probe);
            // The probe proves little about the second open, which can still fail and then throws.
            try {
                sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(g_config.log_file, false));
            } catch (const std::exception& e) {
                file_failure = e.what();
            }
        } else {
            file_failure = std::strerror(errno);
        }
    }
    g_sinks = std::move(sinks);

    auto internal = create_logger("internal");
    internal->set_level(to_level(g_config.internal_level));
    spdlog::set_default_logger(internal);
    g_internal.store(internal);
    // Pointer and level are two separate stores. A reader caught between them at worst loses a
    // line, since logger_at tests the pointer and the logger's own level again.
    g_internal_level.store(internal->level(), std::memory_order_relaxed);

    auto core = create_logger("core");
    core->set_level(to_level(g_config.core_level));
    g_core_level.store(core->level(), std::memory_order_relaxed);
    g_core.store(std::move(core));

    GenICam::impl::set_log_sink(&genicam_sink, &genicam_level_test);

    auto gentl = create_logger("gentl_cons");
    gentl->set_level(to_level(g_config.internal_level));
    GenTL::Consumer::set_logger(std::move(gentl));

    // Reported only here because the loggers did not exist when the open failed.
    if (!file_failure.empty()) {
        OVK_LOG_TO(internal, spdlog::level::warn, "Failed to open log file '{}', logging without it: {}",
                   g_config.log_file, file_failure);
        // The record says what is in use: plug-ins copy it and must not try the file again.
        g_config.log_file.clear();
    }
}

void shutdown_logging()
{
    // The outside sources of lines are detached first, then the level gates close, and only then
    // do the pointers go. A thread that already holds a copy keeps its logger and sinks alive
    // until it lets go.
    GenICam::impl::set_log_sink(nullptr, nullptr);
    GenTL::Consumer::set_logger({});
    g_internal_level.store(spdlog::level::off, std::memory_order_relaxed);
    g_core_level.store(spdlog::level::off, std::memory_order_relaxed);
    g_internal.store({});
    g_core.store({});
    g_sinks.clear();
    spdlog::set_default_logger(nullptr);
    spdlog::shutdown();
}

const LogConfig* get_log_config() noexcept
{
    return &g_config;
}

std::shared_ptr<spdlog::logger> get_internal_logger() noexcept
{
    return g_internal.load();
}

std::shared_ptr<spdlog::logger> get_core_logger() noexcept
{
    return g_core.load();
}

void genicam_log_callback(const std::source_location& where, int kind, std::string text)
{
    int level;
    if (kind == GenICam::impl::log_level_error)
        level = spdlog::level::err;
    else if (kind == GenICam::impl::log_level_warning)
        level = spdlog::level::warn;
    else
        return;
    // The level is tested again although the engine asked before, as it may have changed since.
    if (auto logger = logger_at(log_channel::internal, level))
        log_text(logger, level, LogLocation{where}, fmt::format("GenICam: {}", text));
}

bool genicam_log_enabled(int kind)
{
    // The engine asks before it builds each message: the level gate answers.
    const int level = g_internal_level.load(std::memory_order_relaxed);
    if (level >= spdlog::level::off)
        return false;
    if (level >= spdlog::level::err)
        return kind == GenICam::impl::log_level_error;
    return kind == GenICam::impl::log_level_error || kind == GenICam::impl::log_level_warning;
}

std::shared_ptr<spdlog::logger> logger_at(log_channel channel, int level) noexcept
{
    const auto lvl = to_level(level);
    const bool internal = channel == log_channel::internal;
    if (lvl < (internal ? g_internal_level : g_core_level).load(std::memory_order_relaxed))
        return {};
    auto logger = internal ? g_internal.load() : g_core.load();
    // The first test used the level copy; this one covers a logger removed or replaced in between.
    if (!logger || !logger->should_log(lvl))
        return {};
    return logger;
}

std::shared_ptr<spdlog::logger> raise_logger(log_channel channel, int32_t code, int level) noexcept
{
    if (code == error_code_no_data)
        return {};
    return logger_at(channel, level);
}

void log_text(const std::shared_ptr<spdlog::logger>& logger, int level, const LogLocation& where,
              std::string_view text)
{
    const auto lvl = to_level(level);
    if (!logger || !logger->should_log(lvl))
        return;
    // Passed as a string view, not as a format string, so braces inside the text are written as
    // they are.
    logger->log(where.source_loc(), lvl, spdlog::string_view_t{text.data(), text.size()});
}

} // namespace ovk::impl
