// The frame path as a program sees it: the virtual camera streams Mono8 into a
// grabber's queue sink, either as it is (straight) or converted to BGRa8 by a
// transform source, and the frames_queued callback pops and releases every
// frame. Measured over a window of frames after a warm-up, inside the callback
// (counters in ../support/frame_window.h).
//
// Free-running (frame rate 0: the camera fills each buffer as soon as it is
// queued again) shows the rate; at 1000 frames/s the CPU per frame is the cost
// of the path itself. On a loaded machine, the same way every time:
//   bench/load/busy_load.sh -- ovk_bench_frame_path --benchmark_filter=fps:0/
#include <cstdint>
#include <cstdlib>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "ovkcore.h"

#include "../support/frame_window.h"

namespace {

// Frames the camera delivered so far.
uint64_t frames_made(void* grabber)
{
    OVK_STREAM_STATS_V2 stats{};
    return ovk_grabber_get_stream_stats_v2(static_cast<OVK_GRABBER*>(grabber), &stats) ? stats.device_delivered : 0;
}

void pop_all(OVK_SINK* sink, void* context)
{
    auto* w = static_cast<ovk_bench::FrameWindow*>(context);
    OVK_IMAGE_BUFFER* buffer = nullptr;
    while (ovk_queuesink_pop_output_buffer(sink, &buffer)) {
        ovk_imagebuffer_unref(buffer);
        w->frame_popped();
    }
}

// Args: width, height, frames per second (0: free-running), converting (0/1).
void BM_FramePath(benchmark::State& state)
{
    const int64_t w = state.range(0), h = state.range(1), fps = state.range(2);
    const bool converting = state.range(3) != 0;
    const nlohmann::json world = {
        {"interfaces",
         {{{"id", "GEV0"},
           {"type", "GEV"},
           {"devices",
            {{{"serial", "1"}, {"width", w}, {"height", h}, {"sensor_width", w}, {"sensor_height", h},
              {"pixel_format", "Mono8"}, {"frame_rate", fps}, {"buf_announce_min", 8}}}}}}}};
    ::setenv("OVK_VIRTCAM_SCENARIO", world.dump().c_str(), 1);
    ::setenv("GENICAM_GENTL64_PATH", OVK_VIRTCAM_DIR, 1);
    ovk_init_library(nullptr);

    ovk_bench::FrameWindow window;
    window.warm_up = fps ? 200 : 2000;
    window.measured = fps ? 1000 : (w * h > 100000 ? 10000 : 50000);
    for (auto _ : state) {
        OVK_GRABBER* grabber = nullptr;
        ovk_grabber_create(&grabber);
        window.frames_made = frames_made;
        window.frames_made_context = grabber;
        if (!ovk_grabber_device_open_by_identifier(grabber, "1")) {
            state.SkipWithError("no camera");
            ovk_grabber_unref(grabber);
            break;
        }
        const OVK_PIXEL_FORMAT bgra = OVK_PIXEL_FORMAT_BGRa8;
        OVK_QUEUESINK_CONFIG cfg{};
        cfg.callbacks.frames_queued = pop_all;
        cfg.callback_context = &window;
        if (converting) {
            cfg.output_pixel_formats = &bgra;
            cfg.output_pixel_formats_count = 1;
        }
        OVK_SINK* sink = nullptr;
        ovk_queuesink_create(&sink, &cfg);
        if (!ovk_grabber_stream_setup(grabber, sink, nullptr, true)) {
            state.SkipWithError("stream does not start");
        } else {
            const bool complete = window.wait();
            ovk_grabber_stream_stop(grabber);
            if (!complete)
                state.SkipWithError("frames stopped coming");
        }
        ovk_sink_unref(sink);
        ovk_grabber_unref(grabber);
    }
    ovk_exit_library();
    window.report(state, true);
}
BENCHMARK(BM_FramePath)->Apply([](benchmark::internal::Benchmark* b) { ovk_bench::frame_path_cases(b, "convert"); });

} // namespace
