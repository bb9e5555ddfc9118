#pragma once
// Fixture of the grabber tests: one copy of the virtual camera as the only
// producer, a small world of cameras, the initialised library, one grabber,
// and a queue sink whose callbacks record what they saw.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "device_enum_support.h"
#include "ovkcore.h"
#include "virtcam_support.h"

namespace ovk::test {

// Small fast cameras: 64x48 Mono8 at 500 frames per second.
inline nlohmann::json fast_camera(const std::string& serial, const std::string& model = "Cam A")
{
    return {{"serial", serial}, {"model", model}, {"width", 64}, {"height", 48}, {"frame_rate", 500}};
}

inline nlohmann::json one_camera_world()
{
    return {{"interfaces", {{{"id", "GEV0"}, {"type", "GEV"}, {"devices", {fast_camera("31000001")}}}}}};
}

inline std::string thread_name()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

inline nlohmann::json two_camera_world()
{
    auto world = one_camera_world();
    world["interfaces"][0]["devices"].push_back(fast_camera("31000002"));
    return world;
}

class GrabberTest : public DiscoveryTest {
protected:
    void TearDown() override
    {
        ovk_grabber_unref(second);
        ovk_grabber_unref(grabber);
        grabber = second = nullptr;
        control.reset();
        DiscoveryTest::TearDown();
    }

    void start(const nlohmann::json& world = one_camera_world())
    {
        set_scenario(world);
        producer_path = add_producer("p");
        use_folders({"p"});
        init();
        ASSERT_TRUE(ovk_grabber_create(&grabber));
        control = std::make_unique<VirtcamControl>(producer_path);
    }

    void open_first()
    {
        ASSERT_TRUE(ovk_grabber_device_open_by_identifier(grabber, "31000001")) << last_error().text;
    }

    // The two-camera world, the first camera on the fixture's grabber and the
    // second on a grabber of the test's own.
    void start_two_grabbers()
    {
        start(two_camera_world());
        open_first();
        ASSERT_TRUE(ovk_grabber_create(&second));
        ASSERT_TRUE(ovk_grabber_device_open_by_identifier(second, "31000002")) << last_error().text;
    }

    OVK_GRABBER* grabber = nullptr;
    OVK_GRABBER* second = nullptr;
    std::filesystem::path producer_path;
    std::unique_ptr<VirtcamControl> control;
};

// A queue sink whose callbacks count, pop and release, and run an optional
// action of the test on their own thread.
struct RecordingQueueSink {
    RecordingQueueSink()
    {
        OVK_QUEUESINK_CONFIG cfg{};
        cfg.callbacks.sink_connected = [](OVK_SINK* s, void* ctx, const OVK_IMAGE_TYPE*, size_t) {
            auto* self = static_cast<RecordingQueueSink*>(ctx);
            ++self->connected;
            if (self->on_connected)
                self->on_connected(s);
            return true;
        };
        cfg.callbacks.sink_disconnected = [](OVK_SINK* s, void* ctx) {
            auto* self = static_cast<RecordingQueueSink*>(ctx);
            ++self->disconnected;
            if (self->on_disconnected)
                self->on_disconnected(s);
        };
        cfg.callbacks.frames_queued = [](OVK_SINK* s, void* ctx) {
            auto* self = static_cast<RecordingQueueSink*>(ctx);
            if (self->on_frames)
                self->on_frames(s);
            OVK_IMAGE_BUFFER* buf = nullptr;
            while (ovk_queuesink_pop_output_buffer(s, &buf)) {
                ovk_imagebuffer_unref(buf);
                ++self->frames;
            }
        };
        cfg.callback_context = this;
        EXPECT_TRUE(ovk_queuesink_create(&sink, &cfg));
    }
    ~RecordingQueueSink() { ovk_sink_unref(sink); }

    bool wait_for_frames(int n) const
    {
        return wait_until([&] { return frames.load() >= n; }, std::chrono::seconds(10));
    }

    OVK_SINK* sink = nullptr;
    std::atomic<int> connected{0}, disconnected{0}, frames{0};
    std::function<void(OVK_SINK*)> on_connected, on_disconnected, on_frames;
};

} // namespace ovk::test
