// The transform source between an in-memory upstream and a queue sink that
// wants BGRa8 from a BayerRG8 camera.
//
// Delivery latency: a producer thread (the device's new-buffer thread) fills
// a queued input buffer (writes the whole image, as a camera's DMA would),
// stamps the steady clock into its metadata and pushes it into the transform,
// which converts it on that thread on the shared worker pool. The counters are
// the p50, p99 and maximum of (pop - fill) in microseconds, conversion included,
// at 100 fps, 1000 fps and as fast as output buffers come back (0); "fps" is
// the rate reached, "lost" the frames dropped on the way.
//
// Sustained rate: the conversion alone on a transform state of the pool
// (conv_fps), then the stream through the transform, fed as fast as output
// buffers come back, for the given seconds (stream_fps); ratio = stream_fps / conv_fps (goal >= 0.9) and
// lost = frames dropped by the transform or the sink (goal 0).
//
// Figures depend on the machine's load.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "fake_image_source.h"
#include "img/img_descriptor.h"
#include "img_pipe/transform_state.h"
#include "mervandl/frame_queue_sink_impl.h"
#include "mervandl/image_type.h"
#include "mervandl/sink_handle.h"
#include "mervandl/transform_image_source.h"
#include "ovkcore.h"
#include "transform_feed.h"

#include "../support/latency.h"

namespace {

using ovk_bench::clock_type;
using ovk_bench::now_ns;
using ovk_bench::Pacer;
constexpr uint32_t bayer_rg8 = 0x01080009;
constexpr uint32_t bgra8 = 0x02200017;

struct Library {
    Library() { ovk_init_library(nullptr); }
    ~Library() { ovk_exit_library(); }
};

struct Recorder {
    std::mutex m;
    std::vector<uint64_t> to_pop;
    std::atomic<uint64_t> popped{0};
};

void on_frames_queued(OVK_SINK* sink, void* ctx)
{
    auto* r = static_cast<Recorder*>(ctx);
    OVK_IMAGE_BUFFER* buf = nullptr;
    while (ovk_queuesink_pop_output_buffer(sink, &buf)) {
        const uint64_t popped = now_ns();
        OVK_FRAME_METADATA md{};
        ovk_imagebuffer_get_metadata(buf, &md);
        ovk_imagebuffer_unref(buf);
        {
            std::lock_guard lock(r->m);
            r->to_pop.push_back(popped - md.device_timestamp_ns);
        }
        ++r->popped;
    }
}

// Upstream, transform and a BGRa8 queue sink connected as the device's stream
// start connects them.
struct Stream {
    Stream(uint32_t w, uint32_t h, Recorder& rec)
        : upstream(std::make_shared<ovk_test::FakeImageSource>(8, ovk::ImageType{bayer_rg8, w, h}))
    {
        OVK_QUEUESINK_CONFIG cfg{};
        cfg.callbacks.frames_queued = on_frames_queued;
        cfg.callback_context = &rec;
        cfg.output_pixel_formats = &format;
        cfg.output_pixel_formats_count = 1;
        ovk_queuesink_create(&sink, &cfg);
        impl = sink->get_impl();
        transform = std::make_shared<ovk::impl::TransformImageSource>(
            [sink = impl](const ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>& b) { sink->push_buffer(b); });
        const ovk::ImageType input = upstream->image_type();
        const ovk::ImageType output{bgra8, w, h};
        ok = transform->connect(input, ovk::impl::image_type_buffer_size(input), output, upstream->as_source())
                 .is_success() &&
             impl->connect(output, ovk::impl::TransformImageSource::output_buffer_size(output), transform,
                           ovk::impl::refcounted_ptr<OVK_SINK>::share(sink))
                 .is_success();
    }
    ~Stream()
    {
        transform->stop();
        impl->stop();
        impl->disconnect();
        ovk_sink_unref(sink);
    }
    bool push(uint64_t id, bool fill)
    {
        return ovk_test::feed_transform(*upstream, *transform, [&](ovk::impl::ImageBuffer& b) {
            if (fill)
                std::memset(b.ptr(), int(id & 0xFF), b.buffer_size());
            b.set_metadata(OVK_FRAME_METADATA{id, now_ns()});
        });
    }
    // As fast as buffers come back: waits for a free output buffer first.
    void wait_for_free_output() const
    {
        for (;;) {
            uint64_t announced = 0, queued = 0, await = 0;
            (void)transform->buffer_stats(announced, queued, await);
            if (queued > 0)
                return;
            std::this_thread::yield();
        }
    }
    uint64_t lost() const
    {
        uint64_t delivered = 0, underrun = 0;
        (void)transform->stream_stats(delivered, underrun);
        return underrun + impl->stats().underrun;
    }

    const OVK_PIXEL_FORMAT format = bgra8;
    std::shared_ptr<ovk_test::FakeImageSource> upstream;
    OVK_SINK* sink = nullptr;
    std::shared_ptr<ovk::impl::SinkImpl> impl;
    std::shared_ptr<ovk::impl::TransformImageSource> transform;
    bool ok = false;
};

// Args: width, height, frames per second (0: as fast as buffers come back).
void BM_TransformDeliveryLatency(benchmark::State& state)
{
    Library lib;
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    const int64_t fps = state.range(2);
    const bool large = uint64_t(w) * h > 1'000'000;
    const size_t frames = fps == 100 ? 300 : large ? 500 : 3000;
    for (auto _ : state) {
        Recorder rec;
        Stream stream(w, h, rec);
        if (!stream.ok) {
            state.SkipWithError("no BayerRG8 to BGRa8 conversion");
            break;
        }
        const auto start = clock_type::now();
        Pacer pacer(fps);
        uint64_t pushed = 0;
        for (uint64_t id = 1; id <= frames; ++id) {
            if (pacer.paced())
                pacer.wait();
            else
                stream.wait_for_free_output();
            while (!stream.push(id, true))
                std::this_thread::yield();
            ++pushed;
        }
        const uint64_t lost_before_drain = stream.lost();
        while (rec.popped + stream.lost() < pushed)
            std::this_thread::yield();
        const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();

        ovk_bench::set_latency_counters(state, "pop", rec.to_pop);
        state.counters["fps"] = double(rec.popped) / seconds;
        state.counters["lost"] = double(std::max(lost_before_drain, stream.lost()));
    }
}
BENCHMARK(BM_TransformDeliveryLatency)
    ->Apply(ovk_bench::one_stream_run)
    ->Args({640, 480, 100})
    ->Args({640, 480, 1000})
    ->Args({640, 480, 0})
    ->Args({4096, 3000, 100})
    ->Args({4096, 3000, 1000})
    ->Args({4096, 3000, 0});

// The conversion's own rate on the shared pool, frames per second.
double conversion_fps(uint32_t w, uint32_t h, double seconds)
{
    const img::img_format src_format = ovk::impl::img_format_of({bayer_rg8, w, h}, 0);
    const img::img_format dst_format = ovk::impl::img_format_of({bgra8, w, h}, 0);
    std::vector<uint8_t> src(size_t(src_format.size), 0x40), dst(size_t(dst_format.size));
    auto transform = img_pipe::make_transform_state(img_pipe::transform_state_params{});
    if (!img_pipe::setup_transform_pipe(transform, dst_format, src_format))
        return 0;
    const img::img_descriptor d = img::make_img_descriptor_for_memory(dst_format, dst.data());
    img::img_descriptor s = img::make_img_descriptor_for_memory(src_format, src.data());
    s.flags = img::img_flag_readonly;
    uint64_t n = 0;
    const auto start = clock_type::now();
    double elapsed = 0;
    do {
        img_pipe::transform_pipe2(transform, d, s, img_pipe::transform_options{});
        ++n;
        elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    } while (elapsed < seconds);
    return double(n) / elapsed;
}

// Arg: seconds of streaming at 4096 x 3000.
void BM_TransformSustainedRate(benchmark::State& state)
{
    Library lib;
    constexpr uint32_t w = 4096, h = 3000;
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        const double conv = conversion_fps(w, h, 3.0);
        if (conv == 0) {
            state.SkipWithError("no BayerRG8 to BGRa8 conversion");
            break;
        }
        Recorder rec;
        Stream stream(w, h, rec);
        const auto start = clock_type::now();
        uint64_t pushed = 0;
        while (std::chrono::duration<double>(clock_type::now() - start).count() < seconds) {
            stream.wait_for_free_output();
            if (stream.push(pushed + 1, false))
                ++pushed;
            else
                std::this_thread::yield();
        }
        while (rec.popped + stream.lost() < pushed)
            std::this_thread::yield();
        const double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
        const double streamed = double(rec.popped) / elapsed;
        state.counters["conv_fps"] = conv;
        state.counters["stream_fps"] = streamed;
        state.counters["ratio"] = streamed / conv;
        state.counters["lost"] = double(stream.lost());
        state.counters["frames"] = double(pushed);
    }
}
BENCHMARK(BM_TransformSustainedRate)
    ->ArgNames({"s"})
    ->Arg(60)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
