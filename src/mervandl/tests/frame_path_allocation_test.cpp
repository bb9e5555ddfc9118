// Once a stream runs, a frame's way from the camera through the device, the
// queue sink (and a transform source when the sink wants another format) to
// the program that pops and releases it allocates nothing: not in the
// library, not in the virtual camera. Counted over consecutive windows of
// frames after a warm-up, while the sink's callback pops every frame. A queue
// may still grow to a length it has not reached before, and other threads of
// the test process may allocate now and then, so one window of the few must
// be free of allocations; an allocation per frame, or per few dozen frames,
// shows in every window.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "allocation_count.h"
#include "grabber_test_support.h"

namespace ovk::test {
namespace {

using failing_allocations::process_allocations;

constexpr size_t window_count = 4;

struct AllocationWindows {
    uint64_t warm_up = 0;
    uint64_t window = 0;
    uint64_t popped = 0; // delivery thread only
    uint64_t marks[window_count + 1] = {};
    std::atomic<bool> done{false};
};

void pop_and_count(OVK_SINK* sink, void* context)
{
    auto* w = static_cast<AllocationWindows*>(context);
    OVK_IMAGE_BUFFER* buffer = nullptr;
    while (ovk_queuesink_pop_output_buffer(sink, &buffer)) {
        ovk_imagebuffer_unref(buffer);
        ++w->popped;
        if (w->popped < w->warm_up || (w->popped - w->warm_up) % w->window != 0)
            continue;
        const uint64_t mark = (w->popped - w->warm_up) / w->window;
        if (mark <= window_count)
            w->marks[mark] = process_allocations.load();
        if (mark == window_count) {
            w->done.store(true);
            w->done.notify_all();
        }
    }
}

struct PathCase {
    const char* name;
    OVK_PIXEL_FORMAT sink_format; // 0: the camera's own
    int frame_rate;               // 0: free-running
};

class FramePathAllocations : public GrabberTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(FramePathAllocations, SteadyStreamAllocatesNothingPerFrame)
{
    const PathCase& c = GetParam();
    nlohmann::json camera = {{"serial", "31000001"}, {"width", 64},       {"height", 48},
                             {"pixel_format", "Mono8"}, {"frame_rate", c.frame_rate}, {"buf_announce_min", 8}};
    start({{"interfaces", {{{"id", "GEV0"}, {"type", "GEV"}, {"devices", {camera}}}}}});
    open_first();

    AllocationWindows w;
    // The warm-up lets every queue and cache grow to its steady size.
    w.warm_up = 300;
    w.window = c.frame_rate ? 100 : 1000;
    OVK_QUEUESINK_CONFIG cfg{};
    cfg.callbacks.frames_queued = pop_and_count;
    cfg.callback_context = &w;
    if (c.sink_format) {
        cfg.output_pixel_formats = &c.sink_format;
        cfg.output_pixel_formats_count = 1;
    }
    OVK_SINK* sink = nullptr;
    ASSERT_TRUE(ovk_queuesink_create(&sink, &cfg));
    {
        Watchdog watchdog(std::chrono::seconds(120), "allocation window");
        ASSERT_TRUE(ovk_grabber_stream_setup(grabber, sink, nullptr, true)) << last_error().text;
        w.done.wait(false);
        EXPECT_TRUE(ovk_grabber_stream_stop(grabber));
    }
    ovk_sink_unref(sink);
    EXPECT_GT(w.marks[0], 0u); // the counter counts at all
    uint64_t fewest = UINT64_MAX;
    std::string counts;
    for (size_t i = 0; i < window_count; ++i) {
        fewest = std::min(fewest, w.marks[i + 1] - w.marks[i]);
        counts += ' ';
        counts += std::to_string(w.marks[i + 1] - w.marks[i]);
    }
    EXPECT_EQ(fewest, 0u) << "allocations in windows of " << w.window << " frames:" << counts;
}

INSTANTIATE_TEST_SUITE_P(Paths, FramePathAllocations,
                         ::testing::Values(PathCase{"Straight", 0, 0},
                                           PathCase{"StraightAtFixedRate", 0, 1000},
                                           PathCase{"Converting", OVK_PIXEL_FORMAT_BGRa8, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ovk::test
