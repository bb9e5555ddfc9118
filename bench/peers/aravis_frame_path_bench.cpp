// Aravis 0.8 as the peer of BM_FramePath's straight path, through its public
// API: its fake camera ("Fake_1" of the "Fake" interface) streams Mono8 into an
// ArvStream of 8 buffers, and every buffer is popped and pushed back again.
// Same window and counters as BM_FramePath (../support/frame_window.h), less
// allocs/frame: Aravis allocates through GLib, which the counting allocator
// does not see; "lost" counts the frames it could not deliver in the whole run.
//
// Args: width, height, frames per second, consumer.
//   fps 0      the fake camera's highest rate. It has no free-running mode: its
//              own timer paces every frame, up to its frame-rate bound (1000
//              frames/s in 0.8.26), so this rate is the timer's, not the path's.
//   consumer 0 the stream's "new-buffer" signal pops on the stream's own thread
//              (no hand-over between threads);
//   consumer 1 a program thread blocked in arv_stream_timeout_pop_buffer pops:
//              one hand-over per frame, as to our queue sink's delivery thread.
//
// BM_AravisFramePath fills the frames with the fake camera's own test image,
// which costs it about 4 ns a pixel (1.2 ms at 640x480, so it cannot reach
// 1000 frames/s there); BM_AravisFramePathLineFill sets every line to one byte
// that moves from frame to frame, as our virtual camera does, so that the
// figures compare the paths rather than the test images.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include <benchmark/benchmark.h>

#include "../support/frame_window.h"
#include "aravis_log.h"

namespace {

constexpr int stream_buffers = 8;

void pop_all(ArvStream* stream, gpointer context)
{
    auto* window = static_cast<ovk_bench::FrameWindow*>(context);
    while (ArvBuffer* buffer = arv_stream_try_pop_buffer(stream)) {
        arv_stream_push_buffer(stream, buffer);
        window->frame_popped();
    }
}

struct LineFill {
    size_t line_bytes;
};

void fill_lines(ArvBuffer* buffer, void* context, guint32, guint32, ArvPixelFormat)
{
    const size_t line = static_cast<const LineFill*>(context)->line_bytes;
    size_t size = 0;
    // The callback's part is to write the image into the buffer's data.
    auto* data = static_cast<unsigned char*>(const_cast<void*>(arv_buffer_get_data(buffer, &size)));
    const auto frame = arv_buffer_get_frame_id(buffer);
    for (size_t y = 0; line && (y + 1) * line <= size; ++y)
        std::memset(data + y * line, int((frame + y) & 0xff), line);
}

// The fake camera set to the benchmark's image and rate, or null.
ArvCamera* open_fake_camera(benchmark::State& state, int64_t width, int64_t height, int64_t fps, LineFill* fill)
{
    arv_enable_interface("Fake");
    arv_update_device_list();
    GError* error = nullptr;
    ArvCamera* camera = arv_camera_new("Fake_1", &error);
    if (!camera) {
        g_clear_error(&error);
        return nullptr;
    }
    arv_camera_set_region(camera, 0, 0, gint(width), gint(height), &error);
    if (!error)
        arv_camera_set_pixel_format(camera, ARV_PIXEL_FORMAT_MONO_8, &error);
    double rate = double(fps);
    if (!error && !fps) {
        double lowest = 0;
        arv_camera_get_frame_rate_bounds(camera, &lowest, &rate, &error);
    }
    if (!error)
        arv_camera_set_frame_rate(camera, rate, &error);
    if (error) {
        g_clear_error(&error);
        g_object_unref(camera);
        return nullptr;
    }
    state.counters["camera_fps"] = rate;
    if (fill) {
        ArvDevice* device = arv_camera_get_device(camera);
        if (!ARV_IS_FAKE_DEVICE(device)) {
            g_object_unref(camera);
            return nullptr;
        }
        arv_fake_camera_set_fill_pattern(arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(device)), fill_lines, fill);
    }
    return camera;
}

void aravis_frame_path(benchmark::State& state, bool line_fill)
{
    const int64_t w = state.range(0), h = state.range(1), fps = state.range(2);
    const bool pop_thread = state.range(3) != 0;
    ovk_bench::quiet_aravis_log();
    LineFill fill{size_t(w)};

    ovk_bench::FrameWindow window;
    window.warm_up = 200;
    // Free-running is bounded by the camera's timer: a longer window only takes longer.
    window.measured = fps ? 1000 : 3000;
    for (auto _ : state) {
        ArvCamera* camera = open_fake_camera(state, w, h, fps, line_fill ? &fill : nullptr);
        if (!camera) {
            state.SkipWithError("no fake camera");
            break;
        }
        GError* error = nullptr;
        ArvStream* stream = arv_camera_create_stream(camera, nullptr, nullptr, &error);
        const guint payload = stream ? arv_camera_get_payload(camera, &error) : 0;
        if (!stream || error) {
            g_clear_error(&error);
            state.SkipWithError("no stream");
            if (stream)
                g_object_unref(stream);
            g_object_unref(camera);
            break;
        }
        for (int i = 0; i < stream_buffers; ++i)
            arv_stream_push_buffer(stream, arv_buffer_new_allocate(payload));

        std::atomic<bool> stop{false};
        std::thread popper;
        if (pop_thread) {
            popper = std::thread([&] {
                while (!stop.load(std::memory_order_relaxed))
                    if (ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream, 100000)) {
                        arv_stream_push_buffer(stream, buffer);
                        window.frame_popped();
                    }
            });
        } else {
            g_signal_connect(stream, "new-buffer", G_CALLBACK(pop_all), &window);
            arv_stream_set_emit_signals(stream, TRUE);
        }
        arv_camera_start_acquisition(camera, &error);
        if (error) {
            g_clear_error(&error);
            state.SkipWithError("acquisition does not start");
        } else if (!window.wait()) {
            state.SkipWithError("frames stopped coming");
        }
        arv_camera_stop_acquisition(camera, &error);
        g_clear_error(&error);
        // Frames the fake camera made but could not deliver (no buffer queued,
        // or a failed one): a CPU per frame is per frame delivered.
        guint64 completed = 0, failures = 0, underruns = 0;
        arv_stream_get_statistics(stream, &completed, &failures, &underruns);
        state.counters["lost"] = double(failures + underruns);
        arv_stream_set_emit_signals(stream, FALSE);
        stop.store(true, std::memory_order_relaxed);
        if (popper.joinable())
            popper.join();
        g_object_unref(stream);
        g_object_unref(camera);
    }
    window.report(state, false);
}

void aravis_cases(benchmark::internal::Benchmark* b) { ovk_bench::frame_path_cases(b, "pop_thread"); }

void BM_AravisFramePath(benchmark::State& state) { aravis_frame_path(state, false); }
BENCHMARK(BM_AravisFramePath)->Apply(aravis_cases);

void BM_AravisFramePathLineFill(benchmark::State& state) { aravis_frame_path(state, true); }
BENCHMARK(BM_AravisFramePathLineFill)->Apply(aravis_cases);

} // namespace
