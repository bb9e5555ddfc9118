// The grabber through the C++ binding, against the virtual camera: typed
// views on the camera's features, a queue sink with a listener, device loss.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "long_identifiers.h"
#include "ovkcore.hpp"
#include "virtcam_support.h"

namespace {

// The tests share one camera with serial 51000001. Scenario and path are set before the library
// starts, and TearDown ends the library before it takes them away.
struct Camera : ::testing::Test {
    void SetUp() override
    {
        ovk::test::set_scenario(
            {{"interfaces",
              {{{"id", "GEV0"}, {"type", "GEV"}, {"devices", {{{"serial", "51000001"}, {"model", "Cam A"}}}}}}}});
        ::setenv("GENICAM_GENTL64_PATH", ovk::test::virtcam_dir().c_str(), 1);
        ovk::default_error_behavior = 0;
        ovk_init_library(nullptr);
    }
    void TearDown() override
    {
        ovk_exit_library();
        ::unsetenv("GENICAM_GENTL64_PATH");
        ovk::test::clear_scenario();
    }
};

// Notes the width announced at connection and counts the frames it pops. The library's thread
// updates popped while the test polls it, hence the atomic; accept and throw_in_callback are plain
// and have to be set before the stream is set up.
class CountingListener : public ovk::QueueSinkListener {
public:
    bool sink_connected(ovk::QueueSink&, const ovk::ImageType& type, size_t) override
    {
        width = type.width;
        // Returning false refuses the connection and makes stream_setup fail.
        return accept;
    }
    void frames_queued(ovk::QueueSink& sink) override
    {
        // Drains the queue until a pop yields an empty pointer. Ignore lets that last, failing pop
        // end the loop without an exception, and each frame is let go at the end of its turn.
        while (auto frame = sink.pop_output_buffer(ovk::Error::Ignore))
            ++popped;
        // A handler that throws on the library's thread is reported and dropped.
        if (throw_in_callback)
            throw std::runtime_error("listener failure");
    }
    bool accept = true;
    bool throw_in_callback = false;
    std::atomic<uint32_t> width{0};
    std::atomic<int> popped{0};
};

bool wait_for(const std::function<bool()>& done)
{
    return ovk::test::wait_until(done, std::chrono::seconds(10));
}

TEST_F(Camera, TypedViewsQueueSinkAndStatistics)
{
    ovk::Grabber grabber;
    auto devices = ovk::DeviceEnum::enum_devices();
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_TRUE(grabber.device_open(devices.front()));
    EXPECT_EQ(grabber.device().serial(), "51000001");

    auto map = grabber.device_property_map();
    auto width = map.find("Width").as_integer();
    ASSERT_TRUE(width);
    ovk::Error err;
    EXPECT_TRUE(width.set_value(320, err)) << err.message();
    EXPECT_EQ(width.value(), 320);
    // Width is an integer feature, so a float view of it is refused with the same code 103 that an
    // empty property gives.
    EXPECT_FALSE(map.find("Width").as_float(err));
    EXPECT_EQ(err.code(), 103);
    EXPECT_TRUE(grabber.driver_property_map());

    CountingListener listener;
    // Every frames_queued call will now throw after popping, so reaching five frames below proves
    // that the stream survives the exceptions.
    listener.throw_in_callback = true;
    auto sink = ovk::QueueSink::create(listener);
    ASSERT_TRUE(sink);
    ASSERT_TRUE(grabber.stream_setup(sink, true, err)) << err.message();
    // No wait is needed: sink_connected has run by the time stream_setup returns, and it must see
    // the 320 written above.
    EXPECT_EQ(listener.width, 320u);
    EXPECT_TRUE(wait_for([&] { return listener.popped >= 5; }));
    // The listener is declared after the grabber and so is destroyed before it; the stream has to
    // end while the listener still exists.
    EXPECT_TRUE(grabber.stream_stop());
    const auto stats = grabber.stream_statistics();
    EXPECT_GE(stats.sink_delivered, 5u);
}

TEST_F(Camera, IdentifiersOfAnyLengthAreAnswered)
{
    ovk::Grabber grabber;
    constexpr auto limit = std::chrono::seconds(1); // generous: the benchmark holds the goal
    // Each of these must be refused with code 16 within the limit, and the refusals must leave the
    // grabber able to open the real serial afterwards.
    for (const auto& c : ovk::test::long_identifiers()) {
        ovk::Error err;
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(grabber.device_open_by_identifier(c.text, err)) << c.kind;
        EXPECT_LT(std::chrono::steady_clock::now() - begin, limit) << c.kind;
        EXPECT_EQ(err.code(), 16) << c.kind;
    }
    ovk::Error err;
    EXPECT_TRUE(grabber.device_open_by_identifier("51000001", err)) << err.message();
    EXPECT_EQ(grabber.device().serial(), "51000001");
}

TEST_F(Camera, RefusedConnectionFailsTheSetUpAndKeepsNoSink)
{
    ovk::Grabber grabber;
    ASSERT_TRUE(grabber.device_open(ovk::DeviceEnum::enum_devices().front()));
    CountingListener listener;
    listener.accept = false;
    ovk::Error err;
    // The sink is a temporary, so the test itself holds no reference to it after the refusal.
    EXPECT_FALSE(grabber.stream_setup(ovk::QueueSink::create(listener), true, err));
    EXPECT_NE(err.code(), 0);
    EXPECT_FALSE(grabber.is_streaming());
    // An empty sink pointer reaches the library as NULL, which refuses it.
    EXPECT_FALSE(grabber.stream_setup(nullptr, true, err));
    EXPECT_EQ(err.code(), 7);
}

TEST_F(Camera, DeviceLostHandlerReceivesItsOwnGrabber)
{
    ovk::Grabber grabber;
    ASSERT_TRUE(grabber.device_open(ovk::DeviceEnum::enum_devices().front()));
    std::atomic<ovk::Grabber*> seen{nullptr};
    // The handler must receive the program's own Grabber object, which the address comparison at
    // the end checks. The pointer is stored before the throw, so the exception cannot hide the
    // call.
    ASSERT_TRUE(grabber.event_add_device_lost([&](ovk::Grabber& g) {
        seen = &g;
        throw std::runtime_error("handler failure"); // reported and dropped
    }));
    auto sink = ovk::SnapSink::create();
    ASSERT_TRUE(grabber.stream_setup(sink));
    ovk::test::VirtcamControl control;
    // The device id joins interface id and serial: GEV0 and 51000001.
    ASSERT_EQ(control({{"op", "remove_device"}, {"id", "GEV0-51000001"}}), 0);
    // The loss is reported asynchronously, after the control call has returned.
    EXPECT_TRUE(wait_for([&] { return seen.load() != nullptr; }));
    EXPECT_EQ(seen.load(), &grabber);
}

} // namespace
