// The queue sink against an in-memory source: connect, delivery thread,
// hand-over, queue bound, pause, buffer allocation and its C functions.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "fake_image_source.h"
#include "image_buffer_test_util.h"
#include "mervandl/frame_queue_sink_impl.h"
#include "mervandl/sink_handle.h"
#include "ovkcore.h"

using namespace ovk_test;
using namespace std::chrono_literals;

namespace {

// What the program's callbacks saw; frames_queued pops when asked to.
struct Program {
    // Guards popped_ids and thread_name, which the delivery thread writes. The plain counters are
    // not under it: a test reads them only after the call that runs the callback, such as
    // connect(), stop() or the last unref, has returned.
    std::mutex m;
    std::condition_variable cv;
    // The verdict on_connected returns; false makes the connect fail with code 41.
    bool accept = true;
    int allocate_in_handler = 0; // buffers the connected handler allocates itself
    // When false, frames stay in the output queue, so a test can count them or pop them itself at
    // a known moment.
    bool pop_in_callback = true;
    int connected = 0, disconnected = 0, released = 0;
    size_t min_seen = 0;
    OVK_IMAGE_TYPE type_seen{};
    // Frame numbers in the order they were popped; they match the ids passed to the source's
    // fill().
    std::vector<uint64_t> popped_ids;
    std::string thread_name;
    // Atomic because the pause test polls it while the delivery thread is still counting.
    std::atomic<int> frames_queued_calls{0};

    // Blocks until at least n frames were popped, for 5 s at most. The predicate is checked before
    // sleeping, so frames popped before the call count too.
    void wait_for_popped(size_t n)
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return popped_ids.size() >= n; }));
    }
};

// Runs inside connect(). It allocates before it returns its verdict, so the buffers asked for
// through allocate_in_handler already exist when the sink judges the result.
bool on_connected(OVK_SINK* sink, void* ctx, const OVK_IMAGE_TYPE* type, size_t min_buffers)
{
    auto* p = static_cast<Program*>(ctx);
    ++p->connected;
    p->type_seen = *type;
    p->min_seen = min_buffers;
    if (p->allocate_in_handler > 0) {
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(ovk_queuesink_alloc_and_queue_buffers(sink, size_t(p->allocate_in_handler)));
    }
    return p->accept;
}
void on_disconnected(OVK_SINK*, void* ctx) { ++static_cast<Program*>(ctx)->disconnected; }
void on_release(void* ctx) { ++static_cast<Program*>(ctx)->released; }
// Empties the queue on each call, so one call may take several frames and frames_queued_calls need
// not equal the number of frames.
void on_frames_queued(OVK_SINK* sink, void* ctx)
{
    auto* p = static_cast<Program*>(ctx);
    ++p->frames_queued_calls;
    // Linux limits thread names to 16 bytes with the terminator; "ovk:queue_sink" needs 15.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (!p->pop_in_callback) {
        // The sink calls again while frames wait in the queue, so without this pause the delivery
        // thread would spin.
        std::this_thread::sleep_for(1ms);
        return;
    }
    OVK_IMAGE_BUFFER* buf = nullptr;
    while (ovk_queuesink_pop_output_buffer(sink, &buf)) {
        OVK_FRAME_METADATA md{};
        ovk_imagebuffer_get_metadata(buf, &md);
        // The buffer goes back before its id is published. Once wait_for_popped(n) returns, the n
        // buffers are therefore already with the source, which the num_queued() check in the
        // stream test relies on. The metadata has to be read before this.
        ovk_imagebuffer_unref(buf);
        std::lock_guard lock(p->m);
        p->thread_name = name;
        p->popped_ids.push_back(md.device_frame_number);
        p->cv.notify_all();
    }
}

// The program's allocator: hands out heap blocks, refuses the n-th request.
struct ProgramAllocator {
    int calls = 0;
    // Number of the request to refuse, counted from 1. The default 0 refuses nothing, because
    // calls is incremented before the comparison.
    int refuse_at = 0;
    int frees = 0;
    int released = 0;
    size_t last_alignment = 0;
};
// Counts every request, the refused one included, and leaves both outputs untouched on refusal.
// With refuse_at = 3, requests 1 and 2 get a block and request 3 returns false.
bool allocate_block(void* ctx, size_t size, size_t alignment, void** ptr, void** user)
{
    auto* a = static_cast<ProgramAllocator*>(ctx);
    a->last_alignment = alignment;
    if (++a->calls == a->refuse_at)
        return false;
    *ptr = ::operator new(size);
    *user = a;
    return true;
}
void free_block(void* ctx, void* ptr, void* user)
{
    // allocate_block stored the allocator as the user pointer of each block; this checks that the
    // sink hands that pointer back with the block.
    EXPECT_EQ(ctx, user);
    ++static_cast<ProgramAllocator*>(ctx)->frees;
    ::operator delete(ptr);
}
void release_allocator(void* ctx) { ++static_cast<ProgramAllocator*>(ctx)->released; }

struct QueueSinkTest : ::testing::Test {
    void SetUp() override { ovk_init_library(nullptr); }
    // Order matters: stop ends the streaming, disconnect drops what is left, and only then do the
    // handle and the library go. A test that does part of this itself clears connected or sink so
    // that it is not done twice.
    void TearDown() override
    {
        if (sink) {
            // After a failed connect there is nothing to stop, but disconnect still runs.
            if (connected)
                impl()->stop();
            impl()->disconnect();
            ovk_sink_unref(sink);
        }
        ovk_exit_library();
    }

    // A bound of 0 means no limit on the output queue, and an empty allocator leaves the
    // allocation to the source. Without callbacks the zeroed config keeps all four null.
    void create(size_t max_output_buffers = 0, OVK_ALLOCATOR_CALLBACKS allocator = {}, bool with_callbacks = true)
    {
        OVK_QUEUESINK_CONFIG cfg{};
        if (with_callbacks)
            cfg.callbacks = {on_release, on_connected, on_disconnected, on_frames_queued};
        cfg.callback_context = &program;
        cfg.allocator = allocator;
        cfg.max_output_buffers = max_output_buffers;
        ASSERT_TRUE(ovk_queuesink_create(&sink, &cfg));
    }
    // The cast is unchecked and holds because the tests create their handles with
    // ovk_queuesink_create. The raw pointer does not keep the implementation alive, so fetch it
    // anew instead of storing it across an unref.
    ovk::impl::FrameQueueSinkImpl* impl()
    {
        return static_cast<ovk::impl::FrameQueueSinkImpl*>(sink->get_impl().get());
    }
    // Plays the device's part. The sink receives its own share of the handle, so it can go on
    // calling back after the program has dropped its reference.
    ovk::impl::InternalError connect()
    {
        auto err = impl()->connect(source->image_type(), 64 * 48, source->as_source(),
                                   ovk::impl::refcounted_ptr<OVK_SINK>::share(sink));
        connected = err.is_success();
        return err;
    }

    Program program;
    ProgramAllocator a; // outlives the sink, whose allocator reports to it
    // Requires 3 buffers at least. Declared after the allocator and so destroyed before it:
    // buffers the source still holds are freed while their allocator exists.
    std::shared_ptr<FakeImageSource> source = std::make_shared<FakeImageSource>(3);
    OVK_SINK* sink = nullptr;
    bool connected = false;
};

TEST_F(QueueSinkTest, StreamReachesTheProgramInOrderOnTheDeliveryThread)
{
    create();
    ASSERT_TRUE(connect().is_success());
    EXPECT_EQ(program.connected, 1);
    EXPECT_EQ(program.min_seen, 3u);
    EXPECT_EQ(program.type_seen.width, 64u);
    EXPECT_EQ(source->num_announced(), 3u); // the sink allocated the minimum itself
    EXPECT_TRUE(impl()->is_connected());

    for (uint64_t id = 1; id <= 50; ++id) {
        while (!source->fill(*impl(), id))
            std::this_thread::sleep_for(100us); // all buffers with the program: wait for one back
    }
    // Only 50 frames were sent, so nothing is appended to popped_ids after this wait and it can be
    // read without the lock.
    program.wait_for_popped(50);
    for (uint64_t id = 1; id <= 50; ++id)
        EXPECT_EQ(program.popped_ids[id - 1], id);
    EXPECT_EQ(program.thread_name, "ovk:queue_sink");
    EXPECT_EQ(impl()->stats().delivered, 50u);
    EXPECT_EQ(source->num_queued(), 3u); // every popped buffer went back to the source

    impl()->stop();
    connected = false;
    EXPECT_EQ(program.disconnected, 1);
    EXPECT_FALSE(impl()->is_connected());
    OVK_IMAGE_TYPE type{};
    // Stopping makes the output type unavailable again, with the same error as before a first
    // connection.
    EXPECT_FALSE(ovk_queuesink_get_output_image_type(sink, &type));
    EXPECT_EQ(last_error_code(), 38);
    EXPECT_NE(last_error_text().find("Value not available, the sink is not connected yet"), std::string::npos);
}

// Three frames meet a bound of 2: frame 1 is pushed out, frames 2 and 3 stay, and of the three
// buffers one is back with the source.
TEST_F(QueueSinkTest, BoundedQueueDropsTheOldestFrame)
{
    program.pop_in_callback = false;
    create(2);
    ASSERT_TRUE(connect().is_success());
    for (uint64_t id = 1; id <= 3; ++id)
        ASSERT_TRUE(source->fill(*impl(), id));
    const auto s = impl()->stats();
    // Counts frames that entered the queue, so the one dropped later is included; the drop itself
    // shows as underrun.
    EXPECT_EQ(s.delivered, 3u);
    EXPECT_EQ(s.underrun, 1u);
    EXPECT_EQ(source->num_queued(), 1u); // the dropped first frame went straight back

    std::vector<uint64_t> ids;
    OVK_IMAGE_BUFFER* buf = nullptr;
    while (ovk_queuesink_pop_output_buffer(sink, &buf)) {
        OVK_FRAME_METADATA md{};
        ovk_imagebuffer_get_metadata(buf, &md);
        ids.push_back(md.device_frame_number);
        ovk_imagebuffer_unref(buf);
    }
    EXPECT_EQ(ids, (std::vector<uint64_t>{2, 3}));
    // An empty queue on a connected sink gives code 9, distinct from 38 for a sink that is not
    // connected.
    EXPECT_EQ(last_error_code(), 9);
    EXPECT_NE(last_error_text().find("No output buffers available"), std::string::npos);
}

TEST_F(QueueSinkTest, UnboundedQueueKeepsEveryFrame)
{
    program.pop_in_callback = false;
    create(0);
    // Must be set before connect(), which runs the handler. Twenty buffers are needed because no
    // frame is popped: with the minimum of 3 the fourth fill would find no buffer.
    program.allocate_in_handler = 20;
    ASSERT_TRUE(connect().is_success());
    for (uint64_t id = 1; id <= 20; ++id)
        ASSERT_TRUE(source->fill(*impl(), id));
    auto sizes = impl()->queue_sizes();
    ASSERT_TRUE(sizes);
    EXPECT_EQ(sizes->output_queue_length, 20u);
    EXPECT_EQ(sizes->free_queue_length, 0u);
    EXPECT_EQ(impl()->stats().underrun, 0u);
}

// Of three buffers, frame 1 keeps one in the queue. Frame 2 arrives while paused, so it counts as
// ignored, not delivered, and its buffer returns, leaving two with the source.
TEST_F(QueueSinkTest, PauseGivesFramesBackAsIgnoredWhileQueuedOnesStayPoppable)
{
    program.pop_in_callback = false;
    create();
    ASSERT_TRUE(connect().is_success());
    ASSERT_TRUE(source->fill(*impl(), 1));
    ASSERT_TRUE(ovk_sink_set_mode(sink, OVK_SINK_MODE_PAUSE));
    ASSERT_TRUE(source->fill(*impl(), 2));
    EXPECT_EQ(impl()->stats().ignored, 1u);
    EXPECT_EQ(impl()->stats().delivered, 1u);
    EXPECT_EQ(source->num_queued(), 2u); // frame 2's buffer is back at once

    // Called again and again while frame 1 waits.
    const int calls = program.frames_queued_calls.load();
    // The starting count was read after the switch to pause, so the three further calls prove that
    // the callback keeps running in that mode. The deadline turns a missing call into a failure
    // instead of a hang.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (program.frames_queued_calls.load() < calls + 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(program.frames_queued_calls.load(), calls + 3);
    OVK_IMAGE_BUFFER* buf = nullptr;
    ASSERT_TRUE(ovk_queuesink_pop_output_buffer(sink, &buf));
    ovk_imagebuffer_unref(buf);
}

TEST_F(QueueSinkTest, ConnectedHandlerDecidesAboutTheBuffers)
{
    struct Case {
        bool accept;
        int allocate;
        int32_t code;
        const char* message;
        size_t announced;
    };
    // The source asks for 3 buffers. A handler that allocated none gets the minimum from the sink,
    // as other tests show; one that allocated 2 fails the connect, and its 2 buffers stay
    // announced at that point.
    const Case cases[] = {
        {true, 3, 0, "", 3},  // exactly the minimum: nothing more allocated
        {true, 5, 0, "", 5},
        {true, 2, 41, "The sink's connected-handler allocated 2 buffers, but 3 are required", 2},
        {false, 0, 41, "The sink's connected-handler returned false", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allocate);
        // A new source per case, so that num_announced() starts from zero.
        source = std::make_shared<FakeImageSource>(3);
        program.accept = c.accept;
        program.allocate_in_handler = c.allocate;
        create();
        auto err = connect();
        EXPECT_EQ(err.code(), c.code);
        EXPECT_EQ(err.message(), c.message);
        EXPECT_EQ(source->num_announced(), c.announced);
        EXPECT_EQ(impl()->is_connected(), c.code == 0);
        if (connected)
            impl()->stop();
        connected = false;
        // The same steps as TearDown, needed here because each round creates another sink in the
        // same member.
        impl()->disconnect();
        ovk_sink_unref(sink);
        sink = nullptr;
    }
}

TEST_F(QueueSinkTest, SourceMinimumUnavailableIsWrapped)
{
    create();
    // The query fails before the program is asked, so the connected handler must not have run.
    source->fail_min = true;
    auto err = connect();
    EXPECT_EQ(err.code(), 6);
    EXPECT_NE(err.message().find("Failed to query minimum number of buffers required"), std::string::npos);
    EXPECT_EQ(program.connected, 0);
}

TEST_F(QueueSinkTest, NullCallbacksConnectAndAllocateTheMinimum)
{
    create(0, {}, false);
    ASSERT_TRUE(connect().is_success());
    EXPECT_EQ(source->num_announced(), 3u);
    // With no callback to drain the queue, the program polls: the frame can be popped as soon as
    // fill() has returned.
    ASSERT_TRUE(source->fill(*impl(), 7));
    OVK_IMAGE_BUFFER* buf = nullptr;
    ASSERT_TRUE(ovk_queuesink_pop_output_buffer(sink, &buf));
    ovk_imagebuffer_unref(buf);
}

TEST_F(QueueSinkTest, NotConnectedFunctionsReportCode38)
{
    create();
    OVK_QUEUESINK_QUEUE_SIZES sizes{};
    OVK_IMAGE_BUFFER* buf = nullptr;
    bool cancel = true;
    EXPECT_FALSE(ovk_queuesink_get_queue_sizes(sink, &sizes));
    EXPECT_EQ(last_error_code(), 38);
    EXPECT_FALSE(ovk_queuesink_pop_output_buffer(sink, &buf));
    EXPECT_EQ(last_error_code(), 38);
    EXPECT_FALSE(ovk_queuesink_alloc_and_queue_buffers(sink, 1));
    EXPECT_EQ(last_error_code(), 38);
    EXPECT_FALSE(ovk_queuesink_is_cancel_requested(sink, &cancel));
    EXPECT_EQ(last_error_code(), 38);
    EXPECT_NE(last_error_text().find("The operation is not available unless the sink is connected"),
              std::string::npos);

    // Stopped but not yet disconnected: queued frames can still be popped.
    program.pop_in_callback = false;
    ASSERT_TRUE(connect().is_success());
    ASSERT_TRUE(source->fill(*impl(), 1));
    impl()->stop();
    connected = false;
    EXPECT_TRUE(ovk_queuesink_pop_output_buffer(sink, &buf));
    ovk_imagebuffer_unref(buf);
    // Disconnecting ends the access to the queue: the pop that worked after stop() now fails with
    // 38, not with the code for an empty queue.
    impl()->disconnect();
    EXPECT_FALSE(ovk_queuesink_pop_output_buffer(sink, &buf));
    EXPECT_EQ(last_error_code(), 38);
}

// A plain bool is enough: the callback writes it, and the test reads it only after stop() has
// waited for that callback. in_callback is atomic because it is polled while the callback runs.
bool cancel_seen_in_callback = false;
std::atomic<bool> in_callback{false};

void frames_queued_waiting_for_cancel(OVK_SINK* sink, void*)
{
    in_callback = true;
    bool cancel = false;
    // Gives up after 5000 rounds of at least 1 ms, about 5 s, so a cancel request that never comes
    // fails the test instead of blocking stop() for good. The query itself must keep succeeding
    // while the stop is under way.
    for (int i = 0; i < 5000 && !cancel; ++i) {
        ASSERT_TRUE(ovk_queuesink_is_cancel_requested(sink, &cancel));
        std::this_thread::sleep_for(1ms);
    }
    cancel_seen_in_callback = cancel;
    OVK_IMAGE_BUFFER* buf = nullptr;
    while (ovk_queuesink_pop_output_buffer(sink, &buf))
        ovk_imagebuffer_unref(buf);
}

TEST_F(QueueSinkTest, StopWaitsForTheRunningCallbackWhichSeesTheCancelRequest)
{
    OVK_QUEUESINK_CONFIG cfg{};
    cfg.callbacks.frames_queued = frames_queued_waiting_for_cancel;
    ASSERT_TRUE(ovk_queuesink_create(&sink, &cfg));
    ASSERT_TRUE(connect().is_success());
    bool cancel = true;
    ASSERT_TRUE(ovk_queuesink_is_cancel_requested(sink, &cancel));
    EXPECT_FALSE(cancel);
    ASSERT_TRUE(source->fill(*impl(), 1));
    // Makes sure stop() meets a callback in progress; called earlier, it could end the delivery
    // before the callback ever ran.
    while (!in_callback)
        std::this_thread::sleep_for(1ms);
    impl()->stop();
    connected = false;
    EXPECT_TRUE(cancel_seen_in_callback);
}

TEST_F(QueueSinkTest, HandleStaysAliveUntilStopAndReleaseRunsWithTheImplementation)
{
    create();
    ASSERT_TRUE(connect().is_success());
    // Watches the lifetime of the implementation without prolonging it.
    std::weak_ptr<ovk::impl::SinkImpl> weak = sink->get_impl();
    auto held = sink->get_impl(); // what the device keeps while streaming
    ovk_sink_unref(sink);         // the program lets go
    sink = nullptr;
    EXPECT_TRUE(held->is_connected());
    held->stop();
    EXPECT_EQ(program.disconnected, 1);
    EXPECT_EQ(program.released, 0); // the device still holds the implementation
    held->disconnect();
    // Drops the last reference, which destroys the implementation and with it runs the program's
    // release callback.
    held.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(program.released, 1);
}


TEST_F(QueueSinkTest, ProgramAllocatorSuppliesEveryBufferAndIsReleasedLast)
{
    create(0, {release_allocator, allocate_block, free_block, &a});
    ASSERT_TRUE(connect().is_success());
    EXPECT_EQ(a.calls, 3);
    EXPECT_EQ(a.last_alignment, 1u);
    ASSERT_TRUE(source->fill(*impl(), 1));
    impl()->stop();
    connected = false;
    impl()->disconnect();
    ovk_sink_unref(sink);
    sink = nullptr;
    EXPECT_EQ(a.released, 0); // the source still holds the three buffers
    // Destroying the source gives up the last three buffers; their blocks are freed and the
    // allocator's release can then run.
    source.reset();
    EXPECT_EQ(a.frees, 3);
    EXPECT_EQ(a.released, 1);
}

TEST_F(QueueSinkTest, RefusedAllocationRevokesWhatWasAnnounced)
{
    // Of the 5 buffers required, two are allocated and announced before the third request is
    // refused. One revoke call takes both back, and the error carries the cause as well as the
    // failed step.
    a.refuse_at = 3;
    source = std::make_shared<FakeImageSource>(5);
    create(0, {release_allocator, allocate_block, free_block, &a});
    auto err = connect();
    EXPECT_EQ(err.code(), 4);
    EXPECT_NE(err.message().find("allocate_buffers returned false"), std::string::npos);
    EXPECT_NE(err.message().find("Failed to alloc 5 buffers"), std::string::npos);
    EXPECT_EQ(source->num_announced(), 0u);
    EXPECT_EQ(source->revoke_calls, 1);
    EXPECT_EQ(a.frees, 2); // the two announced buffers were given back
    EXPECT_FALSE(impl()->is_connected());
}

TEST_F(QueueSinkTest, RefusedAnnounceIsReportedAndTheMemoryGoesBack)
{
    // The first buffer is announced, the second is allocated but turned down by the source. Both
    // blocks must be freed, though only one was ever announced.
    source->fail_announce_at = 2;
    create(0, {release_allocator, allocate_block, free_block, &a});
    auto err = connect();
    EXPECT_EQ(err.code(), 6);
    EXPECT_EQ(source->num_announced(), 0u);
    EXPECT_EQ(a.frees, 2); // the refused one and the one revoked
}

// Uses no fixture because the first check needs the library uninitialised, which gives code 5;
// SetUp would have initialised it already.
TEST(QueueSinkCreate, ChecksItsArguments)
{
    OVK_SINK* sink = nullptr;
    OVK_QUEUESINK_CONFIG cfg{};
    EXPECT_FALSE(ovk_queuesink_create(&sink, &cfg));
    EXPECT_EQ(last_error_code(), 5);
    ovk_init_library(nullptr);
    EXPECT_FALSE(ovk_queuesink_create(nullptr, &cfg));
    EXPECT_NE(last_error_text().find("ppSink == NULL"), std::string::npos);
    EXPECT_FALSE(ovk_queuesink_create(&sink, nullptr));
    EXPECT_NE(last_error_text().find("config == NULL"), std::string::npos);

    Program program;
    cfg.callbacks.release = on_release;
    cfg.callback_context = &program;
    cfg.allocator.allocate_buffers = allocate_block;
    EXPECT_FALSE(ovk_queuesink_create(&sink, &cfg));
    EXPECT_EQ(last_error_code(), 7);
    EXPECT_NE(last_error_text().find("If allocator.allocate_buffers != NULL, allocator.free_buffer must be != 0"),
              std::string::npos);
    EXPECT_EQ(sink, nullptr);
    EXPECT_EQ(program.released, 0); // a refused create calls nothing

    // free_buffer alone: the record is ignored, the source allocates.
    cfg.allocator = {release_allocator, nullptr, free_block, nullptr};
    // The null context also guards the test: release_allocator would write through it if the sink
    // used any of this record.
    ASSERT_TRUE(ovk_queuesink_create(&sink, &cfg));
    ovk_sink_unref(sink);
    EXPECT_EQ(program.released, 1);
    ovk_exit_library();
}

TEST(QueueSinkCreate, AcceptedTypesFollowTheConfiguration)
{
    ovk_init_library(nullptr);
    const OVK_PIXEL_FORMAT formats[] = {pfnc::BGRa8, pfnc::Mono8, pfnc::BGRa8};
    OVK_QUEUESINK_CONFIG cfg{};
    cfg.output_pixel_formats = formats;
    cfg.output_pixel_formats_count = 3;
    OVK_SINK* sink = nullptr;
    ASSERT_TRUE(ovk_queuesink_create(&sink, &cfg));
    // A reference into the implementation, valid only until the unref below. The list keeps the
    // configured order and its duplicates, so BGRa8 appears twice.
    const auto& types = sink->get_impl()->accepted_types();
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0], (ovk::ImageType{pfnc::BGRa8, 0, 0}));
    EXPECT_EQ(types[2], (ovk::ImageType{pfnc::BGRa8, 0, 0}));
    ovk_sink_unref(sink);

    // The count decides, not the pointer: formats is still set, yet the list comes out empty.
    cfg.output_pixel_formats_count = 0;
    ASSERT_TRUE(ovk_queuesink_create(&sink, &cfg));
    EXPECT_TRUE(sink->get_impl()->accepted_types().empty());
    ovk_sink_unref(sink);
    ovk_exit_library();
}

} // namespace
