#pragma once
// Clock stamps, pacing and latency percentiles shared by the stream benchmarks.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

namespace ovk_bench {

using clock_type = std::chrono::steady_clock;

inline uint64_t now_ns()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count());
}

// In microseconds.
struct Percentiles {
    double p50 = 0, p99 = 0, max = 0;
};

// Of nanosecond samples.
template <class T>
Percentiles percentiles(std::vector<T> ns)
{
    if (ns.empty())
        return {};
    std::sort(ns.begin(), ns.end());
    auto at = [&](double q) { return double(ns[std::min(ns.size() - 1, size_t(q * double(ns.size())))]) / 1000.0; };
    return {at(0.50), at(0.99), double(ns.back()) / 1000.0};
}

// The counters "<prefix>_p50_us", "<prefix>_p99_us" and "<prefix>_max_us";
// without a prefix "p50_us" and so on.
template <class T>
void set_latency_counters(benchmark::State& state, const std::string& prefix, std::vector<T> ns)
{
    const std::string head = prefix.empty() ? std::string() : prefix + "_";
    const Percentiles p = percentiles(std::move(ns));
    state.counters[head + "p50_us"] = p.p50;
    state.counters[head + "p99_us"] = p.p99;
    state.counters[head + "max_us"] = p.max;
}

// Ticks at a frame rate: wait() returns at the next tick, spinning the last
// stretch so that the frame starts on time. A rate of 0 never waits.
class Pacer {
public:
    explicit Pacer(int64_t fps)
        : period_(fps ? std::chrono::nanoseconds(1'000'000'000 / fps) : std::chrono::nanoseconds(0)),
          next_(clock_type::now())
    {
    }
    bool paced() const { return period_.count() != 0; }
    void wait()
    {
        if (!paced())
            return;
        while (clock_type::now() < next_)
            std::this_thread::yield();
        next_ += period_;
    }

private:
    std::chrono::nanoseconds period_;
    clock_type::time_point next_;
};

// One run per argument set of width, height and frames per second, timed on the wall clock.
inline void one_stream_run(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"w", "h", "fps"})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace ovk_bench
