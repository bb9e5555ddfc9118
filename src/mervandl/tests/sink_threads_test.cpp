// Sinks under concurrent use: claims racing for one sink, mode changes while
// frames arrive, pops racing a stream stop and the grabber letting go.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_image_source.h"
#include "image_buffer_test_util.h"
#include "mervandl/frame_queue_sink_impl.h"
#include "mervandl/sink_handle.h"
#include "ovkcore.h"

using namespace ovk_test;

namespace {

struct SinkThreads : ::testing::Test {
    void SetUp() override { ovk_init_library(nullptr); }
    void TearDown() override { ovk_exit_library(); }
};

TEST_F(SinkThreads, TwoClaimsOnOneSinkExactlyOneWins)
{
    OVK_SINK* sink = nullptr;
    OVK_QUEUESINK_CONFIG cfg{};
    ASSERT_TRUE(ovk_queuesink_create(&sink, &cfg));
    // A single round seldom makes the two claims overlap, so the race is repeated. Using the same
    // handle each time also shows that a released sink can be claimed again.
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        auto claim = [&] {
            // Both threads spin here until go is set, so that the time it takes to start them does
            // not put one claim well ahead of the other.
            while (!go.load())
                std::this_thread::yield();
            if (sink->attach())
                ++winners;
        };
        std::thread a(claim), b(claim);
        go = true;
        a.join();
        b.join();
        ASSERT_EQ(winners.load(), 1) << "round " << round;
        // Runs after both joins, when the winner is settled. Without it the sink would stay
        // claimed and the next round would count 0 winners.
        sink->detach();
    }
    ovk_sink_unref(sink);
}

TEST_F(SinkThreads, ModeTogglesAndPopsWhileFramesArriveThenStopAndDisconnectRaceThePops)
{
    auto source = std::make_shared<FakeImageSource>(8);
    OVK_SINK* sink = nullptr;
    OVK_QUEUESINK_CONFIG cfg{};
    cfg.max_output_buffers = 4;
    ASSERT_TRUE(ovk_queuesink_create(&sink, &cfg));
    auto impl = std::static_pointer_cast<ovk::impl::FrameQueueSinkImpl>(sink->get_impl());
    ASSERT_TRUE(impl->connect(source->image_type(), 64 * 48, source->as_source(),
                              ovk::impl::refcounted_ptr<OVK_SINK>::share(sink))
                    .is_success());

    std::atomic<bool> done{false}, producing{true};
    std::atomic<uint64_t> pushed{0};
    std::thread producer([&] {
        // The id moves on even when no buffer could be filled, while pushed counts just the frames
        // that reached the sink; that is the number the statistics are compared with below.
        for (uint64_t id = 1; producing; ++id)
            if (source->fill(*impl, id))
                ++pushed;
    });
    std::thread toggler([&] {
        // Switching between run and pause sends some frames to the delivered count and others to
        // the ignored count.
        for (int i = 0; !done; ++i)
            ovk_sink_set_mode(sink, i % 2 ? OVK_SINK_MODE_PAUSE : OVK_SINK_MODE_RUN);
    });
    std::vector<std::thread> poppers;
    for (int t = 0; t < 2; ++t) {
        poppers.emplace_back([&] {
            OVK_IMAGE_BUFFER* buf = nullptr;
            OVK_QUEUESINK_QUEUE_SIZES sizes{};
            // A pop may fail because the queue is empty or the sink has stopped; the loop goes on
            // either way until done is set, so pops and size queries also hit the sink during and
            // after the disconnect.
            while (!done) {
                if (ovk_queuesink_pop_output_buffer(sink, &buf))
                    ovk_imagebuffer_unref(buf);
                ovk_queuesink_get_queue_sizes(sink, &sizes);
            }
        });
    }
    // Waits for enough traffic that pushes, pops and mode changes have overlapped before the
    // teardown begins.
    while (pushed < 2000)
        std::this_thread::yield();

    // As on a device, no frame arrives once the stream stops; the stop and the
    // grabber letting go race the poppers.
    producing = false;
    producer.join();
    impl->stop();
    impl->disconnect();
    done = true;
    toggler.join();
    for (auto& p : poppers)
        p.join();

    // Read after all threads have joined, when the counters no longer move. A pushed frame must
    // show up in exactly one of the two counts, whatever the mode was when it arrived.
    const auto s = impl->stats();
    EXPECT_EQ(s.delivered + s.ignored, pushed.load());
    EXPECT_EQ(source->num_queued(), source->num_announced()); // every buffer went back
    ovk_sink_unref(sink);
}

} // namespace
