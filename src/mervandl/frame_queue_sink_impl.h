#pragma once
// The queue sink: filled buffers go into an output queue, a delivery thread
// ("ovk:queue_sink") tells the program while the queue holds any, and the
// program pops them.
//
// Locks: state_mutex_ guards the stream state (source, type, size, handle);
// queue_mutex_ guards the output queue. Neither is held while the program is
// called, and state_mutex_ is never taken under queue_mutex_.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "mervandl/buffer_pool.h"
#include "mervandl/image_buffer.h"
#include "mervandl/image_source.h"
#include "mervandl/queue_sink_listener.h"
#include "mervandl/sink_handle.h"
#include "mervandl/sink_impl.h"
#include "mervandl/util/receiver_signal.h"
#include "mervandl/util/ring_queue.h"
#include "ovkcore.h"

namespace ovk::impl {

class FrameQueueSinkImpl final : public SinkImpl {
public:
    FrameQueueSinkImpl(std::shared_ptr<QueueSinkListener> listener, std::vector<ovk::ImageType> accepted_types,
                       std::shared_ptr<BufferAllocator> allocator, size_t max_output_buffers);
    ~FrameQueueSinkImpl() override;

    const std::vector<ovk::ImageType>& accepted_types() const override { return accepted_types_; }
    InternalError connect(const ovk::ImageType& type, size_t buffer_size, const std::shared_ptr<ImageSource>& source,
                          refcounted_ptr<OVK_SINK> sink) override;
    bool is_not_sink_thread() const override;
    void stop() override;
    bool is_connected() const override;
    void disconnect() override;
    void push_buffer(const refcounted_ptr<ImageBuffer>& buffer) override;
    void wake() override {}
    SinkStats stats() const override;
    void set_mode(int32_t mode) override { mode_.exchange(mode, std::memory_order_acq_rel); }
    int32_t get_mode() const override { return mode_.load(std::memory_order_acquire); }

    result<OVK_QUEUESINK_QUEUE_SIZES> queue_sizes();
    // The oldest queued buffer as a new handle that takes over its lock.
    InternalError pop_output_buffer(OVK_IMAGE_BUFFER*& buffer);
    InternalError alloc_and_queue_buffers(size_t count);

    std::optional<ovk::ImageType> output_image_type() const;
    // Null when not connected.
    std::optional<bool> cancel_requested() const;

private:
    void delivery_loop(std::stop_token stop, OVK_SINK* sink);
    void clear_stream_state();
    void release_queue();
    // Stops the delivery thread and waits for it, unless it is the calling thread.
    void end_delivery_thread();

    std::atomic<bool> cancel_requested_{false};
    std::shared_ptr<QueueSinkListener> listener_;
    const std::vector<ovk::ImageType> accepted_types_;

    mutable std::mutex state_mutex_;
    std::weak_ptr<ImageSource> source_;
    std::optional<ovk::ImageType> output_image_type_;
    std::optional<size_t> buffer_size_;
    refcounted_ptr<OVK_SINK> sink_;

    std::atomic<int32_t> mode_{OVK_SINK_MODE_RUN};

    std::mutex queue_mutex_;
    util::RingQueue<refcounted_ptr<ImageBuffer>> output_queue_;
    // The delivery thread sleeps at once: the program pops every frame queued
    // meanwhile in one callback, which costs less per frame than a thread
    // that watches for each frame and hands it on alone.
    util::ReceiverSignal delivery_signal_{queue_mutex_, std::chrono::nanoseconds(0)};

    std::jthread delivery_thread_;
    std::atomic<std::thread::id> delivery_thread_id_{};

    std::atomic<uint64_t> ignored_{0};
    std::atomic<uint64_t> delivered_{0};
    std::atomic<uint64_t> underrun_{0};

    std::shared_ptr<BufferAllocator> allocator_;
    std::atomic<uint64_t> handler_allocated_{0};
    const size_t max_output_buffers_;
};

} // namespace ovk::impl
