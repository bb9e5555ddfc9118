// CPU per frame and sustained rate of the device's new-buffer path: the
// virtual camera fills buffers as fast as they come back, the device hands
// each one to a sink that gives it back at once (the release runs the requeue
// on the event thread), and the sink checks that no frame id is skipped.
//
// BM_ConsumerLoop runs the bare consumer on the same camera (wait for the
// event, one stacked query, requeue): the producer's own work and the GenTL
// calls every consumer needs. The difference of the two cpu_ns/frame figures
// is what the device instance adds per frame.
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_interface.h"
#include "gentl_consumer/gentl_transport_layer.h"
#include "mervandl/device_instance.h"
#include "mervandl/sink_handle.h"
#include "mervandl/sink_impl.h"

namespace {

using ovk::impl::ImageBuffer;
using ovk::impl::refcounted_ptr;

// Both benchmarks run this many frames per iteration, so the cost of starting the stream, which
// lies inside the measured span, is spread thin: a start of 1 ms adds 1000000 / 20000 = 50 ns per
// frame.
constexpr uint64_t frames_per_run = 20000;

// CPU time summed over all threads of the process, so the work of the producer and the event
// thread counts along with the calling thread. 2 s and 500 ns come back as 2000000500.
double process_cpu_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

std::string scenario(int width, int height)
{
    // A frame rate of 0 lets the camera run as fast as buffers return, so the figures show
    // processing cost and not waiting.
    nlohmann::json camera = {{"serial", "31000001"}, {"width", width},      {"height", height},
                             {"pixel_format", "Mono8"}, {"frame_rate", 0}, {"requires_acquisition_start", false}};
    // The extra braces around the interface and around camera make one-element arrays, which the
    // keys interfaces and devices need; with one level fewer they would become plain objects.
    return nlohmann::json{{"interfaces", {{{"id", "GEV0"}, {"type", "GEV"}, {"devices", {camera}}}}}}.dump();
}

// Each member is opened from the one above it, so they have to be filled from top to bottom and
// released from bottom to top.
struct Camera {
    std::shared_ptr<GenTL::Consumer::gentl_dll> dll;
    std::optional<GenTL::Consumer::gentl_transport_layer> tl;
    std::optional<GenTL::Consumer::gentl_interface> itf;
    std::optional<GenTL::Consumer::gentl_device> device;

    // Stops at the first step that fails and returns false. Whatever was opened by then stays in
    // its member and is released by the destructor.
    bool open(int width, int height)
    {
        // Takes one extra reference to the library, once per process, and never gives it back.
        // Releasing dll therefore does not unload the producer between one benchmark case and the
        // next.
        static void* pinned = dlopen(OVK_VIRTCAM_CTI, RTLD_NOW);
        (void)pinned;
        // The scenario is in the environment only while the load runs. It is removed before the
        // result is checked, so a failed load leaves nothing behind for the next camera.
        setenv("OVK_VIRTCAM_SCENARIO", scenario(width, height).c_str(), 1);
        auto d = GenTL::Consumer::gentl_dll::load(OVK_VIRTCAM_CTI, 4, false);
        unsetenv("OVK_VIRTCAM_SCENARIO");
        if (!d)
            return false;
        dll = *d;
        auto t = GenTL::Consumer::gentl_transport_layer::open(*dll);
        if (!t)
            return false;
        tl.emplace(std::move(*t));
        auto i = tl->open_first_interface();
        if (!i)
            return false;
        itf.emplace(std::move(*i));
        auto dev = itf->open_first_device(GenTL::DEVICE_ACCESS_EXCLUSIVE);
        if (!dev)
            return false;
        device.emplace(std::move(*dev));
        return true;
    }
    ~Camera()
    {
        // Also correct after the device was moved out, as BM_DeviceNewBufferPath does: the
        // optional then still holds a moved-from object, and that is what gets destroyed here.
        device.reset();
        itf.reset();
        tl.reset();
        dll.reset();
    }
};

// Gives every frame back at once and counts skipped frame ids.
class CountingSink final : public ovk::impl::SinkImpl {
public:
    const std::vector<ovk::ImageType>& accepted_types() const override { return accepted_; }
    ovk::impl::InternalError connect(const ovk::ImageType&, size_t size,
                                     const std::shared_ptr<ovk::impl::ImageSource>& source,
                                     refcounted_ptr<OVK_SINK>) override
    {
        // A new stream may number its frames afresh, so the last id of the previous run must not
        // be compared with the first one of this run.
        last_id_ = 0;
        // Eight buffers, the same number BM_ConsumerLoop announces, so that the two benchmarks
        // stay comparable.
        auto buffers = source->alloc_and_announce_buffers(8, size);
        if (!buffers)
            return std::move(buffers.error());
        return source->queue_buffers(*buffers);
    }
    bool is_not_sink_thread() const override { return true; }
    void stop() override {}
    bool is_connected() const override { return true; }
    void disconnect() override {}
    void push_buffer(const refcounted_ptr<ImageBuffer>& buffer) override
    {
        uint64_t id = 0;
        // The frame id is taken from the first eight bytes of the image. The copy avoids any
        // demand on the alignment of the buffer.
        std::memcpy(&id, buffer->ptr(), sizeof id);
        // Zero means no frame seen yet, so the first frame is not checked. If 41 is followed by
        // 44, then 44 - 41 - 1 = 2 frames are added to lost.
        if (last_id_ != 0 && id != last_id_ + 1)
            lost.fetch_add(id - last_id_ - 1, std::memory_order_relaxed);
        last_id_ = id;
        // Gives the buffer back, after which it can be filled again. The id has to be copied out
        // before this point.
        buffer->unlock();
        // fetch_add returns the old count, so with a target of 20000 the waiter is woken once, by
        // the frame that finds 19999. Later frames are still counted but wake nobody.
        if (delivered.fetch_add(1, std::memory_order_release) + 1 == target) {
            // The count changes outside the mutex, so the lock is needed to close a gap: without
            // it the notification could fall between the waiter's check of the count and its going
            // to sleep, and be lost.
            std::lock_guard lock(mutex);
            cv.notify_all();
        }
    }
    void wake() override {}
    ovk::impl::SinkStats stats() const override { return {delivered.load(), 0, 0}; }
    void set_mode(int32_t) override {}
    int32_t get_mode() const override { return 0; }

    std::atomic<uint64_t> delivered{0};
    std::atomic<uint64_t> lost{0};
    // Not atomic: it is written only before the stream starts, when no frame is being pushed.
    uint64_t target = 0;
    std::mutex mutex;
    std::condition_variable cv;

private:
    std::vector<ovk::ImageType> accepted_;
    uint64_t last_id_ = 0;
};

struct SinkHandle final : ovk::c_interface::OVK_SINK {
    // The base is initialised before the member, so it copies s while s is still set, and only
    // then is s moved into sink.
    explicit SinkHandle(std::shared_ptr<CountingSink> s) : OVK_SINK(s), sink(std::move(s)) {}
    OVK_SINK_TYPE get_type() const override { return OVK_SINK_TYPE_QUEUESINK; }
    std::shared_ptr<ovk::impl::SinkImpl> get_impl() const override { return sink; }
    std::shared_ptr<CountingSink> sink;
};

void BM_DeviceNewBufferPath(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    Camera cam;
    if (!cam.open(width, height)) {
        state.SkipWithError("virtual camera does not open");
        return;
    }
    // Takes the device out of cam. The library, transport layer and interface stay in cam, which
    // is declared earlier and so outlives the instance.
    auto opened = ovk::impl::DeviceInstance::open(nullptr, nullptr, std::move(*cam.device));
    if (!opened) {
        state.SkipWithError("device instance does not open");
        return;
    }
    auto dev = std::move(*opened);
    auto sink = std::make_shared<CountingSink>();
    auto handle = ovk::impl::make_refcounted<SinkHandle>(sink);
    double cpu = 0, seconds = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        // The count starts again for each iteration, while lost is left alone and adds up over all
        // iterations.
        sink->delivered = 0;
        sink->target = frames_per_run;
        // Both clocks are read before the start and again before the stop, so starting the stream
        // and allocating its buffers is in the counters, and stopping it is not.
        const double cpu0 = process_cpu_ns();
        const auto t0 = std::chrono::steady_clock::now();
        if (dev->start_data_stream(*dev->query_output_format(), *dev->query_payload_size(), handle, nullptr).is_error()) {
            state.SkipWithError("stream does not start");
            return;
        }
        {
            std::unique_lock lock(sink->mutex);
            // The condition is checked before sleeping, so it does not matter if all frames
            // arrived before this line was reached.
            sink->cv.wait(lock, [&] { return sink->delivered.load(std::memory_order_acquire) >= frames_per_run; });
        }
        const auto t1 = std::chrono::steady_clock::now();
        const double cpu1 = process_cpu_ns();
        (void)dev->stop_data_stream();
        // Read after the stop, so frames that arrived after the wake-up are included and the
        // figure can be above 20000.
        frames += sink->delivered.load();
        cpu += cpu1 - cpu0;
        seconds += std::chrono::duration<double>(t1 - t0).count();
    }
    // A total over all iterations: 0.5 s of CPU for 5 x 20000 frames gives 5000 ns per frame.
    state.counters["cpu_ns/frame"] = cpu / static_cast<double>(frames);
    state.counters["frames/s"] = static_cast<double>(frames) / seconds;
    state.counters["lost"] = static_cast<double>(sink->lost.load());
}
// Real time is used because most of the work happens on other threads than the one running the
// benchmark.
BENCHMARK(BM_DeviceNewBufferPath)->Args({64, 64})->Args({640, 480})->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConsumerLoop(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    Camera cam;
    if (!cam.open(width, height)) {
        state.SkipWithError("virtual camera does not open");
        return;
    }
    auto stream = cam.device->open_first_data_stream();
    if (!stream) {
        state.SkipWithError("no data stream");
        return;
    }
    auto event = stream->register_event(GenTL::EVENT_NEW_BUFFER);
    if (!event) {
        state.SkipWithError("no event");
        return;
    }
    std::vector<GenTL::Consumer::gentl_buffer> buffers;
    // Mono8 has one byte per pixel, so 640 x 480 needs 307200 bytes.
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (int i = 0; i < 8; ++i) {
        auto b = stream->alloc_and_announce(size, nullptr);
        if (!b || b->requeue().failed()) {
            state.SkipWithError("announce failed");
            return;
        }
        buffers.push_back(*b);
    }
    double cpu = 0, seconds = 0;
    uint64_t frames = 0, checksum = 0;
    for (auto _ : state) {
        const double cpu0 = process_cpu_ns();
        const auto t0 = std::chrono::steady_clock::now();
        // No frame limit is set; acquisition goes on until it is stopped below.
        if (stream->start_acquisition(GENTL_INFINITE).failed()) {
            state.SkipWithError("acquisition does not start");
            return;
        }
        GenTL::S_EVENT_NEW_BUFFER data{};
        for (uint64_t n = 0; n < frames_per_run; ++n) {
            // The wait is bounded, so a camera that stops delivering ends the benchmark with an
            // error instead of hanging it.
            if (event->get_data(&data, sizeof data, 1000).failed()) {
                state.SkipWithError("frame failed");
                return;
            }
            // The event delivers only the handle, so a buffer object is built around it for each
            // frame.
            GenTL::Consumer::gentl_buffer buffer(cam.device->dll(), stream->handle(), data.BufferHandle);
            // Has to come before the two reads below, which use the values it fetched.
            buffer.fetch_common_values();
            // Summing the values keeps the reads in use; one that fails adds 0.
            checksum += buffer.frame_id().value_or(0) + buffer.size_filled().value_or(0);
            (void)buffer.requeue();
        }
        const auto t1 = std::chrono::steady_clock::now();
        const double cpu1 = process_cpu_ns();
        (void)stream->stop_acquitition();
        (void)stream->flush(GenTL::ACQ_QUEUE_ALL_DISCARD);
        // The flush took the buffers out of every queue. They remain announced but must be queued
        // again, or the next iteration would have none to fill.
        for (auto& b : buffers)
            (void)b.requeue();
        frames += frames_per_run;
        cpu += cpu1 - cpu0;
        seconds += std::chrono::duration<double>(t1 - t0).count();
    }
    benchmark::DoNotOptimize(checksum);
    // The buffers stay announced through all iterations and are revoked once, after the last stop.
    for (auto& b : buffers) {
        void* user = nullptr;
        (void)b.revoke(user);
    }
    state.counters["cpu_ns/frame"] = cpu / static_cast<double>(frames);
    state.counters["frames/s"] = static_cast<double>(frames) / seconds;
}
BENCHMARK(BM_ConsumerLoop)->Args({64, 64})->Args({640, 480})->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
