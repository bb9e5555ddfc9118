#include "mervandl/library_init.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <sys/utsname.h>

#include <fmt/format.h>

#include "common/callback_scope.h"
#include "img_pipe/work_pool.h"
#include "mervandl/last_error.h"
#include "mervandl/logging.h"
#include "mervandl/util/deferred_teardown.h"

#ifndef OVK_VERSION_TEXT
#define OVK_VERSION_TEXT "0.0.0"
#endif
#ifndef OVK_BUILD_HASH
#define OVK_BUILD_HASH "0000000"
#endif

namespace ovk::impl {

namespace {

std::atomic<int32_t> g_init_count{0};
// Serialises the counted transitions, so concurrent first calls cannot both
// set up and an exit cannot tear down under a running set-up.
std::mutex g_init_mutex;
std::atomic<bool> g_local_producers{false};
// The image pipeline's process-wide worker pool while initialised.
std::shared_ptr<img_pipe::parallel_kesil::worker_thread_pool> g_work_pool;

// OVK_DEBUG: a decimal number (leading blanks allowed, trailing text ignored).
// Returns true with the level when it is 0 to 6.
bool get_env_log_level(int32_t& level)
{
    const char* text = std::getenv("OVK_DEBUG");
    if (text == nullptr)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        // The loggers are not built yet: the logging library's default logger
        // of this moment is the only place to say so.
        if (auto fallback = spdlog::default_logger())
            fallback->warn("Failed to parse environment variable 'OVK_DEBUG' contents={}.", text);
        return false;
    }
    if (value < 0 || value > 6)
        return false;
    level = static_cast<int32_t>(value);
    return true;
}

void dump_env_to_log()
{
    const auto info = get_platform_info();
    OVK_LOG_CORE(spdlog::level::debug, "Build: {}", info.build);
    OVK_LOG_CORE(spdlog::level::debug, "Runtime: {}", info.runtime);
}

} // namespace

bool is_library_initialized() noexcept
{
    return g_init_count.load(std::memory_order_acquire) > 0;
}

bool local_producer_flag() noexcept
{
    return g_local_producers.load(std::memory_order_acquire);
}

void init_library_common(const OVK_INIT_CONFIG& config)
{
    std::lock_guard lock{g_init_mutex};
    if (g_init_count.load(std::memory_order_relaxed) > 0) {
        g_init_count.fetch_add(1, std::memory_order_acq_rel);
        return;
    }

    LogConfig log;
    log.core_level = map_public_log_level(config.api_log_level);
    log.internal_level = map_public_log_level(config.internal_log_level);
    log.to_stdout = (config.log_targets & OVK_LOG_TARGET_STDOUT) != 0;
    log.to_stderr = (config.log_targets & OVK_LOG_TARGET_STDERR) != 0;
    log.reserved_target = (config.log_targets & OVK_LOG_TARGET_RESERVED) != 0;
    if (config.log_file != nullptr)
        log.log_file = config.log_file;

    if (int32_t level = 0; get_env_log_level(level)) {
        log.core_level = level;
        log.internal_level = level;
        if (!log.to_stdout)
            log.to_stderr = 1;
    }
    if (const char* file = std::getenv("OVK_DEBUG_LOG_FILE"))
        log.log_file = file;

    setup_logging(std::move(log));

    if ((config.flags & OVK_INIT_NO_BANNER) == 0) {
        OVK_LOG_CORE(spdlog::level::info, "Initializing Ovkara 4 Core Library Version {}", library_version_text());
        dump_env_to_log();
    }

    {
        img_pipe::pool_create_params params;
        params.name = "ovkcore";
        auto* pool = img_pipe::create_work_pool(params);
        img_pipe::set_shared_work_pool(pool);
        g_work_pool = std::shared_ptr<img_pipe::parallel_kesil::worker_thread_pool>(pool, img_pipe::release_work_pool);
    }

    if ((config.flags & OVK_INIT_LOCAL_PRODUCERS_ONLY) != 0)
        g_local_producers.store(true, std::memory_order_release);

    // Published last: other threads see the library initialised only once it is set up.
    g_init_count.store(1, std::memory_order_release);
}

void exit_library_common()
{
    std::lock_guard lock{g_init_mutex};
    const int32_t count = g_init_count.load(std::memory_order_relaxed);
    if (count <= 0)
        return; // an exit without a matching init must not drive the count below zero
    // Closes and teardowns that went to the library's own threads finish
    // first: the program may unload everything once this returns. Inside a
    // callback they may be waiting for this very thread; the process exit
    // waits for them then.
    if (count == 1 && !CallbackScope::active())
        DeferredTeardown::instance().wait_all();
    g_init_count.store(count - 1, std::memory_order_release);
    if (count != 1)
        return;

    // The pool ends here unless a transform state still holds it (then its last release ends it).
    img_pipe::set_shared_work_pool(nullptr);
    g_work_pool.reset();

    shutdown_logging();
}

PlatformInfo get_platform_info()
{
    PlatformInfo info;
    info.build = "Linux x86_64";
    struct utsname names{};
    if (uname(&names) == 0)
        info.runtime = fmt::format("{}, {}, {}", names.sysname, names.release, names.machine);
    return info;
}

const char* library_version_text() noexcept
{
    return OVK_VERSION_TEXT;
}

const char* library_build_hash() noexcept
{
    return OVK_BUILD_HASH;
}

} // namespace ovk::impl
