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
//
// The cases with a fifth argument, buffers, allocate that many buffers from the
// sink_connected callback (as a program may, to give the path more room)
// instead of leaving the sink to allocate the source's minimum.
#include <algorithm>
#include <cstddef>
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

struct Context {
    ovk_bench::FrameWindow window;
    size_t buffers = 0; // 0: the sink allocates the minimum
};

bool allocate_buffers(OVK_SINK* sink, void* context, const OVK_IMAGE_TYPE*, size_t min_buffers_required)
{
    const size_t buffers = static_cast<Context*>(context)->buffers;
    return buffers == 0 || ovk_queuesink_alloc_and_queue_buffers(sink, std::max(buffers, min_buffers_required));
}

void pop_all(OVK_SINK* sink, void* context)
{
    auto* w = &static_cast<Context*>(context)->window;
    OVK_IMAGE_BUFFER* buffer = nullptr;
    while (ovk_queuesink_pop_output_buffer(sink, &buffer)) {
        ovk_imagebuffer_unref(buffer);
        w->frame_popped();
    }
}

// Args: width, height, frames per second (0: free-running), converting (0/1);
// buffers allocated in sink_connected (0: the sink's minimum).
void run_frame_path(benchmark::State& state, size_t buffers)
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

    Context context;
    context.buffers = buffers;
    ovk_bench::FrameWindow& window = context.window;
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
        cfg.callbacks.sink_connected = allocate_buffers;
        cfg.callbacks.frames_queued = pop_all;
        cfg.callback_context = &context;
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
void BM_FramePath(benchmark::State& state) { run_frame_path(state, 0); }
BENCHMARK(BM_FramePath)->Apply([](benchmark::internal::Benchmark* b) { ovk_bench::frame_path_cases(b, "convert"); });

// Under the same name, so that the fifth argument reads as one more dimension.
void BM_FramePathBuffers(benchmark::State& state) { run_frame_path(state, static_cast<size_t>(state.range(4))); }
BENCHMARK(BM_FramePathBuffers)
    ->Name("BM_FramePath")
    ->ArgNames({"w", "h", "fps", "convert", "buffers"})
    ->ArgsProduct({{64}, {64}, {0, 1000}, {0, 1}, {8, 16}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
