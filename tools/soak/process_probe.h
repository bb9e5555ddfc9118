#pragma once
// What the process holds right now: resident memory, open descriptors, threads.

#include <cstdint>

namespace soak {

struct ProcessProbe {
    uint64_t rss_bytes = 0;
    int open_fds = 0;
    int threads = 0;

    static ProcessProbe now();
};

} // namespace soak
