// Grabbers used from several threads at once: one grabber hammered by four
// threads, and two grabbers racing for one sink.
#include <gtest/gtest.h>

#include "grabber_test_support.h"

using namespace ovk::test;
using namespace std::chrono_literals;

namespace {

// Puts load on the grabber interface from several threads and checks the state that is left once
// they have ended. In the first test, open and close, set-up and stop, and the getters run in
// loops against one grabber, where single calls may fail and just the final state counts. In the
// second, two grabbers are released together onto a fresh sink in each round, and one has to win.
// Both run under a watchdog, as a deadlock would otherwise hang them.
struct GrabberThreads : GrabberTest {};

TEST_F(GrabberThreads, FourThreadsHammerOneGrabber)
{
    start();
    Watchdog dog(120s, "four threads on one grabber");
    RecordingQueueSink rec;
    std::atomic<bool> done{false};
    auto until_done = [&](auto body) {
        // body is copied into the thread's closure because the parameter is gone once until_done
        // returns; done is shared by reference.
        return std::thread([&, body] {
            while (!done)
                body();
        });
    };
    std::vector<std::thread> threads;
    threads.push_back(until_done([&] {
        // Failures are expected here and ignored, since the other threads decide the state; the
        // close runs whether or not the open worked.
        if (ovk_grabber_device_open_by_identifier(grabber, "31000001"))
            std::this_thread::sleep_for(5ms);
        ovk_grabber_device_close(grabber);
    }));
    threads.push_back(until_done([&] {
        if (ovk_grabber_stream_setup(grabber, rec.sink, nullptr, true))
            std::this_thread::sleep_for(2ms);
        ovk_grabber_stream_stop(grabber);
    }));
    threads.push_back(until_done([&] {
        OVK_SINK* s = nullptr;
        // The getter also succeeds when no sink is bound, so the unref may be given null.
        if (ovk_grabber_get_sink(grabber, &s))
            ovk_sink_unref(s);
        OVK_STREAM_STATS_V2 stats{};
        ovk_grabber_get_stream_stats_v2(grabber, &stats);
        OVK_DBG_BUFFER_STATS b{};
        ovk_dbg_grabber_device_buffer_stats(grabber, &b);
    }));
    threads.push_back(until_done([&] {
        (void)ovk_grabber_is_device_valid(grabber);
        (void)ovk_grabber_is_streaming(grabber);
        (void)ovk_grabber_is_acquisition_active(grabber);
        OVK_DEVICE_INFO* info = nullptr;
        if (ovk_grabber_get_device(grabber, &info))
            ovk_devinfo_unref(info);
    }));
    std::this_thread::sleep_for(2s);
    done = true;
    for (auto& t : threads)
        t.join();
    // The threads may leave the device open or closed, and the close has to succeed either way.
    ASSERT_TRUE(ovk_grabber_device_close(grabber));
    EXPECT_FALSE(ovk_sink_is_attached(rec.sink));
}

TEST_F(GrabberThreads, TwoGrabbersAttachingOneSinkExactlyOneGets40)
{
    start_two_grabbers();
    Watchdog dog(120s, "two grabbers racing for one sink");
    for (int round = 0; round < 20; ++round) {
        RecordingQueueSink rec;
        std::atomic<bool> go{false};
        int32_t codes[2] = {-1, -1};
        auto race = [&](OVK_GRABBER* g, int32_t& code) {
            // Both threads spin until go is set, so that their set-ups overlap as far as possible.
            while (!go)
                std::this_thread::yield();
            // The error is read on the thread that made the failing call.
            code = ovk_grabber_stream_setup(g, rec.sink, nullptr, false) ? 0 : last_error().code;
        };
        std::thread a(race, grabber, std::ref(codes[0])), b(race, second, std::ref(codes[1]));
        go = true;
        a.join();
        b.join();
        // Together the two checks allow just one success and one refusal: two successes would give
        // a maximum of 0, two refusals a minimum of 40.
        ASSERT_EQ(std::min(codes[0], codes[1]), 0) << "round " << round;
        ASSERT_EQ(std::max(codes[0], codes[1]), 40) << "round " << round;
        // The winner has to be stopped so that both grabbers are idle for the next round and the
        // sink is free before it is destroyed.
        ASSERT_TRUE(ovk_grabber_stream_stop(codes[0] == 0 ? grabber : second));
        ASSERT_FALSE(ovk_sink_is_attached(rec.sink));
    }
}

} // namespace
