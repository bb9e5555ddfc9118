// The snap sink against an in-memory source: buffer strategy, waiting snap
// calls with timeouts, aborts by a stream stop, and its C functions.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_image_source.h"
#include "image_buffer_test_util.h"
#include "mervandl/frame_snap_sink_impl.h"
#include "ovkcore.h"
#include "virtcam_support.h"

using namespace ovk_test;
using namespace std::chrono_literals;

namespace {

// Puts a snap sink on an in-memory source whose minimum is 4 buffers. A test calls create() and
// then connect(), which goes straight to the implementation with no grabber in between, and then
// fills buffers itself or starts the producer.
struct SnapSinkTest : ::testing::Test {
    void SetUp() override { ovk_init_library(nullptr); }
    void TearDown() override
    {
        // The producer reaches the sink through impl(), so it has to end before the sink is
        // stopped and its handle released. A test that has released its own sink sets the pointer
        // to null, and this block is then skipped.
        stop_producer();
        if (sink) {
            impl()->stop();
            ovk_sink_unref(sink);
        }
        ovk_exit_library();
    }

    bool create(OVK_SNAPSINK_CONFIG* cfg = nullptr) { return ovk_snapsink_create(&sink, cfg); }
    ovk::impl::FrameSnapSinkImpl* impl()
    {
        // The cast holds because create() makes the handle with ovk_snapsink_create(). The raw
        // pointer is good for as long as the handle keeps its implementation, so it must not be
        // used after the unref.
        return static_cast<ovk::impl::FrameSnapSinkImpl*>(sink->get_impl().get());
    }
    ovk::impl::InternalError connect()
    {
        // 64 * 48 is the size in bytes of one image of the source at one byte per pixel.
        return impl()->connect(source->image_type(), 64 * 48, source->as_source(),
                               ovk::impl::refcounted_ptr<OVK_SINK>::share(sink));
    }
    // Fills a queued buffer every period, frame ids counting from 1; after
    // limit frames it stops filling.
    void start_producer(std::chrono::microseconds period = 200us, uint64_t limit = UINT64_MAX)
    {
        producer = std::jthread([this, period, limit](std::stop_token st) {
            uint64_t id = 1;
            while (!st.stop_requested()) {
                // The id advances only after a successful fill, so the frames that reach the sink
                // are numbered without gaps even when no buffer was free for a while. Past the
                // limit the thread keeps sleeping until it is told to stop.
                if (id <= limit && source->fill(*impl(), id))
                    ++id;
                std::this_thread::sleep_for(period);
            }
        });
    }
    void stop_producer()
    {
        // Works without a running producer too: a default-constructed jthread ignores the request
        // and is not joinable. Tests may therefore call this themselves and TearDown() can call it
        // again.
        producer.request_stop();
        if (producer.joinable())
            producer.join();
    }

    std::shared_ptr<FakeImageSource> source = std::make_shared<FakeImageSource>(4);
    OVK_SINK* sink = nullptr;
    std::jthread producer;
};

TEST_F(SnapSinkTest, DefaultStrategyTopsTheBuffersUpToTheRequest)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(connect().is_success());
    // Without a configuration, connecting announces just the source's minimum of 4; further
    // buffers wait for a request that needs them.
    EXPECT_EQ(source->num_announced(), 4u);
    EXPECT_FALSE(source->has_predicate());

    // Frames flow once the call waits, so that all 4 buffers are queued when it counts them.
    std::jthread filler([this](std::stop_token st) {
        // frames_wanted() reaches 10 once the snap call has registered its request. A frame filled
        // earlier would find nobody waiting and be ignored.
        while (impl()->frames_wanted() < 10)
            std::this_thread::sleep_for(1ms);
        for (uint64_t id = 1; !st.stop_requested();)
            if (source->fill(*impl(), id))
                ++id;
    });
    OVK_IMAGE_BUFFER* frames[10] = {};
    // The request is for 10 and 4 buffers are queued, so the call has 6 more announced and queued
    // before it waits.
    EXPECT_EQ(ovk_snapsink_snap_sequence(sink, frames, 10, 5000), 10u);
    EXPECT_EQ(last_error_code(), 0);
    EXPECT_EQ(source->num_announced(), 10u); // 6 more before waiting
    uint64_t previous = 0;
    for (auto* f : frames) {
        OVK_FRAME_METADATA md{};
        ASSERT_TRUE(ovk_imagebuffer_get_metadata(f, &md));
        // Ids start at 1 and previous at 0, so the first frame passes too. Strictly greater rules
        // out both a swap and a frame handed out twice.
        EXPECT_GT(md.device_frame_number, previous); // in arrival order
        previous = md.device_frame_number;
        ovk_imagebuffer_unref(f);
    }
    filler.request_stop();
    filler.join();
    EXPECT_EQ(source->num_announced(), 10u); // they stay in circulation
    EXPECT_EQ(impl()->stats().delivered, 10u);
    EXPECT_EQ(impl()->stats().underrun, 0u);
}

TEST_F(SnapSinkTest, CustomStrategyCounts)
{
    // One configuration with the buffer counts it should lead to, both after the connect and once
    // a snap call has made its allocation.
    struct Case {
        const char* name;
        OVK_SNAPSINK_CONFIG cfg;
        size_t hold;       // buffers taken away before the snap
        size_t snap;
        size_t on_connect; // announced after connect
        size_t after_snap; // announced after the snap began
    };
    // The leading 1 selects the custom strategy; the counts after it are allocation on connect,
    // allocation threshold, free threshold and maximum. In the third case connect raises 0 to the
    // source's minimum of 4, then a request for 2 plus a threshold of 3 asks for 5 queued, so one
    // is added. In the last, a request for 10 with 4 queued wants 6 more, but the maximum of 6
    // allows 2.
    const Case cases[] = {
        {"alloc on connect 8, threshold 2", {1, 8, 2, 0, 0, nullptr, 0, {}}, 0, 1, 8, 8},
        {"alloc on connect below the minimum", {1, 2, 0, 0, 0, nullptr, 0, {}}, 0, 1, 4, 4},
        {"threshold tops up beyond the request", {1, 0, 3, 0, 0, nullptr, 0, {}}, 0, 2, 4, 5},
        {"max reached: nothing more", {1, 10, 0, 0, 10, nullptr, 0, {}}, 8, 5, 10, 10},
        {"max caps the top-up", {1, 4, 0, 0, 6, nullptr, 0, {}}, 0, 10, 4, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh source for each case, as its count of announced buffers would otherwise include
        // those of the case before.
        source = std::make_shared<FakeImageSource>(4);
        OVK_SNAPSINK_CONFIG cfg = c.cfg;
        ASSERT_TRUE(create(&cfg));
        ASSERT_TRUE(connect().is_success());
        EXPECT_EQ(source->num_announced(), c.on_connect);
        // Held buffers are no longer queued but still count as announced. With 8 of 10 held, 2 are
        // queued for a request of 5, and the maximum of 10 still forbids another.
        auto held = source->hold(c.hold);
        std::vector<OVK_IMAGE_BUFFER*> frames(c.snap, nullptr);
        // Nothing fills: the call times out at once, after its allocation.
        EXPECT_EQ(ovk_snapsink_snap_sequence(sink, frames.data(), c.snap, 0), 0u);
        EXPECT_EQ(last_error_code(), 27);
        EXPECT_EQ(source->num_announced(), c.after_snap);
        // A call that timed out has to withdraw its request; otherwise later frames would be
        // collected for a caller that has left.
        EXPECT_EQ(impl()->frames_wanted(), 0u);
        impl()->stop();
        ovk_sink_unref(sink);
        // Cleared so that TearDown() does not release the last case's handle a second time.
        sink = nullptr;
    }
}

TEST_F(SnapSinkTest, FreeThresholdFreesBuffersBeyondItAsTheyComeBack)
{
    // Allocates 8 buffers on connect and sets the free threshold to 6.
    OVK_SNAPSINK_CONFIG cfg{1, 8, 0, 6, 0, nullptr, 0, {}};
    ASSERT_TRUE(create(&cfg));
    ASSERT_TRUE(connect().is_success());
    ASSERT_TRUE(source->has_predicate());
    // The copy is called directly to pin the boundary: with 6 buffers queued a returning one is
    // kept, with 7 it is freed.
    auto predicate = source->predicate();
    EXPECT_TRUE(predicate(5));
    EXPECT_TRUE(predicate(6));
    EXPECT_FALSE(predicate(7));

    // One of the 8 queued buffers is filled and snapped; 7 stay queued.
    ASSERT_EQ(source->num_queued(), 8u);
    std::thread filler([&] {
        // The fill has to come after the request is registered. An ignored frame would put its
        // buffer back at once and leave none for the snap.
        while (impl()->frames_wanted() < 1)
            std::this_thread::sleep_for(1ms);
        source->fill(*impl(), 1);
    });
    OVK_IMAGE_BUFFER* frame = nullptr;
    ASSERT_TRUE(ovk_snapsink_snap_single(sink, &frame, 5000));
    filler.join();
    ovk_imagebuffer_unref(frame); // 7 still queued: above 6, so this one is freed
    EXPECT_EQ(source->freed_on_return, 1);
    EXPECT_EQ(source->num_announced(), 7u);

    impl()->stop();
    EXPECT_FALSE(source->has_predicate()); // stop takes the veto away
    ovk_sink_unref(sink);
    // The pointer is reused for the second half of the test, which needs a new sink because the
    // threshold is fixed when the sink is created.
    sink = nullptr;

    // A free threshold of 0 installs no predicate at all.
    source = std::make_shared<FakeImageSource>(4);
    OVK_SNAPSINK_CONFIG none{1, 0, 0, 0, 0, nullptr, 0, {}};
    ASSERT_TRUE(create(&none));
    ASSERT_TRUE(connect().is_success());
    EXPECT_FALSE(source->has_predicate());
}

TEST_F(SnapSinkTest, TimeoutReturnsTheFramesThatCame)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(connect().is_success());
    std::thread filler([&] {
        // Waits for the request of 3 and then supplies 2, so the call can end only by its timeout.
        while (impl()->frames_wanted() < 3)
            std::this_thread::sleep_for(1ms);
        source->fill(*impl(), 1);
        source->fill(*impl(), 2);
    });
    // The last slot starts as a non-null marker, so finding null there afterwards shows that the
    // call itself cleared the slot it could not fill.
    OVK_IMAGE_BUFFER* frames[3] = {nullptr, nullptr, reinterpret_cast<OVK_IMAGE_BUFFER*>(1)};
    // A timeout still hands over what arrived. The return value gives the number of valid entries
    // and code 27 tells the caller that the list is incomplete, so both have to be looked at.
    EXPECT_EQ(ovk_snapsink_snap_sequence(sink, frames, 3, 300), 2u);
    filler.join();
    EXPECT_EQ(last_error_code(), 27);
    EXPECT_NE(last_error_text().find("Timeout elapsed"), std::string::npos);
    ASSERT_NE(frames[0], nullptr);
    ASSERT_NE(frames[1], nullptr);
    EXPECT_EQ(frames[2], nullptr);
    ovk_imagebuffer_unref(frames[0]);
    ovk_imagebuffer_unref(frames[1]);
    EXPECT_EQ(impl()->frames_wanted(), 0u);

    OVK_IMAGE_BUFFER* single = reinterpret_cast<OVK_IMAGE_BUFFER*>(1);
    // Unlike the sequence call, a failed single snap does not set its output to null; a caller
    // must go by the return value and not by the pointer.
    EXPECT_FALSE(ovk_snapsink_snap_single(sink, &single, 0));
    EXPECT_EQ(last_error_code(), 27);
    EXPECT_EQ(single, reinterpret_cast<OVK_IMAGE_BUFFER*>(1)); // untouched on failure
}

TEST_F(SnapSinkTest, CountsNoRequestCanHoldAreRefused)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(connect().is_success());
    const size_t announced = source->num_announced();
    OVK_IMAGE_BUFFER* frames[1] = {reinterpret_cast<OVK_IMAGE_BUFFER*>(1)};
    // With 8-byte pointers, 2^61 entries need 2^64 bytes, which wraps to 0 in size_t, and 2^60
    // entries need 2^63, more than ptrdiff_t can express. SIZE_MAX would also wrap as soon as
    // anything is added to it.
    for (const size_t count : {size_t(1) << 61, size_t(1) << 60, SIZE_MAX}) {
        EXPECT_EQ(ovk_snapsink_snap_sequence(sink, frames, count, 0), 0u) << count;
        EXPECT_EQ(last_error_code(), 7) << count;
        EXPECT_NE(last_error_text().find("count == " + std::to_string(count)), std::string::npos)
            << last_error_text();
    }
    EXPECT_EQ(frames[0], reinterpret_cast<OVK_IMAGE_BUFFER*>(1)); // nothing written
    EXPECT_EQ(impl()->frames_wanted(), 0u);
    // The count is refused before the buffer strategy runs; with a request this large it would
    // otherwise try to top up the announced buffers.
    EXPECT_EQ(source->num_announced(), announced);
}

TEST_F(SnapSinkTest, StopAbortsAWaitingCallAndEveryFrameGoesBack)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(connect().is_success());
    // Starting values that the call is not expected to produce, so a result that was never written
    // cannot pass for a correct one.
    size_t got = 99;
    int32_t code = -1;
    std::thread waiter([&] {
        OVK_IMAGE_BUFFER* frames[5] = {};
        got = ovk_snapsink_snap_sequence(sink, frames, 5, -1);
        // Taken on the calling thread directly after the call, before another library call can
        // replace it.
        code = last_error_code();
    });
    while (impl()->frames_wanted() < 5)
        std::this_thread::sleep_for(1ms);
    // Three frames for a request of five leave the call partly served when the stop comes, so the
    // abort has frames to give back.
    start_producer(200us, 3);
    while (impl()->stats().delivered < 3)
        std::this_thread::sleep_for(1ms);
    impl()->stop();
    waiter.join();
    // An abort differs from a timeout: the three frames already taken are not handed over, the
    // result is 0, and the code is 53.
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(code, 53);
    EXPECT_EQ(impl()->frames_wanted(), 0u);
    EXPECT_EQ(impl()->queued_frames(), 0u);
    stop_producer();
    EXPECT_EQ(source->num_queued(), source->num_announced()); // all three taken frames are back

    // Once the stream has stopped, a new call fails at once with 38 for a sink that is not
    // connected; 53 is for calls that were already waiting.
    OVK_IMAGE_BUFFER* frame = nullptr;
    EXPECT_FALSE(ovk_snapsink_snap_single(sink, &frame, 0));
    EXPECT_EQ(last_error_code(), 38);
    EXPECT_NE(last_error_text().find("Unable to snap images when the sink is not connected"), std::string::npos);
}

// A lost camera sends no more frames: every waiting call ends with code 13 at
// once, whatever its timeout, and so does every call after it until the
// stream stops. The next connect forgets the loss.
TEST_F(SnapSinkTest, ALostSourceEndsEveryWaitingCallAndLaterOnesAtOnce)
{
    // Half of the calls below have no deadline, so a loss that failed to wake them would hang the
    // test; the watchdog limits that to two minutes.
    ovk::test::Watchdog dog(120s, "snap calls on a lost source");
    ASSERT_TRUE(create());
    ASSERT_TRUE(connect().is_success());
    struct Case {
        size_t count;
        int64_t timeout_ms;
    };
    // Both C functions are covered, the single snap for a count of 1 and the sequence for 3, each
    // without a deadline and with one of ten minutes. The counts add up to 8, the number waited
    // for below.
    const Case cases[] = {{1, -1}, {3, -1}, {1, 600000}, {3, 600000}};
    constexpr size_t n_cases = std::size(cases);
    OVK_IMAGE_BUFFER* const marker = reinterpret_cast<OVK_IMAGE_BUFFER*>(1);
    // Each waiter writes just its own entry. The main thread reads returned while the waiters run,
    // so that one is atomic; the other members are read after the joins.
    struct Outcome {
        std::atomic<bool> returned{false};
        size_t got = 99;
        int32_t code = -1;
        std::chrono::steady_clock::duration took{};
        OVK_IMAGE_BUFFER* frames[3] = {};
    } outcome[n_cases];
    std::vector<std::thread> waiters;
    for (size_t i = 0; i < n_cases; ++i) {
        waiters.emplace_back([&, i] {
            auto& o = outcome[i];
            std::fill(std::begin(o.frames), std::end(o.frames), marker);
            const auto t0 = std::chrono::steady_clock::now();
            if (cases[i].count == 1)
                o.got = ovk_snapsink_snap_single(sink, o.frames, cases[i].timeout_ms) ? 1 : 0;
            else
                o.got = ovk_snapsink_snap_sequence(sink, o.frames, cases[i].count, cases[i].timeout_ms);
            o.code = last_error_code();
            o.took = std::chrono::steady_clock::now() - t0;
            o.returned = true;
        });
    }
    // All four requests are registered at 1 + 3 + 1 + 3 = 8. A loss reported earlier would also
    // end the later calls, but it would not show that waiting ones are woken.
    while (impl()->frames_wanted() < 8)
        std::this_thread::sleep_for(1ms);
    // Gives a call that wrongly returns without frames the time to do so before the flags are
    // checked.
    std::this_thread::sleep_for(20ms);
    for (size_t i = 0; i < n_cases; ++i)
        EXPECT_FALSE(outcome[i].returned) << "case " << i << " returned before the loss";

    impl()->source_lost();
    for (auto& w : waiters)
        w.join();
    for (size_t i = 0; i < n_cases; ++i) {
        SCOPED_TRACE(testing::Message() << "count " << cases[i].count << ", timeout " << cases[i].timeout_ms);
        EXPECT_EQ(outcome[i].got, 0u);
        EXPECT_EQ(outcome[i].code, 13);
        EXPECT_LT(outcome[i].took, 60s); // the finite ones would have waited ten minutes
        for (auto* frame : outcome[i].frames)
            EXPECT_EQ(frame, marker); // nothing written on failure
    }
    // The failed calls must have withdrawn their requests and left no frame behind in the sink.
    EXPECT_EQ(impl()->frames_wanted(), 0u);
    EXPECT_EQ(impl()->queued_frames(), 0u);

    // Later calls do not wait at all, not even without a deadline.
    OVK_IMAGE_BUFFER* frame = marker;
    // The loss is kept as a state and not just signalled once: no frame and no second wake-up will
    // come, so a call without a deadline would hang if it began to wait here.
    EXPECT_FALSE(ovk_snapsink_snap_single(sink, &frame, -1));
    EXPECT_EQ(last_error_code(), 13);
    EXPECT_NE(last_error_text().find("The device has become invalid"), std::string::npos) << last_error_text();
    OVK_IMAGE_BUFFER* frames[2] = {marker, marker};
    EXPECT_EQ(ovk_snapsink_snap_sequence(sink, frames, 2, 600000), 0u);
    EXPECT_EQ(last_error_code(), 13);
    EXPECT_EQ(frame, marker);
    EXPECT_EQ(frames[0], marker);
    EXPECT_EQ(impl()->frames_wanted(), 0u);

    // Stopping ends the lost state as seen by callers: the code changes from 13 to 38, the one for
    // any unconnected sink.
    impl()->stop();
    EXPECT_FALSE(ovk_snapsink_snap_single(sink, &frame, -1));
    EXPECT_EQ(last_error_code(), 38);

    // A new stream starts without the loss.
    ASSERT_TRUE(connect().is_success());
    // The same sink object is used again, so a loss that survived the connect would make the next
    // snap fail with 13 at once.
    start_producer();
    frame = nullptr;
    ASSERT_TRUE(ovk_snapsink_snap_single(sink, &frame, 10000)) << last_error_text();
    ovk_imagebuffer_unref(frame);
}

// Frames pushed for a call before the loss: a call that has them all succeeds
// with them; one that still lacks frames fails with code 13 and gives every
// frame it took back to the source, as any failure but a timeout does.
TEST_F(SnapSinkTest, FramesBeforeALossAreKeptOnlyByACallTheyComplete)
{
    ovk::test::Watchdog dog(120s, "snap calls across a loss");
    ASSERT_TRUE(create());
    struct Case {
        size_t count;
        size_t pushed; // before the loss
        size_t got;
        int32_t code;
    };
    // The first case lacks one frame and gets none; the second has all three before the loss and
    // succeeds with code 0. The cases with a count of 1 repeat this at the smallest size, and the
    // last loses the source before any frame.
    const Case cases[] = {{3, 2, 0, 13}, {3, 3, 3, 0}, {1, 0, 0, 13}, {1, 1, 1, 0}, {3, 0, 0, 13}};
    OVK_IMAGE_BUFFER* const marker = reinterpret_cast<OVK_IMAGE_BUFFER*>(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << ", pushed " << c.pushed);
        ASSERT_TRUE(connect().is_success());
        // The same sink serves each case in turn, so the check below uses the increase of the
        // counter and does not depend on whether a connect resets it.
        const uint64_t delivered_before = impl()->stats().delivered;
        OVK_IMAGE_BUFFER* frames[3] = {marker, marker, marker};
        size_t got = 99;
        int32_t code = -1;
        std::thread waiter([&] {
            got = ovk_snapsink_snap_sequence(sink, frames, c.count, -1);
            code = last_error_code();
        });
        // The frames must find a registered request, or they would count as ignored.
        while (impl()->frames_wanted() < c.count)
            std::this_thread::sleep_for(1ms);
        for (size_t k = 0; k < c.pushed; ++k)
            ASSERT_TRUE(source->fill(*impl(), k + 1));
        // The frames and the loss come from this one thread, so their order is fixed. The waiter
        // may first run after the loss; a complete request has to succeed even then.
        impl()->source_lost();
        waiter.join();
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(code, c.code);
        // Delivered counts frames handed to a request, even if its call fails later: with a count
        // of 3 and 2 pushed, it grows by 2 while the caller gets 0.
        EXPECT_EQ(impl()->stats().delivered - delivered_before, c.pushed);
        for (size_t k = 0; k < 3; ++k) {
            if (k < c.got) {
                ASSERT_NE(frames[k], marker);
                ASSERT_NE(frames[k], nullptr);
                OVK_FRAME_METADATA md{};
                ASSERT_TRUE(ovk_imagebuffer_get_metadata(frames[k], &md));
                EXPECT_EQ(md.device_frame_number, k + 1); // in arrival order
                ovk_imagebuffer_unref(frames[k]);
            } else if (c.got > 0) {
                // The successful cases fill their whole count, so this checks the slots behind it:
                // a count of 1 leaves slots 1 and 2 with their marker.
                EXPECT_EQ(frames[k], k < c.count ? nullptr : marker);
            } else {
                EXPECT_EQ(frames[k], marker);
            }
        }
        EXPECT_EQ(impl()->frames_wanted(), 0u);
        EXPECT_EQ(impl()->queued_frames(), 0u);
        EXPECT_EQ(source->num_queued(), source->num_announced()); // every frame is back at the source
        // Brings the sink back to the state in which the next case can connect it again, which
        // also clears the loss.
        impl()->stop();
    }
}

TEST_F(SnapSinkTest, FramesNobodyWaitsForAreIgnoredAndPauseIgnoresAll)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(connect().is_success());
    // Five frames pass through four buffers, so the fifth fill succeeds only because an ignored
    // frame returns its buffer at once.
    for (uint64_t id = 1; id <= 5; ++id)
        ASSERT_TRUE(source->fill(*impl(), id));
    EXPECT_EQ(impl()->stats().ignored, 5u);
    EXPECT_EQ(impl()->stats().delivered, 0u);
    EXPECT_EQ(source->num_queued(), 4u); // each went straight back

    ASSERT_TRUE(ovk_sink_set_mode(sink, OVK_SINK_MODE_PAUSE));
    // With a period of 200 microseconds, several frames arrive during the 50 ms call. It is
    // waiting for one, yet pause keeps them all from it and it times out.
    start_producer();
    OVK_IMAGE_BUFFER* frame = nullptr;
    EXPECT_FALSE(ovk_snapsink_snap_single(sink, &frame, 50));
    EXPECT_EQ(last_error_code(), 27);
    // The producer ends first so that the counters are settled. More than the 5 ignored frames
    // from before means that frames really did arrive during the pause.
    stop_producer();
    EXPECT_EQ(impl()->stats().delivered, 0u);
    EXPECT_GT(impl()->stats().ignored, 5u);
}

TEST_F(SnapSinkTest, ConcurrentSnapsShareTheFramesAndLeaveNothingBehind)
{
    ASSERT_TRUE(create());
    ASSERT_TRUE(connect().is_success());
    start_producer(100us);
    std::vector<std::thread> callers;
    std::atomic<size_t> total{0};
    // Four callers want up to 4 * 20 * 3 = 240 frames between them. The first has a timeout of 1
    // ms and so tends to leave with partial lists, while the others have 200 ms.
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                OVK_IMAGE_BUFFER* frames[3] = {};
                const size_t n = ovk_snapsink_snap_sequence(sink, frames, 3, t == 0 ? 1 : 200);
                // n can be below 3 after a timeout and is 0 after an abort; the entries from n on
                // hold no frame to release.
                for (size_t k = 0; k < n; ++k)
                    ovk_imagebuffer_unref(frames[k]);
                total += n;
            }
        });
    }
    std::this_thread::sleep_for(50ms);
    impl()->stop(); // some calls end in an abort, later ones find the sink stopped
    for (auto& c : callers)
        c.join();
    // The producer keeps running through the stop, so frames may also reach a sink that has just
    // stopped. Their buffers must be back as well before the totals are compared.
    stop_producer();
    EXPECT_EQ(impl()->frames_wanted(), 0u);
    EXPECT_EQ(impl()->queued_frames(), 0u);
    // Equal counts mean that no buffer got lost between a partial list, an aborted call and a late
    // push.
    EXPECT_EQ(source->num_queued(), source->num_announced());
}

TEST_F(SnapSinkTest, CFunctionsCheckArgumentsAndTypes)
{
    ASSERT_TRUE(create());
    OVK_IMAGE_BUFFER* frame = nullptr;
    OVK_IMAGE_TYPE type{};
    // The sink is not connected yet, and still each call names its bad argument, so the arguments
    // are checked before the connection is.
    EXPECT_FALSE(ovk_snapsink_snap_single(nullptr, &frame, 0));
    EXPECT_NE(last_error_text().find("pSink == NULL"), std::string::npos);
    EXPECT_FALSE(ovk_snapsink_snap_single(sink, nullptr, 0));
    EXPECT_NE(last_error_text().find("ppImageBuffer == NULL"), std::string::npos);
    EXPECT_EQ(ovk_snapsink_snap_sequence(sink, nullptr, 1, 0), 0u);
    EXPECT_NE(last_error_text().find("pImageBufferList == NULL"), std::string::npos);
    EXPECT_EQ(ovk_snapsink_snap_sequence(sink, &frame, 0, 0), 0u);
    EXPECT_NE(last_error_text().find("count == 0"), std::string::npos);
    // The output type follows from the source and is therefore unknown until connect(); the same
    // query succeeds at the end of the test.
    EXPECT_FALSE(ovk_snapsink_get_output_image_type(sink, &type));
    EXPECT_EQ(last_error_code(), 38);
    EXPECT_NE(last_error_text().find("Value not available, the sink is not connected yet"), std::string::npos);

    // Each family refuses the other's handle.
    OVK_SINK* queue = nullptr;
    OVK_QUEUESINK_CONFIG qcfg{};
    ASSERT_TRUE(ovk_queuesink_create(&queue, &qcfg));
    EXPECT_FALSE(ovk_snapsink_snap_single(queue, &frame, 0));
    EXPECT_EQ(last_error_code(), 52);
    EXPECT_NE(last_error_text().find("pSink is of type OVK_SINK_TYPE_QUEUESINK, expected OVK_SINK_TYPE_SNAPSINK"),
              std::string::npos);
    OVK_IMAGE_BUFFER* popped = nullptr;
    // The same check in the other direction: it sits in the functions of both families, not just
    // in those of the snap sink.
    EXPECT_FALSE(ovk_queuesink_pop_output_buffer(sink, &popped));
    EXPECT_EQ(last_error_code(), 52);
    EXPECT_NE(last_error_text().find("pSink is of type OVK_SINK_TYPE_SNAPSINK, expected OVK_SINK_TYPE_QUEUESINK"),
              std::string::npos);
    ovk_sink_unref(queue);

    ASSERT_TRUE(connect().is_success());
    ASSERT_TRUE(ovk_snapsink_get_output_image_type(sink, &type));
    EXPECT_EQ(type.width, 64u);
    EXPECT_EQ(ovk_sink_get_type(sink), OVK_SINK_TYPE_SNAPSINK);
}

// Uses no fixture, because the first call has to run before the library is initialised; it then
// fails with code 5, even though a null configuration is valid later.
TEST(SnapSinkCreate, ConfigurationChecks)
{
    OVK_SINK* sink = nullptr;
    EXPECT_FALSE(ovk_snapsink_create(&sink, nullptr));
    EXPECT_EQ(last_error_code(), 5);
    ovk_init_library(nullptr);
    struct Case {
        OVK_SNAPSINK_CONFIG cfg;
        bool ok;
        const char* message;
    };
    // The rows sit on both sides of each limit. An allocation threshold of 3 plus 2 makes 5, so a
    // free threshold of 5 is refused and 6 accepted; with 8 buffers on connect a maximum of 7 is
    // refused and 8 accepted. In the last row the address 1 is not called, since a missing
    // free_buffer refuses the configuration first.
    const Case cases[] = {
        {{1, 0, 3, 5, 0, nullptr, 0, {}}, false,
         "If set, num_buffers_free_threshold must be greater than (num_buffers_allocation_threshold + 2)"},
        {{1, 0, 3, 6, 0, nullptr, 0, {}}, true, ""},
        {{1, 8, 0, 0, 7, nullptr, 0, {}}, false,
         "If set, num_buffers_max must not be less than num_buffers_alloc_on_connect"},
        {{1, 8, 0, 0, 8, nullptr, 0, {}}, true, ""},
        {{0, 8, 3, 5, 7, nullptr, 0, {}}, true, ""}, // default strategy ignores the counts
        {{0, 0, 0, 0, 0, nullptr, 0, {nullptr, reinterpret_cast<bool (*)(void*, size_t, size_t, void**, void**)>(1),
                                      nullptr, nullptr}},
         false, "If allocator.allocate_buffers != NULL, allocator.free_buffer must be != 0"},
    };
    for (const auto& c : cases) {
        sink = nullptr;
        EXPECT_EQ(ovk_snapsink_create(&sink, &c.cfg), c.ok) << c.message;
        if (c.ok) {
            EXPECT_NE(sink, nullptr);
            ovk_sink_unref(sink);
        } else {
            EXPECT_EQ(last_error_code(), 7);
            EXPECT_NE(last_error_text().find(c.message), std::string::npos);
        }
    }
    // With both pointers null the missing output is what gets reported, as a null configuration is
    // allowed.
    EXPECT_FALSE(ovk_snapsink_create(nullptr, nullptr));
    EXPECT_NE(last_error_text().find("ppSink == NULL"), std::string::npos);
    ovk_exit_library();
}

} // namespace
