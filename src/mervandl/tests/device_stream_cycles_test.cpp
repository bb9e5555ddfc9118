// Many start/stop cycles of a stream at the producer's full rate, with frames
// given back on other threads: after every stop nothing of the old stream is
// left in the producer, and after the last nothing leaked or was queued twice.
#include <gtest/gtest.h>

#include "device_test_support.h"

using namespace ovk::test;

namespace {

enum class Receivers { display_only, display_buffers, sink, sink_and_display, sink_through_transform };

void run_cycles(Receivers receivers, int cycles)
{
    VirtualCamera cam;
    if (!std::filesystem::exists(cam.cti()))
        GTEST_SKIP();
    ASSERT_TRUE(cam);
    Watchdog watchdog(std::chrono::seconds(240), "start/stop cycles");
    BufferCountsDelta counts(cam.cti());
    auto& dev = *cam.device;
    ASSERT_TRUE(dev.start_acquisition().is_success());
    const ovk::ImageType type = *dev.query_output_format();
    const size_t payload = *dev.query_payload_size();

    for (int i = 0; i < cycles; ++i) {
        auto display = std::make_shared<FakeDisplay::State>();
        display->creates_buffers = receivers == Receivers::display_buffers;
        std::shared_ptr<FakeSink> sink;
        if (receivers == Receivers::sink || receivers == Receivers::sink_and_display)
            sink = std::make_shared<FakeSink>(4);
        if (receivers == Receivers::sink_through_transform)
            sink = std::make_shared<FakeSink>(3, std::vector<ovk::ImageType>{{0x02200017u, 0, 0}}); // BGRa8
        const bool with_display = receivers == Receivers::display_only ||
                                  receivers == Receivers::display_buffers ||
                                  receivers == Receivers::sink_and_display;
        ASSERT_TRUE(dev.start_data_stream(type, payload, sink ? make_sink(sink) : nullptr,
                                          with_display ? make_display(display) : nullptr)
                        .is_success())
            << "cycle " << i;
        ASSERT_TRUE(wait_until([&] { return (sink ? sink->consumed.load() : display->shown.load()) >= 2; }))
            << "cycle " << i;
        ASSERT_TRUE(dev.stop_data_stream().is_success()) << "cycle " << i;
        // Every buffer of the stopped stream leaves the producer once its
        // last user lets go; none is queued again.
        ASSERT_TRUE(wait_until([&] {
            auto announced = dev.data_stream().num_announced();
            return announced && *announced == 0;
        })) << "cycle " << i;
    }
    cam.close();
    counts.expect_all_returned();
}

} // namespace

TEST(DeviceStreamCycles, DisplayOnlyWithProducerBuffers) { run_cycles(Receivers::display_only, 1000); }
TEST(DeviceStreamCycles, DisplayOnlyWithDisplayBuffers) { run_cycles(Receivers::display_buffers, 1000); }
TEST(DeviceStreamCycles, SinkAlone) { run_cycles(Receivers::sink, 1000); }
TEST(DeviceStreamCycles, SinkAndDisplay) { run_cycles(Receivers::sink_and_display, 1000); }
TEST(DeviceStreamCycles, SinkThroughTransform) { run_cycles(Receivers::sink_through_transform, 1000); }
