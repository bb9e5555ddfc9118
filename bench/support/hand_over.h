#pragma once
// The queue sink's frames_queued callback of the stream benchmarks: pops every
// queued frame and records how long after its fill stamp (the frame's device
// timestamp) the callback came and the frame was popped.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ovkcore.h"

#include "latency.h"

namespace ovk_bench {

struct HandOverRecord {
    std::mutex m;
    std::vector<int64_t> to_callback, to_pop; // nanoseconds
    std::atomic<uint64_t> popped{0};
    // This process's steady clock minus the clock of the frames' timestamps.
    int64_t offset = 0;
};

// A frames_queued callback whose context is a HandOverRecord.
inline void record_hand_over(OVK_SINK* sink, void* ctx)
{
    auto* r = static_cast<HandOverRecord*>(ctx);
    const int64_t called = int64_t(now_ns());
    OVK_IMAGE_BUFFER* buf = nullptr;
    while (ovk_queuesink_pop_output_buffer(sink, &buf)) {
        const int64_t popped = int64_t(now_ns());
        OVK_FRAME_METADATA md{};
        ovk_imagebuffer_get_metadata(buf, &md);
        ovk_imagebuffer_unref(buf);
        const int64_t filled = int64_t(md.device_timestamp_ns) + r->offset;
        {
            std::lock_guard lock(r->m);
            r->to_callback.push_back(std::max<int64_t>(0, called - filled));
            r->to_pop.push_back(popped - filled);
        }
        ++r->popped;
    }
}

} // namespace ovk_bench
