#pragma once
// Scope timer: logs "{name}: {n} us" at trace level on the "internal" logger
// when stopped, at the latest when the scope ends.

#include <cstdint>

namespace ovk::impl {

class Profiler
{
public:
    explicit Profiler(const char* name) noexcept;
    ~Profiler() { stop(); }
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    // Logs once; later calls do nothing.
    void stop() noexcept;

private:
    const char* name_;
    int64_t start_ns_;
};

} // namespace ovk::impl
