// Hand-over latency of the sinks, measured against an in-memory source.
//
// A producer thread fills a queued buffer (writes the whole image, as a camera's
// DMA would), stamps the steady clock into the frame's metadata and pushes it
// the way the device's new-buffer path does. The queue sink's frames_queued
// callback and the pop then read the clock: the counters are the p50, p99 and
// maximum of (callback - fill) and (pop - fill) in microseconds. The snap sink
// is measured from the snap call to its return on a running stream.
//
// Rates: 100 fps, 1000 fps and as fast as buffers come back (0). Figures depend
// on the machine's load; the goal is p99 under 100 us at 1000 fps for 640x480.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "fake_image_source.h"
#include "mervandl/frame_queue_sink_impl.h"
#include "mervandl/frame_snap_sink_impl.h"
#include "mervandl/sink_handle.h"
#include "ovkcore.h"

#include "../support/hand_over.h"
#include "../support/latency.h"

namespace {

using ovk_bench::now_ns;
using ovk_bench::Pacer;
using ovk_bench::set_latency_counters;

// Fills one queued buffer (the whole image, then the fill time) and hands it to the sink.
bool fill_and_push(ovk_test::FakeImageSource& source, ovk::impl::SinkImpl& sink, uint64_t id)
{
    return source.fill(sink, id, [id](ovk::impl::ImageBuffer& buffer) {
        std::memset(buffer.ptr(), int(id & 0xFF), buffer.buffer_size());
        buffer.set_metadata(OVK_FRAME_METADATA{id, now_ns()});
    });
}

struct Library {
    Library() { ovk_init_library(nullptr); }
    ~Library() { ovk_exit_library(); }
};

// Args: width, height, frames per second (0: as fast as buffers come back).
void BM_QueueSinkHandOver(benchmark::State& state)
{
    Library lib;
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    const int64_t fps = state.range(2);
    const size_t frames = fps == 0 ? 5000 : fps >= 1000 ? 3000 : 300;
    for (auto _ : state) {
        ovk_bench::HandOverRecord rec;
        OVK_QUEUESINK_CONFIG cfg{};
        cfg.callbacks.frames_queued = ovk_bench::record_hand_over;
        cfg.callback_context = &rec;
        OVK_SINK* sink = nullptr;
        ovk_queuesink_create(&sink, &cfg);
        auto source = std::make_shared<ovk_test::FakeImageSource>(8, ovk::ImageType{0x01080001, w, h});
        auto impl = sink->get_impl();
        (void)impl->connect(source->image_type(), size_t(w) * h, source->as_source(),
                            ovk::impl::refcounted_ptr<OVK_SINK>::share(sink));

        Pacer pacer(fps);
        for (uint64_t id = 1; id <= frames;) {
            pacer.wait();
            if (fill_and_push(*source, *impl, id))
                ++id;
        }
        while (rec.popped < frames)
            std::this_thread::yield();
        impl->stop();
        impl->disconnect();
        ovk_sink_unref(sink);

        set_latency_counters(state, "cb", rec.to_callback);
        set_latency_counters(state, "pop", rec.to_pop);
        state.counters["frames"] = double(frames);
    }
}
BENCHMARK(BM_QueueSinkHandOver)
    ->Apply(ovk_bench::one_stream_run)
    ->Args({64, 64, 100})
    ->Args({64, 64, 1000})
    ->Args({64, 64, 0})
    ->Args({640, 480, 1000})
    ->Args({640, 480, 0})
    ->Args({4096, 3000, 100})
    ->Args({4096, 3000, 0});

// snap_single on a stream running at the given rate: time from the call to its return.
void BM_SnapSingleLatency(benchmark::State& state)
{
    Library lib;
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    const int64_t fps = state.range(2);
    OVK_SINK* sink = nullptr;
    ovk_snapsink_create(&sink, nullptr);
    auto source = std::make_shared<ovk_test::FakeImageSource>(4, ovk::ImageType{0x01080001, w, h});
    auto impl = sink->get_impl();
    (void)impl->connect(source->image_type(), size_t(w) * h, source->as_source(),
                        ovk::impl::refcounted_ptr<OVK_SINK>::share(sink));
    std::atomic<bool> done{false};
    std::thread producer([&] {
        Pacer pacer(fps);
        for (uint64_t id = 1; !done; ++id) {
            pacer.wait();
            fill_and_push(*source, *impl, id);
        }
    });
    std::vector<uint64_t> latencies;
    for (auto _ : state) {
        const uint64_t t0 = now_ns();
        OVK_IMAGE_BUFFER* frame = nullptr;
        if (ovk_snapsink_snap_single(sink, &frame, 1000))
            ovk_imagebuffer_unref(frame);
        latencies.push_back(now_ns() - t0);
    }
    done = true;
    producer.join();
    impl->stop();
    ovk_sink_unref(sink);
    set_latency_counters(state, "", std::move(latencies));
}
BENCHMARK(BM_SnapSingleLatency)
    ->ArgNames({"w", "h", "fps"})
    ->Args({640, 480, 1000})
    ->Args({640, 480, 100})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
