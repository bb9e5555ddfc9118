// Event adapters against the virtual camera: decoding, thread names, fetch
// errors, registration failures and stopping in every state.

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_transport_layer.h"
#include "log_capture.h"
#include "mervandl/event_error_adapter.h"
#include "mervandl/event_genapi_adapter.h"
#include "mervandl/event_new_image_adapter.h"
#include "virtcam_support.h"

namespace {

using namespace std::chrono_literals;
using GenTL::Consumer::gentl_device;
using GenTL::Consumer::gentl_dll;
using GenTL::Consumer::gentl_interface;
using GenTL::Consumer::gentl_transport_layer;
using ovk::impl::EventAdapter;
using ovk::impl::EventErrorAdapter;
using ovk::impl::EventGenApiAdapter;
using ovk::impl::EventNewImageAdapter;

// The log text expected for a lost value further down spells this id as 0x4001, so the two have to
// change together.
constexpr uint64_t interface_list_changed_id = 0x4001;

// A Linux thread name has at most 15 characters plus the terminator, so 16 bytes hold the longest
// one. The name is that of the calling thread, so a handler has to call this itself.
std::string current_thread_name()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// What a handler saw, in order, with the name of the thread it ran on.
template <class Event>
struct Recorder {
    // Runs on the adapter's thread. Event and thread name are pushed under one lock, so equal
    // indexes in the two vectors belong to the same call.
    void add(Event e)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
        thread_names.push_back(current_thread_name());
    }
    // For polling from the test thread while the adapter's thread may be adding.
    size_t size()
    {
        std::lock_guard lock(mutex);
        return events.size();
    }
    // Guards both vectors while an adapter runs. The tests read the vectors without it, but only
    // after they have destroyed the adapter, which ends the thread that writes.
    std::mutex mutex;
    std::vector<Event> events;
    std::vector<std::string> thread_names;
};

// Owns a copy of the bytes, because the handler is given a span, which does not keep its data
// alive.
struct FeatureEvent {
    uint64_t id;
    std::vector<std::byte> data;
};
struct ErrorEvent {
    int32_t code;
    std::string text;
};

// Gives each test a freshly opened transport layer with one interface, GEV0, and one device, which
// the tests open as GEV0-1. Tests provoke events and faults through the control object and observe
// the result through a Recorder or the captured log.
class EventAdapterTest : public ovk::test::LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        // The timeout test counts lines of trace level, so the capture has to reach down to trace.
        start_logging(spdlog::level::off, spdlog::level::trace);
        ovk::test::set_scenario({{"interfaces",
                                  {{{"id", "GEV0"},
                                    {"type", "GEV"},
                                    {"devices",
                                     {{{"serial", "1"}, {"frame_rate", 0}, {"requires_acquisition_start", false}}}}}}}});
        control = std::make_unique<ovk::test::VirtcamControl>();
        auto loaded = gentl_dll::load(ovk::test::virtcam_path(), 4, false);
        // A fatal failure here leaves SetUp early and skips the test body, but TearDown still
        // runs. It then meets empty members, on which reset() does nothing.
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
        dll = *loaded;
        auto opened = gentl_transport_layer::open(*dll);
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        tl.emplace(std::move(*opened));
    }
    // Releases in the reverse order of SetUp: the transport layer was opened from the library and
    // goes before it. Adapters are locals of the test bodies and are already gone by now.
    void TearDown() override
    {
        tl.reset();
        dll.reset();
        control.reset();
        ovk::test::clear_scenario();
        LogCapture::TearDown();
    }

    // Type 5 is the module event, matching the names table below. A failed ASSERT in a helper
    // leaves just the helper; the test goes on and fails later at its wait.
    void fire_on_tl(uint64_t id, std::vector<uint8_t> data)
    {
        ASSERT_EQ((*control)({{"op", "fire"}, {"module", "TL"}, {"type", 5}, {"event_id", id}, {"data", data}}), 0);
    }
    // Type 0 is the error event; it carries a code and a text in place of an event id and data
    // bytes.
    void fire_error_on_tl(int32_t code, const std::string& text)
    {
        ASSERT_EQ((*control)({{"op", "fire"}, {"module", "TL"}, {"type", 0}, {"code", code}, {"text", text}}), 0);
    }
    // Each entry names the producer function to fail, optionally one command of it, and the code
    // and text it reports. A count of 1 strikes one call, 5 strikes five, and -1 goes on failing.
    void faults(const nlohmann::json& list) { ASSERT_EQ((*control)({{"op", "faults"}, {"list", list}}), 0); }

    // The handler holds a reference to rec, so the recorder has to be declared before the adapter:
    // on an early return from a test the adapter is then destroyed first. On failure the test is
    // marked failed and null comes back, since ASSERT cannot be used in a function that returns a
    // value; callers check the pointer.
    std::unique_ptr<EventGenApiAdapter> module_adapter(Recorder<FeatureEvent>& rec)
    {
        auto adapter = EventGenApiAdapter::create(*tl, GenTL::EVENT_MODULE, [&rec](uint64_t id, std::span<const std::byte> d) {
            rec.add({id, {d.begin(), d.end()}});
        });
        EXPECT_TRUE(adapter.has_value()) << (adapter ? "" : adapter.error().message());
        return adapter ? std::move(*adapter) : nullptr;
    }
    // Same contract as module_adapter: rec must outlive the adapter, and null means that creation
    // failed.
    std::unique_ptr<EventErrorAdapter> error_adapter(Recorder<ErrorEvent>& rec)
    {
        auto adapter = EventErrorAdapter::create(*tl, [&rec](int32_t code, const std::string& text) {
            rec.add({code, text});
        });
        EXPECT_TRUE(adapter.has_value()) << (adapter ? "" : adapter.error().message());
        return adapter ? std::move(*adapter) : nullptr;
    }

    // Counts the captured lines that contain both strings. The level is searched anywhere in the
    // line, not in a field of its own, and an empty level accepts all lines.
    size_t lines_with(const std::string& text, const std::string& level = {})
    {
        auto all = lines();
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos && (level.empty() || l.find(level) != std::string::npos);
        }));
    }

    // Members are destroyed in reverse order of declaration, so even without TearDown the
    // transport layer would go before the library and the library before the control.
    std::unique_ptr<ovk::test::VirtcamControl> control;
    std::shared_ptr<gentl_dll> dll;
    // Optional because the layer can only be opened in SetUp, after the fixture has been
    // constructed.
    std::optional<gentl_transport_layer> tl;
};

TEST(EventTypeNames, ShortAndLongNamesOfEveryType)
{
    // Values without a name, here 7, -1 and 1000, give "Event" and the number in both forms,
    // without the EVENT_ prefix.
    const struct {
        GenTL::EVENT_TYPE type;
        const char* short_name;
        const char* long_name;
    } cases[] = {
        {0, "ERROR", "EVENT_ERROR"},
        {1, "NEW_BUFFER", "EVENT_NEW_BUFFER"},
        {2, "FEATURE_INVALIDATE", "EVENT_FEATURE_INVALIDATE"},
        {3, "FEATURE_CHANGE", "EVENT_FEATURE_CHANGE"},
        {4, "REMOTE_DEVICE", "EVENT_REMOTE_DEVICE"},
        {5, "MODULE", "EVENT_MODULE"},
        {7, "Event 7", "Event 7"},
        {-1, "Event -1", "Event -1"},
        {1000, "Event 1000", "Event 1000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ovk::impl::event_type_short_name(c.type), c.short_name);
        EXPECT_EQ(ovk::impl::event_type_long_name(c.type), c.long_name);
    }
}

TEST_F(EventAdapterTest, ModuleEventsReachTheHandlerInOrderOnTheModuleThread)
{
    Recorder<FeatureEvent> rec;
    auto adapter = module_adapter(rec);
    ASSERT_TRUE(adapter);
    EXPECT_TRUE(adapter->is_running());
    fire_on_tl(interface_list_changed_id, {1, 0, 0, 0});
    fire_on_tl(0x1234, {});
    // A fatal check, because the lines below index two recorded events.
    ASSERT_TRUE(ovk::test::wait_until([&] { return rec.size() == 2; }));
    // Ends the adapter's thread, so the recorder can be read without its lock from here on.
    adapter.reset();

    EXPECT_EQ(rec.events[0].id, interface_list_changed_id);
    // The handler gets the value bytes the producer reports for the event.
    ASSERT_EQ(rec.events[0].data.size(), 4u);
    EXPECT_EQ(rec.events[0].data[0], std::byte{1});
    EXPECT_EQ(rec.events[1].id, 0x1234u);
    EXPECT_TRUE(rec.events[1].data.empty());
    // The thread name is "ovk:ev:" plus the short type name, 13 characters here, which fits the
    // limit of 15.
    EXPECT_EQ(rec.thread_names[0], "ovk:ev:MODULE");
}

TEST_F(EventAdapterTest, ErrorEventsCarryCodeAndTextOnTheErrorThread)
{
    Recorder<ErrorEvent> rec;
    auto adapter = error_adapter(rec);
    ASSERT_TRUE(adapter);
    fire_error_on_tl(-10000, "Device was unplugged");
    ASSERT_TRUE(ovk::test::wait_until([&] { return rec.size() == 1; }));
    adapter.reset();
    EXPECT_EQ(rec.events[0].code, -10000);
    EXPECT_EQ(rec.events[0].text, "Device was unplugged");
    EXPECT_EQ(rec.thread_names[0], "ovk:ev:ERROR");
}

// A value that cannot be read keeps an error event (its code says what
// happened) but drops a feature event (the document needs the bytes); an id
// that cannot be read drops either. The fault strikes once: the next event of
// the same kind arrives whole, so the thread went on.
TEST_F(EventAdapterTest, UndecodableEventsAreDroppedOrDeliveredByKind)
{
    // The two adapters read the event id with different commands, EVENT_DATA_ID for errors and
    // EVENT_DATA_NUMID for features, so an id fault hits one kind and leaves the other whole. The
    // value command is shared and hits both.
    const struct {
        const char* what;
        int command;
        bool error_delivered;
        // Null when the fault does not touch error events, so no log line is awaited.
        const char* error_log;
        // Also decides the expected deliveries: with a text the first feature event is dropped,
        // with null both arrive.
        const char* feature_log;
    } cases[] = {
        {"value", GenTL::EVENT_DATA_VALUE, true, "Event get data value failed: broken",
         "Event get data value for remote device event 0x4001 failed: broken"},
        {"error id", GenTL::EVENT_DATA_ID, false, "Event get data id failed: broken", nullptr},
        {"feature id", GenTL::EVENT_DATA_NUMID, true, nullptr, "Event get data id failed: broken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder<ErrorEvent> errors;
        Recorder<FeatureEvent> features;
        auto error = error_adapter(errors);
        auto feature = module_adapter(features);
        ASSERT_TRUE(error && feature);

        // Set before the event is fired, so that the single fault is spent on the first event and
        // not on the second.
        faults({{{"entry", "EventGetDataInfo"}, {"command", c.command}, {"count", 1}, {"code", -1001}, {"text", "broken"}}});
        // The log is shared by the cases, which repeat some texts: count what this one adds.
        const size_t error_lines = c.error_log ? lines_with(c.error_log) : 0;
        fire_error_on_tl(-1010, "first");
        // If the event is to be dropped, the bound is 0 and this passes at once; the wait for the
        // log line below then shows that the event was handled.
        ASSERT_TRUE(ovk::test::wait_until([&] { return errors.size() >= (c.error_delivered ? 1u : 0u); }));
        if (c.error_log) {
            ASSERT_TRUE(ovk::test::wait_until([&] { return lines_with(c.error_log) == error_lines + 1; })) << c.error_log;
        }
        fire_error_on_tl(-1010, "second");
        // Two events if the first one was delivered, otherwise "second" alone.
        ASSERT_TRUE(ovk::test::wait_until([&] { return errors.size() == (c.error_delivered ? 2u : 1u); }));

        // Armed anew, because in the "value" case the error adapter has used up the first fault.
        faults({{{"entry", "EventGetDataInfo"}, {"command", c.command}, {"count", 1}, {"code", -1001}, {"text", "broken"}}});
        const size_t feature_lines = c.feature_log ? lines_with(c.feature_log) : 0;
        // The byte tells the two events apart: 7 meets the fault, 8 has to arrive whatever
        // happened to 7.
        fire_on_tl(interface_list_changed_id, {7});
        if (c.feature_log) {
            ASSERT_TRUE(ovk::test::wait_until([&] { return lines_with(c.feature_log) == feature_lines + 1; })) << c.feature_log;
        }
        fire_on_tl(interface_list_changed_id, {8});
        ASSERT_TRUE(ovk::test::wait_until([&] { return features.size() == (c.feature_log ? 1u : 2u); }));
        // Both threads have to be finished before the recorders are read without their locks.
        error.reset();
        feature.reset();

        // When the first event was dropped, index 0 holds "second", so there is nothing to check
        // here.
        if (c.error_delivered) {
            // The command's fault hit the first event: its value is lost, its code is not.
            EXPECT_EQ(errors.events[0].code, -1010);
            EXPECT_EQ(errors.events[0].text, c.command == GenTL::EVENT_DATA_VALUE ? "" : "first");
        }
        EXPECT_EQ(errors.events.back().text, "second");
        EXPECT_EQ(features.events.back().data, std::vector<std::byte>{std::byte{8}});
        // An empty list removes a fault that no call has used up. In the "error id" case the
        // second one stays unused, since feature events do not read their id with that command.
        faults(nlohmann::json::array());
    }
}

TEST_F(EventAdapterTest, TimeoutsKeepTheThreadWaitingAndLogAtTraceOnly)
{
    // The first five fetches time out and the sixth is a real one, so the event fired below can be
    // delivered only if the thread went on after the timeouts.
    faults({{{"entry", "EventGetData"}, {"count", 5}, {"code", GenTL::GC_ERR_TIMEOUT}, {"text", "no event"}}});
    Recorder<FeatureEvent> rec;
    auto adapter = module_adapter(rec);
    ASSERT_TRUE(adapter);
    ASSERT_TRUE(ovk::test::wait_until([&] { return lines_with("EVENT_MODULE get_data timeout: no event") == 5; }));
    fire_on_tl(interface_list_changed_id, {});
    ASSERT_TRUE(ovk::test::wait_until([&] { return rec.size() == 1; }));
    adapter.reset();
    EXPECT_EQ(lines_with("EVENT_MODULE get_data timeout", "trace"), 5u);
    EXPECT_EQ(lines_with("get_data", "warning"), 0u);
}

// A producer whose fetch fails for good must not make the thread spin and
// flood the log: one warning, retries that slow down, and a prompt stop.
TEST_F(EventAdapterTest, PersistentFetchFailureBacksOffAndWarnsOnce)
{
    faults({{{"entry", "EventGetData"}, {"count", -1}, {"code", GenTL::GC_ERR_IO}, {"text", "link down"}}});
    Recorder<FeatureEvent> rec;
    auto adapter = module_adapter(rec);
    ASSERT_TRUE(adapter);
    // The window in which the retries are counted: the limits below, at least 2 and fewer than 50
    // lines, apply to these 300 ms.
    std::this_thread::sleep_for(300ms);
    {
        // Has a scope of its own so that it covers the stop and nothing else. A stop that waited
        // out a long back-off would be caught here.
        ovk::test::Watchdog watchdog(10s, "stopping a backing-off adapter");
        adapter.reset();
    }
    EXPECT_EQ(lines_with("EVENT_MODULE get_data failed: link down", "warning"), 1u);
    // Without a back-off this would be hundreds of thousands of calls.
    EXPECT_LT(lines_with("EVENT_MODULE get_data failed: link down"), 50u);
    // Shows that the thread retried at all. Together with the single warning above it means that
    // the repeated failures are logged at another level.
    EXPECT_GE(lines_with("EVENT_MODULE get_data failed: link down"), 2u);
}

TEST_F(EventAdapterTest, RegistrationFailuresNameTheTypeAndLeaveNothingRegistered)
{
    // The transport layer offers no new-buffer events.
    auto refused = EventGenApiAdapter::create(*tl, GenTL::EVENT_NEW_BUFFER, [](uint64_t, std::span<const std::byte>) {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), ovk::impl::map_gentl_error(GenTL::GC_ERR_NOT_IMPLEMENTED));
    // rfind with position 0 finds the text only at the very start, so this is a prefix check. What
    // follows the prefix is left open.
    EXPECT_EQ(refused.error().message().rfind("Failed to register EVENT_NEW_BUFFER: ", 0), 0u)
        << refused.error().message();

    // Lets the registration succeed and fails the size query that comes after it, so that create
    // has something to undo.
    faults({{{"entry", "EventGetInfo"}, {"command", GenTL::EVENT_SIZE_MAX}, {"count", 1}, {"code", -1001}, {"text", "no size"}}});
    Recorder<ErrorEvent> rec;
    auto no_size = EventErrorAdapter::create(*tl, [&rec](int32_t code, const std::string& text) { rec.add({code, text}); });
    ASSERT_FALSE(no_size.has_value());
    EXPECT_EQ(no_size.error().message(), "Failed to get EVENT_ERROR data size max: no size");

    // The failed attempt unregistered its event: the type registers again.
    auto again = error_adapter(rec);
    ASSERT_TRUE(again);
    // A delivered event proves that the new registration works, not merely that create returned an
    // adapter.
    fire_error_on_tl(-1, "after");
    EXPECT_TRUE(ovk::test::wait_until([&] { return rec.size() == 1; }));
}

TEST_F(EventAdapterTest, StopWhileBlockedInTheFetchReturnsPromptly)
{
    Recorder<FeatureEvent> rec;
    auto adapter = module_adapter(rec);
    ASSERT_TRUE(adapter);
    // Gives the thread time to enter its fetch. With no event fired it stays blocked there, and
    // the stop has to wake it.
    std::this_thread::sleep_for(20ms);
    ovk::test::Watchdog watchdog(10s, "stopping a blocked adapter");
    adapter->stop_thread();
    EXPECT_FALSE(adapter->is_running());
    adapter->stop_thread(); // a second stop has nothing to do
    adapter.reset();
}

// A kill that reaches a producer which does not keep it, before the thread has
// entered its wait, is lost; the stop must still end the thread.
TEST_F(EventAdapterTest, KillLostBeforeTheWaitDoesNotHangTheStop)
{
    // The delay holds the thread inside EventGetData for 100 ms before it waits. The stop comes
    // after about 10 ms, so its kill falls into that gap and is not kept.
    ASSERT_EQ((*control)({{"op", "set"}, {"kill_latching", false}, {"get_data_delay_ms", 100}}), 0);
    Recorder<FeatureEvent> rec;
    // Each round registers the same event type again, so it also relies on the round before having
    // cleaned up.
    for (int round = 0; round < 3; ++round) {
        auto adapter = module_adapter(rec);
        ASSERT_TRUE(adapter);
        std::this_thread::sleep_for(10ms); // the thread is now inside EventGetData, not yet waiting
        // Created anew in each round, so each stop has its own 10 seconds.
        ovk::test::Watchdog watchdog(10s, "stopping an adapter whose kill was lost");
        adapter.reset();
    }
}

TEST_F(EventAdapterTest, ThreadsOfLongTypeNamesKeepTheirInheritedName)
{
    auto itf = tl->open_interface("GEV0");
    ASSERT_TRUE(itf.has_value());
    auto device = itf->open_device("GEV0-1", GenTL::DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_TRUE(device.has_value()) << device.error().message;

    // The full name would be "ovk:ev:REMOTE_DEVICE", 20 characters, which is over the Linux limit
    // of 15 and is refused. A new thread starts with the name of its creator, so the test gives
    // its own thread a recognisable name while the adapter is created.
    const std::string previous = current_thread_name();
    pthread_setname_np(pthread_self(), "adapter-owner");
    Recorder<FeatureEvent> rec;
    auto adapter = EventGenApiAdapter::create(*device, GenTL::EVENT_REMOTE_DEVICE,
                                              [&rec](uint64_t id, std::span<const std::byte> d) { rec.add({id, {d.begin(), d.end()}}); });
    // Restored before the result is checked, so that a failed ASSERT cannot leave the test thread
    // with the wrong name.
    pthread_setname_np(pthread_self(), previous.c_str());
    ASSERT_TRUE(adapter.has_value());
    ASSERT_EQ((*control)({{"op", "fire"}, {"module", "GEV0-1"}, {"type", 4}, {"event_id", 0x9001}, {"data", {1, 2}}}), 0);
    ASSERT_TRUE(ovk::test::wait_until([&] { return rec.size() == 1; }));
    // The arrow reaches the unique_ptr inside the result, so this destroys the adapter and ends
    // its thread before the recorder is read.
    adapter->reset();
    EXPECT_EQ(rec.events[0].id, 0x9001u);
    EXPECT_EQ(rec.thread_names[0], "adapter-owner");
}

TEST_F(EventAdapterTest, NewImageAdapterHandsOverEveryFilledBuffer)
{
    auto itf = tl->open_interface("GEV0");
    ASSERT_TRUE(itf.has_value());
    auto device = itf->open_device("GEV0-1", GenTL::DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_TRUE(device.has_value());
    auto stream = device->open_first_data_stream();
    ASSERT_TRUE(stream.has_value()) << stream.error().message;
    auto payload = stream->payload_size();
    ASSERT_TRUE(payload.has_value());

    int tags[2] = {};
    std::vector<GenTL::Consumer::gentl_buffer> buffers;
    // By reference, so that the user pointer is the address of the array element; the check at the
    // end compares against these addresses.
    for (int& tag : tags) {
        auto b = stream->alloc_and_announce(*payload, &tag);
        ASSERT_TRUE(b.has_value());
        buffers.push_back(*b);
    }
    // This adapter takes an event that is already registered, unlike the other two, whose create
    // does the registration.
    auto registration = EventAdapter::register_event(*stream, GenTL::EVENT_NEW_BUFFER);
    ASSERT_TRUE(registration.has_value());

    Recorder<GenTL::S_EVENT_NEW_BUFFER> rec;
    // Limits the requeuing: 2 buffers queued at the start plus 6 requeued make the 8 deliveries
    // awaited below.
    std::atomic<int> requeued{0};
    auto adapter = std::make_unique<EventNewImageAdapter>(std::move(registration->event),
                                                          [&](const GenTL::S_EVENT_NEW_BUFFER& record) {
                                                              rec.add(record);
                                                              // Runs on the adapter's thread and hands the filled
                                                              // buffer back to the stream. The handle is compared
                                                              // first, so the counter rises only for the matching
                                                              // buffer, and from the seventh match on nothing is
                                                              // queued.
                                                              for (auto& b : buffers)
                                                                  if (b.handle() == record.BufferHandle && requeued++ < 6)
                                                                      (void)stream->queue_buffer(b);
                                                          });
    EXPECT_EQ(adapter->data_size_max(), sizeof(GenTL::S_EVENT_NEW_BUFFER));
    // The constructor does not start the thread; adapters from create are running when they are
    // returned.
    EXPECT_FALSE(adapter->is_running());
    for (auto& b : buffers)
        ASSERT_TRUE(stream->queue_buffer(b).ok());
    // The thread is fetching and the buffers are queued before acquisition starts, so the first
    // filled buffer already finds both.
    adapter->start_thread();
    ASSERT_TRUE(stream->start_acquisition(GENTL_INFINITE).ok());
    ASSERT_TRUE(ovk::test::wait_until([&] { return rec.size() >= 8; }));
    (void)stream->stop_acquitition();
    // Ends the thread that runs the handler, so the records can be read unlocked and stream and
    // buffers are no longer used by it.
    adapter.reset();

    for (const auto& record : rec.events) {
        const bool known = std::any_of(buffers.begin(), buffers.end(),
                                       [&](const auto& b) { return b.handle() == record.BufferHandle; });
        EXPECT_TRUE(known);
        EXPECT_TRUE(record.pUserPointer == &tags[0] || record.pUserPointer == &tags[1]);
    }
}

TEST_F(EventAdapterTest, UnstartedNewImageAdapterIsDestroyedWithoutJoin)
{
    // The event type does not match the adapter's record, which has no effect here: the thread is
    // never started and nothing is decoded.
    auto registration = EventAdapter::register_event(*tl, GenTL::EVENT_MODULE);
    ASSERT_TRUE(registration.has_value());
    bool called = false;
    auto adapter = std::make_unique<EventNewImageAdapter>(std::move(registration->event),
                                                          [&](const GenTL::S_EVENT_NEW_BUFFER&) { called = true; });
    // Leaves an event pending that nobody fetches; destroying the adapter must neither deliver it
    // nor wait for it.
    fire_on_tl(interface_list_changed_id, {});
    ovk::test::Watchdog watchdog(10s, "destroying an unstarted adapter");
    adapter.reset();
    EXPECT_FALSE(called);
}

} // namespace

// A handler that stops its own adapter cannot be waited for: the stop returns
// at once and the thread ends when the handler has returned.
TEST_F(EventAdapterTest, StopFromTheOwnHandlerReturnsAndTheThreadEndsAfterIt)
{
    ovk::test::Watchdog watchdog(20s, "an adapter stopped by its own handler");
    // Declared ahead of create because the handler refers to it. It is null until the assignment
    // below, so no event may be fired before that.
    std::unique_ptr<EventGenApiAdapter> adapter;
    std::atomic<int> calls{0};
    std::atomic<bool> stop_returned{false};
    auto created = EventGenApiAdapter::create(*tl, GenTL::EVENT_MODULE, [&](uint64_t, std::span<const std::byte>) {
        ++calls;
        adapter->stop_thread();
        stop_returned = true;
    });
    ASSERT_TRUE(created.has_value());
    adapter = std::move(*created);
    fire_on_tl(interface_list_changed_id, {});
    // Set after stop_thread has come back inside the handler. A stop that tried to join its own
    // thread would never get here.
    ASSERT_TRUE(ovk::test::wait_until([&] { return stop_returned.load(); }));
    fire_on_tl(interface_list_changed_id, {}); // no longer fetched
    // Time in which a thread that was still fetching would handle the second event and raise the
    // count to 2.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), 1);
    adapter.reset(); // joins the thread that ended by itself
}

// The handler destroys its own adapter: the thread leaves without touching it.
TEST_F(EventAdapterTest, DestroyedByTheOwnHandlerTheThreadLeavesWithoutTheAdapter)
{
    ovk::test::Watchdog watchdog(20s, "an adapter destroyed by its own handler");
    std::unique_ptr<EventGenApiAdapter> adapter;
    // Lives in the test body, not in the adapter, so the handler can still set it through the
    // copied pointer once the adapter is gone.
    std::atomic<bool> destroyed{false};
    auto created = EventGenApiAdapter::create(*tl, GenTL::EVENT_MODULE, [&](uint64_t, std::span<const std::byte>) {
        // The captures go with the adapter: what is needed afterwards is copied first.
        std::atomic<bool>* done = &destroyed;
        // Destroys the adapter and with it the closure that is running. From here on the handler
        // may use only its own locals.
        adapter.reset();
        *done = true;
    });
    ASSERT_TRUE(created.has_value());
    // Has to come before the event is fired, otherwise the handler would reset an empty pointer
    // and the adapter would survive.
    adapter = std::move(*created);
    fire_on_tl(interface_list_changed_id, {});
    ASSERT_TRUE(ovk::test::wait_until([&] { return destroyed.load(); }));
    // The event is unregistered again: the type registers anew.
    Recorder<FeatureEvent> rec;
    auto again = module_adapter(rec);
    ASSERT_TRUE(again);
    fire_on_tl(interface_list_changed_id, {3});
    EXPECT_TRUE(ovk::test::wait_until([&] { return rec.size() == 1; }));
}
