// Closes and teardowns that the library moves to a thread of its own, because
// the last reference went inside a callback, are waited for: by
// ovk_exit_library, by the process exit when the program never called it, and
// by an open of the same camera. Each exit case runs in a fresh run of the test
// binary that leaves through exit() as a program's main does, so the exit
// handlers destroy the producer's static objects while anything still running
// would touch them; the producer's close calls are slowed down, so a close that
// nobody waited for is still open when the program looks.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "grabber_test_support.h"
#include "own_process.h"

using namespace ovk::test;
using namespace std::chrono_literals;

namespace {

// Runs the checks in a fresh run of this binary that then leaves through the
// process's exit handlers, where the faults under test would show.
void in_own_process_then_exit(const std::function<void()>& checks)
{
    ovk::test::in_own_process(checks, ovk::test::ChildExit::through_exit_handlers);
}

// Each form runs this often, each run in a process of its own.
constexpr int runs = 3;

// The producer's close of a device or interface takes that long (once).
nlohmann::json slow_close(const char* entry, int ms = 300)
{
    return {{"entry", entry}, {"kind", "delay"}, {"delay_ms", ms}, {"count", 1}};
}

nlohmann::json world_with_faults(nlohmann::json world, const nlohmann::json& faults)
{
    world["faults"] = faults;
    return world;
}

// True while the producer still has the module (device or interface id) open.
bool open_at_producer(const VirtcamControl& control, const std::string& module)
{
    return control({{"op", "fire"},
                    {"module", module},
                    {"type", GenTL::EVENT_REMOTE_DEVICE},
                    {"event_id", 0x9001},
                    {"data", std::vector<int>(16, 1)}}) == GenTL::GC_ERR_SUCCESS;
}

// What a callback of a form shares with the program.
struct Shared {
    OVK_GRABBER* grabber = nullptr;
    OVK_DEVICE_ENUM* enumerator = nullptr;
    std::atomic<OVK_IMAGE_BUFFER*> frame{nullptr};
    std::atomic<bool> closed{false}, entered{false}, returned{false};
};

class LibraryExitTeardown : public GrabberTest {
protected:
    // A notification of the polled feature DeviceTemperature (once a second).
    OVK_PROPERTY_MAP* notify_temperature(ovk_prop_notification handler, void* user)
    {
        OVK_PROPERTY_MAP* map = nullptr;
        EXPECT_TRUE(ovk_grabber_device_get_property_map(grabber, &map)) << last_error().text;
        OVK_PROPERTY* prop = nullptr;
        EXPECT_TRUE(ovk_propmap_find(map, "DeviceTemperature", &prop)) << last_error().text;
        EXPECT_TRUE(ovk_prop_event_add_notification(prop, handler, user, nullptr)) << last_error().text;
        ovk_prop_unref(prop);
        return map;
    }

    // The program lets everything go, exits the library and looks at the producer.
    void exit_and_expect_closed(const std::string& module, bool call_exit = true)
    {
        ovk_grabber_unref(grabber);
        grabber = nullptr;
        if (call_exit) {
            ovk_exit_library();
            initialised_ = 0;
            EXPECT_FALSE(open_at_producer(*control, module)) << module << " is still open after ovk_exit_library";
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
};

} // namespace

// The frame the program held is released inside a polled notification, after
// the program closed the device: the last reference goes on the polling thread.
TEST_F(LibraryExitTeardown, FrameReleasedInAPolledNotification)
{
    for (int run = 0; run < runs; ++run) {
        in_own_process_then_exit([this] {
            Watchdog dog(60s, "a frame released in a polled notification, then exit");
            start(world_with_faults(one_camera_world(), nlohmann::json::array({slow_close("DevClose")})));
            open_first();
            Shared shared;
            OVK_QUEUESINK_CONFIG cfg{};
            cfg.callbacks.frames_queued = [](OVK_SINK* sink, void* user) {
                auto& s = *static_cast<Shared*>(user);
                OVK_IMAGE_BUFFER* frame = nullptr;
                while (ovk_queuesink_pop_output_buffer(sink, &frame)) {
                    OVK_IMAGE_BUFFER* expected = nullptr;
                    if (!s.frame.compare_exchange_strong(expected, frame))
                        ovk_imagebuffer_unref(frame);
                }
            };
            cfg.callback_context = &shared;
            OVK_SINK* sink = nullptr;
            ASSERT_TRUE(ovk_queuesink_create(&sink, &cfg));
            ASSERT_TRUE(ovk_grabber_stream_setup(grabber, sink, nullptr, true)) << last_error().text;
            ASSERT_TRUE(wait_until([&] { return shared.frame.load() != nullptr; }, 20s));
            OVK_PROPERTY_MAP* map = notify_temperature(
                [](OVK_PROPERTY*, void* user) {
                    auto& s = *static_cast<Shared*>(user);
                    if (!s.closed || s.entered.exchange(true))
                        return;
                    ovk_imagebuffer_unref(s.frame.exchange(nullptr));
                    s.returned = true;
                },
                &shared);
            ASSERT_TRUE(ovk_grabber_device_close(grabber)) << last_error().text;
            shared.closed = true;
            ovk_sink_unref(sink);
            ASSERT_TRUE(wait_until([&] { return shared.returned.load(); }, 20s));
            ovk_propmap_unref(map);
            exit_and_expect_closed("GEV0-31000001");
        });
    }
}

namespace {

void close_in_notification(OVK_PROPERTY*, void* user)
{
    auto& s = *static_cast<Shared*>(user);
    if (s.entered.exchange(true))
        return;
    EXPECT_TRUE(ovk_grabber_device_close(s.grabber));
    s.returned = true;
}

void unref_in_notification(OVK_PROPERTY*, void* user)
{
    auto& s = *static_cast<Shared*>(user);
    if (s.entered.exchange(true))
        return;
    ovk_grabber_unref(s.grabber);
    s.returned = true;
}

// The program's last exit, from the very callback whose close is pending on
// this thread: it cannot wait here, and must not hang; the process exit waits.
void close_and_exit_in_notification(OVK_PROPERTY*, void* user)
{
    auto& s = *static_cast<Shared*>(user);
    if (s.entered.exchange(true))
        return;
    EXPECT_TRUE(ovk_grabber_device_close(s.grabber));
    ovk_exit_library();
    s.returned = true;
}

// How the polled notification lets the device go.
struct PolledCase {
    const char* name;
    ovk_prop_notification handler;
    bool program_keeps_grabber; // false: the callback takes the program's reference
    bool call_exit;             // false: the program returns without ovk_exit_library
};

void PrintTo(const PolledCase& c, std::ostream* os) { *os << c.name; }

const PolledCase polled_cases[] = {
    {"CloseThenExit", close_in_notification, true, true},
    {"LastUnrefThenExit", unref_in_notification, false, true},
    {"CloseWithoutExit", close_in_notification, true, false},
    {"CloseAndExitInTheCallback", close_and_exit_in_notification, true, false},
};

// Set for the probe that runs at process exit, after the library's own exit
// wait (registered later, so it runs earlier) and before the producer's static
// objects go (registered earlier, at its initialisation).
const VirtcamControl* exit_probe_control = nullptr;

void probe_at_exit()
{
    if (exit_probe_control && open_at_producer(*exit_probe_control, "GEV0-31000001")) {
        std::fprintf(stderr, "GEV0-31000001 is still open when the process exits\n");
        std::fflush(stderr);
        std::_Exit(3);
    }
}

} // namespace

class LibraryExitPolledForms : public LibraryExitTeardown, public ::testing::WithParamInterface<PolledCase> {};

TEST_P(LibraryExitPolledForms, DeviceLetGoInAPolledNotification)
{
    const PolledCase c = GetParam();
    for (int run = 0; run < runs; ++run) {
        in_own_process_then_exit([this, &c] {
            Watchdog dog(60s, c.name);
            start(world_with_faults(one_camera_world(), nlohmann::json::array({slow_close("DevClose")})));
            open_first();
            Shared shared;
            shared.grabber = grabber;
            if (!c.call_exit) {
                exit_probe_control = control.get();
                std::atexit(probe_at_exit);
            }
            OVK_PROPERTY_MAP* map = notify_temperature(c.handler, &shared);
            if (!c.program_keeps_grabber)
                grabber = nullptr;
            ASSERT_TRUE(wait_until([&] { return shared.returned.load(); }, 20s));
            ovk_propmap_unref(map);
            exit_and_expect_closed("GEV0-31000001", c.call_exit);
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, LibraryExitPolledForms, ::testing::ValuesIn(polled_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's last enumerator handle goes inside its device-list-changed
// handler, on the interface's event thread.
TEST_F(LibraryExitTeardown, EnumeratorDroppedInADeviceListChangedHandler)
{
    for (int run = 0; run < runs; ++run) {
        in_own_process_then_exit([this] {
            Watchdog dog(60s, "an enumerator dropped in its handler, then exit");
            set_scenario(world_with_faults(one_camera_world(), nlohmann::json::array({slow_close("IFClose")})));
            add_producer("p");
            use_folders({"p"});
            init();
            Shared shared;
            ASSERT_TRUE(ovk_devenum_create(&shared.enumerator));
            ASSERT_TRUE(ovk_devenum_update_device_list(shared.enumerator));
            VirtcamControl control_here(dir_ / "p" / "ovk-virtcam.cti");
            ASSERT_TRUE(ovk_devenum_event_add_device_list_changed(
                shared.enumerator,
                [](OVK_DEVICE_ENUM* e, void* user) {
                    auto& s = *static_cast<Shared*>(user);
                    if (s.entered.exchange(true))
                        return;
                    ovk_devenum_unref(e);
                    s.returned = true;
                },
                &shared, nullptr));
            ASSERT_EQ(control_here({{"op", "fire"}, {"module", "GEV0"}, {"type", GenTL::EVENT_MODULE},
                                    {"event_id", 0x4002}, {"data", {1}}}),
                      GenTL::GC_ERR_SUCCESS);
            ASSERT_TRUE(wait_until([&] { return shared.returned.load(); }, 20s));
            ovk_exit_library();
            initialised_ = 0;
            EXPECT_FALSE(open_at_producer(control_here, "GEV0")) << "GEV0 is still open after ovk_exit_library";
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        });
    }
}

// An open of a camera whose close is still pending on the library's thread
// waits for that close instead of failing because the producer holds it open.
TEST_F(LibraryExitTeardown, AnOpenWaitsForAPendingCloseOfTheCamera)
{
    Watchdog dog(120s, "an open after a close in a polled notification");
    start(world_with_faults(one_camera_world(), nlohmann::json::array({slow_close("DevClose", 100)})));
    open_first();
    struct Slow {
        Shared shared;
        std::atomic<bool> opening{false};
    } slow;
    slow.shared.grabber = grabber;
    OVK_PROPERTY_MAP* map = notify_temperature(
        [](OVK_PROPERTY*, void* user) {
            auto& s = *static_cast<Slow*>(user);
            if (s.shared.entered.exchange(true))
                return;
            EXPECT_TRUE(ovk_grabber_device_close(s.shared.grabber));
            s.shared.closed = true;
            // The program tries to open the camera while this callback still runs.
            (void)wait_until([&] { return s.opening.load(); }, 20s);
            std::this_thread::sleep_for(200ms);
            s.shared.returned = true;
        },
        &slow);
    ASSERT_TRUE(wait_until([&] { return slow.shared.closed.load(); }, 20s));
    ASSERT_TRUE(ovk_grabber_create(&second));
    slow.opening = true;
    EXPECT_TRUE(ovk_grabber_device_open_by_identifier(second, "31000001")) << last_error().text;
    EXPECT_TRUE(slow.shared.returned.load()); // it could open only after the callback
    ASSERT_TRUE(wait_until([&] { return slow.shared.returned.load(); }, 20s));
    ovk_propmap_unref(map);
}
