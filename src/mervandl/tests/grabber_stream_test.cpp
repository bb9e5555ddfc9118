// Stream set-up and stop through a grabber on the virtual camera: binding the
// sink, the states of the table, re-entrant calls from sink callbacks, device loss.
#include <gtest/gtest.h>

#include "grabber_test_support.h"

using namespace ovk::test;
using namespace std::chrono_literals;

namespace {

// Drives one or two grabbers through the C interface against a simulated camera and checks return
// values, error codes, messages and sink attachment after the steps. The usual path is start, open
// a device, set up a stream with a sink, wait until the sink's callback has counted frames, then
// stop or close. Failures come from calls made in the wrong state, from a fault put into the
// producer, or from removing the camera while frames flow. Sink callbacks and device-loss handlers
// run while the test body waits, so what they share with it is atomic, guarded by a mutex, or read
// after the call that ends them.
TEST_F(GrabberTest, QueueSinkStreamBindsAndLetsGoOfTheSink)
{
    start();
    open_first();
    RecordingQueueSink rec;
    EXPECT_FALSE(ovk_sink_is_attached(rec.sink));
    ASSERT_TRUE(ovk_grabber_stream_setup(grabber, rec.sink, nullptr, true)) << last_error().text;
    EXPECT_EQ(last_error().code, 0);
    EXPECT_TRUE(ovk_sink_is_attached(rec.sink));
    EXPECT_TRUE(ovk_grabber_is_streaming(grabber));
    EXPECT_TRUE(ovk_grabber_is_acquisition_active(grabber));
    OVK_SINK* bound = nullptr;
    ASSERT_TRUE(ovk_grabber_get_sink(grabber, &bound));
    EXPECT_EQ(bound, rec.sink);
    // The getter hands out a reference of the caller's own, which is given back here; the one held
    // by rec stays until its destructor.
    ovk_sink_unref(bound);
    ASSERT_TRUE(rec.wait_for_frames(20));

    // A second set-up while streaming is refused before the sink is looked at.
    RecordingQueueSink other;
    EXPECT_FALSE(ovk_grabber_stream_setup(grabber, other.sink, nullptr, false));
    // Code 3 is the answer to calls made in the wrong state: here an active stream, further down a
    // missing device and a re-entrant call.
    EXPECT_EQ(last_error().code, 3);
    EXPECT_EQ(last_message(), "Data stream is already active");
    EXPECT_FALSE(ovk_sink_is_attached(other.sink));

    // Stopping acquisition leaves the stream set up and the sink bound, so acquisition can start
    // again without a new set-up.
    ASSERT_TRUE(ovk_grabber_acquisition_stop(grabber));
    EXPECT_FALSE(ovk_grabber_is_acquisition_active(grabber));
    EXPECT_TRUE(ovk_grabber_is_streaming(grabber));
    ASSERT_TRUE(ovk_grabber_acquisition_start(grabber));

    OVK_STREAM_STATS_V2 stats{};
    ASSERT_TRUE(ovk_grabber_get_stream_stats_v2(grabber, &stats));
    EXPECT_GT(stats.sink_delivered, 0u);

    ASSERT_TRUE(ovk_grabber_stream_stop(grabber));
    // The disconnect callback has already run when the stop returns, so the counter can be checked
    // without waiting.
    EXPECT_EQ(rec.disconnected, 1);
    EXPECT_FALSE(ovk_sink_is_attached(rec.sink));
    EXPECT_FALSE(ovk_grabber_is_streaming(grabber));
    // bound still holds the old sink pointer from above, so the null below proves that the getter
    // writes its result when no sink is bound.
    ASSERT_TRUE(ovk_grabber_get_sink(grabber, &bound));
    EXPECT_EQ(bound, nullptr);
    EXPECT_TRUE(ovk_grabber_stream_stop(grabber)); // idle stop succeeds with a warning
    EXPECT_EQ(log_count("Requested stream stop without a stream active, ignoring"), 1u);
    EXPECT_FALSE(ovk_grabber_acquisition_start(grabber));
    EXPECT_EQ(last_message(), "Unable to start acquisition before setting up a data stream");

    // The same sink serves the next stream.
    ASSERT_TRUE(ovk_grabber_stream_setup(grabber, rec.sink, nullptr, true));
    // The frame counter is not reset between streams. Waiting for the present count plus five
    // therefore demands frames of the new stream; a fixed small number would already be met by the
    // first one.
    ASSERT_TRUE(rec.wait_for_frames(rec.frames + 5));
    // Closing with the stream still running must also stop it and detach the sink, without a
    // stream stop beforehand.
    ASSERT_TRUE(ovk_grabber_device_close(grabber));
    EXPECT_FALSE(ovk_sink_is_attached(rec.sink));
    EXPECT_FALSE(ovk_grabber_is_device_open(grabber));
}

TEST_F(GrabberTest, SetupWithoutDeviceLeavesTheSinkFree)
{
    start();
    RecordingQueueSink rec;
    EXPECT_FALSE(ovk_grabber_stream_setup(grabber, rec.sink, nullptr, false));
    EXPECT_EQ(last_error().code, 3);
    EXPECT_EQ(last_message(), "No device opened");
    EXPECT_FALSE(ovk_sink_is_attached(rec.sink));
}

TEST_F(GrabberTest, ASinkServesOneGrabberAtATime)
{
    start_two_grabbers();

    RecordingQueueSink rec;
    ASSERT_TRUE(ovk_grabber_stream_setup(grabber, rec.sink, nullptr, false));
    // The other grabber is idle and has its own device open, so the sink's attachment is the one
    // thing that can refuse this set-up.
    EXPECT_FALSE(ovk_grabber_stream_setup(second, rec.sink, nullptr, false));
    EXPECT_EQ(last_error().code, 40);
    EXPECT_EQ(last_message(), "The sink is already attached to a grabber");
    EXPECT_FALSE(ovk_grabber_is_streaming(second));
    // A non-null filler that is never dereferenced: the getter has to replace it with null for the
    // check to pass.
    OVK_SINK* bound = reinterpret_cast<OVK_SINK*>(1);
    ASSERT_TRUE(ovk_grabber_get_sink(second, &bound));
    EXPECT_EQ(bound, nullptr);

    ASSERT_TRUE(ovk_grabber_stream_stop(grabber));
    // Acquisition is started this time because frames are awaited; the set-ups above tested
    // attachment alone and passed false.
    ASSERT_TRUE(ovk_grabber_stream_setup(second, rec.sink, nullptr, true));
    ASSERT_TRUE(rec.wait_for_frames(5));
    ASSERT_TRUE(ovk_grabber_stream_stop(second));
}

TEST_F(GrabberTest, AFailedStartInSetupStopsTheStreamAndLetsGoOfTheSink)
{
    start();
    open_first();
    // The camera refuses the write of AcquisitionStart.
    ASSERT_EQ((*control)({{"op", "faults"},
                          {"list",
                           {{{"entry", "GCWritePort"}, {"command", 0x1028}, {"module", "RemoteDevice"},
                             {"code", -1010}, {"count", 1}}}}}),
              GenTL::GC_ERR_SUCCESS);
    RecordingQueueSink rec;
    // The injected fault has a count of one, so this set-up uses it up and the later one with the
    // same sink can succeed.
    EXPECT_FALSE(ovk_grabber_stream_setup(grabber, rec.sink, nullptr, true));
    EXPECT_NE(last_message().find("Failed so start acquisition"), std::string::npos) << last_message();
    EXPECT_FALSE(ovk_sink_is_attached(rec.sink));
    EXPECT_FALSE(ovk_grabber_is_streaming(grabber)); // the stream did not stay set up behind the sink
    // The sink was connected before the start was tried, so undoing the set-up has to tell it that
    // it is disconnected.
    EXPECT_EQ(rec.disconnected, 1);
    OVK_SINK* bound = reinterpret_cast<OVK_SINK*>(1);
    ASSERT_TRUE(ovk_grabber_get_sink(grabber, &bound));
    EXPECT_EQ(bound, nullptr);

    // The next set-up works.
    ASSERT_TRUE(ovk_grabber_stream_setup(grabber, rec.sink, nullptr, true)) << last_error().text;
    ASSERT_TRUE(rec.wait_for_frames(3));
    ASSERT_TRUE(ovk_grabber_stream_stop(grabber));
}

TEST_F(GrabberTest, CallbacksUnderTheLiveLockAreRefusedAsReentrant)
{
    start();
    open_first();
    RecordingQueueSink rec;
    // Gets one entry from sink_connected during the set-up and one from sink_disconnected during
    // the stop, hence the expected size of two.
    std::vector<std::pair<int32_t, std::string>> seen;
    auto try_stop = [&](OVK_SINK*) {
        EXPECT_FALSE(ovk_grabber_stream_stop(grabber));
        // The error is read right after the refused call, inside the callback, before another
        // library call can replace it.
        seen.emplace_back(last_error().code, last_message());
        (void)ovk_grabber_is_streaming(grabber); // answers without waiting for the lock
    };
    rec.on_connected = try_stop;
    rec.on_disconnected = try_stop;
    // The refused stop in the callback must not spoil the outer call: the set-up still succeeds,
    // and so does the stop after it.
    ASSERT_TRUE(ovk_grabber_stream_setup(grabber, rec.sink, nullptr, true));
    ASSERT_TRUE(ovk_grabber_stream_stop(grabber));
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& [code, message] : seen) {
        EXPECT_EQ(code, 3);
        EXPECT_EQ(message, "Invalid reentrant function call");
    }
    EXPECT_EQ(rec.connected, 1);
    EXPECT_EQ(rec.disconnected, 1);
}

TEST_F(GrabberTest, StopFromTheDeliveryThreadIsRefusedAndStopsNothing)
{
    start();
    open_first();
    RecordingQueueSink rec;
    // Also publishes message: the callback writes the string first and then raises this counter,
    // and it leaves the string alone once the counter is above zero. The test may therefore read
    // message without a lock after seeing a value above zero.
    std::atomic<int> refused{0};
    std::string message;
    rec.on_frames = [&](OVK_SINK*) {
        if (refused > 0)
            return;
        if (!ovk_grabber_stream_stop(grabber)) {
            message = last_message();
            ++refused;
        }
    };
    ASSERT_TRUE(ovk_grabber_stream_setup(grabber, rec.sink, nullptr, true));
    ASSERT_TRUE(wait_until([&] { return refused.load() > 0; }));
    EXPECT_EQ(message, "Unable to disconnect sink, possibly called from sink thread");
    EXPECT_TRUE(ovk_grabber_is_streaming(grabber));
    ASSERT_TRUE(rec.wait_for_frames(rec.frames + 5)); // still flowing
    // The stop has to come before the end of the scope, because the callback refers to refused and
    // message, which are destroyed before rec.
    ASSERT_TRUE(ovk_grabber_stream_stop(grabber));
}

TEST_F(GrabberTest, SinkCallbacksDuringAStopNeverDeadlock)
{
    start();
    open_first();
    // A deadlock would hang the test instead of failing a check, so the twenty rounds run under a
    // time limit.
    Watchdog dog(60s, "stop with busy sink callbacks");
    for (int round = 0; round < 20; ++round) {
        RecordingQueueSink rec;
        std::atomic<int> stop_refusals{0};
        rec.on_frames = [&](OVK_SINK*) {
            (void)ovk_grabber_is_streaming(grabber);
            OVK_STREAM_STATS stats{};
            OVK_STREAM_STATS_V2 stats2{};
            (void)ovk_grabber_get_stream_stats(grabber, &stats);
            (void)ovk_grabber_get_stream_stats_v2(grabber, &stats2);
            if (!ovk_grabber_stream_stop(grabber))
                ++stop_refusals;
            std::this_thread::sleep_for(1ms); // keep the callback busy while the stop arrives
        };
        ASSERT_TRUE(ovk_grabber_stream_setup(grabber, rec.sink, nullptr, true)) << last_error().text;
        // The sink counts a frame after on_frames has returned. Three counted frames therefore
        // mean that the callback has tried its own stop at least once, which the check for
        // refusals below relies on.
        ASSERT_TRUE(rec.wait_for_frames(3));
        ASSERT_TRUE(ovk_grabber_stream_stop(grabber)) << last_error().text;
        EXPECT_GT(stop_refusals.load(), 0);
        EXPECT_FALSE(ovk_sink_is_attached(rec.sink));
    }
}

// What a device-loss handler saw and what it is told to do. The mutex guards calls and thread; the
// two plain flags are set before the handler is registered and are just read afterwards; the
// atomics are polled by the test.
struct LossLog {
    std::mutex m;
    int calls = 0;
    std::string thread;
    bool close_in_handler = false;
    bool remove_self = false;
    std::atomic<bool> close_ok{false};
    std::atomic<int> deleted{0};
};
void on_lost(OVK_GRABBER* g, void* user)
{
    // The log is read again after the handler has removed itself, so it must outlive the removal.
    // The tests keep it on their own stack, and the delete callback merely counts.
    auto* log = static_cast<LossLog*>(user);
    {
        // The lock ends with this block, so removing the handler and closing the device below
        // happen without holding it.
        std::lock_guard lock(log->m);
        ++log->calls;
        log->thread = thread_name();
    }
    if (log->remove_self)
        ovk_grabber_event_remove_device_lost(g, on_lost, user);
    if (log->close_in_handler)
        log->close_ok = ovk_grabber_device_close(g);
}
void on_lost_deleted(void* user) { ++static_cast<LossLog*>(user)->deleted; }

TEST_F(GrabberTest, DeviceLossIsReportedOnceOnTheGrabbersThread)
{
    start();
    LossLog log;
    ASSERT_TRUE(ovk_grabber_event_add_device_lost(grabber, on_lost, &log, on_lost_deleted)); // before any device
    open_first();
    RecordingQueueSink rec;
    ASSERT_TRUE(ovk_grabber_stream_setup(grabber, rec.sink, nullptr, true));
    ASSERT_TRUE(rec.wait_for_frames(5));

    // The id joins the interface id and the serial from the scenario: GEV0 and 31000001.
    ASSERT_EQ((*control)({{"op", "remove_device"}, {"id", "GEV0-31000001"}}), GenTL::GC_ERR_SUCCESS);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(log.m);
        return log.calls > 0;
    }));
    // Leaves time for a wrong second report to arrive before the count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(log.calls, 1);
    // The name is 15 characters long, which just fits the 16-byte buffer of thread_name with its
    // terminator.
    EXPECT_EQ(log.thread, "ovk:device_lost");
    EXPECT_FALSE(ovk_grabber_is_device_valid(grabber));
    EXPECT_TRUE(ovk_grabber_is_device_open(grabber));
    EXPECT_FALSE(ovk_grabber_is_streaming(grabber)); // lost, although the stream is still set up
    EXPECT_FALSE(ovk_grabber_acquisition_start(grabber));
    EXPECT_EQ(last_error().code, 13);
    RecordingQueueSink other;
    EXPECT_FALSE(ovk_grabber_stream_setup(grabber, other.sink, nullptr, false));
    // The stream is still set up, yet the answer is 13 and not 3: the loss of the device is
    // reported ahead of the active stream.
    EXPECT_EQ(last_error().code, 13);
    EXPECT_FALSE(ovk_sink_is_attached(other.sink));
    EXPECT_TRUE(ovk_sink_is_attached(rec.sink)); // the running stream's sink stays bound

    EXPECT_TRUE(ovk_grabber_stream_stop(grabber));
    EXPECT_FALSE(ovk_sink_is_attached(rec.sink));
    EXPECT_TRUE(ovk_grabber_device_close(grabber));
    EXPECT_EQ(log.deleted, 0); // registrations belong to the grabber, not to the device
    ovk_grabber_unref(grabber);
    // TearDown unrefs this member too, so it must not keep the pointer that was just given up.
    grabber = nullptr;
    EXPECT_EQ(log.deleted, 1);
}

TEST_F(GrabberTest, AHandlerMayCloseTheDeviceAndRemoveItself)
{
    start();
    LossLog log;
    log.close_in_handler = true;
    log.remove_self = true;
    open_first();
    ASSERT_TRUE(ovk_grabber_event_add_device_lost(grabber, on_lost, &log, on_lost_deleted));
    RecordingQueueSink rec;
    ASSERT_TRUE(ovk_grabber_stream_setup(grabber, rec.sink, nullptr, true));
    ASSERT_TRUE(rec.wait_for_frames(3));
    ASSERT_EQ((*control)({{"op", "remove_device"}, {"id", "GEV0-31000001"}}), GenTL::GC_ERR_SUCCESS);
    // Waiting for the delete callback, not for the call count, matters: close_ok is read below, so
    // the test relies on the deletion coming after the handler has finished its close.
    ASSERT_TRUE(wait_until([&] { return log.deleted == 1; }));
    EXPECT_EQ(log.calls, 1);
    EXPECT_TRUE(log.close_ok);
    EXPECT_FALSE(ovk_grabber_is_device_open(grabber));
    EXPECT_FALSE(ovk_sink_is_attached(rec.sink));
}

// Holds the first dispatch inside the handler until the test sets released under the mutex. calls
// goes up before the wait, so the test can tell that the dispatch is under way.
struct BlockingHandler {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> calls{0};
};
void block_first_call(OVK_GRABBER*, void* user)
{
    auto* h = static_cast<BlockingHandler*>(user);
    if (++h->calls == 1) {
        std::unique_lock lock(h->m);
        // The predicate covers a release that comes before the wait begins, as well as spurious
        // wake-ups.
        h->cv.wait(lock, [&] { return h->released; });
    }
}

TEST_F(GrabberTest, NoticesDuringADispatchCoalesceIntoOneMore)
{
    start();
    open_first();
    BlockingHandler h;
    ASSERT_TRUE(ovk_grabber_event_add_device_lost(grabber, block_first_call, &h, nullptr));
    const nlohmann::json lost = {{"op", "fire"}, {"module", "GEV0-31000001"}, {"type", 0}, {"code", -10000}, {"text", "gone"}};
    ASSERT_EQ((*control)(lost), GenTL::GC_ERR_SUCCESS);
    ASSERT_TRUE(wait_until([&] { return h.calls.load() == 1; }));
    // Two more notices while the first dispatch still runs.
    ASSERT_EQ((*control)(lost), GenTL::GC_ERR_SUCCESS);
    ASSERT_EQ((*control)(lost), GenTL::GC_ERR_SUCCESS);
    // All three notices must be logged before the handler is released; one arriving later could
    // start a dispatch of its own and raise the count to three.
    ASSERT_TRUE(wait_until([&] { return log_count("Device Lost: gone") == 3; }));
    {
        std::lock_guard lock(h.m);
        h.released = true;
    }
    h.cv.notify_all();
    ASSERT_TRUE(wait_until([&] { return h.calls.load() == 2; }));
    std::this_thread::sleep_for(50ms);
    // Three notices give two calls: the one that was blocked, and one more for the two that came
    // meanwhile.
    EXPECT_EQ(h.calls.load(), 2);
    EXPECT_TRUE(ovk_grabber_device_close(grabber));
}

} // namespace
