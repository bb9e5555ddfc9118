/*
 * Drives data streams, buffers and events against a fake producer whose answers come from one
 * script object. A test fills the script with typed bytes, result codes or chunk lists, calls the
 * consumer, and then checks the values along with how many producer calls they took. The hooks
 * reach the script through a global pointer, which must stay valid as long as the library or any
 * stream or event can still call them. The event wait is the one part shared between threads and
 * is guarded by the script's mutex.
 */
#include "consumer_test_support.h"
#include "gentl_consumer/gentl_data_stream.h"
#include "gentl_consumer/gentl_helper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>

using namespace consumer_test;
using namespace GenTL::Consumer;
using spdlog::level::err;
using spdlog::level::trace;

namespace {

// Holds both what the hooks answer and what they record. A fresh one is made for each test, so
// counters start at zero and an empty info map means that every command is unknown.
struct StreamScript {
    // DSGetInfo and DSGetBufferInfo answers by command.
    std::map<int32_t, std::pair<GenTL::INFO_DATATYPE, std::string>> info;
    int buffer_info_calls = 0;
    int stacked_calls = 0;
    // Fails the stacked call as a whole, whereas the map below fails single entries inside a call
    // that succeeds.
    GenTL::GC_ERROR stacked_result = 0;
    std::map<int32_t, GenTL::GC_ERROR> stacked_entry_results;
    std::vector<GenTL::S_SINGLE_CHUNK_DATA> chunks;
    // When set, the call that fetches the chunks reports this count instead of the one announced
    // by the size query.
    std::optional<size_t> second_chunk_count;
    // The output pointer and incoming count of each chunk call, recorded before the hook changes
    // the count.
    std::vector<std::pair<void*, size_t>> chunk_calls;
    int unregister_calls = 0;
    int close_calls = 0;

    // The event wait: blocks until killed.
    std::mutex mutex;
    // Serves both directions: the waiter announces that it has entered the wait, and the kill
    // wakes it.
    std::condition_variable cv;
    bool killed = false;
    bool waiting = false;
    // A value other than 0 makes the wait return at once with that code, without touching the
    // flags.
    GenTL::GC_ERROR wait_result = 0;
};
// Lets hooks without captures reach the current script; the fixture owns the object.
StreamScript* script = nullptr;

// Looks the command up in the script and hands its type and bytes to the shared answer helper. An
// unscripted command fails with a text of its own, which tests can recognise in the returned
// error.
GenTL::GC_ERROR info_answer(int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size)
{
    auto it = script->info.find(command);
    if (it == script->info.end())
        return fail(GenTL::GC_ERR_INVALID_PARAMETER, "unknown command");
    return answer(it->second.first, it->second.second, type, buffer, size);
}

// Installs scripted versions of the stream, buffer and event entries and loads the library in mode
// 0, which calls no initialisation and no GCCloseLib.
class Streams : public FakeProducerTest {
protected:
    void SetUp() override
    {
        FakeProducerTest::SetUp();
        owned = std::make_unique<StreamScript>();
        script = owned.get();
        hooks->DSClose = [](GenTL::DS_HANDLE) { return ++script->close_calls, GenTL::GC_ERROR{0}; };
        hooks->DSGetInfo = [](GenTL::DS_HANDLE, GenTL::STREAM_INFO_CMD c, GenTL::INFO_DATATYPE* t, void* b,
                              size_t* s) { return info_answer(c, t, b, s); };
        hooks->DSGetBufferInfo = [](GenTL::DS_HANDLE, GenTL::BUFFER_HANDLE, GenTL::BUFFER_INFO_CMD c,
                                    GenTL::INFO_DATATYPE* t, void* b, size_t* s) {
            ++script->buffer_info_calls;
            return info_answer(c, t, b, s);
        };
        hooks->DSGetBufferInfoStacked = [](GenTL::DS_HANDLE, GenTL::BUFFER_HANDLE,
                                           GenTL::DS_BUFFER_INFO_STACKED* entries, size_t n) {
            ++script->stacked_calls;
            for (size_t i = 0; i < n; ++i) {
                auto& e = entries[i];
                // A scripted result wins over a value for the same command, so one entry can be
                // refused here and still be answered by the single query.
                if (auto r = script->stacked_entry_results.find(e.iInfoCmd); r != script->stacked_entry_results.end()) {
                    e.iResult = r->second;
                    continue;
                }
                auto it = script->info.find(e.iInfoCmd);
                if (it == script->info.end()) {
                    e.iResult = GenTL::GC_ERR_NOT_AVAILABLE;
                    continue;
                }
                const size_t room = e.iSize; // packed: no reference to the member
                // Copies no more than the caller's room, and leaves the entry's size as the caller
                // set it.
                std::memcpy(e.pBuffer, it->second.second.data(), std::min(room, it->second.second.size()));
                e.iResult = 0;
            }
            // The entries are already filled when the failure is returned, so a consumer that
            // ignored the result would find plausible values in them.
            return script->stacked_result ? fail(script->stacked_result) : 0;
        };
        hooks->DSGetBufferChunkData = [](GenTL::DS_HANDLE, GenTL::BUFFER_HANDLE, GenTL::S_SINGLE_CHUNK_DATA* out,
                                         size_t* n) {
            script->chunk_calls.emplace_back(out, *n);
            // A null output pointer is the size query and gets the full count, whatever
            // second_chunk_count says.
            if (out == nullptr) {
                *n = script->chunks.size();
                return GenTL::GC_ERROR{0};
            }
            size_t give = script->second_chunk_count.value_or(script->chunks.size());
            // Bounded by the caller's room as well as by the scripted count.
            for (size_t i = 0; i < give && i < *n; ++i)
                out[i] = script->chunks[i];
            *n = give;
            return GenTL::GC_ERROR{0};
        };
        hooks->GCRegisterEvent = [](GenTL::EVENTSRC_HANDLE, GenTL::EVENT_TYPE, GenTL::EVENT_HANDLE* e) {
            return *e = handle_value(0x77), GenTL::GC_ERROR{0};
        };
        hooks->GCUnregisterEvent = [](GenTL::EVENTSRC_HANDLE, GenTL::EVENT_TYPE) {
            return ++script->unregister_calls, GenTL::GC_ERROR{0};
        };
        hooks->EventGetData = [](GenTL::EVENT_HANDLE, void*, size_t*, uint64_t timeout) {
            std::unique_lock lock(script->mutex);
            if (script->wait_result != 0)
                return fail(script->wait_result, script->wait_result == -1011 ? "timed out" : "");
            // Set under the lock and before the wait releases it, so a thread that sees the flag
            // knows a kill will find the waiter in place.
            script->waiting = true;
            script->cv.notify_all();
            // Only an infinite timeout blocks. The predicate covers spurious wakeups and a kill
            // that came before the wait.
            if (timeout == GENTL_INFINITE)
                script->cv.wait(lock, [] { return script->killed; });
            // Both flags are cleared on the way out, so one kill ends one wait and a later wait
            // blocks again.
            script->waiting = false;
            script->killed = false;
            return fail(GenTL::GC_ERR_ABORT);
        };
        hooks->EventKill = [](GenTL::EVENT_HANDLE) {
            std::lock_guard lock(script->mutex);
            script->killed = true;
            script->cv.notify_all();
            return GenTL::GC_ERROR{0};
        };
        dll = load(0);
        ASSERT_TRUE(dll);
    }
    void TearDown() override
    {
        // The library is released while the hooks and the script still exist; the global pointer
        // is cleared last because the hooks read it.
        dll.reset();
        FakeProducerTest::TearDown();
        script = nullptr;
    }

    std::unique_ptr<StreamScript> owned;
    std::shared_ptr<gentl_dll> dll;
};

} // namespace

TEST_F(Streams, CountersCheckTheirDataTypes)
{
    gentl_data_stream stream(*dll, handle_value(0x40));
    // This counter insists on UINT64 (8), so SIZET (12) is refused, while num_queued below accepts
    // the same SIZET type.
    script->info[GenTL::STREAM_INFO_NUM_DELIVERED] = {GenTL::INFO_DATATYPE_SIZET, bytes_of<uint64_t>(5)};
    auto delivered = stream.num_delivered();
    ASSERT_FALSE(delivered);
    EXPECT_EQ(delivered.error(), (GenTL::Error{-1019, "DSGetInfo: Datatype mismatch, expected 8, got 12"}));

    script->info[GenTL::STREAM_INFO_NUM_QUEUED] = {GenTL::INFO_DATATYPE_SIZET, bytes_of<uint64_t>(3)};
    // The byte 2 must read as true; a comparison with 1 would fail here.
    script->info[GenTL::STREAM_INFO_IS_GRABBING] = {GenTL::INFO_DATATYPE_BOOL8, std::string(1, '\2')};
    EXPECT_EQ(stream.num_queued(), 3u);
    EXPECT_EQ(stream.is_grabbing(), true);

    // No queue-sizes extension: the call fails with the producer's error, the others still answer.
    auto sizes = stream.queue_sizes();
    ASSERT_FALSE(sizes);
    EXPECT_EQ(sizes.error(), (GenTL::Error{-1009, "unknown command"}));
    EXPECT_TRUE(log.has(err, "DSGetInfo returned unknown command"));

    GenTL::GENTL_QUEUE_SIZES q{4, 2, 1};
    script->info[GenTL::STREAM_INFO_CUSTOM_QUEUE_SIZES] = {GenTL::INFO_DATATYPE_CUSTOM_QUEUE_SIZES, bytes_of(q)};
    sizes = stream.queue_sizes();
    ASSERT_TRUE(sizes);
    EXPECT_EQ(sizes->num_announced, 4u);
    EXPECT_EQ(sizes->num_queued, 2u);
    EXPECT_EQ(sizes->num_await_delivery, 1u);
}

TEST_F(Streams, MovedStreamClosesOnceByItsNewOwner)
{
    {
        gentl_data_stream a(*dll, handle_value(0x40));
        gentl_data_stream b(std::move(a));
        // The null handle marks the moved-from stream as owning nothing, so of the two destructors
        // only one calls DSClose.
        EXPECT_EQ(a.handle(), nullptr);
    }
    EXPECT_EQ(script->close_calls, 1);
}

TEST_F(Streams, FailingQueueCallCarriesLastErrorWithCodeName)
{
    hooks->DSQueueBuffer = [](GenTL::DS_HANDLE, GenTL::BUFFER_HANDLE) { return fail(-1006); };
    gentl_data_stream stream(*dll, handle_value(0x40));
    gentl_buffer buffer(*dll, handle_value(0x40), handle_value(0x50));
    auto error = stream.queue_buffer(buffer);
    // The empty producer text stays empty in the error; the code's name goes only into the log.
    EXPECT_EQ(error, (GenTL::Error{-1006, ""}));
    EXPECT_TRUE(log.has(err, "DSQueueBuffer returned Invalid Handle"));
    // A buffer knows its stream's handle, so requeue reaches the same DSQueueBuffer entry and
    // fails alike.
    EXPECT_EQ(buffer.requeue(), (GenTL::Error{-1006, ""}));
}

TEST_F(Streams, StackedFetchFillsTheCache)
{
    // Supplies two distinct addresses to compare. The one past it is never dereferenced.
    int marker = 0;
    script->info[GenTL::BUFFER_INFO_NEW_DATA] = {GenTL::INFO_DATATYPE_BOOL8, std::string(1, '\1')};
    script->info[GenTL::BUFFER_INFO_BASE] = {GenTL::INFO_DATATYPE_PTR, bytes_of<void*>(&marker)};
    script->info[GenTL::BUFFER_INFO_SIZE_FILLED] = {GenTL::INFO_DATATYPE_SIZET, bytes_of<uint64_t>(100)};
    script->info[GenTL::BUFFER_INFO_SIZE] = {GenTL::INFO_DATATYPE_SIZET, bytes_of<uint64_t>(200)};
    script->info[GenTL::BUFFER_INFO_USER_PTR] = {GenTL::INFO_DATATYPE_PTR, bytes_of<void*>(&marker + 1)};
    script->info[GenTL::BUFFER_INFO_WIDTH] = {GenTL::INFO_DATATYPE_SIZET, bytes_of<uint64_t>(640)};
    script->info[GenTL::BUFFER_INFO_HEIGHT] = {GenTL::INFO_DATATYPE_SIZET, bytes_of<uint64_t>(480)};
    script->info[GenTL::BUFFER_INFO_PIXELFORMAT] = {GenTL::INFO_DATATYPE_UINT64, bytes_of<uint64_t>(0x01080001)};
    script->info[GenTL::BUFFER_INFO_XPADDING] = {GenTL::INFO_DATATYPE_SIZET, bytes_of<uint64_t>(0)};
    script->info[GenTL::BUFFER_INFO_CONTAINS_CHUNKDATA] = {GenTL::INFO_DATATYPE_BOOL8, std::string(1, '\0')};
    script->info[GenTL::BUFFER_INFO_CHUNKLAYOUTID] = {GenTL::INFO_DATATYPE_UINT64, bytes_of<uint64_t>(9)};
    script->info[GenTL::BUFFER_INFO_FRAMEID] = {GenTL::INFO_DATATYPE_UINT64, bytes_of<uint64_t>(42)};
    script->info[GenTL::BUFFER_INFO_TIMESTAMP_NS] = {GenTL::INFO_DATATYPE_UINT64, bytes_of<uint64_t>(123456)};
    // The value 9 is scripted too, but the stacked call refuses this entry, which leaves a gap in
    // the cache.
    script->stacked_entry_results[GenTL::BUFFER_INFO_CHUNKLAYOUTID] = GenTL::GC_ERR_NOT_IMPLEMENTED;

    gentl_buffer buffer(*dll, handle_value(0x40), handle_value(0x50));
    buffer.fetch_common_values();
    EXPECT_EQ(script->stacked_calls, 1);

    EXPECT_EQ(buffer.new_data(), true);
    EXPECT_EQ(buffer.base(), static_cast<void*>(&marker));
    EXPECT_EQ(buffer.size_filled(), 100u);
    EXPECT_EQ(buffer.size(), 200u);
    EXPECT_EQ(buffer.user_ptr(), static_cast<void*>(&marker + 1));
    EXPECT_EQ(buffer.width(), 640u);
    EXPECT_EQ(buffer.pixel_format(), 0x01080001u);
    EXPECT_EQ(buffer.x_padding(), 0u);
    EXPECT_EQ(buffer.contains_chunkdata(), false);
    EXPECT_EQ(buffer.frame_id(), 42u);
    EXPECT_EQ(buffer.timestamp_ns(), 123456u);
    // Eleven accessors answered so far and not one single query was made, so all of them came from
    // the cache.
    EXPECT_EQ(script->buffer_info_calls, 0);

    // The entry the producer refused is asked for on its own; uncached items every time.
    EXPECT_EQ(buffer.chunk_layout_id(), 9u);
    EXPECT_EQ(script->buffer_info_calls, 1);
    EXPECT_EQ(buffer.height(), 480u);
    EXPECT_EQ(buffer.height(), 480u);
    // One query for the layout id plus two for the height, which is asked for again on each read.
    EXPECT_EQ(script->buffer_info_calls, 3);

    // Copies carry the cache.
    gentl_buffer copy = buffer;
    EXPECT_EQ(copy.frame_id(), 42u);
    EXPECT_EQ(script->buffer_info_calls, 3);
}

TEST_F(Streams, FailedStackedFetchCachesNothing)
{
    script->info[GenTL::BUFFER_INFO_FRAMEID] = {GenTL::INFO_DATATYPE_UINT64, bytes_of<uint64_t>(7)};
    // The hook still fills the frame id before it fails, so the one query counted below proves
    // that the filled entry was not trusted.
    script->stacked_result = -1010;
    gentl_buffer buffer(*dll, handle_value(0x40), handle_value(0x50));
    buffer.fetch_common_values();
    EXPECT_EQ(log.count(err, "DSGetBufferInfoStacked returned IO Error"), 1u);
    EXPECT_EQ(buffer.frame_id(), 7u);
    EXPECT_EQ(script->buffer_info_calls, 1);
}

TEST_F(Streams, WithoutStackedEntryEveryAccessorQueries)
{
    open("fake_sparse");
    // Set again after the switch to the other fake, so that single queries there are counted too.
    hooks->DSGetBufferInfo = [](GenTL::DS_HANDLE, GenTL::BUFFER_HANDLE, GenTL::BUFFER_INFO_CMD c,
                                GenTL::INFO_DATATYPE* t, void* b, size_t* s) {
        ++script->buffer_info_calls;
        return info_answer(c, t, b, s);
    };
    auto sparse = load(0);
    ASSERT_TRUE(sparse);
    script->info[GenTL::BUFFER_INFO_FRAMEID] = {GenTL::INFO_DATATYPE_UINT64, bytes_of<uint64_t>(7)};
    gentl_buffer buffer(*sparse, handle_value(0x40), handle_value(0x50));
    log.clear();
    buffer.fetch_common_values();
    // A producer without the stacked entry is a normal case, so the fetch returns without logging
    // anything.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(buffer.frame_id(), 7u);
    EXPECT_EQ(buffer.frame_id(), 7u);
    // Nothing was cached, hence two reads cost two queries.
    EXPECT_EQ(script->buffer_info_calls, 2);
    EXPECT_EQ(script->stacked_calls, 0);
}

TEST_F(Streams, ChunkList)
{
    gentl_buffer buffer(*dll, handle_value(0x40), handle_value(0x50));
    auto none = buffer.chunk_data_info();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    ASSERT_EQ(script->chunk_calls.size(), 2u);
    // Even an empty list makes both calls, the second with a null pointer and a count of 0.
    EXPECT_EQ(script->chunk_calls[1], (std::pair<void*, size_t>{nullptr, 0}));

    script->chunks = {{1, 0, 4}, {2, 4, 8}, {3, 12, 4}};
    // Three chunks are announced but two delivered; the list must shrink to the second count and
    // not keep an unfilled third element.
    script->second_chunk_count = 2;
    auto cut = buffer.chunk_data_info();
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->size(), 2u);
    EXPECT_EQ((*cut)[1].ChunkID, 2u);
}

TEST_F(Streams, KillEndsAnInfiniteWaitFromAnotherThread)
{
    gentl_data_stream stream(*dll, handle_value(0x40));
    auto event = stream.register_event(GenTL::EVENT_NEW_BUFFER);
    ASSERT_TRUE(event);

    std::atomic<int32_t> code{0};
    std::thread waiter([&] {
        uint8_t data[16];
        code = event->get_data(data, sizeof(data), GENTL_INFINITE).code;
    });
    {
        std::unique_lock lock(script->mutex);
        // Waits until the other thread is inside EventGetData, so that the kill ends a wait in
        // progress and not one still to come.
        script->cv.wait(lock, [] { return script->waiting; });
    }
    EXPECT_EQ(event->kill().code, 0);
    waiter.join();
    EXPECT_EQ(code.load(), GenTL::GC_ERR_ABORT);
    // An abort is the expected end of a killed wait, so it is logged at trace level and not as an
    // error.
    EXPECT_EQ(log.at_level(err), 0u);
    EXPECT_TRUE(log.has(trace, "EventGetData returned Operation Aborted"));

    // Only after the join does the event go, unregistering itself once; the
    // moved-from value unregisters nothing.
    { gentl_event moved(std::move(*event)); }
    EXPECT_EQ(script->unregister_calls, 1);
    // Assigning the error destroys the moved-from event, and the count must stay at 1.
    event = std::unexpected(GenTL::Error{});
    EXPECT_EQ(script->unregister_calls, 1);
}

TEST_F(Streams, WaitLogLevels)
{
    gentl_data_stream stream(*dll, handle_value(0x40));
    auto event = stream.register_event(GenTL::EVENT_NEW_BUFFER);
    ASSERT_TRUE(event);
    uint8_t data[16];

    // A timeout is routine for a polling caller and goes to trace; the IO error further down is
    // logged as an error.
    script->wait_result = -1011;
    EXPECT_EQ(event->get_data(data, sizeof(data), 10), (GenTL::Error{-1011, "timed out"}));
    EXPECT_TRUE(log.has(trace, "EventGetData returned timed out"));

    script->wait_result = -1010;
    log.clear();
    EXPECT_EQ(event->get_data(data, sizeof(data), 10).code, -1010);
    EXPECT_TRUE(log.has(err, "EventGetData returned IO Error"));
    event = std::unexpected(GenTL::Error{});
    EXPECT_EQ(script->unregister_calls, 1);
}

TEST_F(Streams, EventDataReads)
{
    gentl_event event(*dll, handle_value(0x40), handle_value(0x77), GenTL::EVENT_ERROR);
    // Static because the hook cannot capture locals.
    static std::string value;
    // A value other than 0 is reported as the size by the call that fetches the data, while the
    // size query keeps giving the true length.
    static size_t second_size = 0;
    hooks->EventGetDataInfo = [](GenTL::EVENT_HANDLE, const void*, size_t, GenTL::EVENT_DATA_INFO_CMD c,
                                 GenTL::INFO_DATATYPE* t, void* b, size_t* s) {
        // The type follows from the command alone: INT32 for the id, UINT64 for the numeric id and
        // a string for the rest, whatever bytes are scripted.
        GenTL::INFO_DATATYPE type = c == GenTL::EVENT_DATA_ID ? GenTL::INFO_DATATYPE_INT32
                                    : c == GenTL::EVENT_DATA_NUMID ? GenTL::INFO_DATATYPE_UINT64
                                                                   : GenTL::INFO_DATATYPE_STRING;
        *t = type;
        if (b != nullptr)
            std::memcpy(b, value.data(), std::min(*s, value.size()));
        *s = (b != nullptr && second_size != 0) ? second_size : value.size();
        return GenTL::GC_ERROR{0};
    };
    uint8_t block[8] = {};

    value = bytes_of<int32_t>(-10000);
    EXPECT_EQ(event.data_id_int32(block, sizeof(block)), -10000);

    // Eight bytes for a four-byte value are refused instead of being cut down to 5; the two-byte
    // answer after it is refused as well.
    value = bytes_of<int64_t>(5);
    auto id = event.data_id_int32(block, sizeof(block));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), (GenTL::Error{-1019, "EventGetDataInfo: Size mismatch, expected 4, got 8"}));

    value = std::string(2, 'x');
    id = event.data_id_int32(block, sizeof(block));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message, "EventGetDataInfo: Size mismatch, expected 4, got 2");

    value = std::string("lost\0", 5);
    EXPECT_EQ(event.data_value_string(block, sizeof(block)), "lost");
    // The size query says 5 and the fetch says 4. Sizes that differ between the two calls are an
    // error for strings, unlike the chunk list, which is shortened.
    second_size = 4;
    auto text = event.data_value_string(block, sizeof(block));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, "EventGetDataInfo returned required_size 4, expected 5");
    // Back to consistent sizes, so the next refusal can come only from the type.
    second_size = 0;

    // A byte block of another type is refused; an empty one needs no second call.
    auto bytes = event.data_value_buffer(block, sizeof(block));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message, "EventGetDataInfo: Datatype mismatch, expected 13, got 1");
    event = gentl_event(*dll, nullptr, handle_value(0x77), GenTL::EVENT_ERROR);
}
