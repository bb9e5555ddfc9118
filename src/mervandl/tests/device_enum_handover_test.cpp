// A new enumerator never meets the interfaces of the one before it still open
// at the producer (which gives an interface to one holder at a time): it waits
// for them to close, or takes them back when the last handle went inside a
// callback. The producer's interface close is slowed down so that a listing
// that does not wait finds the interface taken.
#include <atomic>
#include <barrier>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "grabber_test_support.h"

using namespace ovk::test;
using namespace std::chrono_literals;

namespace {

nlohmann::json slow_interface_close(int ms, int count)
{
    return {{"entry", "IFClose"}, {"kind", "delay"}, {"delay_ms", ms}, {"count", count}};
}

class DeviceEnumHandover : public DiscoveryTest {
protected:
    void start(const nlohmann::json& faults)
    {
        auto world = two_camera_world();
        world["faults"] = faults;
        set_scenario(world);
        add_producer("p");
        use_folders({"p"});
        init();
    }

    // The number of devices a new handle lists, -1 when it cannot be made.
    // The handle is kept a while after the listing, so that on several
    // threads the last one goes at varying moments against the next creation.
    static int list_once(std::chrono::microseconds keep = {})
    {
        OVK_DEVICE_ENUM* e = nullptr;
        if (!ovk_devenum_create(&e))
            return -1;
        const int n = ovk_devenum_update_device_list(e) ? ovk_devenum_get_device_count(e) : -1;
        if (keep.count() > 0)
            std::this_thread::sleep_for(keep);
        ovk_devenum_unref(e);
        return n;
    }
};

TEST_F(DeviceEnumHandover, HandlesMadeAndDroppedOnSeveralThreadsListEveryCamera)
{
    Watchdog dog(240s, "enumerator handles made and dropped on several threads");
    start(nlohmann::json::array({slow_interface_close(20, -1)}));
    // Free churn on three threads, then rounds in which one thread lets the
    // last handle go while the other makes a new one and lists.
    constexpr int threads = 3, rounds = 40;
    std::atomic<int> listings{0}, short_listings{0}, smallest{2};
    auto record = [&](int n) {
        ++listings;
        if (n == 2)
            return;
        ++short_listings;
        int seen = smallest.load();
        while (n < seen && !smallest.compare_exchange_weak(seen, n)) {
        }
    };
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (int r = 0; r < rounds; ++r)
                    record(list_once(std::chrono::microseconds((r * 700 + t * 1300) % 5000)));
            });
    }
    {
        std::barrier step(2);
        auto side = [&](int me) {
            for (int r = 0; r < rounds; ++r) {
                OVK_DEVICE_ENUM* e = nullptr;
                const bool made = ovk_devenum_create(&e);
                record(made && ovk_devenum_update_device_list(e) ? ovk_devenum_get_device_count(e) : -1);
                step.arrive_and_wait(); // both hold the same enumerator
                const bool last = (r % 2) == me;
                if (!last)
                    ovk_devenum_unref(e);
                step.arrive_and_wait();
                if (last)
                    ovk_devenum_unref(e); // the producers close on this thread
                else
                    record(list_once());
            }
        };
        std::jthread a(side, 0), b(side, 1);
    }
    EXPECT_EQ(listings.load(), threads * rounds + 3 * rounds);
    EXPECT_EQ(short_listings.load(), 0) << "fewest devices listed: " << smallest.load();
}

// What the callback shares with the test.
struct Handover {
    OVK_DEVICE_ENUM* first = nullptr;
    OVK_INTERFACE* itf = nullptr;
    OVK_DEVICE_ENUM* second = nullptr;
    bool make_in_callback = false;
    std::atomic<bool> entered{false}, returned{false};
    std::atomic<int> listed{-2};
};

// The callback lets the program's last reference go, then maybe lists anew.
void after_drop(Handover& h)
{
    if (h.make_in_callback && ovk_devenum_create(&h.second))
        h.listed = ovk_devenum_update_device_list(h.second) ? ovk_devenum_get_device_count(h.second) : -1;
    h.returned = true;
}

// The handle's own device-list-changed handler releases it (the library lets
// it go once the handler returned).
void drop_handle_in_handler(OVK_DEVICE_ENUM* e, void* user)
{
    auto& h = *static_cast<Handover*>(user);
    if (h.entered.exchange(true))
        return;
    ovk_devenum_unref(e);
    after_drop(h);
}

// A notification of the interface's map releases the interface, which held
// the last reference, there and then.
void drop_interface_in_notification(OVK_PROPERTY*, void* user)
{
    auto& h = *static_cast<Handover*>(user);
    if (h.entered.exchange(true))
        return;
    ovk_devitf_unref(std::exchange(h.itf, nullptr));
    after_drop(h);
}

struct HandoverCase {
    const char* name;
    bool through_interface; // else the handle's own handler
    bool make_in_callback;  // else the program's thread makes it once the callback returned
};

void PrintTo(const HandoverCase& c, std::ostream* os) { *os << c.name; }

class DeviceEnumHandoverCases : public DeviceEnumHandover, public ::testing::WithParamInterface<HandoverCase> {};

TEST_P(DeviceEnumHandoverCases, TheLastReferenceGoesInACallbackThenANewHandleListsEveryCamera)
{
    const HandoverCase c = GetParam();
    Watchdog dog(120s, c.name);
    start(nlohmann::json::array({slow_interface_close(300, -1)}));
    Handover h;
    h.make_in_callback = c.make_in_callback;
    ASSERT_TRUE(ovk_devenum_create(&h.first));
    ASSERT_TRUE(ovk_devenum_update_device_list(h.first));
    ASSERT_EQ(ovk_devenum_get_device_count(h.first), 2);
    Handle<OVK_PROPERTY_MAP, ovk_propmap_unref> map;
    Handle<OVK_PROPERTY, ovk_prop_unref> prop;
    if (c.through_interface) {
        ASSERT_TRUE(ovk_devenum_update_interface_list(h.first));
        ASSERT_TRUE(ovk_devenum_get_devitf(h.first, 0, &h.itf)) << last_error().text;
        ASSERT_TRUE(ovk_devitf_get_property_map(h.itf, map.out())) << last_error().text;
        ASSERT_TRUE(ovk_propmap_find(map.get(), "EventDeviceListChanged", prop.out())) << last_error().text;
        ASSERT_TRUE(ovk_prop_event_add_notification(prop.get(), drop_interface_in_notification, &h, nullptr));
        ovk_devenum_unref(std::exchange(h.first, nullptr)); // the interface holds the enumerator now
    } else {
        ASSERT_TRUE(ovk_devenum_event_add_device_list_changed(h.first, drop_handle_in_handler, &h, nullptr));
    }
    VirtcamControl control(dir_ / "p" / "ovk-virtcam.cti");
    ASSERT_EQ(control({{"op", "fire"}, {"module", "GEV0"}, {"type", GenTL::EVENT_MODULE}, {"event_id", 0x4002},
                       {"data", {1}}}),
              GenTL::GC_ERR_SUCCESS);
    ASSERT_TRUE(wait_until([&] { return h.returned.load(); }, 20s));
    if (!h.make_in_callback) {
        ASSERT_TRUE(ovk_devenum_create(&h.second));
        h.listed = ovk_devenum_update_device_list(h.second) ? ovk_devenum_get_device_count(h.second) : -1;
    }
    EXPECT_EQ(h.listed.load(), 2);
    // Handles made afterwards list every camera as well, also once the last one went.
    EXPECT_EQ(list_once(), 2);
    ovk_devenum_unref(h.second);
    EXPECT_EQ(list_once(), 2);
}

const HandoverCase handover_cases[] = {
    {"HandleInItsHandlerNewOneAfter", false, false},
    {"HandleInItsHandlerNewOneInside", false, true},
    {"InterfaceInANotificationNewOneAfter", true, false},
    {"InterfaceInANotificationNewOneInside", true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeviceEnumHandoverCases, ::testing::ValuesIn(handover_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
