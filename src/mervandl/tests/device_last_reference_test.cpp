// A device whose last reference goes on one of its own threads: a property
// notification of a remote-device event or of the polling thread, a device-lost
// handler on the error thread, a queue sink's callback holding a frame. The
// callback outlives the program's close; once it returns, the camera must be
// closed at the producer (it opens again), and nothing may wait for itself.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "grabber_test_support.h"
#include "mervandl/device_instance.h"
#include "mervandl/grabber.h"

using namespace ovk::test;
using namespace std::chrono_literals;

namespace {

// Far beyond the second a close takes after the callback, so that a loaded
// machine never fails it; a camera that stays open fails it for sure.
constexpr auto reopen_limit = 10s;

// What a callback shares with the test: the map it reads, and where it is.
struct CallbackState {
    OVK_PROPERTY_MAP* map = nullptr;
    std::atomic<bool> entered{false}, closed{false}, returned{false};
    std::atomic<int> reads{0}, reads_after_close{0};
};

// Reads Width until the program has closed and let the device go, and some
// more after that: the handler's call holds the device, so those reads work
// until it returns.
void read_width_until_gone(CallbackState& s)
{
    const auto end = std::chrono::steady_clock::now() + 20s;
    int64_t width = 0;
    while (std::chrono::steady_clock::now() < end && !s.closed)
        if (ovk_propmap_get_value_int64(s.map, "Width", &width))
            ++s.reads;
    for (int i = 0; i < 100; ++i)
        if (ovk_propmap_get_value_int64(s.map, "Width", &width))
            ++s.reads_after_close;
}

void on_notification(OVK_PROPERTY*, void* user)
{
    auto& s = *static_cast<CallbackState*>(user);
    if (s.entered.exchange(true))
        return;
    read_width_until_gone(s);
    s.returned = true;
}

class DeviceLastReference : public GrabberTest {
protected:
    OVK_PROPERTY_MAP* device_map()
    {
        OVK_PROPERTY_MAP* map = nullptr;
        EXPECT_TRUE(ovk_grabber_device_get_property_map(grabber, &map)) << last_error().text;
        return map;
    }

    void notify(OVK_PROPERTY_MAP* map, const char* name, CallbackState& state)
    {
        OVK_PROPERTY* prop = nullptr;
        ASSERT_TRUE(ovk_propmap_find(map, name, &prop)) << last_error().text;
        ASSERT_TRUE(ovk_prop_event_add_notification(prop, on_notification, &state, nullptr)) << last_error().text;
        ovk_prop_unref(prop);
    }

    // The program closes the device and drops its grabber while the callback runs.
    void close_and_drop(CallbackState& state)
    {
        ASSERT_TRUE(wait_until([&] { return state.entered.load(); }, 20s));
        ASSERT_TRUE(ovk_grabber_device_close(grabber)) << last_error().text;
        ovk_grabber_unref(grabber);
        grabber = nullptr;
        state.closed = true;
    }

    // A notification of feature, made to come by trigger, reads Width while
    // the program closes and lets go; afterwards the camera opens again.
    void notification_holds_the_last_reference(const char* feature, const std::function<void()>& trigger)
    {
        start();
        open_first();
        CallbackState state;
        state.map = device_map();
        notify(state.map, feature, state);
        trigger();
        close_and_drop(state);
        expect_reopens(state.returned);
        EXPECT_GT(state.reads.load(), 0);
        EXPECT_EQ(state.reads_after_close.load(), 100);
        ovk_propmap_unref(state.map);
    }

    // After the callback has returned the camera opens again.
    void expect_reopens(const std::atomic<bool>& returned)
    {
        ASSERT_TRUE(wait_until([&] { return returned.load(); }, 30s));
        ASSERT_TRUE(ovk_grabber_create(&second));
        EXPECT_TRUE(wait_until([&] { return ovk_grabber_device_open_by_identifier(second, "31000001"); },
                               reopen_limit))
            << last_error().text;
    }
};

TEST_F(DeviceLastReference, RemoteDeviceEventCallbackClosesTheCameraAfterItReturns)
{
    Watchdog dog(120s, "a remote-device event holding the last reference");
    notification_holds_the_last_reference("EventExposureEndTimestamp", [&] {
        ASSERT_EQ((*control)({{"op", "fire"},
                              {"module", "GEV0-31000001"},
                              {"type", 4},
                              {"event_id", 0x9001},
                              {"data", std::vector<int>(16, 1)}}),
                  GenTL::GC_ERR_SUCCESS);
    });
}

TEST_F(DeviceLastReference, PolledFeatureCallbackClosesTheCameraAfterItReturns)
{
    Watchdog dog(120s, "a polled feature's callback holding the last reference");
    notification_holds_the_last_reference("DeviceTemperature", [] {}); // polled once a second
}

// The device-lost handler runs on the device's error thread; there the only
// holder is a handler that took the device from a weak reference.
TEST_F(DeviceLastReference, ErrorEventHandlerClosesTheCameraAfterItReturns)
{
    Watchdog dog(120s, "an error event holding the last reference");
    start();
    open_first();
    std::shared_ptr<ovk::impl::DeviceInstance> device = grabber->device();
    ASSERT_TRUE(device);
    ASSERT_TRUE(ovk_grabber_device_close(grabber));
    std::weak_ptr<ovk::impl::DeviceInstance> weak = device;
    std::atomic<bool> entered{false}, dropped{false}, returned{false};
    std::atomic<bool> read_ok{false};
    device->set_device_lost_handler([&] {
        std::shared_ptr<ovk::impl::DeviceInstance> held = weak.lock();
        entered = true;
        (void)wait_until([&] { return dropped.load(); }, 20s);
        read_ok = held && held->backend().integer("Width").has_value();
        held.reset();
        returned = true;
    });
    ASSERT_EQ((*control)({{"op", "fire"}, {"module", "GEV0-31000001"}, {"type", 0}, {"code", -10000}, {"text", "x"}}),
              GenTL::GC_ERR_SUCCESS);
    ASSERT_TRUE(wait_until([&] { return entered.load(); }, 20s));
    device.reset();
    dropped = true;
    expect_reopens(returned);
    EXPECT_TRUE(read_ok.load());
    EXPECT_TRUE(weak.expired());
}

// The frames_queued callback holds a frame (and with it the device) while the
// program's last grabber reference goes, from that very callback.
TEST_F(DeviceLastReference, QueueSinkCallbackHoldingTheLastFrameClosesTheCameraAfterItReturns)
{
    Watchdog dog(120s, "a queue sink's callback holding the last frame");
    start();
    open_first();
    struct Context {
        std::atomic<OVK_GRABBER*> grabber{nullptr};
        std::atomic<bool> set_up{false};
        CallbackState state;
    } ctx;
    ctx.state.map = device_map();
    OVK_QUEUESINK_CONFIG cfg{};
    cfg.callbacks.frames_queued = [](OVK_SINK* sink, void* user) {
        auto& c = *static_cast<Context*>(user);
        if (c.state.entered.exchange(true))
            return;
        (void)wait_until([&] { return c.set_up.load(); }, 20s);
        OVK_IMAGE_BUFFER* frame = nullptr;
        if (!ovk_queuesink_pop_output_buffer(sink, &frame))
            return;
        ovk_grabber_unref(c.grabber.exchange(nullptr)); // stops the stream, lets the device go
        c.state.closed = true;
        int64_t width = 0;
        const auto end = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < end)
            if (ovk_propmap_get_value_int64(c.state.map, "Width", &width))
                ++c.state.reads;
        ovk_imagebuffer_unref(frame);
        c.state.returned = true;
    };
    cfg.callback_context = &ctx;
    OVK_SINK* sink = nullptr;
    ASSERT_TRUE(ovk_queuesink_create(&sink, &cfg));
    ctx.grabber = grabber;
    ASSERT_TRUE(ovk_grabber_stream_setup(grabber, sink, nullptr, true)) << last_error().text;
    grabber = nullptr; // the callback's now
    ctx.set_up = true;
    expect_reopens(ctx.state.returned);
    EXPECT_GT(ctx.state.reads.load(), 0); // the frame kept the device while it was held
    ovk_sink_unref(sink);
    ovk_propmap_unref(ctx.state.map);
}

} // namespace
