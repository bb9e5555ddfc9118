// Snap calls on a triggered camera that gets no trigger: a timeout too large for
// the clock waits without a deadline, until a stream stop from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "grabber_test_support.h"
#include "mervandl/frame_snap_sink_impl.h"

using namespace ovk::test;
using namespace std::chrono_literals;

namespace {

struct SnapSinkOnCamera : GrabberTest {
    void start_triggered()
    {
        start();
        open_first();
        OVK_PROPERTY_MAP* map = nullptr;
        ASSERT_TRUE(ovk_grabber_device_get_property_map(grabber, &map));
        ASSERT_TRUE(ovk_propmap_set_value_string(map, "TriggerMode", "On")) << last_error().text;
        ovk_propmap_unref(map);
        ASSERT_TRUE(ovk_snapsink_create(&sink, nullptr));
    }
    void TearDown() override
    {
        ovk_sink_unref(sink);
        GrabberTest::TearDown();
    }
    ovk::impl::FrameSnapSinkImpl& impl()
    {
        return static_cast<ovk::impl::FrameSnapSinkImpl&>(*sink->get_impl());
    }

    OVK_SINK* sink = nullptr;
};

TEST_F(SnapSinkOnCamera, TimeoutBeyondTheClockWaitsUntilTheStreamStops)
{
    start_triggered();
    Watchdog dog(120s, "snap calls without a deadline");
    struct Case {
        int64_t timeout_ms;
        size_t count;
    };
    // The largest timeouts overflow the clock; 10^12 ms (some 30 years) is a real deadline.
    const Case cases[] = {{INT64_MAX, 1}, {INT64_MAX, 3}, {INT64_MAX / 1000000, 1}, {1000000000000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout_ms);
        ASSERT_TRUE(ovk_grabber_stream_setup(grabber, sink, nullptr, true)) << last_error().text;
        std::atomic<bool> returned{false};
        size_t got = 99;
        int32_t code = -1;
        std::thread waiter([&] {
            OVK_IMAGE_BUFFER* frames[3] = {};
            if (c.count == 1) {
                got = ovk_snapsink_snap_single(sink, frames, c.timeout_ms) ? 1 : 0;
            } else {
                got = ovk_snapsink_snap_sequence(sink, frames, c.count, c.timeout_ms);
            }
            code = last_error().code;
            for (auto* frame : frames)
                ovk_imagebuffer_unref(frame);
            returned = true;
        });
        // Waiting means the call counts its frames as wanted; one that gave up at once never shows.
        while (!returned && impl().frames_wanted() < c.count)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(returned) << "returned at once with code " << code;
        ASSERT_TRUE(ovk_grabber_stream_stop(grabber));
        waiter.join();
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(code, 53);
        EXPECT_EQ(impl().frames_wanted(), 0u);
    }
}

} // namespace
