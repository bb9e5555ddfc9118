// Snap calls on a triggered camera that gets no trigger: a timeout too large for
// the clock waits without a deadline, until a stream stop from another thread
// or the loss of the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "grabber_test_support.h"
#include "mervandl/frame_snap_sink_impl.h"

using namespace ovk::test;
using namespace std::chrono_literals;

namespace {

// Blocks threads in snap calls on a camera that waits for triggers it never gets, then ends the
// waits by stopping the stream or removing the camera. Trigger mode is switched on before the
// stream starts, so no frame can complete a call early. Each waiting thread records its result,
// error and return, while the test thread watches the sink's count of wanted frames to learn when
// the calls are really waiting. Only then does it act, join the threads and compare what they
// recorded.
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
        // The sink is released before the base class takes down what start() set up.
        ovk_sink_unref(sink);
        GrabberTest::TearDown();
    }
    ovk::impl::FrameSnapSinkImpl& impl()
    {
        // The cast is not checked at run time. It holds because the sink comes from
        // ovk_snapsink_create, and it is needed for frames_wanted(), which the test reads from the
        // implementation.
        return static_cast<ovk::impl::FrameSnapSinkImpl&>(*sink->get_impl());
    }

    OVK_SINK* sink = nullptr;
};

TEST_F(SnapSinkOnCamera, TimeoutBeyondTheClockWaitsUntilTheStreamStops)
{
    start_triggered();
    Watchdog dog(120s, "snap calls without a deadline");
    struct Case {
        // INT64_MAX / 1000000 is 9223372036854 ms. In nanoseconds that still fits 64 bits, with
        // less than a millisecond to spare, so the overflow comes only when the current time is
        // added. 10^12 ms is 10^18 ns and leaves room for it.
        int64_t timeout_ms;
        size_t count;
    };
    // The largest timeouts overflow the clock; 10^12 ms (some 30 years) is a real deadline.
    const Case cases[] = {{INT64_MAX, 1}, {INT64_MAX, 3}, {INT64_MAX / 1000000, 1}, {1000000000000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout_ms);
        ASSERT_TRUE(ovk_grabber_stream_setup(grabber, sink, nullptr, true)) << last_error().text;
        std::atomic<bool> returned{false};
        // 99 and -1 are results no call here gives, so a value that was not written stands out.
        size_t got = 99;
        int32_t code = -1;
        std::thread waiter([&] {
            OVK_IMAGE_BUFFER* frames[3] = {};
            if (c.count == 1) {
                // The single call answers yes or no and the sequence a number of frames; both are
                // turned into a count so that one check serves both.
                got = ovk_snapsink_snap_single(sink, frames, c.timeout_ms) ? 1 : 0;
            } else {
                got = ovk_snapsink_snap_sequence(sink, frames, c.count, c.timeout_ms);
            }
            // Read on the thread that made the call, directly after it.
            code = last_error().code;
            for (auto* frame : frames)
                ovk_imagebuffer_unref(frame);
            // Set last, so that a test thread that sees it true also sees the final code, which it
            // prints on failure.
            returned = true;
        });
        // Waiting means the call counts its frames as wanted; one that gave up at once never shows.
        while (!returned && impl().frames_wanted() < c.count)
            std::this_thread::sleep_for(1ms);
        // Gives a call that counts its frames and then gives up at once the time to return and be
        // noticed.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(returned) << "returned at once with code " << code;
        ASSERT_TRUE(ovk_grabber_stream_stop(grabber));
        waiter.join();
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(code, 53);
        // The stopped call has withdrawn its request. The next case uses the same sink, and its
        // waiting loop relies on the count starting from zero.
        EXPECT_EQ(impl().frames_wanted(), 0u);
    }
}

// Unplugging the camera ends every snap call that waits on its stream with
// code 13, without a deadline and long before a finite one, whether the sink
// takes the camera's frames or converted ones; calls after the loss fail at
// once until the stream stops.
TEST_F(SnapSinkOnCamera, ALostCameraEndsEveryWaitingSnapWithTheDeviceLostError)
{
    struct Path {
        const char* name;
        const char* serial;
        OVK_PIXEL_FORMAT format; // 0: the camera's own
    };
    const Path paths[] = {{"direct", "31000001", 0}, {"through a transform", "31000002", OVK_PIXEL_FORMAT_BGRa8}};
    struct Case {
        size_t count;
        int64_t timeout_ms;
    };
    // A timeout of -1 has no deadline and 600000 ms is ten minutes. All four calls wait on one
    // sink together and want 1 + 3 + 1 + 3 = 8 frames, the number the loop below waits for.
    const Case cases[] = {{1, -1}, {3, -1}, {1, 600000}, {3, 600000}};
    constexpr size_t n_cases = std::size(cases);

    start(two_camera_world());
    Watchdog dog(120s, "snap calls on a lost camera");
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        ASSERT_TRUE(ovk_grabber_device_open_by_identifier(grabber, path.serial)) << last_error().text;
        OVK_PROPERTY_MAP* map = nullptr;
        ASSERT_TRUE(ovk_grabber_device_get_property_map(grabber, &map));
        ASSERT_TRUE(ovk_propmap_set_value_string(map, "TriggerMode", "On")) << last_error().text;
        ovk_propmap_unref(map);
        OVK_SNAPSINK_CONFIG cfg{};
        if (path.format != 0) {
            // Asking for a format other than the camera's own puts a transform between camera and
            // sink, so the loss has to reach the waiting calls through it.
            cfg.output_pixel_formats = &path.format;
            cfg.output_pixel_formats_count = 1;
        }
        OVK_SINK* snap = nullptr;
        ASSERT_TRUE(ovk_snapsink_create(&snap, &cfg));
        auto& snap_impl = static_cast<ovk::impl::FrameSnapSinkImpl&>(*snap->get_impl());
        ASSERT_TRUE(ovk_grabber_stream_setup(grabber, snap, nullptr, true)) << last_error().text;

        // Tells a slot the call left alone from one set to null or to a frame. It is no real
        // buffer, so it must not be released.
        OVK_IMAGE_BUFFER* const marker = reinterpret_cast<OVK_IMAGE_BUFFER*>(1);
        struct Outcome {
            std::atomic<bool> returned{false};
            size_t got = 99;
            int32_t code = -1;
            std::chrono::steady_clock::duration took{};
        } outcome[n_cases];
        std::vector<std::thread> waiters;
        for (size_t i = 0; i < n_cases; ++i) {
            // The index is copied because the loop goes on changing it while the threads start.
            // What is taken by reference outlives them, as they are joined within this pass.
            waiters.emplace_back([&, i] {
                auto& o = outcome[i];
                OVK_IMAGE_BUFFER* frames[3] = {marker, marker, marker};
                const auto t0 = std::chrono::steady_clock::now();
                if (cases[i].count == 1)
                    o.got = ovk_snapsink_snap_single(snap, frames, cases[i].timeout_ms) ? 1 : 0;
                else
                    o.got = ovk_snapsink_snap_sequence(snap, frames, cases[i].count, cases[i].timeout_ms);
                o.code = last_error().code;
                o.took = std::chrono::steady_clock::now() - t0;
                for (auto* frame : frames)
                    if (frame != marker)
                        ovk_imagebuffer_unref(frame);
                o.returned = true;
            });
        }
        // Waiting means the calls count their frames as wanted.
        while (snap_impl.frames_wanted() < 8 && std::none_of(std::begin(outcome), std::end(outcome),
                                                         [](const Outcome& o) { return o.returned.load(); }))
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        for (size_t i = 0; i < n_cases; ++i)
            EXPECT_FALSE(outcome[i].returned) << "case " << i << " returned with code " << outcome[i].code;

        // The virtual camera's control knows a device by interface and serial, for example
        // GEV0-31000001.
        const std::string id = std::string("GEV0-") + path.serial;
        ASSERT_EQ((*control)({{"op", "remove_device"}, {"id", id}}), GenTL::GC_ERR_SUCCESS);
        for (auto& w : waiters)
            w.join();
        for (size_t i = 0; i < n_cases; ++i) {
            SCOPED_TRACE(testing::Message() << "count " << cases[i].count << ", timeout " << cases[i].timeout_ms);
            EXPECT_EQ(outcome[i].got, 0u);
            EXPECT_EQ(outcome[i].code, 13);
            EXPECT_LT(outcome[i].took, 60s); // the finite ones would have waited ten minutes
        }
        // Every interrupted call has taken back its request, whether it wanted one frame or three.
        EXPECT_EQ(snap_impl.frames_wanted(), 0u);

        OVK_IMAGE_BUFFER* frame = marker;
        EXPECT_FALSE(ovk_snapsink_snap_single(snap, &frame, -1));
        // The stream is still set up but its camera is gone. With a timeout of -1 the call would
        // hang here if it waited; it fails at once and leaves the out parameter alone.
        EXPECT_EQ(last_error().code, 13);
        EXPECT_EQ(frame, marker);
        EXPECT_TRUE(ovk_grabber_stream_stop(grabber));
        EXPECT_FALSE(ovk_snapsink_snap_single(snap, &frame, -1));
        // The stop succeeds without the camera and ends the lost state: the same call now gets
        // code 38 in place of 13.
        EXPECT_EQ(last_error().code, 38);
        // The grabber keeps the lost device until it is closed, and the next pass opens another
        // camera on the same grabber.
        EXPECT_TRUE(ovk_grabber_device_close(grabber));
        ovk_sink_unref(snap);
    }
}

} // namespace
