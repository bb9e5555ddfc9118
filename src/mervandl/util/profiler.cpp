#include "mervandl/util/profiler.h"

#include <chrono>

#include "mervandl/logging.h"

namespace ovk::impl {

namespace {

// The steady clock: a wall-clock step during the timed work must not give a
// negative or inflated duration.
int64_t now_ns() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Profiler::Profiler(const char* name) noexcept : name_(name), start_ns_(now_ns()) {}

void Profiler::stop() noexcept
{
    if (name_ == nullptr)
        return;
    const int64_t elapsed_us = (now_ns() - start_ns_) / 1000;
    try {
        OVK_LOG_INTERNAL(spdlog::level::trace, "{}: {} us\n", name_, elapsed_us);
    } catch (...) {
        // Logging never changes the outcome of the timed work.
    }
    name_ = nullptr;
}

} // namespace ovk::impl
