#pragma once
// Latency distribution in a fixed table (about 3 % resolution), so that
// recording a sample never allocates and a long run keeps its memory flat.

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

namespace soak {

class LatencyHistogram {
public:
    void add(uint64_t us)
    {
        buckets_[index(us)].fetch_add(1, std::memory_order_relaxed);
        count_.fetch_add(1, std::memory_order_relaxed);
        uint64_t seen = max_.load(std::memory_order_relaxed);
        while (us > seen && !max_.compare_exchange_weak(seen, us, std::memory_order_relaxed)) {
        }
    }
    uint64_t count() const { return count_.load(std::memory_order_relaxed); }
    uint64_t max() const { return max_.load(std::memory_order_relaxed); }

    // The upper bound of the bucket that holds quantile q (0..1).
    uint64_t quantile(double q) const
    {
        const uint64_t n = count();
        if (n == 0)
            return 0;
        const auto rank = static_cast<uint64_t>(q * static_cast<double>(n - 1)) + 1;
        uint64_t seen = 0;
        for (size_t i = 0; i < buckets_.size(); ++i) {
            seen += buckets_[i].load(std::memory_order_relaxed);
            if (seen >= rank)
                return upper(i) < max() ? upper(i) : max();
        }
        return max();
    }

private:
    static constexpr unsigned kSub = 16;
    static size_t index(uint64_t v)
    {
        if (v < 2 * kSub)
            return static_cast<size_t>(v);
        const unsigned e = static_cast<unsigned>(std::bit_width(v)) - 5; // v >> e in [16, 31]
        return 2 * kSub + (e - 1) * kSub + static_cast<size_t>((v >> e) - kSub);
    }
    static uint64_t upper(size_t i)
    {
        if (i < 2 * kSub)
            return i;
        const size_t e = (i - 2 * kSub) / kSub + 1;
        const uint64_t m = (i - 2 * kSub) % kSub + kSub;
        return ((m + 1) << e) - 1;
    }

    std::array<std::atomic<uint64_t>, 2 * kSub + 60 * kSub> buckets_{};
    std::atomic<uint64_t> count_{0};
    std::atomic<uint64_t> max_{0};
};

} // namespace soak
