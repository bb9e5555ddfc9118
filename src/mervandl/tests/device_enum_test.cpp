// The device enumerator over copies of the virtual camera: producers and
// interfaces found through GENICAM_GENTL64_PATH, device descriptions, lookups,
// opening, list-change notifications while devices and interfaces come and go,
// and the handles released in every order.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device_enum_support.h"
#include "mervandl/device_instance.h"
#include "mervandl/video_capture_device_enum.h"

namespace {

using namespace std::chrono_literals;
using namespace ovk::test;
using ovk::impl::DeviceInfo;
using ovk::impl::VideoCaptureDeviceEnum;

constexpr uint32_t ipv4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

// Gives each test one loaded library and one producer in folder "a" serving small_world(), but
// creates no enumerator. A test can therefore still replace the scenario or the search path,
// provided it does so before its first instance() call.
class DeviceEnumTest : public DiscoveryTest {
protected:
    void SetUp() override
    {
        // Has to come first: it creates dir_, below which add_producer(), use_folders() and init()
        // build their paths.
        DiscoveryTest::SetUp();
        set_scenario(small_world());
        producer = add_producer("a");
        use_folders({"a"});
        init();
    }
    // Path of the copy in folder "a". Tests compare its generic_string() with tl_path and hand it
    // to VirtcamControl to change the running producer.
    std::filesystem::path producer;
};

// Flattens each record to "tl_path|interface_id|device_id", so one vector comparison checks order
// as well as content and a mismatch prints readably. Other fields, such as the user name or
// addresses, are not compared.
std::vector<std::string> device_ids(const std::vector<DeviceInfo>& devices)
{
    std::vector<std::string> ids;
    for (const auto& d : devices)
        ids.push_back(d.tl_path + "|" + d.interface_id + "|" + d.device_id);
    return ids;
}

// Both copies serve the same scenario, so interface and device ids repeat and only tl_path tells
// the records apart. The expected size is 2 producers times 3 cameras, with the cameras in
// scenario order within each interface.
TEST_F(DeviceEnumTest, ListsEveryProducerInterfaceAndDeviceInOrder)
{
    const auto second = add_producer("b", "other.cti");
    use_folders({"b", "a"}); // the order of the search path does not matter, the path order does
    auto enumerator = VideoCaptureDeviceEnum::instance();
    const auto devices = enumerator->enum_devices();
    const std::string a = producer.generic_string();
    const std::string b = second.generic_string();
    EXPECT_EQ(device_ids(devices), (std::vector<std::string>{
                                       a + "|GEV0|GEV0-31000001", a + "|GEV0|GEV0-31000002", a + "|U3V0|U3V0-32000001",
                                       b + "|GEV0|GEV0-31000001", b + "|GEV0|GEV0-31000002", b + "|U3V0|U3V0-32000001"}));
    ASSERT_EQ(devices.size(), 6u);
    EXPECT_EQ(devices[0].model_name, devices[1].model_name);
    EXPECT_EQ(devices[0].ipv4_address, ipv4(192, 168, 10, 101));
    // The MAC is held as one integer with its first octet highest: 00:a0:b1:00:00:01 reads as
    // 0x00a0b1000001.
    EXPECT_EQ(devices[0].mac_address, 0x00a0b1000001u);
    EXPECT_EQ(devices[1].ipv4_address, ipv4(192, 168, 10, 102));
    EXPECT_EQ(devices[1].mac_address, 0x00a0b1000002u);
    // The U3V camera has no network addresses. The optionals must be empty, not zero, so that
    // callers can tell "none" from an address.
    EXPECT_FALSE(devices[2].ipv4_address.has_value());
    EXPECT_FALSE(devices[2].mac_address.has_value());

    const auto interfaces = enumerator->enum_interfaces();
    // Two producers with two interfaces each, grouped by producer: index 0 is GEV0 of the first
    // and index 3 is U3V0 of the second.
    ASSERT_EQ(interfaces.size(), 4u);
    EXPECT_EQ(interfaces[0].tl_path, a);
    EXPECT_EQ(interfaces[3].tl_path, b);
    EXPECT_EQ(interfaces[3].interface_id, "U3V0");
    // Index 4 is the second producer's GEV0-31000001. The first producer has a device of the same
    // id, so the whole record is passed, not just the id.
    EXPECT_TRUE(enumerator->contains_device(devices[4]));
}

TEST_F(DeviceEnumTest, ProducerFilesAreTriedOncePerEnumerator)
{
    {
        // The inner scope closes the stream, so the text is on disk before an enumerator tries to
        // load the file.
        std::ofstream broken(dir_ / "a" / "broken.cti");
        broken << "not a library";
    }
    // Naming the folder twice would offer each file twice; the counts of 1 below show that the
    // repeat is ignored.
    use_folders({"a", "a"});
    {
        // This scope makes the shared pointer the last holder. Leaving it destroys the enumerator,
        // which the second half of the test depends on.
        auto enumerator = VideoCaptureDeviceEnum::instance();
        // While someone holds the enumerator, instance() hands out the same object instead of
        // creating another.
        EXPECT_EQ(enumerator, VideoCaptureDeviceEnum::instance());
        (void)enumerator->enum_devices();
        (void)enumerator->enum_interfaces();
        // Three, not six: the repeated folder adds no second set of cameras, and the unloadable
        // file does not hide those of the good producer.
        EXPECT_EQ(enumerator->enum_devices().size(), 3u);
    }
    EXPECT_EQ(log_count("Failed to open TL DLL " + (dir_ / "a" / "broken.cti").generic_string()), 1u);
    EXPECT_EQ(log_count("Opening transport layer " + producer.generic_string()), 1u);
    // A new enumerator, once the last holder let the old one go, starts over.
    auto fresh = VideoCaptureDeviceEnum::instance();
    // The log accumulates over both enumerators, one attempt each. No listing was requested from
    // the new one, so creating it is enough to try the files.
    EXPECT_EQ(log_count("Failed to open TL DLL"), 2u);
    EXPECT_EQ(log_count("Opening transport layer " + producer.generic_string()), 2u);
}

TEST_F(DeviceEnumTest, NoProducersGiveEmptyLists)
{
    // The folder is never created, so this covers a search path that points nowhere: the result is
    // empty lists, not an error.
    use_folders({"empty"});
    auto enumerator = VideoCaptureDeviceEnum::instance();
    EXPECT_TRUE(enumerator->enum_devices().empty());
    EXPECT_TRUE(enumerator->enum_interfaces().empty());
    EXPECT_TRUE(enumerator->enum_producers().empty());
}

// Each query that fails is tied to a module, so the two cameras show different outcomes side by
// side: cam-a loses its model name, cam-b its user-defined name, and both still appear in the
// list.
TEST_F(DeviceEnumTest, DeviceQueriesFallBackWhenTheProducerCannotAnswer)
{
    // Replaces the fixture's world. This works after init() because the producer is first loaded
    // by the instance() call below.
    set_scenario({{"transport_layer", {{"vendor", ""}, {"model", ""}}},
                  {"interfaces",
                   {{{"id", "GEV0"},
                     {"type", "GEV"},
                     {"devices", {{{"id", "cam-a"}, {"serial", ""}, {"version", ""}}, {{"id", "cam-b"}}}}}}},
                  {"faults",
                   {{{"entry", "IFGetDeviceInfo"}, {"command", GenTL::DEVICE_INFO_MODEL}, {"module", "cam-a"}},
                    {{"entry", "IFGetDeviceInfo"}, {"command", GenTL::DEVICE_INFO_USER_DEFINED_NAME}, {"module", "cam-b"}},
                    // The interface refuses the selector: no addresses for any device.
                    {{"entry", "GCWritePort"}, {"module", "GEV0"}}}}});
    auto devices = VideoCaptureDeviceEnum::instance()->enum_devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].model_name, "cam-a");
    EXPECT_EQ(log_count("Failed to query model name from device 'cam-a', using device_id 'cam-a'"), 1u);
    // An answer that is empty counts as an answer: it is kept as it is, and the device id does not
    // take its place as it does for the failed model query.
    EXPECT_EQ(devices[0].serial, "");
    EXPECT_EQ(devices[0].version, "");
    // The device id that replaced the model name above does not find its way into the unique name.
    EXPECT_EQ(devices[0].unique_name, "--");
    // An empty name that the producer reported stays a present, empty value. Only cam-b, whose
    // query failed, has no value at all, so the two cases remain distinguishable.
    EXPECT_EQ(devices[0].user_id, std::optional<std::string>(""));
    EXPECT_FALSE(devices[1].user_id.has_value());
    for (const auto& d : devices) {
        EXPECT_FALSE(d.ipv4_address.has_value());
        EXPECT_FALSE(d.mac_address.has_value());
    }
}

TEST_F(DeviceEnumTest, LookupsByDescription)
{
    auto enumerator = VideoCaptureDeviceEnum::instance();
    const auto devices = enumerator->enum_devices();
    ASSERT_FALSE(devices.empty());

    // Each copy differs from a valid record in a single field, so the error can only come from
    // that field.
    DeviceInfo unknown_tl = devices[0];
    unknown_tl.tl_path = "/nowhere/gone.cti";
    DeviceInfo unknown_itf = devices[0];
    unknown_itf.interface_id = "GEV9";
    // The entries refer to the two records above instead of copying them, so those must outlive
    // the array.
    const struct {
        const char* what;
        const DeviceInfo& info;
        const char* message;
    } cases[] = {{"tl", unknown_tl, "Invalid tl_path"}, {"interface", unknown_itf, "Invalid interface_id"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto found = enumerator->find_interface(c.info);
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error().code(), 16);
        EXPECT_EQ(found.error().message(), c.message);
        // The device id in the record is valid, yet opening must stop at the producer or interface
        // and report the same code and message as the lookup.
        auto opened = enumerator->open_device(c.info);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().code(), 16);
        EXPECT_EQ(opened.error().message(), c.message);
    }

    // An interface that appeared since the last update is found through one update.
    VirtcamControl control(producer);
    ASSERT_EQ(control({{"op", "add_interface"}, {"interface", {{"id", "GEV5"}, {"type", "GEV"}}}}), 0);
    // The record still carries a device id from GEV0. The lookup succeeds all the same, as it goes
    // by producer path and interface id and does not require the device to be on that interface.
    DeviceInfo on_new = devices[0];
    on_new.interface_id = "GEV5";
    auto found = enumerator->find_interface(on_new);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_EQ(found->tl_type, OVK_TL_TYPE_GIGEVISION);
    auto listed = enumerator->enum_interface_devices(*found);
    // An interface without devices is a success with an empty list; a caller must not treat
    // emptiness as an error.
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(listed->empty());
}

TEST_F(DeviceEnumTest, OpeningADeviceThatIsOpenElsewhereReturnsTheProducersRefusal)
{
    auto enumerator = VideoCaptureDeviceEnum::instance();
    const auto devices = enumerator->enum_devices();
    ASSERT_FALSE(devices.empty());
    // The producer refuses the exclusive open as it does for a camera that
    // another program holds.
    VirtcamControl control(producer);
    // The refusal is switched on after the listing, in the running producer, so the record being
    // opened is a current one.
    ASSERT_EQ(control({{"op", "faults"},
                       {"list",
                        {{{"entry", "IFOpenDevice"},
                          {"code", GenTL::GC_ERR_RESOURCE_IN_USE},
                          {"text", "Device is already open"}}}}}),
              0);
    auto opened = enumerator->open_device(devices[0]);
    ASSERT_FALSE(opened.has_value());
    // The producer's code reaches the caller through map_gentl_error(), while its text is kept and
    // appended to a fixed prefix.
    EXPECT_EQ(opened.error().code(), ovk::impl::map_gentl_error(GenTL::GC_ERR_RESOURCE_IN_USE));
    EXPECT_EQ(opened.error().message(), "Failed to open device: Device is already open");
    // A refused open must not drop the device from the list, since it can become available later.
    EXPECT_EQ(device_ids(enumerator->enum_devices()), device_ids(devices));
}

TEST_F(DeviceEnumTest, AnOpenDeviceKeepsTheEnumeratorAndIsExclusive)
{
    VirtcamControl control(producer);
    std::shared_ptr<ovk::impl::DeviceInstance> device;
    // Both are declared outside the block so that they survive the local enumerator pointer;
    // afterwards the device is the only thing left holding it.
    DeviceInfo info;
    {
        auto enumerator = VideoCaptureDeviceEnum::instance();
        info = enumerator->enum_devices().at(2);
        auto opened = enumerator->open_device(info);
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        // Moving empties the result object, which leaves a single owner. The reset() below then
        // really is the last release.
        device = std::move(*opened);
        ASSERT_NE(device->info(), nullptr);
        EXPECT_TRUE(device->info()->same_device(info));

        // A second open of the same camera is the producer's refusal.
        auto again = enumerator->open_device(info);
        ASSERT_FALSE(again.has_value());
        // Searching backwards from position 0 tests for a prefix. The rest of the message is the
        // producer's own text and is not fixed here.
        EXPECT_EQ(again.error().message().rfind("Failed to open device: ", 0), 0u) << again.error().message();
    }
    // The device alone keeps the enumerator, and with it the producer.
    EXPECT_EQ(control({{"op", "set"}}), 0);
    // Control calls succeed only while the producer is loaded, so a "set" without values serves as
    // a probe. No wait follows the reset: the unload has to be complete when it returns.
    device.reset();
    EXPECT_NE(control({{"op", "set"}}), 0);
}

TEST_F(DeviceEnumTest, AnOpenDeviceFindsTheInterfaceItWasFoundOn)
{
    auto enumerator = VideoCaptureDeviceEnum::instance();
    const auto devices = enumerator->enum_devices();
    ASSERT_EQ(devices.size(), 3u);
    // One camera of each transport type, so an implementation that reports the first interface for
    // every device would fail on the second round.
    for (const DeviceInfo& info : {devices[0], devices[2]}) {
        SCOPED_TRACE(info.device_id);
        auto opened = enumerator->open_device(info);
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        auto found = (*opened)->find_interface();
        ASSERT_TRUE(found.has_value()) << found.error().message();
        auto expected = enumerator->find_interface(info);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(found->tl_path, info.tl_path);
        EXPECT_EQ(found->interface_id, info.interface_id);
        EXPECT_EQ(found->display_name, expected->display_name);
        EXPECT_EQ(found->tl_type, expected->tl_type);
    }
    // The loop only compares two lookups with each other and would pass if both gave the same
    // wrong type; this pins the type itself.
    EXPECT_EQ(enumerator->find_interface(devices[2])->tl_type, OVK_TL_TYPE_USB3VISION);
}

TEST_F(DeviceEnumTest, OpeningUpdatesFirstSoALaterProducerIsKnown)
{
    auto enumerator = VideoCaptureDeviceEnum::instance();
    ASSERT_EQ(enumerator->enum_devices().size(), 3u);
    const auto later = add_producer("b");
    use_folders({"a", "b"});
    // The second copy serves the same scenario, so the interface and device ids of this record
    // exist there too and only the path needs changing.
    DeviceInfo info = enumerator->enum_devices().front();
    // A record that names the new producer, which no listing has loaded yet.
    info.tl_path = later.generic_string();
    auto opened = enumerator->open_device(info);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_EQ((*opened)->info()->tl_path, later.generic_string());
}

// Counts calls that arrive on other threads while the test thread polls, hence the atomic. The
// function from fn() keeps a pointer to this object, so the object must stay in place for as long
// as the handler can be called.
struct Counter {
    std::atomic<int> n{0};
    std::function<void()> fn() { return [this] { ++n; }; }
};

TEST_F(DeviceEnumTest, ListChangesReachHandlersWhileDevicesAndInterfacesComeAndGo)
{
    auto enumerator = VideoCaptureDeviceEnum::instance();
    Counter devices, interfaces;
    // Device and interface changes have separate registries, each with its own token, and a
    // handler can only be removed from its registry with that token.
    auto device_token = enumerator->add_list_changed_handler(devices.fn());
    auto interface_token = enumerator->add_interface_list_changed_handler(interfaces.fn());
    ASSERT_NE(device_token, nullptr);
    ASSERT_NE(interface_token, nullptr);
    VirtcamControl control(producer);

    ASSERT_EQ(control({{"op", "add_device"}, {"interface", "GEV0"}, {"device", {{"serial", "31000009"}}}}), 0);
    // Notifications arrive asynchronously, so each step waits for its exact count before the next
    // change. The device count goes 1 for the added camera, 2 for the removed one, 3 for the new
    // interface, 4 for the camera on it and 5 for the interface's removal.
    ASSERT_TRUE(wait_until([&] { return devices.n == 1; }));
    ASSERT_EQ(control({{"op", "remove_device"}, {"id", "GEV0-31000001"}}), 0);
    ASSERT_TRUE(wait_until([&] { return devices.n == 2; }));
    EXPECT_EQ(interfaces.n, 0);

    // A new interface: both registries hear of it, and it reports its own changes.
    ASSERT_EQ(control({{"op", "add_interface"}, {"interface", {{"id", "U3V7"}, {"type", "U3V"}}}}), 0);
    ASSERT_TRUE(wait_until([&] { return interfaces.n == 1 && devices.n == 3; }));
    ASSERT_EQ(control({{"op", "add_device"}, {"interface", "U3V7"}, {"device", {{"serial", "1"}}}}), 0);
    ASSERT_TRUE(wait_until([&] { return devices.n == 4; }));
    ASSERT_EQ(control({{"op", "remove_interface"}, {"id", "U3V7"}}), 0);
    ASSERT_TRUE(wait_until([&] { return interfaces.n == 2 && devices.n == 5; }));

    // Listings never notify.
    (void)enumerator->enum_devices();
    (void)enumerator->enum_interfaces();
    // That nothing happens cannot be polled for, so a late notification gets 50 ms to show up
    // before the counts are compared.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(devices.n, 5);
    EXPECT_EQ(interfaces.n, 2);

    EXPECT_TRUE(enumerator->remove_list_changed_handler(device_token));
    // Removing a token twice is harmless and reported as false.
    EXPECT_FALSE(enumerator->remove_list_changed_handler(device_token));
    EXPECT_TRUE(enumerator->remove_interface_list_changed_handler(interface_token));
}

// Handlers that list again while interfaces come and go, on the threads of
// the very interfaces that vanish.
TEST_F(DeviceEnumTest, HandlersThatListAgainDoNotDeadlockWhileInterfacesComeAndGo)
{
    // A deadlock would hang the test instead of failing it; the watchdog puts a limit on that.
    Watchdog watchdog(60s, "re-listing handlers");
    auto enumerator = VideoCaptureDeviceEnum::instance();
    std::atomic<int> listings{0};
    auto token = enumerator->add_list_changed_handler([&] {
        (void)enumerator->enum_devices();
        // Incremented after the listing has returned, so every count stands for a handler that got
        // through, not merely one that started.
        ++listings;
    });
    VirtcamControl control(producer);
    for (int i = 0; i < 10; ++i) {
        // Ids run from GEV10 to GEV19, clear of GEV0. Nothing waits between the steps, so an
        // interface may be removed while its event is still being handled.
        const std::string id = "GEV" + std::to_string(10 + i);
        ASSERT_EQ(control({{"op", "add_interface"}, {"interface", {{"id", id}, {"type", "GEV"}}}}), 0);
        ASSERT_EQ(control({{"op", "add_device"}, {"interface", id}, {"device", {{"serial", "5"}}}}), 0);
        ASSERT_EQ(control({{"op", "remove_interface"}, {"id", id}}), 0);
    }
    // Thirty changes are made but only ten completed listings are required, because an event that
    // waits too long for the enumerator's lock is dropped.
    ASSERT_TRUE(wait_until([&] { return listings >= 10; }, 20s));
    EXPECT_TRUE(enumerator->remove_list_changed_handler(token));
    EXPECT_EQ(enumerator->enum_interfaces().size(), 2u);
}

TEST_F(DeviceEnumTest, AHandlerMayRetireItsOwnInterface)
{
    // Without the transport layer's event the vanished interface is only seen
    // by the next listing, which its own handler runs.
    set_scenario({{"interfaces", small_world()["interfaces"]},
                  {"faults", {{{"entry", "GCRegisterEvent"}, {"command", GenTL::EVENT_MODULE}, {"count", 1}}}}});
    Watchdog watchdog(30s, "a handler retiring its own interface");
    auto enumerator = VideoCaptureDeviceEnum::instance();
    std::atomic<int> calls{0};
    // Starts at a count this world cannot produce, so the value 1 below must come from the
    // handler's listing.
    std::atomic<size_t> seen{99};
    auto token = enumerator->add_list_changed_handler([&] {
        // Stored before calls is incremented: once the test sees the call, the size is there to
        // read.
        seen = enumerator->enum_interfaces().size();
        ++calls;
    });
    VirtcamControl control(producer);
    // The removal has to precede the fired event. In the other order the handler could list while
    // U3V0 still exists and would retire nothing.
    ASSERT_EQ(control({{"op", "remove_interface"}, {"id", "U3V0"}}), 0);
    ASSERT_EQ(control({{"op", "fire"}, {"module", "U3V0"}, {"type", 5}, {"event_id", 0x4002}, {"data", {1, 0, 0, 0}}}), 0);
    ASSERT_TRUE(wait_until([&] { return calls == 1; }));
    EXPECT_EQ(seen, 1u);
    EXPECT_TRUE(enumerator->remove_list_changed_handler(token));
}

// The listing holds the lock for about 400 ms and the event arrives about 50 ms in. It gives up at
// about 250 ms, well before the lock is free, so neither registry is notified.
TEST_F(DeviceEnumTest, InterfaceListEventWaitingLongerThan200MsForTheLockIsDropped)
{
    auto enumerator = VideoCaptureDeviceEnum::instance();
    Counter devices, interfaces;
    auto device_token = enumerator->add_list_changed_handler(devices.fn());
    auto interface_token = enumerator->add_interface_list_changed_handler(interfaces.fn());
    VirtcamControl control(producer);
    ASSERT_EQ(control({{"op", "faults"},
                       {"list", {{{"entry", "IFUpdateDeviceList"}, {"kind", "delay"}, {"delay_ms", 400}, {"count", 1}}}}}),
              0);
    std::thread lister([&] { (void)enumerator->enum_devices(); }); // holds the lock for 400 ms
    // Lets the lister reach the delayed call first; otherwise the event could take the lock
    // without waiting.
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(control({{"op", "add_interface"}, {"interface", {{"id", "GEV8"}, {"type", "GEV"}}}}), 0);
    lister.join();
    // Leaves time for a notification that was merely late, so that zero means dropped.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(interfaces.n, 0);
    EXPECT_EQ(devices.n, 0);
    // The next listing sees the interface, still without a notification.
    EXPECT_EQ(enumerator->enum_interfaces().size(), 3u);
    EXPECT_EQ(interfaces.n, 0);
    enumerator->remove_list_changed_handler(device_token);
    enumerator->remove_interface_list_changed_handler(interface_token);
}

// The handles keep the enumerator, and with it the producer, until the last of
// them goes, whatever the order.
TEST_F(DeviceEnumTest, HandlesReleasedInEveryOrderUnloadTheProducerWithTheLast)
{
    VirtcamControl control(producer);
    const nlohmann::json ping = {{"op", "set"}};
    // Indexes into release[] below: 0 enumerator, 1 device info, 2 interface, 3 property map. It
    // starts sorted because next_permutation() stops after the highest order; from here it visits
    // all 24.
    std::vector<int> order = {0, 1, 2, 3};
    do {
        OVK_DEVICE_ENUM* e = nullptr;
        ASSERT_TRUE(ovk_devenum_create(&e));
        ASSERT_TRUE(ovk_devenum_update_device_list(e));
        ASSERT_TRUE(ovk_devenum_update_interface_list(e));
        OVK_DEVICE_INFO* info = nullptr;
        OVK_INTERFACE* itf = nullptr;
        OVK_PROPERTY_MAP* map = nullptr;
        ASSERT_TRUE(ovk_devenum_get_devinfo(e, 0, &info));
        ASSERT_TRUE(ovk_devenum_get_devitf(e, 0, &itf));
        ASSERT_TRUE(ovk_devitf_get_property_map(itf, &map));
        const std::function<void()> release[] = {[&] { ovk_devenum_unref(e); }, [&] { ovk_devinfo_unref(info); },
                                                 [&] { ovk_devitf_unref(itf); }, [&] { ovk_propmap_unref(map); }};
        for (size_t i = 0; i < order.size(); ++i) {
            // The map handle holds nothing: with only it left, the producer is gone.
            const bool holder_left = std::any_of(order.begin() + static_cast<long>(i), order.end(),
                                                 [](int k) { return k != 3; });
            // Checked before the release of step i, with the handles from i onward still held. For
            // the order 0, 1, 2, 3 the probe succeeds at steps 0 to 2 and fails at step 3. The map
            // must then still be releasable with its producer gone.
            EXPECT_EQ(control(ping) == 0, holder_left) << "step " << i;
            release[order[i]]();
        }
        EXPECT_NE(control(ping), 0);
    } while (std::next_permutation(order.begin(), order.end()));
}

void drop_handle(OVK_DEVICE_ENUM* e, void* done)
{
    ovk_devenum_unref(e);
    // Set after the unref, so the flag says that the release returned on the event thread, not
    // just that the handler was entered.
    static_cast<std::atomic<bool>*>(done)->store(true);
}

// The last reference to the enumerator handle, and with it to the enumerator,
// dropped by a handler on the interface's own event thread.
TEST_F(DeviceEnumTest, AHandlerMayDropTheLastHandleOnItsOwnThread)
{
    Watchdog watchdog(30s, "a handler dropping the last handle");
    VirtcamControl control(producer);
    std::atomic<bool> done{false};
    // A plain pointer, not an EnumHandle: the handler gives up this reference, and a second
    // release at the end of the scope would be one too many.
    OVK_DEVICE_ENUM* e = nullptr;
    ASSERT_TRUE(ovk_devenum_create(&e));
    ASSERT_TRUE(ovk_devenum_event_add_device_list_changed(e, drop_handle, &done, nullptr));
    ASSERT_EQ(control({{"op", "add_device"}, {"interface", "GEV0"}, {"device", {{"serial", "3"}}}}), 0);
    ASSERT_TRUE(wait_until([&] { return done.load(); }));
    // The producer goes once the event threads have ended.
    ASSERT_TRUE(wait_until([&] { return control({{"op", "set"}}) != 0; }));
    // A new enumerator starts from scratch.
    EnumHandle again;
    ASSERT_TRUE(ovk_devenum_create(again.out()));
    ASSERT_TRUE(ovk_devenum_update_device_list(again.get()));
    // Three, not four: the camera added above existed only in the unloaded producer, and the
    // freshly loaded one starts from the scenario again.
    EXPECT_EQ(ovk_devenum_get_device_count(again.get()), 3);
}

} // namespace
