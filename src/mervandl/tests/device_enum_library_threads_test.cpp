// Listings from the program's callbacks on threads other than the
// enumerator's: a device's event thread, a grabber's device-lost thread, a
// queue sink's delivery thread, the program's own thread in a notification of
// a feature it writes. The listing retires an interface whose own event thread is
// meanwhile in a handler that waits for the listing's thread; neither may end
// up waiting for the other.
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "grabber_test_support.h"

using namespace ovk::test;
using namespace std::chrono_literals;

namespace {

// What the two callbacks share: the one that lists and, on U3V0's event
// thread, the handler that waits for the listing's thread.
struct Crossing {
    OVK_DEVICE_ENUM* e = nullptr;
    OVK_GRABBER* grabber = nullptr;
    OVK_PROPERTY_MAP* device_map = nullptr;
    // The device property whose notification lists, when one does.
    OVK_PROPERTY* notified = nullptr;
    // What U3V0's handler does that waits for the listing's thread.
    bool (*wait_for_listing_thread)(Crossing&) = nullptr;
    std::atomic<bool> listing{false}, waiting{false}, listed{false}, done{false}, waited{false};
    std::atomic<int> devices_seen{-1};
};

// Lists once both callbacks are running, so that whichever acts first, the
// other is already in place.
void list_once(Crossing& c)
{
    if (c.listing.exchange(true))
        return;
    (void)wait_until([&] { return c.waiting.load(); }, 20s);
    if (ovk_devenum_update_device_list(c.e))
        c.devices_seen = ovk_devenum_get_device_count(c.e);
    c.listed = true;
}

void list_in_notification(OVK_PROPERTY*, void* user) { list_once(*static_cast<Crossing*>(user)); }
void list_in_device_lost(OVK_GRABBER*, void* user) { list_once(*static_cast<Crossing*>(user)); }
void list_in_frames_queued(OVK_SINK* sink, void* user)
{
    list_once(*static_cast<Crossing*>(user));
    OVK_IMAGE_BUFFER* frame = nullptr;
    while (ovk_queuesink_pop_output_buffer(sink, &frame))
        ovk_imagebuffer_unref(frame);
}

void wait_in_device_list_handler(OVK_DEVICE_ENUM*, void* user)
{
    auto& c = *static_cast<Crossing*>(user);
    if (c.waiting.exchange(true))
        return;
    (void)wait_until([&] { return c.listing.load(); }, 20s);
    c.waited = c.wait_for_listing_thread(c);
    c.done = true;
}

// What the listing's start leaves to the end of the test.
struct Started {
    Handle<OVK_PROPERTY, ovk_prop_unref> notified;
    Handle<OVK_SINK, ovk_sink_unref> sink;
    std::jthread writer;
};

// Where the listing runs and what U3V0's thread waits for.
struct Case {
    const char* name;
    // Registers the listing callback and makes its thread run it.
    void (*start_listing)(Crossing&, const VirtcamControl&, Started&);
    bool (*wait_for_listing_thread)(Crossing&);
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void notify_on(Crossing& c, Started& started, const char* name)
{
    ASSERT_TRUE(ovk_propmap_find(c.device_map, name, started.notified.out())) << last_error().text;
    c.notified = started.notified.get();
    ASSERT_TRUE(ovk_prop_event_add_notification(c.notified, list_in_notification, &c, nullptr)) << last_error().text;
}

void fire_exposure_end(Crossing& c, const VirtcamControl& control, Started& started)
{
    ASSERT_NO_FATAL_FAILURE(notify_on(c, started, "EventExposureEndTimestamp"));
    ASSERT_EQ(control({{"op", "fire"},
                       {"module", "GEV0-31000001"},
                       {"type", GenTL::EVENT_REMOTE_DEVICE},
                       {"event_id", 0x9001},
                       {"data", std::vector<int>(16, 1)}}),
              GenTL::GC_ERR_SUCCESS);
}

// The program's own thread writes the feature: its notification runs there.
void write_width(Crossing& c, const VirtcamControl&, Started& started)
{
    ASSERT_NO_FATAL_FAILURE(notify_on(c, started, "Width"));
    started.writer = std::jthread([map = c.device_map] { EXPECT_TRUE(ovk_propmap_set_value_int64(map, "Width", 32)); });
}

void fire_device_lost(Crossing& c, const VirtcamControl& control, Started&)
{
    ASSERT_TRUE(ovk_grabber_event_add_device_lost(c.grabber, list_in_device_lost, &c, nullptr)) << last_error().text;
    ASSERT_EQ(control({{"op", "fire"}, {"module", "GEV0-31000001"}, {"type", GenTL::EVENT_ERROR}, {"code", -10000},
                       {"text", "gone"}}),
              GenTL::GC_ERR_SUCCESS);
}

void stream_into_sink(Crossing& c, const VirtcamControl&, Started& started)
{
    OVK_QUEUESINK_CONFIG cfg{};
    cfg.callbacks.frames_queued = list_in_frames_queued;
    cfg.callback_context = &c;
    ASSERT_TRUE(ovk_queuesink_create(started.sink.out(), &cfg)) << last_error().text;
    ASSERT_TRUE(ovk_grabber_stream_setup(c.grabber, started.sink.get(), nullptr, true)) << last_error().text;
}

bool remove_listing_notification(Crossing& c)
{
    return ovk_prop_event_remove_notification(c.notified, list_in_notification, &c);
}

const Case cases[] = {
    {"RemoteDeviceNotificationRemoved", fire_exposure_end, remove_listing_notification},
    {"RemoteDeviceNotificationDeviceClosed", fire_exposure_end,
     [](Crossing& c) { return ovk_grabber_device_close(c.grabber); }},
    {"ProgramThreadNotificationRemoved", write_width, remove_listing_notification},
    {"DeviceLostHandlerRemoved", fire_device_lost,
     [](Crossing& c) { return ovk_grabber_event_remove_device_lost(c.grabber, list_in_device_lost, &c); }},
    {"FramesQueuedStreamStopped", stream_into_sink, [](Crossing& c) { return ovk_grabber_stream_stop(c.grabber); }},
};

class DeviceEnumLibraryThreads : public GrabberTest, public ::testing::WithParamInterface<Case> {
protected:
    // Outlives the grabber, whose threads may still call back when a test fails midway.
    Crossing c;
};

// The listing retires U3V0 (gone from the producer; the transport layer's
// event is off, so only listings see it) while U3V0's thread, in a
// device-list handler, waits for the listing's thread.
TEST_P(DeviceEnumLibraryThreads, AListingInACallbackMayRetireAnInterfaceWhoseThreadWaitsForIt)
{
    const Case& test_case = GetParam();
    Watchdog dog(60s, std::string("a listing in a callback retiring an interface: ") + test_case.name);
    auto world = one_camera_world();
    world["interfaces"].push_back({{"id", "U3V0"}, {"type", "U3V"}, {"devices", {fast_camera("32000001", "Cam B")}}});
    world["faults"] = {{{"entry", "GCRegisterEvent"}, {"command", GenTL::EVENT_MODULE}, {"count", 1}}};
    ASSERT_NO_FATAL_FAILURE(start(world));
    open_first();

    c.wait_for_listing_thread = test_case.wait_for_listing_thread;
    c.grabber = grabber;
    EnumHandle e;
    ASSERT_TRUE(ovk_devenum_create(e.out()));
    c.e = e.get();
    ASSERT_TRUE(ovk_devenum_update_device_list(e.get()));
    ASSERT_EQ(ovk_devenum_get_device_count(e.get()), 2);
    MapHandle map;
    ASSERT_TRUE(ovk_grabber_device_get_property_map(grabber, map.out())) << last_error().text;
    c.device_map = map.get();
    ASSERT_TRUE(ovk_devenum_event_add_device_list_changed(e.get(), wait_in_device_list_handler, &c, nullptr));

    ASSERT_EQ((*control)({{"op", "remove_interface"}, {"id", "U3V0"}}), 0);
    Started started;
    ASSERT_NO_FATAL_FAILURE(test_case.start_listing(c, *control, started));
    ASSERT_TRUE(wait_until([&] { return c.listing.load(); }, 20s));
    ASSERT_EQ((*control)({{"op", "fire"}, {"module", "U3V0"}, {"type", GenTL::EVENT_MODULE}, {"event_id", 0x4002},
                          {"data", {1, 0, 0, 0}}}),
              0);
    ASSERT_TRUE(wait_until([&] { return c.listed.load() && c.done.load(); }, 30s));
    EXPECT_EQ(c.devices_seen, 1); // GEV0's camera; U3V0 gone
    EXPECT_TRUE(c.waited);
    ASSERT_TRUE(ovk_devenum_update_interface_list(e.get()));
    EXPECT_EQ(ovk_devenum_get_interface_count(e.get()), 1);
    EXPECT_TRUE(ovk_devenum_event_remove_device_list_changed(e.get(), wait_in_device_list_handler, &c));
    (void)ovk_grabber_stream_stop(grabber);
}

INSTANTIATE_TEST_SUITE_P(Threads, DeviceEnumLibraryThreads, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
