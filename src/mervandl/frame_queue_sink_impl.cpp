/*
 * Queues filled buffers for the program and tells it about them from a separate thread. connect
 * sets the stream state, lets the listener or the sink itself allocate buffers, then starts the
 * delivery thread; push_buffer fills the queue, the thread calls frames_queued, and
 * pop_output_buffer hands buffers out. stop ends the thread and clears the type, size and handle,
 * but queued buffers stay poppable until disconnect or the next connect releases them. A queued
 * buffer carries a lock that has to be either passed to a handle or given up with unlock.
 */
#include "mervandl/frame_queue_sink_impl.h"

#include <fmt/format.h>

#include "mervandl/sink_buffer_allocation.h"
#include "mervandl/util/thread_name.h"

namespace ovk::impl {

FrameQueueSinkImpl::FrameQueueSinkImpl(std::shared_ptr<QueueSinkListener> listener,
                                       std::vector<ovk::ImageType> accepted_types,
                                       std::shared_ptr<BufferAllocator> allocator, size_t max_output_buffers)
    : listener_(std::move(listener)), accepted_types_(std::move(accepted_types)), allocator_(std::move(allocator)),
      max_output_buffers_(max_output_buffers)
{
}

FrameQueueSinkImpl::~FrameQueueSinkImpl()
{
    // Queued buffers are unlocked before the sink drops its reference to the allocator. The thread
    // has to be gone before listener_ is reset, because delivery_loop calls through it.
    release_queue();
    allocator_.reset();
    end_delivery_thread();
    // The listener goes last: its destructor hands the program's context back.
    listener_.reset();
}

InternalError FrameQueueSinkImpl::connect(const ovk::ImageType& type, size_t buffer_size,
                                          const std::shared_ptr<ImageSource>& source, refcounted_ptr<OVK_SINK> sink)
{
    // Frames left over from an earlier stream must not show up in the new one.
    release_queue();

    auto min_buffers = source->buf_announce_min();
    if (!min_buffers)
        return wrap_error(min_buffers.error(), "Failed to query minimum number of buffers required");
    const size_t required = *min_buffers;

    // Taken before sink is moved into sink_; the raw pointer serves the listener calls, while
    // sink_ holds the reference.
    OVK_SINK* const handle = sink.get();
    {
        std::lock_guard lock(state_mutex_);
        output_image_type_ = type;
        buffer_size_ = buffer_size;
        source_ = source;
        sink_ = std::move(sink);
    }
    ignored_.store(0, std::memory_order_relaxed);
    delivered_.store(0, std::memory_order_relaxed);
    underrun_.store(0, std::memory_order_relaxed);
    // Must be zero before the handler runs, since alloc_and_queue_buffers adds to it from there
    // and the total decides below who allocates.
    handler_allocated_.store(0, std::memory_order_relaxed);

    // The program may allocate buffers and read the type from inside the handler.
    if (!listener_->sink_connected(handle, type, required)) {
        clear_stream_state();
        return make_error(41, "The sink's connected-handler returned false");
    }

    const uint64_t allocated = handler_allocated_.load(std::memory_order_acquire);
    // With 3 buffers required, a handler that queued none leaves the sink to allocate 3, one that
    // queued 2 makes connect fail, and 3 or more are accepted as they are.
    if (allocated == 0) {
        if (auto err = alloc_and_queue_buffers(required); err.is_error()) {
            clear_stream_state();
            return err;
        }
    } else if (allocated < required) {
        clear_stream_state();
        return make_error(41, fmt::format("The sink's connected-handler allocated {} buffers, but {} are required",
                                          allocated, required));
    }

    // Started last, so the failure paths above have no thread to end. The raw handle stays valid
    // in the loop because stop joins the thread before it gives up sink_.
    delivery_thread_ = std::jthread([this, handle](std::stop_token stop) { delivery_loop(std::move(stop), handle); });
    return make_success();
}

void FrameQueueSinkImpl::delivery_loop(std::stop_token stop, OVK_SINK* sink)
{
    // Stored before the first callback, so is_not_sink_thread already answers correctly inside
    // frames_queued.
    delivery_thread_id_.store(std::this_thread::get_id(), std::memory_order_release);
    set_thread_name("ovk:queue_sink");
    auto wake_on_stop = delivery_signal_.wake_on_stop(stop);
    for (;;) {
        {
            std::unique_lock lock(queue_mutex_);
            // The test is on the queue's content, not on single pushes: if 3 frames are queued and
            // the handler pops one per call, it is called again for the other two. A false result
            // ends the thread.
            if (!delivery_signal_.wait(lock, stop, [this] { return !output_queue_.empty(); }))
                return;
        }
        // Called after the lock's scope has closed, because the handler pops and pop_output_buffer
        // takes queue_mutex_.
        listener_->frames_queued(sink);
    }
}

bool FrameQueueSinkImpl::is_not_sink_thread() const
{
    // With no delivery thread the stored id is the default one, which equals no running thread's
    // id, so the answer is true.
    return delivery_thread_id_.load(std::memory_order_acquire) != std::this_thread::get_id();
}

void FrameQueueSinkImpl::end_delivery_thread()
{
    delivery_thread_.request_stop();
    if (!delivery_thread_.joinable())
        return;
    // The stream is never stopped from the delivery thread (is_not_sink_thread);
    // should it happen anyway, the thread ends on its own after the callback.
    if (delivery_thread_.get_id() == std::this_thread::get_id())
        delivery_thread_.detach();
    else
        delivery_thread_.join();
}

void FrameQueueSinkImpl::stop()
{
    // Set before the join so that a callback still in progress can see it through cancel_requested
    // and finish early. It is back to false by the time sink_disconnected runs.
    cancel_requested_.store(true, std::memory_order_release);
    end_delivery_thread();
    delivery_thread_id_.store(std::thread::id{}, std::memory_order_release);
    cancel_requested_.store(false, std::memory_order_release);

    refcounted_ptr<OVK_SINK> handle;
    {
        std::lock_guard lock(state_mutex_);
        handle = sink_;
    }
    // sink_ is still set during this call, so is_connected returns true inside the handler.
    if (handle)
        listener_->sink_disconnected(handle.get());

    std::lock_guard lock(state_mutex_);
    // The queued buffers and the source stay: they can be popped until disconnect.
    handle = std::move(sink_);
    output_image_type_.reset();
    buffer_size_.reset();
}

bool FrameQueueSinkImpl::is_connected() const
{
    std::lock_guard lock(state_mutex_);
    return static_cast<bool>(sink_);
}

void FrameQueueSinkImpl::disconnect()
{
    release_queue();
    std::lock_guard lock(state_mutex_);
    // From here on, pop_output_buffer, queue_sizes and alloc_and_queue_buffers answer with error
    // 38.
    source_.reset();
}

void FrameQueueSinkImpl::push_buffer(const refcounted_ptr<ImageBuffer>& buffer)
{
    // A sink that is not in run mode gives the buffer's lock up at once and counts the frame as
    // ignored.
    if (mode_.load(std::memory_order_acquire) != OVK_SINK_MODE_RUN) {
        buffer->unlock();
        ignored_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Declared outside the locked scope so that the unlock, which may send the buffer back to its
    // source, happens without queue_mutex_.
    refcounted_ptr<ImageBuffer> dropped;
    bool wake = false;
    {
        std::lock_guard lock(queue_mutex_);
        output_queue_.push_back(buffer);
        // A limit of 0 means unbounded. With a limit of 3, the fourth unpopped frame pushes out
        // the oldest, so the queue keeps the newest 3.
        if (max_output_buffers_ != 0 && output_queue_.size() > max_output_buffers_) {
            dropped = std::move(output_queue_.front());
            output_queue_.pop_front();
        }
        wake = delivery_signal_.take_receiver_waiting();
    }
    if (dropped) {
        dropped->unlock();
        underrun_.fetch_add(1, std::memory_order_relaxed);
    }
    // Counts frames accepted into the queue, so one dropped later is in both delivered_ and
    // underrun_.
    delivered_.fetch_add(1, std::memory_order_relaxed);
    if (wake)
        delivery_signal_.notify();
}

SinkStats FrameQueueSinkImpl::stats() const
{
    // The counters are read one by one, so the result is not a snapshot of a single moment while
    // frames arrive.
    return {delivered_.load(std::memory_order_relaxed), underrun_.load(std::memory_order_relaxed),
            ignored_.load(std::memory_order_relaxed)};
}

result<OVK_QUEUESINK_QUEUE_SIZES> FrameQueueSinkImpl::queue_sizes()
{
    std::shared_ptr<ImageSource> source;
    {
        std::lock_guard lock(state_mutex_);
        source = source_.lock();
    }
    if (!source)
        return unexpected(make_error_default(38));

    uint64_t announced = 0, queued = 0, await_delivery = 0;
    if (auto err = source->buffer_stats(announced, queued, await_delivery); err.is_error())
        return unexpected(wrap_error(err, "Failed to query buffer stats"));

    OVK_QUEUESINK_QUEUE_SIZES sizes{};
    sizes.free_queue_length = static_cast<size_t>(queued);
    // Taken after the source has answered, so the source is not called under queue_mutex_. The two
    // lengths come from slightly different moments.
    std::lock_guard lock(queue_mutex_);
    sizes.output_queue_length = output_queue_.size();
    return sizes;
}

InternalError FrameQueueSinkImpl::pop_output_buffer(OVK_IMAGE_BUFFER*& buffer)
{
    std::shared_ptr<ImageSource> source;
    {
        std::lock_guard lock(state_mutex_);
        source = source_.lock();
    }
    if (!source)
        return make_error_default(38);

    std::lock_guard lock(queue_mutex_);
    if (output_queue_.empty()) {
        // A program pops until this answer, once per callback: it is one
        // shared record instead of an allocation per call (code 9 is never logged).
        static const ErrorRecord no_data{error_code_no_data, std::source_location::current().function_name(),
                                         "No output buffers available", log_level_warning};
        return InternalError::shared(no_data);
    }
    // The handle keeps the source alive and takes over the queue's lock.
    buffer = new OVK_IMAGE_BUFFER(output_queue_.front(), std::move(source));
    // Removed after the handle exists; if creating it throws, the buffer stays queued with its
    // lock.
    output_queue_.pop_front();
    return make_success();
}

InternalError FrameQueueSinkImpl::alloc_and_queue_buffers(size_t count)
{
    std::shared_ptr<ImageSource> source;
    std::optional<size_t> buffer_size;
    {
        std::lock_guard lock(state_mutex_);
        source = source_.lock();
        // Copied together with the source under one lock, so both belong to the same stream; the
        // slow allocation then runs unlocked.
        buffer_size = buffer_size_;
    }
    // After a stop the source may still live, but the stream's buffer size is gone.
    if (!source || !buffer_size)
        return make_error_default(38);

    auto buffers = allocate_sink_buffers(*source, allocator_, count, *buffer_size);
    if (!buffers)
        return wrap_error(buffers.error(), fmt::format("Failed to alloc {} buffers", count));
    if (auto err = source->queue_buffers(*buffers); err.is_error())
        return wrap_error(err, fmt::format("Failed to queue {} buffers", count));
    // Reached after queueing has succeeded, so failed attempts do not count towards what connect
    // requires.
    handler_allocated_.fetch_add(buffers->size(), std::memory_order_acq_rel);
    return make_success();
}

std::optional<ovk::ImageType> FrameQueueSinkImpl::output_image_type() const
{
    std::lock_guard lock(state_mutex_);
    return output_image_type_;
}

std::optional<bool> FrameQueueSinkImpl::cancel_requested() const
{
    std::lock_guard lock(state_mutex_);
    if (!sink_)
        return std::nullopt;
    return cancel_requested_.load(std::memory_order_acquire);
}

void FrameQueueSinkImpl::clear_stream_state()
{
    // Declared before the lock and so destroyed after it: if this is the last reference, the
    // handle is released with state_mutex_ free.
    refcounted_ptr<OVK_SINK> handle;
    std::lock_guard lock(state_mutex_);
    handle = std::move(sink_);
    source_.reset();
    output_image_type_.reset();
    buffer_size_.reset();
}

void FrameQueueSinkImpl::release_queue()
{
    // The queue is swapped out so that the unlock calls below run without queue_mutex_.
    util::RingQueue<refcounted_ptr<ImageBuffer>> queued;
    {
        std::lock_guard lock(queue_mutex_);
        queued.swap(output_queue_);
    }
    // Oldest first; a buffer whose last lock this was goes back to its source.
    for (auto& buffer : queued)
        buffer->unlock();
}

} // namespace ovk::impl
