// A close on the program's thread while a property handler runs on one of the
// device's own threads (its polling thread, its remote-device event thread),
// and the handler waits for something the program does only after the close:
// the close returns at once instead of joining that thread, the device goes
// once the handler has returned, no handler is called after the close, and a
// removal still waits for the handler's running call.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "grabber_test_support.h"

using namespace ovk::test;
using namespace std::chrono_literals;

namespace {

// How long a blocked handler waits for the program at most: a close that
// waits for the handler then returns only after it, which the tests see.
constexpr auto handler_wait = 10s;
constexpr auto gone_limit = 10s;

// What a handler shares with the test.
struct Blocked {
    std::atomic<bool> entered{false}, release{false}, returned{false};
    std::atomic<int> calls{0};
};

// The first call waits until the test releases it; later calls only count.
void blocking_handler(OVK_PROPERTY*, void* user)
{
    auto& b = *static_cast<Blocked*>(user);
    ++b.calls;
    if (b.entered.exchange(true))
        return;
    (void)wait_until([&] { return b.release.load(); }, handler_wait);
    b.returned = true;
}

// Counts calls; after the device was closed, counts those too.
struct Counter {
    std::atomic<bool>* closed = nullptr;
    std::atomic<int> calls{0}, after_close{0};
};

void counting_handler(OVK_PROPERTY*, void* user)
{
    auto& c = *static_cast<Counter*>(user);
    ++c.calls;
    if (c.closed->load())
        ++c.after_close;
}

// Exposure-end event data: the timestamp (first 8 bytes) marks which event it was.
std::vector<int> exposure_end_data(uint64_t timestamp)
{
    std::vector<int> data(16, 0);
    for (size_t i = 0; i < 8; ++i)
        data[i] = static_cast<int>((timestamp >> (8 * i)) & 0xff);
    return data;
}

struct Trigger {
    const char* name;
    const char* feature;
    bool remote_event; // else polled (DeviceTemperature, once a second)
};

const Trigger triggers[] = {
    {"PolledFeature", "DeviceTemperature", false},
    {"RemoteDeviceEvent", "EventExposureEndTimestamp", true},
};

class DeviceCloseDuringCallback : public GrabberTest, public ::testing::WithParamInterface<Trigger> {
protected:
    OVK_PROPERTY_MAP* device_map()
    {
        OVK_PROPERTY_MAP* map = nullptr;
        EXPECT_TRUE(ovk_grabber_device_get_property_map(grabber, &map)) << last_error().text;
        return map;
    }

    OVK_PROPERTY* find(OVK_PROPERTY_MAP* map, const char* name)
    {
        OVK_PROPERTY* prop = nullptr;
        EXPECT_TRUE(ovk_propmap_find(map, name, &prop)) << last_error().text;
        return prop;
    }

    void fire_exposure_end(uint64_t timestamp)
    {
        ASSERT_EQ((*control)({{"op", "fire"},
                              {"module", "GEV0-31000001"},
                              {"type", 4},
                              {"event_id", 0x9001},
                              {"data", exposure_end_data(timestamp)}}),
                  GenTL::GC_ERR_SUCCESS);
    }

    void trigger(const Trigger& t)
    {
        if (t.remote_event)
            fire_exposure_end(1);
    }

    // Once the handler's call has let the device go (the map reports it
    // closed), the camera opens again at once: the open waits for the close
    // still running on the library's thread.
    void expect_reopens(OVK_PROPERTY_MAP* map)
    {
        int64_t width = 0;
        ASSERT_TRUE(wait_until([&] { return !ovk_propmap_get_value_int64(map, "Width", &width); }, gone_limit));
        EXPECT_EQ(last_error().code, 13);
        ASSERT_TRUE(ovk_grabber_create(&second));
        EXPECT_TRUE(ovk_grabber_device_open_by_identifier(second, "31000001")) << last_error().text;
    }
};

TEST_P(DeviceCloseDuringCallback, CloseReturnsWhileTheHandlerStillWaitsForTheProgram)
{
    Watchdog dog(60s, "a close while a handler waits for the program");
    const Trigger& t = GetParam();
    start();
    open_first();
    OVK_PROPERTY_MAP* map = device_map();
    OVK_PROPERTY* prop = find(map, t.feature);
    ASSERT_NE(prop, nullptr);
    Blocked blocked;
    ASSERT_TRUE(ovk_prop_event_add_notification(prop, blocking_handler, &blocked, nullptr)) << last_error().text;
    trigger(t);
    ASSERT_TRUE(wait_until([&] { return blocked.entered.load(); }, 20s));

    ASSERT_TRUE(ovk_grabber_device_close(grabber)) << last_error().text;
    // The handler waits for the release below, which comes only now.
    EXPECT_FALSE(blocked.returned.load()) << "the close waited for the running handler";
    EXPECT_FALSE(ovk_grabber_is_device_open(grabber));

    // A removal from the program waits for the handler's running call.
    std::atomic<bool> removed{false}, remove_result{false};
    std::thread remover([&] {
        remove_result = ovk_prop_event_remove_notification(prop, blocking_handler, &blocked);
        removed = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(removed.load()) << "the removal did not wait for the running call";
    blocked.release = true;
    remover.join();
    EXPECT_TRUE(blocked.returned.load());
    EXPECT_TRUE(remove_result.load()) << "the device is held until the handler has returned";

    expect_reopens(map);
    ovk_prop_unref(prop);
    ovk_propmap_unref(map);
}

INSTANTIATE_TEST_SUITE_P(Threads, DeviceCloseDuringCallback, ::testing::ValuesIn(triggers),
                         [](const auto& info) { return std::string(info.param.name); });

// While nothing but a polled handler's call holds the device after the close,
// a remote-device event calls no handler: the device is closing.
TEST_F(DeviceCloseDuringCallback, NoHandlerIsCalledAfterTheCloseReturned)
{
    Watchdog dog(60s, "events after a close");
    start();
    open_first();
    OVK_PROPERTY_MAP* map = device_map();
    OVK_PROPERTY* polled = find(map, "DeviceTemperature");
    OVK_PROPERTY* event = find(map, "EventExposureEndTimestamp");
    ASSERT_TRUE(polled && event);
    std::atomic<bool> closed{false};
    Counter counter;
    counter.closed = &closed;
    ASSERT_TRUE(ovk_prop_event_add_notification(event, counting_handler, &counter, nullptr));
    // Before the close the event's handler is called.
    fire_exposure_end(7);
    ASSERT_TRUE(wait_until([&] { return counter.calls.load() > 0; }, 20s));

    Blocked blocked;
    ASSERT_TRUE(ovk_prop_event_add_notification(polled, blocking_handler, &blocked, nullptr));
    ASSERT_TRUE(wait_until([&] { return blocked.entered.load(); }, 20s));
    ASSERT_TRUE(ovk_grabber_device_close(grabber)) << last_error().text;
    closed = true;
    ASSERT_FALSE(blocked.returned.load());

    // Before the close an event reached the handler within milliseconds; the
    // program touches no handle of the device meanwhile (a call would hold it).
    fire_exposure_end(0x4242);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(counter.after_close.load(), 0);

    blocked.release = true;
    ASSERT_TRUE(wait_until([&] { return blocked.returned.load(); }, 20s));
    expect_reopens(map);
    EXPECT_EQ(blocked.calls.load(), 1) << "the polled handler was called again after the close";
    ovk_prop_unref(polled);
    ovk_prop_unref(event);
    ovk_propmap_unref(map);
}

} // namespace
