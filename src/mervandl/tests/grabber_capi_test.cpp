// The grabber's C functions: argument checks, queries and device-lost
// registrations, with and without a camera.
#include <gtest/gtest.h>

#include "grabber_test_support.h"

using namespace ovk::test;

namespace {

// Calls the grabber's C entry points with and without an open camera and compares return values,
// error codes, message texts, log lines and out parameters. The fixture's start() must run before
// the shared grabber is used, and open_first() then opens a camera on it, so a test picks its
// state by which of the two it has run. A refused call is judged by the last error, read before
// another failing call can replace it. The device-lost test hands a DeleterLog to a registration
// as its context and counts how often the deleter reaches it.
struct DeleterLog {
    int deleted = 0;
};
// Passed as the deleter of a registration, it receives that registration's context, so the count
// tells how many registrations with this context have ended.
void count_deleted(void* user) { ++static_cast<DeleterLog*>(user)->deleted; }
void ignore_loss(OVK_GRABBER*, void*) {}
// Does the same as ignore_loss but is a second function, so a registration can differ in the
// handler alone while the context stays the same.
void other_ignore_loss(OVK_GRABBER*, void*) {}

TEST_F(GrabberTest, CreateBeforeInitialisationStoresNothing)
{
    // A marker that is neither null nor a real object tells an untouched out parameter from one
    // that was set to null. It is only compared, not dereferenced.
    OVK_GRABBER* g = reinterpret_cast<OVK_GRABBER*>(1);
    EXPECT_FALSE(ovk_grabber_create(&g));
    EXPECT_EQ(last_error().code, 5);
    EXPECT_EQ(g, reinterpret_cast<OVK_GRABBER*>(1));
    // Null is accepted by both reference calls: ref hands it back and unref does nothing with it.
    EXPECT_EQ(ovk_grabber_ref(nullptr), nullptr);
    ovk_grabber_unref(nullptr);
}

TEST_F(GrabberTest, ArgumentChecksComeFirstAndNameTheArgument)
{
    start();
    struct Case {
        const char* name;
        std::function<bool()> call;
        const char* message;
    };
    // Valid targets for the calls further down that must get past the argument checks and fail on
    // the missing device instead.
    OVK_SINK* sink_out = nullptr;
    OVK_DISPLAY* display_out = nullptr;
    OVK_STREAM_STATS stats{};
    OVK_STREAM_STATS_V2 stats2{};
    OVK_DBG_BUFFER_STATS bstats{};
    OVK_PROPERTY_MAP* map = nullptr;
    OVK_DEVICE_INFO* info = nullptr;
    // No device is open here, so many of these calls have two reasons to fail. For example, the
    // stats call with a null target must answer "stats == NULL" and not "No device opened". Where
    // both arguments are null, as in the first open case, the grabber is the one named.
    const Case cases[] = {
        {"create", [&] { return ovk_grabber_create(nullptr); }, "ppGrabber == NULL"},
        {"open", [&] { return ovk_grabber_device_open(nullptr, nullptr); }, "pGrabber == NULL"},
        {"open dev", [&] { return ovk_grabber_device_open(grabber, nullptr); }, "dev == NULL"},
        {"close", [&] { return ovk_grabber_device_close(nullptr); }, "pGrabber == NULL"},
        {"get display", [&] { return ovk_grabber_get_display(nullptr, &display_out); }, "pGrabber == NULL"},
        {"get display out", [&] { return ovk_grabber_get_display(grabber, nullptr); }, "ppDisplay == NULL"},
        {"get sink out", [&] { return ovk_grabber_get_sink(grabber, nullptr); }, "ppSink == NULL"},
        {"setup nothing", [&] { return ovk_grabber_stream_setup(grabber, nullptr, nullptr, true); },
         "sink == NULL && display == NULL"},
        {"stop", [&] { return ovk_grabber_stream_stop(nullptr); }, "pGrabber == NULL"},
        {"start acq", [&] { return ovk_grabber_acquisition_start(nullptr); }, "pGrabber == NULL"},
        {"stop acq", [&] { return ovk_grabber_acquisition_stop(nullptr); }, "pGrabber == NULL"},
        {"stats", [&] { return ovk_grabber_get_stream_stats(grabber, nullptr); }, "stats == NULL"},
        {"stats v2", [&] { return ovk_grabber_get_stream_stats_v2(nullptr, &stats2); }, "pGrabber == NULL"},
        {"buffer stats", [&] { return ovk_dbg_grabber_device_buffer_stats(grabber, nullptr); }, "stats == NULL"},
        {"map", [&] { return ovk_grabber_device_get_property_map(grabber, nullptr); }, "ppPropertyMap == NULL"},
        {"driver map", [&] { return ovk_grabber_driver_get_property_map(nullptr, &map); }, "pGrabber == NULL"},
        {"get device", [&] { return ovk_grabber_get_device(grabber, nullptr); }, "ppDev == NULL"},
        {"add lost", [&] { return ovk_grabber_event_add_device_lost(grabber, nullptr, nullptr, nullptr); },
         "handler == NULL"},
        {"remove lost", [&] { return ovk_grabber_event_remove_device_lost(nullptr, ignore_loss, nullptr); },
         "pGrabber == NULL"},
        {"by id", [&] { return ovk_grabber_device_open_by_identifier(grabber, nullptr); }, "identifier == NULL"},
        {"by empty id", [&] { return ovk_grabber_device_open_by_identifier(grabber, ""); }, "identifier == \"\""},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.call()) << c.name;
        // Code 7 stands for every refused argument in the table, so only the message tells which
        // argument it was.
        EXPECT_EQ(last_error().code, 7) << c.name;
        EXPECT_EQ(last_message(), c.message) << c.name;
    }

    // Without a device.
    for (auto call : std::initializer_list<std::function<bool()>>{
             [&] { return ovk_grabber_get_stream_stats(grabber, &stats); },
             [&] { return ovk_dbg_grabber_transform_buffer_stats(grabber, &bstats); },
             [&] { return ovk_grabber_device_get_property_map(grabber, &map); },
             [&] { return ovk_grabber_get_device(grabber, &info); },
             [&] { return ovk_grabber_acquisition_start(grabber); },
             [&] { return ovk_grabber_acquisition_stop(grabber); }}) {
        // With their arguments in order the calls reach the device check, which gives code 3 and
        // one common message.
        EXPECT_FALSE(call());
        EXPECT_EQ(last_error().code, 3);
        EXPECT_EQ(last_message(), "No device opened");
    }
    // Asking for the sink needs no device: the call succeeds and reports that there is none by a
    // null pointer.
    EXPECT_TRUE(ovk_grabber_get_sink(grabber, &sink_out));
    EXPECT_EQ(sink_out, nullptr);
    // Closing and stopping with nothing open count as success and leave one log line each, so
    // cleanup code may call them without asking for the state first.
    EXPECT_TRUE(ovk_grabber_device_close(grabber));
    EXPECT_EQ(log_count("Requested device close without a device opened, ignoring"), 1u);
    EXPECT_TRUE(ovk_grabber_stream_stop(grabber));
    EXPECT_EQ(log_count("Requested stream stop without a device opened, ignoring"), 1u);
}

TEST_F(GrabberTest, QueriesNeverTouchTheLastError)
{
    start();
    // Plants a known error. A query that set or cleared the last error would replace this code 3.
    ovk_grabber_acquisition_start(grabber); // code 3
    // The list is built before the loop body first runs, so all six queries have been made by
    // then. A null grabber answers false like a closed one, without the code 7 other calls give
    // for it.
    for (bool answer : {ovk_grabber_is_device_open(nullptr), ovk_grabber_is_device_valid(nullptr),
                        ovk_grabber_is_streaming(nullptr), ovk_grabber_is_acquisition_active(nullptr),
                        ovk_grabber_is_device_open(grabber), ovk_grabber_is_streaming(grabber)})
        EXPECT_FALSE(answer);
    EXPECT_EQ(last_error().code, 3);
    open_first();
    EXPECT_TRUE(ovk_grabber_is_device_open(grabber));
    EXPECT_TRUE(ovk_grabber_is_device_valid(grabber));
    EXPECT_FALSE(ovk_grabber_is_streaming(grabber));
}

TEST_F(GrabberTest, OpenChecksTheArgumentBeforeTheState)
{
    start();
    open_first();
    // A device is already open, so both the null argument and the state would refuse this call.
    // The message shows that the argument wins.
    EXPECT_FALSE(ovk_grabber_device_open(grabber, nullptr));
    EXPECT_EQ(last_message(), "dev == NULL");

    OVK_DEVICE_INFO* info = nullptr;
    // The caller owns the returned info and gives it back at the end of the test. It stays usable
    // for the second grabber in between.
    ASSERT_TRUE(ovk_grabber_get_device(grabber, &info));
    EXPECT_STREQ(ovk_devinfo_get_serial(info), "31000001");
    EXPECT_FALSE(ovk_grabber_device_open(grabber, info));
    EXPECT_EQ(last_error().code, 3);
    EXPECT_EQ(last_message(), "The grabber already has a device opened");

    // The same device cannot be opened twice: the enumerator's error comes back unchanged.
    OVK_GRABBER* second = nullptr;
    ASSERT_TRUE(ovk_grabber_create(&second));
    EXPECT_FALSE(ovk_grabber_device_open(second, info));
    // Only the presence of an error is checked, since the code is the enumerator's and not the
    // grabber's own.
    EXPECT_NE(last_error().code, 0);
    // A failed open leaves the grabber without a device, so it can be released without a close.
    EXPECT_FALSE(ovk_grabber_is_device_open(second));
    ovk_grabber_unref(second);
    ovk_devinfo_unref(info);
}

TEST_F(GrabberTest, PropertyMapHandlesDoNotOutliveTheDevice)
{
    start();
    open_first();
    MapHandle camera, driver;
    ASSERT_TRUE(ovk_grabber_device_get_property_map(grabber, camera.out()));
    ASSERT_TRUE(ovk_grabber_driver_get_property_map(grabber, driver.out()));
    int64_t width = 0;
    ASSERT_TRUE(ovk_propmap_get_value_int64(camera.get(), "Width", &width));
    EXPECT_EQ(width, 64);
    char serial[64] = {};
    size_t len = sizeof serial;
    EXPECT_TRUE(ovk_propmap_get_value_string(driver.get(), "DeviceSerialNumber", serial, &len));

    // Both map handles are still held here. They do not keep the device open: the close succeeds
    // and the handles merely stop working.
    ASSERT_TRUE(ovk_grabber_device_close(grabber));
    EXPECT_FALSE(ovk_propmap_get_value_int64(camera.get(), "Width", &width));
    // An old handle reports code 13, while asking the grabber for a new map after the close fails
    // with "No device opened".
    EXPECT_EQ(last_error().code, 13);
    MapHandle again;
    EXPECT_FALSE(ovk_grabber_device_get_property_map(grabber, again.out()));
    EXPECT_EQ(last_message(), "No device opened");
}

TEST_F(GrabberTest, DeviceLostRegistrations)
{
    start();
    DeleterLog a, b, never;
    EXPECT_TRUE(ovk_grabber_event_add_device_lost(grabber, ignore_loss, &a, count_deleted));
    // Handler and context together identify a registration. The deleter is not part of that key,
    // so passing null instead of count_deleted does not make this a new one.
    EXPECT_FALSE(ovk_grabber_event_add_device_lost(grabber, ignore_loss, &a, nullptr));
    EXPECT_EQ(last_error().code, 60);
    EXPECT_EQ(last_message(), "The specified handler is already registered");
    EXPECT_EQ(a.deleted, 0); // a refused registration runs no deleter
    // Changing either half of the key is enough. After the next two calls the list holds
    // ignore_loss with a, ignore_loss with b, and other_ignore_loss with a.
    EXPECT_TRUE(ovk_grabber_event_add_device_lost(grabber, ignore_loss, &b, count_deleted));
    EXPECT_TRUE(ovk_grabber_event_add_device_lost(grabber, other_ignore_loss, &a, count_deleted));

    // The handler is registered, but with another context, so nothing matches and nothing is
    // removed.
    EXPECT_FALSE(ovk_grabber_event_remove_device_lost(grabber, other_ignore_loss, &never));
    EXPECT_EQ(last_error().code, 61);
    EXPECT_EQ(last_message(), "The specified handler is not registered");
    EXPECT_EQ(never.deleted, 0);

    EXPECT_TRUE(ovk_grabber_event_remove_device_lost(grabber, ignore_loss, &b));
    // The deleter has run by the time the removal returns, so the context may be freed from then
    // on.
    EXPECT_EQ(b.deleted, 1);
    ovk_grabber_unref(grabber); // the rest go with the grabber, each once
    // The test has given up its reference, so the fixture must not find the old pointer here and
    // release it again.
    grabber = nullptr;
    // Two registrations were left and both carry a, hence 2. The one with b was removed earlier
    // and must not be deleted a second time.
    EXPECT_EQ(a.deleted, 2);
    EXPECT_EQ(b.deleted, 1);
}

} // namespace
