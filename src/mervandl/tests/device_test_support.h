/*
 * Runs a DeviceInstance against a simulated camera and records what happens to its buffers. A JSON
 * world from one_camera() goes into VirtualCamera, which opens the producer step by step and ends
 * with the device. The stream then hands frames to FakeDisplay or FakeSink, and each of them owes
 * one unlock for every frame it is given. BufferCountsDelta compares the producer's counters with
 * a starting point, so it has to be created before the stream starts. Counters and pinned
 * libraries last for the whole process and are shared by its tests.
 */
#pragma once
// Test fixtures of the device instance: a camera of the virtual-camera
// producer opened straight through the GenTL consumer, the producer's buffer
// bookkeeping, and minimal stand-ins of a display and of a sink.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_interface.h"
#include "gentl_consumer/gentl_transport_layer.h"
#include "mervandl/device_instance.h"
#include "mervandl/sink_handle.h"
#include "mervandl/sink_impl.h"
#include "plugin/ovk_display.h"
#include "plugin/ovk_display_handle.h"
#include "virtcam_support.h"

namespace ovk::test {

// An empty variant names the standard producer. With "no-stacked" the path becomes
// virtcam-no-stacked/ovk-virtcam-no-stacked.cti below the build directory.
inline std::filesystem::path virtcam_cti(const std::string& variant = {})
{
    const std::filesystem::path root = OVK_BINARY_DIR;
    if (variant.empty())
        return root / "virtcam" / "ovk-virtcam.cti";
    return root / ("virtcam-" + variant) / ("ovk-virtcam-" + variant + ".cti");
}

// The producer keeps its world in a global; the tests keep every producer
// file mapped for the whole process so that it outlives each consumer unload.
inline void* pinned_producer(const std::filesystem::path& cti)
{
    static std::mutex mutex;
    static std::map<std::filesystem::path, void*> handles;
    std::lock_guard lock(mutex);
    auto& h = handles[cti];
    // The handle is not closed anywhere, so an unload by the consumer only drops the consumer's
    // own reference. A failed load leaves null in the map and is tried again on the next call.
    if (!h)
        h = dlopen(cti.c_str(), RTLD_NOW);
    return h;
}

// What the producer did with buffers since it was loaded.
inline GenTL::VIRTCAM_BUFFER_COUNTS buffer_counts(const std::filesystem::path& cti = virtcam_cti())
{
    GenTL::VIRTCAM_BUFFER_COUNTS counts{};
    auto fn = reinterpret_cast<GenTL::PBufferCounts>(dlsym(pinned_producer(cti), "BufferCounts"));
    // Without the exported function the counts stay zero. expect_all_returned() then fails on its
    // first check instead of passing on empty numbers.
    if (fn)
        fn(&counts);
    return counts;
}

// The change of the counts over a scope.
struct BufferCountsDelta {
    explicit BufferCountsDelta(std::filesystem::path cti = virtcam_cti()) : cti_(std::move(cti)), start_(buffer_counts(cti_)) {}
    GenTL::VIRTCAM_BUFFER_COUNTS now() const
    {
        // The counters run on across tests, so each one is reduced by its starting value: 20
        // announced at the start and 40 now make 20 for this scope.
        const auto c = buffer_counts(cti_);
        return {c.announced - start_.announced, c.queued - start_.queued, c.returned - start_.returned,
                c.queued_twice - start_.queued_twice, c.leaked - start_.leaked};
    }
    // Everything announced came back, nothing was queued twice or left behind.
    void expect_all_returned() const
    {
        // One snapshot serves all four checks, so they describe the same moment. Requiring at
        // least one announced buffer keeps a stream that did nothing from passing. There is no
        // waiting here, so callers with a consumer thread poll first.
        const auto d = now();
        EXPECT_GT(d.announced, 0u);
        EXPECT_EQ(d.returned, d.announced);
        EXPECT_EQ(d.queued_twice, 0u);
        EXPECT_EQ(d.leaked, 0u);
    }

    // Declared before start_, whose initialiser reads the counts through this path.
    std::filesystem::path cti_;
    GenTL::VIRTCAM_BUFFER_COUNTS start_;
};

// A world of one GigE Vision camera; settings override the camera's defaults.
inline std::string one_camera(const nlohmann::json& settings = nlohmann::json::object(),
                              const nlohmann::json& faults = nlohmann::json::array())
{
    nlohmann::json camera = {{"serial", "31000001"}, {"width", 64}, {"height", 48}, {"pixel_format", "Mono8"},
                             {"frame_rate", 0}};
    // A given key replaces the default and a new one is added: {"width", 641} overrides 64, while
    // "chunks" simply joins the camera's settings.
    for (auto& [key, value] : settings.items())
        camera[key] = value;
    nlohmann::json world = {{"interfaces", {{{"id", "GEV0"}, {"type", "GEV"}, {"devices", {camera}}}}}};
    if (!faults.empty())
        world["faults"] = faults;
    return world.dump();
}

// One camera opened for exclusive access and handed to the device instance.
class VirtualCamera {
public:
    // Opens library, transport layer, interface and device in turn and returns at the first
    // failure, which leaves the device pointer null. Only a failure of DeviceInstance::open() is
    // recorded with code and message; after an earlier one the code stays 0 and the text empty.
    explicit VirtualCamera(const std::string& scenario = one_camera(), const std::string& variant = {})
        : cti_(virtcam_cti(variant))
    {
        if (!std::filesystem::exists(cti_))
            return;
        pinned_producer(cti_);
        // The scenario has to be in place while the library loads. It is cleared before the result
        // is looked at, so a failed load does not leave it behind for the next camera.
        set_scenario(nlohmann::json::parse(scenario));
        auto dll = GenTL::Consumer::gentl_dll::load(cti_, 4, false);
        clear_scenario();
        if (!dll)
            return;
        dll_ = *dll;
        auto tl = GenTL::Consumer::gentl_transport_layer::open(*dll_);
        if (!tl)
            return;
        tl_.emplace(std::move(*tl));
        auto itf = tl_->open_first_interface();
        if (!itf)
            return;
        itf_.emplace(std::move(*itf));
        auto dev = itf_->open_first_device(GenTL::DEVICE_ACCESS_EXCLUSIVE);
        if (!dev)
            return;
        auto opened = ovk::impl::DeviceInstance::open(nullptr, nullptr, std::move(*dev));
        if (!opened) {
            open_error_ = opened.error().code();
            open_message_ = opened.error().message();
            return;
        }
        device = std::move(*opened);
    }
    // Members are destroyed in reverse order of declaration, which would make the device the last
    // to go. Calling close() puts it first, while its interface and library still exist.
    ~VirtualCamera() { close(); }

    // Undoes the opening from the device down to the library. Tests may call it early to check for
    // leaks; the destructor's second call then finds nothing left to reset.
    void close()
    {
        device.reset();
        itf_.reset();
        tl_.reset();
        dll_.reset();
    }

    explicit operator bool() const { return device != nullptr; }
    const std::filesystem::path& cti() const { return cti_; }
    int32_t open_error() const { return open_error_; }
    const std::string& open_message() const { return open_message_; }

    std::shared_ptr<ovk::impl::DeviceInstance> device;

private:
    std::filesystem::path cti_;
    std::shared_ptr<GenTL::Consumer::gentl_dll> dll_;
    std::optional<GenTL::Consumer::gentl_transport_layer> tl_;
    std::optional<GenTL::Consumer::gentl_interface> itf_;
    int32_t open_error_ = 0;
    std::string open_message_;
};

// A producer that was not built skips the test, while one that exists but gives no camera fails
// it. It is a macro because both outcomes return from the calling function, which therefore must
// return void.
#define OVK_REQUIRE_VIRTCAM(cam)                                                   \
    do {                                                                           \
        if (!std::filesystem::exists((cam).cti()))                                 \
            GTEST_SKIP() << "virtual camera not built: " << (cam).cti();           \
        ASSERT_TRUE(cam) << (cam).open_error() << " " << (cam).open_message();     \
    } while (0)

// A display's own buffer over heap memory.
class HeapImageBuffer final : public ovk::impl::ImageBuffer {
public:
    HeapImageBuffer(const ovk::ImageType& type, size_t size)
        : ImageBuffer("HeapImageBuffer"), type_(type), memory_(size)
    {
    }
    const ovk::ImageType& image_type() const override { return type_; }
    // The accessor is const, yet callers need to write the frame into this memory, so the
    // constness is cast away.
    void* ptr() const override { return const_cast<std::byte*>(memory_.data()); }
    size_t buffer_size() const override { return memory_.size(); }

private:
    ovk::ImageType type_;
    std::vector<std::byte> memory_;
};

// A display that counts what it is shown and either gives each frame back at
// once or keeps the latest one until the next (as a real display does).
class FakeDisplay final : public ovk::display::IDisplay {
public:
    // Shared by the test and the display, so it can still be read after the device has dropped the
    // display. The mutex covers the last flag, the latest frame and the list of created buffers.
    // The two switches and the callback are read without it and have to be set before the stream
    // starts.
    struct State {
        std::mutex mutex;
        bool creates_buffers = false;
        bool keeps_latest = true;
        std::atomic<int> shown{0};
        std::atomic<int> created{0};
        std::atomic<int> released{0};
        int last_flag = -1;
        ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer> latest;
        // Plain pointers for comparing identity; they keep no buffer alive.
        std::vector<ovk::impl::ImageBuffer*> created_buffers;
        std::function<void(const ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>&)> on_frame;
    };

    explicit FakeDisplay(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool can_create_buffers() override { return state_->creates_buffers; }
    ovk::impl::result<ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>>
    create_buffer(const ovk::ImageType& type, size_t size, int flag) override
    {
        auto buffer = ovk::impl::make_refcounted<HeapImageBuffer>(type, size);
        std::lock_guard lock(state_->mutex);
        state_->last_flag = flag;
        // The address is noted before the reference is moved out to the caller.
        state_->created_buffers.push_back(buffer.get());
        ++state_->created;
        return ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>(std::move(buffer));
    }
    // Takes over one lock with each frame. When keeping the latest, frame 1 stays locked until
    // frame 2 arrives and is then released; otherwise the frame is released in the same call. The
    // callback runs before that and outside the mutex.
    ovk::impl::InternalError display_buffer(const ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>& buffer) override
    {
        ++state_->shown;
        if (state_->on_frame)
            state_->on_frame(buffer);
        ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer> previous;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->keeps_latest) {
                previous = std::exchange(state_->latest, buffer);
            } else {
                previous = buffer;
            }
        }
        // Unlocking can send the buffer back to the stream, so it happens after the mutex is
        // released. There is nothing to unlock on the first kept frame.
        if (previous)
            previous->unlock();
        return ovk::impl::make_success();
    }
    ovk::impl::InternalError get_stats(OVK_DISPLAY_STATS& stats) override
    {
        stats = {};
        return ovk::impl::make_success();
    }
    ovk::impl::InternalError set_render_position(OVK_DISPLAY_RENDER_POSITION, int, int, int, int) override
    {
        return ovk::impl::make_success();
    }
    // Gives up the frame kept by display_buffer(). Without it that buffer would stay locked after
    // the stop and would be missing from the producer's returned count.
    ovk::impl::InternalError release_buffers() override
    {
        ++state_->released;
        ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer> previous;
        {
            std::lock_guard lock(state_->mutex);
            previous = std::move(state_->latest);
        }
        if (previous)
            previous->unlock();
        return ovk::impl::make_success();
    }
    ovk::impl::InternalError can_render(const ovk::ImageType&) override { return ovk::impl::make_success(); }

private:
    std::shared_ptr<State> state_;
};

inline ovk::impl::refcounted_ptr<ovk::c_interface::OVK_DISPLAY> make_display(std::shared_ptr<FakeDisplay::State> state)
{
    return ovk::impl::make_refcounted<ovk::c_interface::OVK_DISPLAY>(std::make_unique<FakeDisplay>(std::move(state)));
}

// A sink that announces producer buffers on connect and hands every frame to
// a consumer thread, which gives it back (as a program popping frames does).
class FakeSink final : public ovk::impl::SinkImpl {
public:
    // The worker starts in the initialiser list and uses the mutex, the condition and the queue at
    // once, so worker_ has to remain the last member. The lambda holds its own share of the alive
    // flag, which can therefore be read after the sink is gone.
    explicit FakeSink(size_t buffers = 4, std::vector<ovk::ImageType> accepted = {})
        : buffers_(buffers), accepted_(std::move(accepted)),
          worker_([this, alive = alive_](std::stop_token st) { run(st, *alive); })
    {
    }
    ~FakeSink() override
    {
        // Cleared first, so that a worker which is just releasing a frame sees it and leaves
        // without touching the sink again.
        alive_->store(false);
        {
            std::lock_guard lock(mutex_);
            // Requested under the mutex, so the stop can't fall between the worker's check of its
            // condition and its going to sleep.
            worker_.request_stop();
        }
        cv_.notify_all();
        // The last reference can go with a frame the worker lets go (a
        // converting stream's source holds the sink): the worker then ends
        // by itself, as the queue sink's thread does.
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        else
            worker_.join();
        // The worker leaves after at most one more frame once the flag is cleared, so frames still
        // queued are unlocked here.
        drop_pending();
    }

    const std::vector<ovk::ImageType>& accepted_types() const override { return accepted_; }
    // Announces the requested number of buffers, queues them, and counts as connected only when
    // both steps worked. An error goes back to the device unchanged, and the buffer references end
    // with this call.
    ovk::impl::InternalError connect(const ovk::ImageType& type, size_t size,
                                     const std::shared_ptr<ovk::impl::ImageSource>& source,
                                     ovk::impl::refcounted_ptr<OVK_SINK>) override
    {
        type_ = type;
        auto buffers = source->alloc_and_announce_buffers(buffers_, size);
        if (!buffers)
            return std::move(buffers.error());
        if (auto err = source->queue_buffers(*buffers); err.is_error())
            return err;
        connected_ = true;
        return ovk::impl::make_success();
    }
    bool is_not_sink_thread() const override { return std::this_thread::get_id() != worker_.get_id(); }
    void stop() override
    {
        connected_ = false;
        drop_pending();
    }
    bool is_connected() const override { return connected_; }
    void disconnect() override { drop_pending(); }
    // The callback runs on the delivering thread before the frame is queued, so the worker can't
    // release the frame while the callback looks at it. The frame's lock passes to the queue and
    // is given up by run() or drop_pending().
    void push_buffer(const ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>& buffer) override
    {
        ++delivered;
        if (on_push)
            on_push(buffer);
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(buffer);
        }
        cv_.notify_one();
    }
    void wake() override { cv_.notify_all(); }
    ovk::impl::SinkStats stats() const override { return {delivered.load(), 0, 0}; }
    void set_mode(int32_t) override {}
    int32_t get_mode() const override { return 0; }

    std::atomic<uint64_t> delivered{0};
    std::atomic<uint64_t> consumed{0};
    std::function<void(const ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>&)> on_push;
    // On the sink's own thread, for each frame it gives back.
    std::function<void()> on_consume;
    ovk::ImageType type_{};

private:
    // Releases frames in the order they arrived. The flag is passed by reference to the lambda's
    // copy and not read through the sink, since the sink may be destroyed in the middle of the
    // loop.
    void run(std::stop_token st, const std::atomic<bool>& alive)
    {
        std::unique_lock lock(mutex_);
        while (!st.stop_requested()) {
            cv_.wait(lock, [&] { return st.stop_requested() || !pending_.empty(); });
            while (!pending_.empty()) {
                auto b = std::move(pending_.front());
                pending_.pop_front();
                // The mutex is free during the callback and the release, so new frames can be
                // pushed meanwhile. It also means that an early return below has no lock to give
                // back on a mutex that no longer exists.
                lock.unlock();
                if (on_consume)
                    on_consume();
                // Counted before the unlock: a test that sees the number can still find this
                // frame's buffer out, which is why tests poll the returned count.
                ++consumed;
                b->unlock();
                b.reset();
                // Destroyed by that release: nothing of this sink may be touched.
                if (!alive.load())
                    return;
                lock.lock();
            }
        }
    }
    void drop_pending()
    {
        std::deque<ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>> pending;
        {
            std::lock_guard lock(mutex_);
            // Swapping under the mutex hands each frame to either the worker or this call, so none
            // is unlocked twice. The unlocking follows outside the mutex.
            pending.swap(pending_);
        }
        for (auto& b : pending)
            b->unlock();
    }

    size_t buffers_;
    std::vector<ovk::ImageType> accepted_;
    std::atomic<bool> connected_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<ovk::impl::refcounted_ptr<ovk::impl::ImageBuffer>> pending_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::jthread worker_;
};

struct FakeSinkHandle final : ovk::c_interface::OVK_SINK {
    // The base class is built first and copies the pointer; only then is it moved into the member.
    explicit FakeSinkHandle(std::shared_ptr<FakeSink> sink) : OVK_SINK(sink), fake(std::move(sink)) {}
    OVK_SINK_TYPE get_type() const override { return OVK_SINK_TYPE_QUEUESINK; }
    std::shared_ptr<ovk::impl::SinkImpl> get_impl() const override { return fake; }
    std::shared_ptr<FakeSink> fake;
};

// The test keeps its own shared pointer, so it can read counters and type after the stream has
// dropped the handle.
inline ovk::impl::refcounted_ptr<OVK_SINK> make_sink(std::shared_ptr<FakeSink> sink)
{
    return ovk::impl::make_refcounted<FakeSinkHandle>(std::move(sink));
}

} // namespace ovk::test
