/*
 * Puts owning C++ objects over the C handles of sinks and image buffers, and turns the queue
 * sink's C callbacks into virtual calls on a listener. Each wrapper holds one reference and gives
 * it back in its destructor. For a queue sink, create packs the listener and the optional
 * allocator into heap holders, whose addresses go to the C library as callback contexts; static
 * trampolines cast them back and forward each call. Once creation succeeds the C sink owns those
 * holders and frees them through the release callbacks, so they can outlive the C++ wrapper.
 * Failures are reported through the Error argument along with an empty or false result.
 */
#pragma once
// Sinks, the queue-sink listener and image buffers in the C++ binding.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ovk/error.hpp"

namespace ovk {

// Same fields in the same order as OVK_IMAGE_TYPE; connected_trampoline fills it by position, so
// the order matters. The default format is 0xFFFFFFFF, not the code 0 that is named
// InvalidPixelFormat.
struct ImageType {
    OVK_PIXEL_FORMAT pixel_format = OVK_PIXEL_FORMAT_INVALID;
    uint32_t width = 0;
    uint32_t height = 0;
};

// One frame; released (ovk_imagebuffer_unref) when its last shared_ptr goes.
class ImageBuffer {
public:
    // Takes over a reference the caller already holds.
    explicit ImageBuffer(OVK_IMAGE_BUFFER* handle) noexcept : handle_(handle) {}
    // A copy would unref the same single reference twice; share a frame through its shared_ptr
    // instead.
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;
    ~ImageBuffer()
    {
        if (handle_)
            ovk_imagebuffer_unref(handle_);
    }

    OVK_IMAGE_BUFFER* handle() const noexcept { return handle_; }

    // The default options value 0 has Bayer data demosaiced; non-zero stores it as grey.
    bool save_as_bmp(const std::string& path, OVK_IMAGEBUFFER_SAVE_OPTIONS_BMP options = {0},
                     Error& err = Error::Default) const
    {
        return check_result(err, ovk_imagebuffer_save_as_bmp(handle_, path.c_str(), &options));
    }
    // The second 0 is the compression level: being outside 1 to 4, it selects zlib's default.
    bool save_as_png(const std::string& path, OVK_IMAGEBUFFER_SAVE_OPTIONS_PNG options = {0, 0},
                     Error& err = Error::Default) const
    {
        return check_result(err, ovk_imagebuffer_save_as_png(handle_, path.c_str(), &options));
    }
    bool save_as_tiff(const std::string& path, OVK_IMAGEBUFFER_SAVE_OPTIONS_TIFF options = {0},
                      Error& err = Error::Default) const
    {
        return check_result(err, ovk_imagebuffer_save_as_tiff(handle_, path.c_str(), &options));
    }
    bool save_as_jpeg(const std::string& path, OVK_IMAGEBUFFER_SAVE_OPTIONS_JPEG options = {75},
                      Error& err = Error::Default) const
    {
        return check_result(err, ovk_imagebuffer_save_as_jpeg(handle_, path.c_str(), &options));
    }

private:
    OVK_IMAGE_BUFFER* handle_;
    ImageType image_type_;
};

class Sink {
public:
    // Takes over one reference, like ImageBuffer. A handle that is only borrowed must go through
    // ovk_sink_ref first, as the trampolines below do.
    explicit Sink(OVK_SINK* handle) noexcept : handle_(handle) {}
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    virtual ~Sink()
    {
        if (handle_)
            ovk_sink_unref(handle_);
    }
    virtual OVK_SINK_TYPE sink_type() const = 0;

    // Adds no reference: the handle is only guaranteed while this wrapper, or another reference,
    // lives.
    OVK_SINK* handle() const noexcept { return handle_; }

private:
    OVK_SINK* handle_;
};

class SnapSink : public Sink {
public:
    using Sink::Sink;
    OVK_SINK_TYPE sink_type() const override { return OVK_SINK_TYPE_SNAPSINK; }

    static std::shared_ptr<SnapSink> create(Error& err = Error::Default)
    {
        // All zeroes: the default strategy, any pixel format and no allocator of the program's.
        OVK_SNAPSINK_CONFIG config{};
        OVK_SINK* sink = nullptr;
        if (!ovk_snapsink_create(&sink, &config)) {
            err.update_if_active();
            return {};
        }
        err.clear_if_active();
        return std::make_shared<SnapSink>(sink);
    }

    // Fewer frames than asked for is a success; none is a failure (code 27 on a timeout).
    std::vector<std::shared_ptr<ImageBuffer>> snap_sequence(size_t count, int64_t timeout_ms,
                                                            Error& err = Error::Default) const
    {
        // At least one slot, so that data() points at real storage even for count 0; the call
        // below still gets the true count.
        std::vector<OVK_IMAGE_BUFFER*> handles(std::max<size_t>(count, 1), nullptr);
        // With count 5 and three frames before the timeout, n is 3 and slots 3 and 4 are NULL.
        const size_t n = ovk_snapsink_snap_sequence(handle(), handles.data(), count, timeout_ms);
        if (n == 0) {
            if (err.is_active())
                err.update_and_check();
            return {};
        }
        std::vector<std::shared_ptr<ImageBuffer>> out;
        out.reserve(n);
        // Each wrapper takes over the reference stored in its slot; slots from n on hold none and
        // are left out.
        for (size_t i = 0; i < n; ++i)
            out.push_back(std::make_shared<ImageBuffer>(handles[i]));
        // Runs for a short sequence too, so a caller learns of missing frames by comparing the
        // result's size with count.
        err.clear_if_active();
        return out;
    }
};

// The listener's methods take a QueueSink&, and QueueSink is defined only after it.
class QueueSink;

// The program's side of a queue sink. frames_queued runs on the library's
// "ovk:queue_sink" thread; an exception thrown there is reported and dropped.
class QueueSinkListener {
public:
    virtual ~QueueSinkListener() = default;
    // Returning false refuses the stream. The default accepts it without allocating, which leaves
    // the sink with the source's minimum. The sink argument is a temporary wrapper that dies when
    // the call returns, so its address must not be kept; this holds for all three methods.
    virtual bool sink_connected(QueueSink& /*sink*/, const ImageType& /*frame_type*/,
                                size_t /*min_buffers_required*/)
    {
        return true;
    }
    virtual void sink_disconnected(QueueSink& /*sink*/) {}
    // Called again at once while frames stay queued, so an override should pop some or all of
    // them.
    virtual void frames_queued(QueueSink& /*sink*/) {}
};

class BufferAllocator {
public:
    virtual ~BufferAllocator() = default;
    // What is stored in *user_data comes back to free_buffer with the same buffer.
    virtual bool allocate_buffer(size_t buffer_size, size_t alignment, void** buffer_ptr, void** user_data) = 0;
    virtual void free_buffer(void* buffer_ptr, void* user_data) = 0;
};

struct QueueSinkConfig {
    // 0 sets no limit; otherwise the oldest waiting frame is dropped when the queue is full.
    size_t max_output_buffers = 0;
    // Null leaves the allocation to the stream's source.
    std::shared_ptr<BufferAllocator> allocator;
    // Empty accepts any format.
    std::vector<OVK_PIXEL_FORMAT> output_pixel_formats;
};

namespace detail {

// The callback context of one queue sink. Calls go through listener; owned only keeps it alive and
// is empty when the program passed a reference.
struct ListenerHolder {
    std::shared_ptr<QueueSinkListener> owned;
    QueueSinkListener* listener;
};

// The same pattern for the allocator, except that create_with always fills owned, so the allocator
// lives until the library releases it.
struct AllocatorHolder {
    std::shared_ptr<BufferAllocator> owned;
    BufferAllocator* allocator;
};

} // namespace detail

class QueueSink : public Sink {
public:
    using Sink::Sink;
    OVK_SINK_TYPE sink_type() const override { return OVK_SINK_TYPE_QUEUESINK; }

    // The listener must outlive the sink.
    static std::shared_ptr<QueueSink> create(QueueSinkListener& listener, QueueSinkConfig config = {},
                                             Error& err = Error::Default)
    {
        std::unique_ptr<detail::ListenerHolder> holder(new detail::ListenerHolder{nullptr, &listener});
        return create_with(std::move(holder), std::move(config), err);
    }
    static std::shared_ptr<QueueSink> create(std::shared_ptr<QueueSinkListener> listener, QueueSinkConfig config = {},
                                             Error& err = Error::Default)
    {
        // Taken before the move below, which empties listener; a get() afterwards would give null.
        auto* raw = listener.get();
        std::unique_ptr<detail::ListenerHolder> holder(new detail::ListenerHolder{std::move(listener), raw});
        return create_with(std::move(holder), std::move(config), err);
    }

    // An empty queue is a failure (code 9); programs that pop until empty pass Error::Ignore.
    std::shared_ptr<ImageBuffer> pop_output_buffer(Error& err = Error::Default) const
    {
        OVK_IMAGE_BUFFER* buffer = nullptr;
        if (!ovk_queuesink_pop_output_buffer(handle(), &buffer)) {
            err.update_if_active();
            return {};
        }
        err.clear_if_active();
        // The popped reference passes to the wrapper, whose destructor gives the buffer back.
        return std::make_shared<ImageBuffer>(buffer);
    }

    // Announces count more buffers at the stream's source and queues them for
    // filling. Left alone, the sink takes only the source's minimum (often a
    // single buffer), and every frame that arrives while all buffers wait to be
    // popped or are held is lost: call this in sink_connected with at least
    // min_buffers_required (8 to 16 suit most programs), or while streaming to
    // take more.
    bool alloc_and_queue_buffers(size_t count, Error& err = Error::Default) const
    {
        // Fails with code 38 outside a stream, so calling it between create and the stream's start
        // has no use.
        return check_result(err, ovk_queuesink_alloc_and_queue_buffers(handle(), count));
    }

private:
    // Both create overloads end here. Ownership of the holders changes hands only after
    // ovk_queuesink_create succeeds; until then the unique_ptrs free them on every way out.
    static std::shared_ptr<QueueSink> create_with(std::unique_ptr<detail::ListenerHolder> holder,
                                                  QueueSinkConfig config, Error& err)
    {
        // Zeroed, so without an allocator its callbacks stay NULL and the source allocates.
        OVK_QUEUESINK_CONFIG c{};
        c.callbacks.release = listener_release;
        c.callbacks.sink_connected = connected_trampoline;
        c.callbacks.sink_disconnected = disconnected_trampoline;
        c.callbacks.frames_queued = frames_queued_trampoline;
        // get(), not release(): on failure the library calls no release callback, and the holder
        // must still be ours.
        c.callback_context = holder.get();
        c.output_pixel_formats = config.output_pixel_formats.empty() ? nullptr : config.output_pixel_formats.data();
        c.output_pixel_formats_count = config.output_pixel_formats.size();
        // Declared outside the if so that it lives until the hand-over after the create call.
        std::unique_ptr<detail::AllocatorHolder> allocator;
        if (config.allocator) {
            allocator.reset(new detail::AllocatorHolder{config.allocator, config.allocator.get()});
            c.allocator.release = allocator_release;
            c.allocator.allocate_buffers = allocate_trampoline;
            c.allocator.free_buffer = free_trampoline;
            c.allocator.context = allocator.get();
        }
        c.max_output_buffers = config.max_output_buffers;
        OVK_SINK* sink = nullptr;
        if (!ovk_queuesink_create(&sink, &c)) {
            // The library took nothing over: the holders are ours and go here.
            err.update_if_active();
            return {};
        }
        // The sink owns the holders now and frees them through the release callbacks.
        (void)holder.release();
        (void)allocator.release();
        std::shared_ptr<QueueSink> wrapper;
        try {
            wrapper = std::make_shared<QueueSink>(sink);
        } catch (...) {
            // No wrapper exists to drop the reference here. This unref lets the sink go, and the
            // holders with it through their release callbacks.
            ovk_sink_unref(sink);
            throw;
        }
        err.clear_if_active();
        return wrapper;
    }

    static bool connected_trampoline(OVK_SINK* sink, void* context, const OVK_IMAGE_TYPE* type, size_t min_buffers)
    {
        // Stays false if the listener throws, so an exception refuses the stream.
        bool accepted = false;
        run_callback("sink_connected", [&] {
            // The wrapper's destructor drops a reference, so one is added first; without it the
            // callback would use up a reference it was only lent.
            QueueSink temporary(ovk_sink_ref(sink));
            ImageType t{type->pixel_format, type->width, type->height};
            accepted = static_cast<detail::ListenerHolder*>(context)->listener->sink_connected(temporary, t,
                                                                                              min_buffers);
        });
        return accepted;
    }
    static void disconnected_trampoline(OVK_SINK* sink, void* context)
    {
        run_callback("sink_disconnected", [&] {
            QueueSink temporary(ovk_sink_ref(sink));
            static_cast<detail::ListenerHolder*>(context)->listener->sink_disconnected(temporary);
        });
    }
    static void frames_queued_trampoline(OVK_SINK* sink, void* context)
    {
        run_callback("frames_queued", [&] {
            QueueSink temporary(ovk_sink_ref(sink));
            static_cast<detail::ListenerHolder*>(context)->listener->frames_queued(temporary);
        });
    }
    // Runs once, when the sink's implementation is destroyed. It ends the sink's share in an owned
    // listener; one passed by reference is untouched.
    static void listener_release(void* context) { delete static_cast<detail::ListenerHolder*>(context); }

    static bool allocate_trampoline(void* context, size_t size, size_t alignment, void** ptr, void** user)
    {
        // An exception in the program's allocator reaches the library as a failed allocation.
        bool ok = false;
        run_callback("allocate_buffer", [&] {
            ok = static_cast<detail::AllocatorHolder*>(context)->allocator->allocate_buffer(size, alignment, ptr, user);
        });
        return ok;
    }
    static void free_trampoline(void* context, void* ptr, void* user)
    {
        run_callback("free_buffer",
                     [&] { static_cast<detail::AllocatorHolder*>(context)->allocator->free_buffer(ptr, user); });
    }
    static void allocator_release(void* context) { delete static_cast<detail::AllocatorHolder*>(context); }
};

} // namespace ovk
