// Per-frame cost of the consumer: wait for the new-buffer event, read the buffer
// information with one stacked query, requeue the buffer.
//
// Against the scripted producer every entry point returns at once, so the CPU
// time per iteration is the consumer's own (plus a few loads and stores in the
// scripted entry points). Against the virtual camera (GENICAM_GENTL64_PATH or
// OVK_VIRTCAM_CTI naming its .cti) the loop runs at the camera's maximum rate and
// the thread's CPU time per frame includes the producer's own calls.

#include "fake_producer.h"
#include "gentl_consumer/gentl_buffer.h"
#include "gentl_consumer/gentl_data_stream.h"
#include "gentl_consumer/gentl_device.h"
#include "gentl_consumer/gentl_discovery.h"
#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_interface.h"
#include "gentl_consumer/gentl_logger.h"
#include "gentl_consumer/gentl_transport_layer.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace GenTL::Consumer;

namespace {

void quiet_logs()
{
    // A null sink drops every message, so no console or file output disturbs the per-frame time.
    GenTL::Consumer::set_logger(std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>()));
}

// One complete frame on the consumer's side; returns false when the wait failed.
bool consume_one(gentl_dll& dll, const gentl_data_stream& stream, const gentl_event& event, void* data,
                 size_t data_size, uint64_t& checksum)
{
    // The caller's memory must hold at least one S_EVENT_NEW_BUFFER, because that many bytes are
    // copied out of it below.
    if (event.get_data(data, data_size, 1000).code != 0)
        return false;
    GenTL::S_EVENT_NEW_BUFFER delivered;
    // Copied rather than cast, since data is plain bytes with no promised alignment for a struct
    // of pointers.
    std::memcpy(&delivered, data, sizeof(delivered));
    // The wrapper is made anew from the delivered handle for each frame, so the values fetched
    // next belong to this delivery and not to an earlier one using the same buffer.
    gentl_buffer buffer(dll, stream.handle(), delivered.BufferHandle);
    buffer.fetch_common_values();
    // Summing the values forces them to be read and gives the caller one result to keep alive. A
    // value that is absent adds zero and does not fail the frame.
    checksum += buffer.frame_id().value_or(0) + buffer.size_filled().value_or(0) +
                reinterpret_cast<uintptr_t>(buffer.base().value_or(nullptr));
    // Without the requeue a real producer would run out of buffers to fill; with the eight
    // announced below, delivery would soon stop.
    return buffer.requeue().code == 0;
}

#ifdef OVK_FAKE_PRODUCER
// Kept at namespace scope because the hook lambdas capture nothing.
uint64_t fake_frame_id = 0;

// Starts from empty hooks and fills in those that registering the event and consuming a frame rely
// on. The handles they return are mere tokens that are never dereferenced here.
void scripted_hooks(fake_hooks* hooks)
{
    *hooks = fake_hooks{};
    hooks->EventGetData = [](GenTL::EVENT_HANDLE, void* buffer, size_t* size, uint64_t) {
        GenTL::S_EVENT_NEW_BUFFER data{reinterpret_cast<void*>(0x5000), nullptr};
        // The receiving memory must have room for the struct; the benchmark passes 16 bytes, the
        // size of two 64-bit pointers.
        std::memcpy(buffer, &data, sizeof(data));
        *size = sizeof(data);
        return GenTL::GC_ERROR{0};
    };
    hooks->DSGetBufferInfoStacked = [](GenTL::DS_HANDLE, GenTL::BUFFER_HANDLE, GenTL::DS_BUFFER_INFO_STACKED* e,
                                       size_t n) {
        ++fake_frame_id;
        for (size_t i = 0; i < n; ++i) {
            // The frame id rises by one with each query, while every other item reads as 1.
            uint64_t v = e[i].iInfoCmd == GenTL::BUFFER_INFO_FRAMEID ? fake_frame_id : 1;
            // At most 8 bytes are written, and a smaller item receives just its own size. On a
            // little-endian machine a one-byte flag therefore gets the low byte, 1.
            std::memcpy(e[i].pBuffer, &v, e[i].iSize < 8 ? e[i].iSize : 8);
            // Each stacked entry carries its own status beside the return code of the whole call,
            // so both are set to success.
            e[i].iResult = 0;
        }
        return GenTL::GC_ERROR{0};
    };
    hooks->DSQueueBuffer = [](GenTL::DS_HANDLE, GenTL::BUFFER_HANDLE) { return GenTL::GC_ERROR{0}; };
    hooks->GCRegisterEvent = [](GenTL::EVENTSRC_HANDLE, GenTL::EVENT_TYPE, GenTL::EVENT_HANDLE* h) {
        *h = reinterpret_cast<void*>(0x6000);
        return GenTL::GC_ERROR{0};
    };
    hooks->GCUnregisterEvent = [](GenTL::EVENTSRC_HANDLE, GenTL::EVENT_TYPE) { return GenTL::GC_ERROR{0}; };
}

void BM_ConsumerFrameScripted(benchmark::State& state)
{
    quiet_logs();
    void* handle = dlopen(OVK_FAKE_PRODUCER, RTLD_NOW);
    if (handle == nullptr) {
        state.SkipWithError("scripted producer not loadable");
        return;
    }
    // The hooks are reached through this handle, so the library that gentl_dll loads below must be
    // the same loaded instance. They are filled in before the load so that the consumer's first
    // calls already find them.
    auto* hooks = reinterpret_cast<fake_producer_hooks_fn>(dlsym(handle, "fake_producer_hooks"))();
    scripted_hooks(hooks);
    {
        // The inner block ends the lives of the event, the stream and the library wrapper before
        // the hooks are cleared and the handle is closed, as their clean-up can still call the
        // producer.
        auto dll = gentl_dll::load(OVK_FAKE_PRODUCER, 0, false);
        if (!dll) {
            state.SkipWithError("load failed");
            return;
        }
        gentl_data_stream stream(**dll, reinterpret_cast<void*>(0x4000));
        auto event = stream.register_event(GenTL::EVENT_NEW_BUFFER);
        std::array<uint8_t, 16> data{};
        uint64_t checksum = 0;
        for (auto _ : state) {
            if (!consume_one(**dll, stream, *event, data.data(), data.size(), checksum)) {
                state.SkipWithError("frame failed");
                break;
            }
        }
        benchmark::DoNotOptimize(checksum);
        // A rate counter is divided by the measured time: 1000000 iterations in 2 s show as 500000
        // frames/s. Here that is CPU time, while the virtual camera benchmark uses wall time.
        state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
        // The stream must not close the made-up handle through the producer.
        hooks->DSClose = [](GenTL::DS_HANDLE) { return GenTL::GC_ERROR{0}; };
    }
    *hooks = fake_hooks{};
    dlclose(handle);
}
BENCHMARK(BM_ConsumerFrameScripted);
#endif

// The first producer found (OVK_VIRTCAM_CTI, else the GENICAM_GENTL64_PATH search)
// with a camera: open it, announce and queue buffers, stream at full rate.
void BM_ConsumerFrameVirtualCamera(benchmark::State& state)
{
    quiet_logs();
    std::filesystem::path cti;
    // The variable takes precedence, and the search runs only when it is unset. In the search each
    // matching name replaces the one before, so the last match is used.
    if (const char* p = std::getenv("OVK_VIRTCAM_CTI")) {
        cti = p;
    } else {
        bool local = false;
        for (const auto& f : find_cti_files(local))
            if (f.filename().string().find("virtcam") != std::string::npos)
                cti = f;
    }
    if (cti.empty()) {
        state.SkipWithError("no virtual camera: set OVK_VIRTCAM_CTI or GENICAM_GENTL64_PATH");
        return;
    }
    auto dll = gentl_dll::load(cti, 4, false);
    if (!dll) {
        state.SkipWithError("virtual camera does not load");
        return;
    }
    {
        // Each step runs only if the one before succeeded and otherwise passes its error on, so
        // the single check of stream covers the whole chain. Declaring parents first also means
        // the stream is destroyed before its device, interface and transport layer.
        auto tl = gentl_transport_layer::open(**dll);
        auto iface = tl ? tl->open_first_interface() : GenTL::expected<gentl_interface>(std::unexpected(tl.error()));
        auto dev = iface ? iface->open_first_device(GenTL::DEVICE_ACCESS_EXCLUSIVE)
                         : GenTL::expected<gentl_device>(std::unexpected(iface.error()));
        auto stream = dev ? dev->open_first_data_stream()
                          : GenTL::expected<gentl_data_stream>(std::unexpected(dev.error()));
        if (!stream) {
            state.SkipWithError("no stream on the virtual camera");
            return;
        }
        auto payload = stream->payload_size();
        std::vector<gentl_buffer> buffers;
        for (int i = 0; i < 8; ++i) {
            // If the stream does not report a payload size, each buffer gets 640 * 480 = 307200
            // bytes.
            auto b = stream->alloc_and_announce(payload.value_or(640 * 480), nullptr);
            if (!b) {
                state.SkipWithError("announce failed");
                return;
            }
            // Announcing only makes a buffer known; it must also be queued before the producer may
            // fill it.
            stream->queue_buffer(*b);
            buffers.push_back(*b);
        }
        // Registered before acquisition starts, so that the first frames already have an event to
        // signal.
        auto event = stream->register_event(GenTL::EVENT_NEW_BUFFER);
        if (!event || stream->start_acquisition(GENTL_INFINITE).code != 0) {
            state.SkipWithError("acquisition does not start");
            return;
        }
        // The event's own maximum size is preferred; the fallback of 16 bytes fits the two
        // pointers of S_EVENT_NEW_BUFFER on a 64-bit system.
        std::vector<uint8_t> data(event->size_max().value_or(16));
        uint64_t checksum = 0;
        for (auto _ : state) {
            if (!consume_one(**dll, *stream, *event, data.data(), data.size(), checksum)) {
                state.SkipWithError("frame failed");
                break;
            }
        }
        benchmark::DoNotOptimize(checksum);
        state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
        // The order matters: stopping ends new deliveries, the flush takes the buffers out of the
        // queues, and only then can they be revoked.
        stream->stop_acquitition();
        stream->flush(GenTL::ACQ_QUEUE_ALL_DISCARD);
        for (const auto& b : buffers)
            stream->revoke_buffer(b, nullptr, nullptr);
    }
}
// The thread mostly waits for the camera, so wall time is what sets the frame rate and the number
// of iterations. Judged by its small CPU time, the loop would run far longer.
BENCHMARK(BM_ConsumerFrameVirtualCamera)->UseRealTime();

} // namespace
