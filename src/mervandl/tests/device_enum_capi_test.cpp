// The device-enumeration C API over the virtual camera: argument checks,
// snapshots, descriptions, interfaces with their maps, and handlers.

#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device_enum_support.h"
#include "mervandl/device_info.h"

namespace {

using namespace ovk::test;

// Drives the device-enumeration functions against a scripted producer and checks return values,
// last-error codes and texts, object lifetimes and behaviour across threads. The fixture writes a
// scenario and registers one producer; a fixture test then initialises the library, creates an
// enumerator and refreshes a listing before it reads entries from it. Later changes to the
// scenario go through a control object bound to the same producer path. The concurrency tests hold
// event threads inside callbacks with atomic flags, so that a listing, a removal and a running
// callback overlap in a chosen order.
class DeviceEnumCApi : public DiscoveryTest {
protected:
    // Stops short of initialising the library, so that a test can still replace the scenario
    // before it calls init().
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        set_scenario(small_world());
        producer = add_producer("a");
        use_folders({"a"});
    }

    // The default world on a transport layer without its event, so that only
    // listings see interfaces go; the library started and the handle created.
    void start_without_interface_list_events(EnumHandle& e)
    {
        // Takes the interfaces alone from the default world and adds the fault. Its count of 1
        // confines it to one registration: the interfaces register for module events too, and the
        // tests that use this helper need theirs to work. That relies on the transport layer
        // registering first.
        set_scenario({{"interfaces", small_world()["interfaces"]},
                      {"faults", {{{"entry", "GCRegisterEvent"}, {"command", GenTL::EVENT_MODULE}, {"count", 1}}}}});
        init();
        // A failed assertion only returns from this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(ovk_devenum_create(e.out()));
    }

    // Kept so that VirtcamControl can address the producer the library was told to load.
    std::filesystem::path producer;
};

// A plain TEST without the fixture, because the library must not be initialised when this runs.
TEST(DeviceEnumNoLibrary, CreateBeforeInitialisationFailsWithCode5)
{
    OVK_DEVICE_ENUM* e = nullptr;
    EXPECT_FALSE(ovk_devenum_create(&e));
    EXPECT_EQ(last_error().code, 5);
    EXPECT_EQ(last_message(), "Library not initialized. Call ovk_init_library() before any other function.");
    // A failed creation must leave the output without an object, as the caller would have nothing
    // to release.
    EXPECT_EQ(e, nullptr);
}

TEST_F(DeviceEnumCApi, ArgumentChecksRunInTheirOrder)
{
    init();
    EnumHandle e;
    // The enumerator is deliberately not updated: both of its lists are empty, which is what puts
    // index 0 and index 3 out of range below.
    ASSERT_TRUE(ovk_devenum_create(e.out()));
    OVK_DEVICE_INFO* info = nullptr;
    OVK_INTERFACE* itf = nullptr;
    OVK_PROPERTY_MAP* map = nullptr;

    // Each call is reduced to a bool that is false on failure. Getters without a status are
    // compared with their failure value, which is 0, a null pointer or OVK_TL_TYPE_UNKNOWN, so one
    // loop can check the result, the code and the text.
    const struct {
        const char* what;
        std::function<bool()> call;
        const char* message;
    } cases[] = {
        {"create", [] { return ovk_devenum_create(nullptr); }, "ppEnumerator == NULL"},
        {"update", [] { return ovk_devenum_update_device_list(nullptr); }, "pEnumerator == NULL"},
        {"count", [] { return ovk_devenum_get_device_count(nullptr) != 0; }, "pEnumerator == NULL"},
        {"devinfo null", [&] { return ovk_devenum_get_devinfo(nullptr, 0, &info); }, "pEnumerator == NULL"},
        // The enumerator's getters test the index before the output pointer ...
        {"devinfo index", [&] { return ovk_devenum_get_devinfo(e.get(), -1, nullptr); }, "Invalid index (-1)"},
        {"devinfo out", [&] { return ovk_devenum_get_devinfo(e.get(), 0, nullptr); }, "ppInfo == NULL"},
        {"devinfo range", [&] { return ovk_devenum_get_devinfo(e.get(), 0, &info); },
         "Invalid index (0), only 0 devices found"},
        {"devitf index", [&] { return ovk_devenum_get_devitf(e.get(), -1, nullptr); }, "Invalid index (-1)"},
        {"devitf out", [&] { return ovk_devenum_get_devitf(e.get(), 3, nullptr); }, "ppInterface == NULL"},
        {"devitf range", [&] { return ovk_devenum_get_devitf(e.get(), 3, &itf); },
         "Invalid index (3), only 0 interfaces found"},
        {"itf count", [] { return ovk_devenum_get_interface_count(nullptr) != 0; }, "pEnumerator == NULL"},
        {"itf update", [] { return ovk_devenum_update_interface_list(nullptr); }, "pEnumerator == NULL"},
        {"add null", [] { return ovk_devenum_event_add_device_list_changed(nullptr, nullptr, nullptr, nullptr); },
         "pEnumerator == NULL"},
        {"add handler", [&] { return ovk_devenum_event_add_device_list_changed(e.get(), nullptr, nullptr, nullptr); },
         "handler == NULL"},
        {"remove handler", [&] { return ovk_devenum_event_remove_device_list_changed(e.get(), nullptr, nullptr); },
         "handler == NULL"},
        {"model", [] { return ovk_devinfo_get_model_name(nullptr) != nullptr; }, "pInfo == NULL"},
        {"serial", [] { return ovk_devinfo_get_serial(nullptr) != nullptr; }, "pInfo == NULL"},
        {"version", [] { return ovk_devinfo_get_version(nullptr) != nullptr; }, "pInfo == NULL"},
        {"user id", [] { return ovk_devinfo_get_user_id(nullptr) != nullptr; }, "pInfo == NULL"},
        {"unique", [] { return ovk_devinfo_get_unique_name(nullptr) != nullptr; }, "pInfo == NULL"},
        {"info itf", [&] { return ovk_devinfo_get_devitf(nullptr, &itf); }, "pInfo == NULL"},
        {"display", [] { return ovk_devitf_get_display_name(nullptr) != nullptr; }, "pInterface == NULL"},
        {"tl name", [] { return ovk_devitf_get_tl_name(nullptr) != nullptr; }, "pInterface == NULL"},
        {"tl version", [] { return ovk_devitf_get_tl_version(nullptr) != nullptr; }, "pInterface == NULL"},
        {"tl type", [] { return ovk_devitf_get_tl_type(nullptr) != OVK_TL_TYPE_UNKNOWN; }, "pInterface == NULL"},
        {"itf update devices", [] { return ovk_devitf_update_device_list(nullptr); }, "pInterface == NULL"},
        {"itf device count", [] { return ovk_devitf_get_device_count(nullptr) != 0; }, "pInterface == NULL"},
        {"itf devinfo", [&] { return ovk_devitf_get_devinfo(nullptr, 0, &info); }, "pInterface == NULL"},
        {"itf map", [&] { return ovk_devitf_get_property_map(nullptr, &map); }, "pInterface == NULL"},
    };
    // The error is read directly after its call, because the next library call may replace it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(last_error().code, 7);
        EXPECT_EQ(last_message(), c.message);
    }
    // The range failures were given real output pointers, so these two checks show that a failing
    // getter leaves them unset.
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(itf, nullptr);

    // ... the interface's getter tests the pointer first.
    ASSERT_TRUE(ovk_devenum_update_interface_list(e.get()));
    // Passing two bad arguments at once reveals the order of the checks: with -1 and null the
    // message names the pointer, with -1 and a good pointer it names the index. Index 0 then fails
    // on range, since this interface has not listed its devices.
    ItfHandle first;
    ASSERT_TRUE(ovk_devenum_get_devitf(e.get(), 0, first.out()));
    EXPECT_FALSE(ovk_devitf_get_devinfo(first.get(), -1, nullptr));
    EXPECT_EQ(last_message(), "ppInfo == NULL");
    EXPECT_FALSE(ovk_devitf_get_devinfo(first.get(), -1, &info));
    EXPECT_EQ(last_message(), "Invalid index (-1)");
    EXPECT_FALSE(ovk_devitf_get_devinfo(first.get(), 0, &info));
    EXPECT_EQ(last_message(), "Invalid index (0), only 0 devices found");
    EXPECT_FALSE(ovk_devitf_get_property_map(first.get(), nullptr));
    EXPECT_EQ(last_message(), "ppMap == NULL");
    // Address 1 is no real object. The call works only as long as the output pointer is tested
    // before the description is dereferenced.
    EXPECT_FALSE(ovk_devinfo_get_devitf(reinterpret_cast<OVK_DEVICE_INFO*>(1), nullptr));
    EXPECT_EQ(last_message(), "ppInterface == NULL");
}

TEST_F(DeviceEnumCApi, SnapshotsChangeOnlyWhenUpdated)
{
    init();
    EnumHandle e;
    ASSERT_TRUE(ovk_devenum_create(e.out()));
    // Creating a handle lists nothing, so both counts start at 0 although the producer already
    // offers devices.
    EXPECT_EQ(ovk_devenum_get_device_count(e.get()), 0);
    EXPECT_EQ(ovk_devenum_get_interface_count(e.get()), 0);
    ASSERT_TRUE(ovk_devenum_update_device_list(e.get()));
    EXPECT_EQ(last_error().code, 0);
    EXPECT_EQ(ovk_devenum_get_device_count(e.get()), 3);
    // The device list and the interface list are separate snapshots: updating the devices leaves
    // the interface count at 0.
    EXPECT_EQ(ovk_devenum_get_interface_count(e.get()), 0);

    VirtcamControl control(producer);
    ASSERT_EQ(control({{"op", "add_device"}, {"interface", "U3V0"}, {"device", {{"serial", "32000002"}}}}), 0);
    // The count comes from the handle's snapshot, not from the producer. It stays at 3 after the
    // device was added and becomes 4 only with the next update.
    EXPECT_EQ(ovk_devenum_get_device_count(e.get()), 3);
    ASSERT_TRUE(ovk_devenum_update_device_list(e.get()));
    EXPECT_EQ(ovk_devenum_get_device_count(e.get()), 4);
}

TEST_F(DeviceEnumCApi, DescriptionsCarryTheDeviceAndItsInterface)
{
    init();
    EnumHandle e;
    ASSERT_TRUE(ovk_devenum_create(e.out()));
    ASSERT_TRUE(ovk_devenum_update_device_list(e.get()));
    ASSERT_EQ(ovk_devenum_get_device_count(e.get()), 3);

    // In listing order: the two devices of the first interface, then the one of the second. The
    // loop relies on index i matching row i.
    const struct {
        const char* model;
        const char* serial;
        const char* user_id; // nullptr: none
    } expected[] = {{"Cam A", "31000001", "left"}, {"Cam A", "31000002", ""}, {"Cam B", "32000001", ""}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        InfoHandle info;
        ASSERT_TRUE(ovk_devenum_get_devinfo(e.get(), i, info.out()));
        EXPECT_STREQ(ovk_devinfo_get_model_name(info.get()), expected[i].model);
        EXPECT_STREQ(ovk_devinfo_get_serial(info.get()), expected[i].serial);
        EXPECT_STREQ(ovk_devinfo_get_version(info.get()), "1.0");
        EXPECT_STREQ(ovk_devinfo_get_user_id(info.get()), expected[i].user_id);
        // The unique name joins a fixed prefix and the serial, so entry 0 gives "OVK-VirtCam
        // Producer-31000001". The std::string operand makes this a comparison of text, not of
        // addresses.
        EXPECT_EQ(ovk_devinfo_get_unique_name(info.get()),
                  std::string("OVK-VirtCam Producer-") + expected[i].serial);
        // Checked after the last getter, so a successful read must also leave the error code at 0.
        EXPECT_EQ(last_error().code, 0);
    }

    // Every call makes a new object; two for one entry are equal.
    InfoHandle a, b, c;
    ASSERT_TRUE(ovk_devenum_get_devinfo(e.get(), 0, a.out()));
    ASSERT_TRUE(ovk_devenum_get_devinfo(e.get(), 0, b.out()));
    ASSERT_TRUE(ovk_devenum_get_devinfo(e.get(), 1, c.out()));
    // Different addresses with equal contents: callers must compare descriptions through
    // ovk_devinfo_equals and not by pointer. Two null pointers count as equal, one null pointer
    // does not.
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(ovk_devinfo_equals(a.get(), b.get()));
    EXPECT_FALSE(ovk_devinfo_equals(a.get(), c.get()));
    EXPECT_TRUE(ovk_devinfo_equals(nullptr, nullptr));
    EXPECT_FALSE(ovk_devinfo_equals(a.get(), nullptr));
    EXPECT_FALSE(ovk_devinfo_equals(nullptr, a.get()));

    // The device's interface, found again through the enumerator.
    ItfHandle itf;
    // Works although this handle has not fetched an interface list yet; the description leads to
    // its interface by itself.
    ASSERT_TRUE(ovk_devinfo_get_devitf(a.get(), itf.out()));
    EXPECT_STREQ(ovk_devitf_get_display_name(itf.get()), "VirtCam GEV interface 0");
    EXPECT_STREQ(ovk_devitf_get_tl_name(itf.get()), "OVK Virtual Camera Producer");
    EXPECT_STREQ(ovk_devitf_get_tl_version(itf.get()), "1.0.0");
    EXPECT_EQ(ovk_devitf_get_tl_type(itf.get()), OVK_TL_TYPE_GIGEVISION);
    ASSERT_TRUE(ovk_devenum_update_interface_list(e.get()));
    ASSERT_EQ(ovk_devenum_get_interface_count(e.get()), 2);
    ItfHandle listed_gev, listed_u3v;
    ASSERT_TRUE(ovk_devenum_get_devitf(e.get(), 0, listed_gev.out()));
    ASSERT_TRUE(ovk_devenum_get_devitf(e.get(), 1, listed_u3v.out()));
    // The object reached through the device and the one reached through the listing are obtained
    // separately, so equality has to follow the interface they stand for.
    EXPECT_TRUE(ovk_devitf_equals(itf.get(), listed_gev.get()));
    EXPECT_FALSE(ovk_devitf_equals(itf.get(), listed_u3v.get()));
    EXPECT_TRUE(ovk_devitf_equals(nullptr, nullptr));
    EXPECT_FALSE(ovk_devitf_equals(itf.get(), nullptr));
    EXPECT_EQ(ovk_devitf_get_tl_type(listed_u3v.get()), OVK_TL_TYPE_USB3VISION);

    // An interface's own snapshot starts empty and holds only its devices.
    EXPECT_EQ(ovk_devitf_get_device_count(listed_u3v.get()), 0);
    // Updating the enumerator did not fill this interface's list; it needs an update of its own,
    // which takes the count from 0 to 1.
    ASSERT_TRUE(ovk_devitf_update_device_list(listed_u3v.get()));
    ASSERT_EQ(ovk_devitf_get_device_count(listed_u3v.get()), 1);
    InfoHandle u3v;
    ASSERT_TRUE(ovk_devitf_get_devinfo(listed_u3v.get(), 0, u3v.out()));
    EXPECT_STREQ(ovk_devinfo_get_serial(u3v.get()), "32000001");
}

TEST_F(DeviceEnumCApi, MissingUserIdIsNullWithCode1)
{
    // The fault hits only the query for the user-defined name, so the device is still listed and
    // its other fields can still be read.
    set_scenario({{"interfaces", {{{"id", "U3V0"}, {"type", "U3V"}, {"devices", {{{"serial", "7"}}}}}}},
                  {"faults", {{{"entry", "IFGetDeviceInfo"}, {"command", GenTL::DEVICE_INFO_USER_DEFINED_NAME}}}}});
    init();
    EnumHandle e;
    ASSERT_TRUE(ovk_devenum_create(e.out()));
    ASSERT_TRUE(ovk_devenum_update_device_list(e.get()));
    InfoHandle info;
    ASSERT_TRUE(ovk_devenum_get_devinfo(e.get(), 0, info.out()));
    EXPECT_EQ(ovk_devinfo_get_user_id(info.get()), nullptr);
    // A null result alone does not say why, so the code is part of the contract. The serial read
    // that follows succeeds and sets the code back to 0.
    EXPECT_EQ(last_error().code, 1);
    EXPECT_STREQ(ovk_devinfo_get_serial(info.get()), "7");
    EXPECT_EQ(last_error().code, 0);
}

TEST_F(DeviceEnumCApi, VanishedInterfaceKeepsItsSnapshotAndItsMapExpires)
{
    init();
    EnumHandle e;
    ASSERT_TRUE(ovk_devenum_create(e.out()));
    ASSERT_TRUE(ovk_devenum_update_interface_list(e.get()));
    ItfHandle gev;
    ASSERT_TRUE(ovk_devenum_get_devitf(e.get(), 0, gev.out()));
    // The snapshot has to be filled while the interface still exists, because the same update
    // fails once it is gone.
    ASSERT_TRUE(ovk_devitf_update_device_list(gev.get()));
    ASSERT_EQ(ovk_devitf_get_device_count(gev.get()), 2);

    MapHandle map;
    ASSERT_TRUE(ovk_devitf_get_property_map(gev.get(), map.out()));
    int64_t mtu = 0;
    // This read proves that the map worked beforehand, so the later failure can only come from the
    // removal.
    ASSERT_TRUE(ovk_propmap_get_value_int64(map.get(), "MaximumTransmissionUnit", &mtu));
    EXPECT_EQ(mtu, 1500);

    VirtcamControl control(producer);
    ASSERT_EQ(control({{"op", "remove_interface"}, {"id", "GEV0"}}), 0);
    // The next listing drops the interface from the enumerator.
    ASSERT_TRUE(ovk_devenum_update_interface_list(e.get()));
    // The count falls from 2 to 1, yet gev stays a valid handle to the interface that left, and
    // the rest of the test works on it.
    EXPECT_EQ(ovk_devenum_get_interface_count(e.get()), 1);

    EXPECT_FALSE(ovk_devitf_update_device_list(gev.get()));
    EXPECT_EQ(last_error().code, 16);
    EXPECT_EQ(last_message(), "Invalid interface_id");
    // A failed update must not clear the list: the two devices from before the removal remain
    // readable.
    EXPECT_EQ(ovk_devitf_get_device_count(gev.get()), 2);
    EXPECT_FALSE(ovk_devitf_get_property_map(gev.get(), nullptr));
    OVK_PROPERTY_MAP* none = nullptr;
    EXPECT_FALSE(ovk_devitf_get_property_map(gev.get(), &none));
    EXPECT_EQ(last_error().code, 16);
    // The transport layer's event thread may still be tearing the interface down.
    EXPECT_TRUE(wait_until([&] { return !ovk_propmap_get_value_int64(map.get(), "MaximumTransmissionUnit", &mtu); }));
    // This is the code left by the read that ended the wait. An expired map reports 13, whereas
    // asking the vanished interface for a new map reports 16.
    EXPECT_EQ(last_error().code, 13);

    InfoHandle info;
    // The old snapshot still hands out descriptions. Only the step from the description back to
    // its interface fails, and its message puts a prefix before the underlying text.
    ASSERT_TRUE(ovk_devitf_get_devinfo(gev.get(), 0, info.out()));
    ItfHandle found;
    EXPECT_FALSE(ovk_devinfo_get_devitf(info.get(), found.out()));
    EXPECT_EQ(last_error().code, 16);
    EXPECT_EQ(last_message(), "Failed to query interface for device: Invalid interface_id");
}

// Two updates of one handle list one after the other but may come back in
// either order. Here the first listing retires an interface whose event thread
// is held in a handler, so it waits for that thread after the enumerator lock;
// meanwhile a device arrives and a second update lists and installs it. The
// first update's listing, older, must not replace the second's.
TEST_F(DeviceEnumCApi, AnOlderListingNeverReplacesANewerOne)
{
    init();
    // Wrong locking would show up here as threads waiting for each other, so the test is given a
    // time limit.
    Watchdog dog(std::chrono::seconds(120), "two updates of one handle");
    EnumHandle e;
    ASSERT_TRUE(ovk_devenum_create(e.out()));
    ASSERT_TRUE(ovk_devenum_update_device_list(e.get()));
    ASSERT_EQ(ovk_devenum_get_device_count(e.get()), 3);
    ASSERT_TRUE(ovk_devenum_update_interface_list(e.get()));
    ItfHandle gev;
    ASSERT_TRUE(ovk_devenum_get_devitf(e.get(), 0, gev.out()));

    // The three flags form a handshake: armed lets just one call block, holding tells the test
    // that the thread is inside the handler, and release lets it leave.
    struct Gate {
        std::atomic<bool> armed{true}, holding{false}, release{false};
    } gate;
    // The lambda captures nothing, so that it converts to the plain function pointer the library
    // takes; its state arrives through user.
    auto hold_once = [](OVK_DEVICE_ENUM*, void* user) {
        auto& g = *static_cast<Gate*>(user);
        // exchange returns the old value, so the first call reads true and goes on to block, while
        // later calls read false and return at once.
        if (!g.armed.exchange(false))
            return;
        g.holding = true;
        (void)wait_until([&] { return g.release.load(); }, std::chrono::seconds(60));
    };
    ASSERT_TRUE(ovk_devenum_event_add_device_list_changed(e.get(), hold_once, &gate, nullptr));

    VirtcamControl control(producer);
    // U3V0's event thread now waits in the handler.
    ASSERT_EQ(control({{"op", "fire"}, {"module", "U3V0"}, {"type", 5}, {"event_id", 0x4002}, {"data", {1}}}), 0);
    // Going on earlier could retire the interface before its thread is held, and the first update
    // would then have nothing to wait for.
    ASSERT_TRUE(wait_until([&] { return gate.holding.load(); }));

    // The first update holds the enumerator lock in the producer long enough
    // that the transport layer's own update of the vanished interface gives up.
    ASSERT_EQ(control({{"op", "faults"},
                       {"list", {{{"entry", "TLUpdateInterfaceList"}, {"kind", "delay"}, {"delay_ms", 1500}, {"count", 1}}}}}),
              0);
    // Lets the main thread see whether the first update is still waiting, without joining its
    // thread.
    std::atomic<bool> first_done{false};
    std::thread first([&] {
        EXPECT_TRUE(ovk_devenum_update_device_list(e.get()));
        first_done = true;
    });
    // Cleans up when a failed assertion leaves the test early, because destroying a joinable
    // std::thread ends the program. The gate must open before the join: the first update waits for
    // the thread held in the handler. Being declared after gate and first, this object is
    // destroyed before them.
    struct Join {
        Gate& gate;
        std::thread& thread;
        ~Join()
        {
            gate.release = true;
            thread.join();
        }
    } join{gate, first};
    // Gives the first update time to enter the delayed producer call. With 300 of the 1500 ms
    // used, about 1200 ms remain for the removal below to fall within that call.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(control({{"op", "remove_interface"}, {"id", "U3V0"}}), 0);
    // Taking the enumerator lock without an update returns once the first
    // listing is done; it then waits for U3V0's thread.
    ASSERT_TRUE(ovk_devitf_update_device_list(gev.get()));
    // If the first update had already finished, the two updates would not overlap and the rest of
    // the test would prove nothing.
    EXPECT_FALSE(first_done.load());
    // Added after the first listing was taken, so only the second listing can contain serial
    // 31000007.
    ASSERT_EQ(control({{"op", "add_device"}, {"interface", "GEV0"}, {"device", {{"serial", "31000007"}}}}), 0);
    ASSERT_TRUE(ovk_devenum_update_device_list(e.get()));
    EXPECT_EQ(ovk_devenum_get_device_count(e.get()), 3); // GEV0's three, U3V0 gone

    gate.release = true;
    // The first update must have returned before the snapshot is read again, since it could
    // replace the newer list up to that moment.
    ASSERT_TRUE(wait_until([&] { return first_done.load(); }, std::chrono::seconds(30)));
    ASSERT_EQ(ovk_devenum_get_device_count(e.get()), 3);
    // The count alone is weak evidence, because the list taken at the start also had three
    // entries. The older listing would show only GEV0's two devices, and only the newest has this
    // serial.
    bool found = false;
    for (int i = 0; i < 3; ++i) {
        InfoHandle info;
        ASSERT_TRUE(ovk_devenum_get_devinfo(e.get(), i, info.out()));
        found = found || std::string(ovk_devinfo_get_serial(info.get())) == "31000007";
    }
    EXPECT_TRUE(found) << "the older listing replaced the newer one";
}

TEST_F(DeviceEnumCApi, InterfaceWithoutDocumentHasNoMap)
{
    // The interface's only document address is one that cannot be loaded.
    set_scenario({{"interfaces", {{{"id", "U3V0"}, {"type", "U3V"}, {"urls", {"bad_address"}}}}}});
    init();
    EnumHandle e;
    ASSERT_TRUE(ovk_devenum_create(e.out()));
    ASSERT_TRUE(ovk_devenum_update_interface_list(e.get()));
    ItfHandle itf;
    // A missing document does not hide the interface: it is still listed and can be fetched, and
    // only its map is refused.
    ASSERT_TRUE(ovk_devenum_get_devitf(e.get(), 0, itf.out()));
    OVK_PROPERTY_MAP* map = nullptr;
    EXPECT_FALSE(ovk_devitf_get_property_map(itf.get(), &map));
    EXPECT_EQ(last_error().code, 1);
    EXPECT_EQ(last_message(), "Property map not available for interface 'U3V0'");
    // Exactly one entry is expected, although the map was also requested after the listing.
    EXPECT_EQ(log_count("Failed to load GenICam document for interface 'U3V0', there will be no device list change "
                        "notifications"),
              1u);
}

// The counters are atomic because the library calls handlers on an event thread while the test
// thread polls them.
struct HandlerLog {
    std::atomic<int> calls{0};
    std::atomic<int> deletes{0};
};

void count_call(OVK_DEVICE_ENUM*, void* user) { ++static_cast<HandlerLog*>(user)->calls; }
void count_delete(void* user) { ++static_cast<HandlerLog*>(user)->deletes; }

TEST_F(DeviceEnumCApi, HandlersAreRegisteredOncePerPairAndReleasedOnce)
{
    init();
    // Declared outside the inner block, so that the logs outlive the handle and can be checked
    // after its release.
    HandlerLog first, second, never;
    {
        EnumHandle e;
        ASSERT_TRUE(ovk_devenum_create(e.out()));
        ASSERT_TRUE(ovk_devenum_event_add_device_list_changed(e.get(), count_call, &first, count_delete));
        // The function and the user pointer together identify a registration. The refused call
        // must not run its delete callback either, or first.deletes would end at 2 instead of 1.
        EXPECT_FALSE(ovk_devenum_event_add_device_list_changed(e.get(), count_call, &first, count_delete));
        EXPECT_EQ(last_error().code, 60);
        EXPECT_EQ(last_message(), "The specified handler is already registered");
        // The same function with another user pointer makes a different pair and is accepted.
        ASSERT_TRUE(ovk_devenum_event_add_device_list_changed(e.get(), count_call, &second, count_delete));

        EXPECT_FALSE(ovk_devenum_event_remove_device_list_changed(e.get(), count_call, &never));
        EXPECT_EQ(last_error().code, 61);
        EXPECT_EQ(last_message(), "The specified handler is not registered");
        // Removing a pair that is not registered releases nothing.
        EXPECT_EQ(never.deletes, 0);

        VirtcamControl control(producer);
        ASSERT_EQ(control({{"op", "add_device"}, {"interface", "GEV0"}, {"device", {{"serial", "31000003"}}}}), 0);
        // One added device leads to one call for each registered pair.
        ASSERT_TRUE(wait_until([&] { return first.calls == 1 && second.calls == 1; }));

        ASSERT_TRUE(ovk_devenum_event_remove_device_list_changed(e.get(), count_call, &second));
        // The delete callback has already run when the removal returns, so no waiting is needed
        // here.
        EXPECT_EQ(second.deletes, 1);
        // Listing does not notify.
        ASSERT_TRUE(ovk_devenum_update_device_list(e.get()));
        ASSERT_TRUE(ovk_devenum_update_interface_list(e.get()));
        EXPECT_EQ(first.calls, 1);
    }
    // Releasing the enumerator releases the handler still registered. The one removed earlier
    // stays at one delete and, being gone, got no further call.
    EXPECT_EQ(first.deletes, 1);
    EXPECT_EQ(second.deletes, 1);
    EXPECT_EQ(second.calls, 1);
}

// Both handlers receive the same SwapLog as their user pointer and differ only in the function,
// which is enough to make them distinct registrations.
struct SwapLog {
    HandlerLog first, second;
};

void count_second(OVK_DEVICE_ENUM*, void* user) { ++static_cast<SwapLog*>(user)->second.calls; }

// The first handler, on its first call, registers the second and removes itself.
void swap_handlers(OVK_DEVICE_ENUM* e, void* user)
{
    auto* log = static_cast<SwapLog*>(user);
    ++log->first.calls;
    // Adding from inside a call must not need a lock that the running dispatch holds, or this
    // would block.
    EXPECT_TRUE(ovk_devenum_event_add_device_list_changed(e, count_second, user, nullptr));
    // A removal normally waits for a running call to end. From within that very call it must
    // return without waiting, or the handler would wait for itself.
    EXPECT_TRUE(ovk_devenum_event_remove_device_list_changed(e, swap_handlers, user));
}

TEST_F(DeviceEnumCApi, HandlersMayAddAndRemoveHandlersWhileTheyRun)
{
    init();
    // Declared before the handle, so that it is destroyed after it and stays valid for as long as
    // a handler may run.
    SwapLog log;
    EnumHandle e;
    ASSERT_TRUE(ovk_devenum_create(e.out()));
    ASSERT_TRUE(ovk_devenum_event_add_device_list_changed(e.get(), swap_handlers, &log, nullptr));
    VirtcamControl control(producer);
    ASSERT_EQ(control({{"op", "add_device"}, {"interface", "GEV0"}, {"device", {{"serial", "31000004"}}}}), 0);
    ASSERT_TRUE(wait_until([&] { return log.first.calls == 1; }));
    ASSERT_EQ(control({{"op", "add_device"}, {"interface", "GEV0"}, {"device", {{"serial", "31000005"}}}}), 0);
    // At least one call, not exactly one: the second handler was added during the first
    // notification, and the test leaves open whether that same notification already reaches it.
    ASSERT_TRUE(wait_until([&] { return log.second.calls >= 1; }));
    EXPECT_EQ(log.first.calls, 1);
}

using PropHandle = Handle<OVK_PROPERTY, ovk_prop_unref>;

// U3V0's "FirmwareUpdateProgressPercent", which U3V0's event 0x4003 notifies.
void find_u3v_progress(OVK_DEVICE_ENUM* e, PropHandle& progress)
{
    ASSERT_TRUE(ovk_devenum_update_interface_list(e));
    // Fixes the expected listing, in which GEV0 has index 0 and U3V0 index 1; the type check below
    // confirms the choice.
    ASSERT_EQ(ovk_devenum_get_interface_count(e), 2);
    ItfHandle u3v;
    ASSERT_TRUE(ovk_devenum_get_devitf(e, 1, u3v.out()));
    ASSERT_EQ(ovk_devitf_get_tl_type(u3v.get()), OVK_TL_TYPE_USB3VISION);
    // The interface and map handles end with this function, so callers go on with the property
    // handle alone.
    MapHandle map;
    ASSERT_TRUE(ovk_devitf_get_property_map(u3v.get(), map.out()));
    ASSERT_TRUE(ovk_propmap_find(map.get(), "FirmwareUpdateProgressPercent", progress.out()));
}

// An interface's module event: 0x4002 its device list changed, 0x4003 firmware update progress.
GenTL::GC_ERROR fire(const VirtcamControl& control, const char* module, int event_id)
{
    // Returns the producer's result, 0 on success. The effect arrives on the interface's own event
    // thread, so callers wait for a flag afterwards.
    return control({{"op", "fire"}, {"module", module}, {"type", 5}, {"event_id", event_id}, {"data", {1, 0, 0, 0}}});
}

// A handler that lists again on GEV0's thread and a notification of U3V0's map
// that removes that handler on U3V0's thread, both at once.
struct RelistAndRemove {
    // A property notification receives no enumerator, so the pointer travels here. It is borrowed
    // from the test's handle.
    OVK_DEVICE_ENUM* e = nullptr;
    std::atomic<bool> listing{false}, removing{false}, removed{false};
    // Stays at -1 when the listing fails, which sets a failed update apart from an empty list.
    std::atomic<int> devices_seen{-1};
};

void relist_once(OVK_DEVICE_ENUM* e, void* user)
{
    auto& r = *static_cast<RelistAndRemove*>(user);
    // Only the first call lists. The flag also tells the test that GEV0's thread is now inside the
    // handler.
    if (r.listing.exchange(true))
        return;
    (void)wait_until([&] { return r.removing.load(); }, std::chrono::seconds(20));
    // Reached once the other callback has announced its removal, so that the listing retires U3V0
    // while U3V0's thread is busy in that callback.
    if (ovk_devenum_update_device_list(e))
        r.devices_seen = ovk_devenum_get_device_count(e);
}

void remove_relisting_handler(OVK_PROPERTY*, void* user)
{
    auto& r = *static_cast<RelistAndRemove*>(user);
    // Set before the removal begins, because relist_once waits for this flag. Set afterwards, each
    // callback would wait for the other until the handler's 20 seconds ran out.
    if (r.removing.exchange(true))
        return;
    // The handler runs on another thread: this returns once it has.
    r.removed = ovk_devenum_event_remove_device_list_changed(r.e, relist_once, user);
}

// The listing in the handler retires U3V0, whose event thread meanwhile waits
// for that very handler: the interface must go without the handler's thread
// waiting for U3V0's in turn.
TEST_F(DeviceEnumCApi, AListingHandlerMayRetireAnInterfaceWhoseThreadWaitsForIt)
{
    Watchdog dog(std::chrono::seconds(60), "a listing handler retiring an interface whose thread waits for it");
    RelistAndRemove r;
    EnumHandle e;
    ASSERT_NO_FATAL_FAILURE(start_without_interface_list_events(e));
    // Must be set before an event is fired, as the notification reads it on another thread.
    r.e = e.get();
    PropHandle progress;
    ASSERT_NO_FATAL_FAILURE(find_u3v_progress(e.get(), progress));
    ASSERT_TRUE(ovk_prop_event_add_notification(progress.get(), remove_relisting_handler, &r, nullptr));
    ASSERT_TRUE(ovk_devenum_event_add_device_list_changed(e.get(), relist_once, &r, nullptr));

    VirtcamControl control(producer);
    // With the transport layer's event missing, the library does not notice this yet. U3V0's event
    // thread keeps running and can still deliver the event fired below.
    ASSERT_EQ(control({{"op", "remove_interface"}, {"id", "U3V0"}}), 0);
    ASSERT_EQ(fire(control, "GEV0", 0x4002), 0);
    // Only when the handler is known to be running may U3V0 be fired, or the removal could succeed
    // without having to wait.
    ASSERT_TRUE(wait_until([&] { return r.listing.load(); }));
    ASSERT_EQ(fire(control, "U3V0", 0x4003), 0);
    ASSERT_TRUE(wait_until([&] { return r.removed.load(); }, std::chrono::seconds(30)));
    // The listing saw GEV0's two devices of the original three. The value is final here: removed
    // is set only after the handler returned, and the handler wrote the count before that.
    EXPECT_EQ(r.devices_seen, 2);
    EXPECT_EQ(ovk_devenum_get_interface_count(e.get()), 2); // not updated since
    ASSERT_TRUE(ovk_devenum_update_interface_list(e.get()));
    EXPECT_EQ(ovk_devenum_get_interface_count(e.get()), 1);
}

// A handler that lists again on GEV0's thread once U3V0 has reported a change
// of its own, which its thread then waits to pass on.
struct RelistAfterReport {
    // The test itself sets reported once the event is fired. U3V0's thread cannot announce itself,
    // because it is held up before its handler call starts.
    std::atomic<bool> listing{false}, reported{false}, listed{false};
    std::atomic<int> devices_seen{-1};
};

void relist_after_report(OVK_DEVICE_ENUM* e, void* user)
{
    auto& r = *static_cast<RelistAfterReport*>(user);
    // U3V0's own report may lead to a second call of this handler, which has to leave without
    // listing again.
    if (r.listing.exchange(true))
        return;
    (void)wait_until([&] { return r.reported.load(); }, std::chrono::seconds(20));
    // Gives U3V0's thread the time to reach this dispatch; no outcome depends on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (ovk_devenum_update_device_list(e))
        r.devices_seen = ovk_devenum_get_device_count(e);
    // Set even when the update failed, so the test goes on to the count and fails there on -1
    // instead of running into its timeout.
    r.listed = true;
}

// The listing in the handler retires U3V0 while U3V0's thread, in the
// notification that passes its own change on, waits for the handler's dispatch
// to end.
TEST_F(DeviceEnumCApi, AListingHandlerMayRetireAnInterfaceWhoseThreadWaitsForItsDispatch)
{
    Watchdog dog(std::chrono::seconds(60), "a listing handler retiring an interface whose thread waits for its dispatch");
    RelistAfterReport r;
    EnumHandle e;
    ASSERT_NO_FATAL_FAILURE(start_without_interface_list_events(e));
    ASSERT_TRUE(ovk_devenum_event_add_device_list_changed(e.get(), relist_after_report, &r, nullptr));

    VirtcamControl control(producer);
    ASSERT_EQ(control({{"op", "remove_interface"}, {"id", "U3V0"}}), 0);
    ASSERT_EQ(fire(control, "GEV0", 0x4002), 0);
    ASSERT_TRUE(wait_until([&] { return r.listing.load(); }));
    // Fired while GEV0's dispatch is still in the handler, so that U3V0's thread has a dispatch to
    // wait for.
    ASSERT_EQ(fire(control, "U3V0", 0x4002), 0);
    r.reported = true;
    ASSERT_TRUE(wait_until([&] { return r.listed.load(); }, std::chrono::seconds(30)));
    // listed is set after the count was stored, so the value can be read without further waiting.
    EXPECT_EQ(r.devices_seen, 2);
    // Waits for U3V0's own call, if its report still got through.
    EXPECT_TRUE(ovk_devenum_event_remove_device_list_changed(e.get(), relist_after_report, &r));
}

// A notification of U3V0's map that lists again on U3V0's thread and a handler
// on GEV0's thread that removes that notification, both at once.
struct ListInNotification {
    // The roles are reversed from RelistAndRemove: here the notification lists and the handler
    // removes. Each callback gets only its own object as an argument, so both pointers are kept
    // here, borrowed from the test's handles.
    OVK_DEVICE_ENUM* e = nullptr;
    OVK_PROPERTY* progress = nullptr;
    std::atomic<bool> handling{false}, listing{false}, removed{false};
    std::atomic<int> devices_seen{-1};
};

void list_in_notification(OVK_PROPERTY*, void* user)
{
    auto& r = *static_cast<ListInNotification*>(user);
    // Setting this flag before the listing starts is what lets the handler go on to its removal
    // while the notification is still running.
    if (r.listing.exchange(true))
        return;
    if (ovk_devenum_update_device_list(r.e))
        r.devices_seen = ovk_devenum_get_device_count(r.e);
}

void remove_listing_notification(OVK_DEVICE_ENUM*, void* user)
{
    auto& r = *static_cast<ListInNotification*>(user);
    // Tells the test that GEV0's thread is held, and keeps any further call from removing the
    // notification twice.
    if (r.handling.exchange(true))
        return;
    (void)wait_until([&] { return r.listing.load(); }, std::chrono::seconds(20));
    // The notification runs on another thread: this returns once it has.
    r.removed = ovk_prop_event_remove_notification(r.progress, list_in_notification, user);
}

// The listing in a notification of U3V0's map retires GEV0, whose thread
// meanwhile waits, in a device-list handler, for that notification to return.
TEST_F(DeviceEnumCApi, AListingNotificationMayRetireAnInterfaceWhoseThreadWaitsForIt)
{
    Watchdog dog(std::chrono::seconds(60), "a listing notification retiring an interface whose thread waits for it");
    ListInNotification r;
    EnumHandle e;
    ASSERT_NO_FATAL_FAILURE(start_without_interface_list_events(e));
    r.e = e.get();
    PropHandle progress;
    ASSERT_NO_FATAL_FAILURE(find_u3v_progress(e.get(), progress));
    r.progress = progress.get();
    ASSERT_TRUE(ovk_prop_event_add_notification(progress.get(), list_in_notification, &r, nullptr));
    ASSERT_TRUE(ovk_devenum_event_add_device_list_changed(e.get(), remove_listing_notification, &r, nullptr));

    VirtcamControl control(producer);
    // GEV0 is gone at the producer but not yet retired in the library, so the next event still
    // reaches its thread.
    ASSERT_EQ(control({{"op", "remove_interface"}, {"id", "GEV0"}}), 0);
    ASSERT_EQ(fire(control, "GEV0", 0x4002), 0);
    // GEV0's thread must be inside the handler before U3V0's notification starts to list, or the
    // listing could retire an idle thread.
    ASSERT_TRUE(wait_until([&] { return r.handling.load(); }));
    ASSERT_EQ(fire(control, "U3V0", 0x4003), 0);
    ASSERT_TRUE(wait_until([&] { return r.removed.load(); }, std::chrono::seconds(30)));
    // Only U3V0's single device is left. The removal returned after the notification had stored
    // this count.
    EXPECT_EQ(r.devices_seen, 1);
    // The notification is the only thing removed so far, so the device-list handler is still
    // registered and its removal must succeed.
    EXPECT_TRUE(ovk_devenum_event_remove_device_list_changed(e.get(), remove_listing_notification, &r));
}

TEST(DiscoveryTypes, TransportLayerTypeTextMustMatchExactly)
{
    // Near misses check that the comparison neither trims, ignores case nor accepts a prefix: "GEV
    // " with a trailing space, "gev" and "U3" all map to the unknown type, as does "CXP".
    const struct {
        const char* text;
        OVK_TL_TYPE type;
    } cases[] = {{"GEV", OVK_TL_TYPE_GIGEVISION}, {"U3V", OVK_TL_TYPE_USB3VISION}, {"GEV ", OVK_TL_TYPE_UNKNOWN},
                 {"gev", OVK_TL_TYPE_UNKNOWN},    {"U3", OVK_TL_TYPE_UNKNOWN},       {"", OVK_TL_TYPE_UNKNOWN},
                 {"CXP", OVK_TL_TYPE_UNKNOWN}};
    // The quotes in the failure text make a trailing space visible, so that "GEV " can be told
    // from "GEV".
    for (const auto& c : cases)
        EXPECT_EQ(ovk::impl::tl_type_from_text(c.text), c.type) << '"' << c.text << '"';
}

} // namespace
