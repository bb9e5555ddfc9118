#include "gentl_consumer/gentl_logger.h"

#include <atomic>

namespace GenTL::Consumer {

namespace {
// Atomic so that a reader never sees a half-replaced pointer.
std::atomic<std::shared_ptr<spdlog::logger>> g_logger;
} // namespace

void set_logger(std::shared_ptr<spdlog::logger> logger) noexcept
{
    g_logger.store(std::move(logger));
}

std::shared_ptr<spdlog::logger> get_logger() noexcept
{
    if (auto logger = g_logger.load())
        return logger;
    return spdlog::default_logger();
}

} // namespace GenTL::Consumer
