// The whole road of a frame through a grabber on the virtual camera: from the
// camera's fill timestamp to the queue sink's frames_queued callback and to the
// pop, p50/p99/max in microseconds.
//
// The camera stamps frames with its own clock (the steady clock since its
// epoch); the offset to this process's steady clock is found once by latching
// the camera's timestamp between two clock reads. Rates: 100 fps, 1000 fps and
// the camera's maximum (0).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "ovkcore.h"

#include "../support/hand_over.h"
#include "../support/latency.h"

namespace {

using ovk_bench::set_latency_counters;

int64_t steady_ns()
{
    return int64_t(ovk_bench::now_ns());
}

// Args: width, height, frames per second (0: the camera's maximum).
void BM_GrabberQueueSinkRoad(benchmark::State& state)
{
    const int64_t w = state.range(0), h = state.range(1), fps = state.range(2);
    const nlohmann::json world = {
        {"interfaces",
         {{{"id", "GEV0"},
           {"type", "GEV"},
           {"devices", {{{"serial", "1"}, {"width", w}, {"height", h}, {"sensor_width", w}, {"sensor_height", h},
                         {"frame_rate", fps}, {"buf_announce_min", 8}}}}}}}};
    ::setenv("OVK_VIRTCAM_SCENARIO", world.dump().c_str(), 1);
    ::setenv("GENICAM_GENTL64_PATH", OVK_VIRTCAM_DIR, 1);
    ovk_init_library(nullptr);
    const int64_t frames = fps == 0 ? 2000 : fps >= 1000 ? 2000 : 200;
    for (auto _ : state) {
        ovk_bench::HandOverRecord road;
        OVK_GRABBER* grabber = nullptr;
        ovk_grabber_create(&grabber);
        if (!ovk_grabber_device_open_by_identifier(grabber, "1")) {
            state.SkipWithError("no camera");
            break;
        }
        OVK_PROPERTY_MAP* map = nullptr;
        ovk_grabber_device_get_property_map(grabber, &map);
        const int64_t before = steady_ns();
        ovk_propmap_execute_command(map, "TimestampLatch");
        const int64_t after = steady_ns();
        int64_t latched = 0;
        ovk_propmap_get_value_int64(map, "TimestampLatchValue", &latched);
        road.offset = (before + after) / 2 - latched;
        ovk_propmap_unref(map);

        OVK_QUEUESINK_CONFIG cfg{};
        cfg.callbacks.frames_queued = ovk_bench::record_hand_over;
        cfg.callback_context = &road;
        OVK_SINK* sink = nullptr;
        ovk_queuesink_create(&sink, &cfg);
        ovk_grabber_stream_setup(grabber, sink, nullptr, true);
        while (road.popped < uint64_t(frames))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ovk_grabber_stream_stop(grabber);
        ovk_sink_unref(sink);
        ovk_grabber_unref(grabber);
        set_latency_counters(state, "cb", road.to_callback);
        set_latency_counters(state, "pop", road.to_pop);
        state.counters["frames"] = double(road.popped.load());
    }
    ovk_exit_library();
}
BENCHMARK(BM_GrabberQueueSinkRoad)
    ->Apply(ovk_bench::one_stream_run)
    ->Args({64, 64, 100})
    ->Args({64, 64, 1000})
    ->Args({64, 64, 0})
    ->Args({640, 480, 1000})
    ->Args({640, 480, 0})
    ->Args({4096, 3000, 100})
    ->Args({4096, 3000, 0});

} // namespace
