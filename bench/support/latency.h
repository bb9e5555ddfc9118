#pragma once
// Clock stamps and latency percentiles shared by the stream benchmarks.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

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

inline Percentiles percentiles(std::vector<uint64_t> ns)
{
    if (ns.empty())
        return {};
    std::sort(ns.begin(), ns.end());
    auto at = [&](double q) { return double(ns[std::min(ns.size() - 1, size_t(q * double(ns.size())))]) / 1000.0; };
    return {at(0.50), at(0.99), double(ns.back()) / 1000.0};
}

} // namespace ovk_bench
