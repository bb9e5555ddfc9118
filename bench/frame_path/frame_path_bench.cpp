// The frame path as a program sees it: the virtual camera streams Mono8 into a
// grabber's queue sink, either as it is (straight) or converted to BGRa8 by a
// transform source, and the frames_queued callback pops and releases every
// frame. Measured over a window of frames after a warm-up, inside the callback:
//
//   cpu_us/frame   process CPU (every thread, the camera's included) per frame
//   frames/s       frames popped per second of wall time
//   allocs/frame   heap allocations of the whole process per frame
//   waits/frame    voluntary context switches of the process per frame: every
//                  thread that blocks and is woken again counts one
//
// Free-running (frame rate 0: the camera fills each buffer as soon as it is
// queued again) shows the rate; at 1000 frames/s the CPU per frame is the cost
// of the path itself.
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "ovkcore.h"

#include "../support/counting_allocator.h"

namespace {

double process_cpu_us()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

long voluntary_switches()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw;
}

struct Mark {
    double cpu_us = 0;
    uint64_t allocations = 0;
    long switches = 0;
    std::chrono::steady_clock::time_point time;

    static Mark now()
    {
        return {process_cpu_us(), ovk_bench::heap_allocations(), voluntary_switches(),
                std::chrono::steady_clock::now()};
    }
};

struct Window {
    uint64_t warm_up = 0;
    uint64_t measured = 0;
    uint64_t popped = 0; // delivery thread only
    Mark begin, end;
    std::atomic<bool> done{false};
};

void pop_all(OVK_SINK* sink, void* context)
{
    auto* w = static_cast<Window*>(context);
    OVK_IMAGE_BUFFER* buffer = nullptr;
    while (ovk_queuesink_pop_output_buffer(sink, &buffer)) {
        ovk_imagebuffer_unref(buffer);
        ++w->popped;
        if (w->popped == w->warm_up) {
            w->begin = Mark::now();
        } else if (w->popped == w->warm_up + w->measured) {
            w->end = Mark::now();
            w->done.store(true, std::memory_order_release);
            w->done.notify_one();
        }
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

    Window window;
    window.warm_up = fps ? 200 : 2000;
    window.measured = fps ? 1000 : (w * h > 100000 ? 10000 : 50000);
    for (auto _ : state) {
        OVK_GRABBER* grabber = nullptr;
        ovk_grabber_create(&grabber);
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
            // The whole window within a minute, or the path is broken.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!window.done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ovk_grabber_stream_stop(grabber);
            if (!window.done.load(std::memory_order_acquire))
                state.SkipWithError("frames stopped coming");
        }
        ovk_sink_unref(sink);
        ovk_grabber_unref(grabber);
    }
    ovk_exit_library();
    if (!window.done.load())
        return;
    const double frames = double(window.measured);
    const double seconds = std::chrono::duration<double>(window.end.time - window.begin.time).count();
    state.SetIterationTime(seconds);
    state.counters["cpu_us/frame"] = (window.end.cpu_us - window.begin.cpu_us) / frames;
    state.counters["frames/s"] = frames / seconds;
    state.counters["allocs/frame"] = double(window.end.allocations - window.begin.allocations) / frames;
    state.counters["waits/frame"] = double(window.end.switches - window.begin.switches) / frames;
}
BENCHMARK(BM_FramePath)
    ->ArgNames({"w", "h", "fps", "convert"})
    ->ArgsProduct({{64}, {64}, {0, 1000}, {0, 1}})
    ->ArgsProduct({{640}, {480}, {0, 1000}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
