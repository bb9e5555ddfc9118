#include "mervandl/frame_snap_sink_impl.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "mervandl/sink_buffer_allocation.h"

namespace ovk::impl {

namespace {

// The wall-clock time timeout_ms from now; none for a negative timeout and for
// one that lies beyond what the clock can hold, so both wait without a deadline.
std::optional<std::chrono::system_clock::time_point> snap_deadline(int64_t timeout_ms)
{
    using clock = std::chrono::system_clock;
    if (timeout_ms < 0)
        return std::nullopt;
    const auto now = clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(clock::time_point::max() - now);
    if (timeout_ms > room.count())
        return std::nullopt;
    return now + std::chrono::milliseconds(timeout_ms);
}

} // namespace

FrameSnapSinkImpl::FrameSnapSinkImpl(std::vector<ovk::ImageType> accepted_types, SnapBufferStrategy strategy,
                                     std::shared_ptr<BufferAllocator> allocator)
    : accepted_types_(std::move(accepted_types)), strategy_(strategy), allocator_(std::move(allocator))
{
}

InternalError FrameSnapSinkImpl::allocate_and_queue_buffers(ImageSource& source, size_t count, size_t buffer_size)
{
    auto buffers = allocate_sink_buffers(source, allocator_, count, buffer_size);
    if (!buffers)
        return wrap_error(buffers.error(), fmt::format("Failed to alloc {} buffers", count));
    if (auto err = source.queue_buffers(*buffers); err.is_error())
        return wrap_error(err, fmt::format("Failed to queue {} buffers", buffers->size()));
    return make_success();
}

InternalError FrameSnapSinkImpl::connect(const ovk::ImageType& type, size_t buffer_size,
                                         const std::shared_ptr<ImageSource>& source, refcounted_ptr<OVK_SINK> sink)
{
    auto min_buffers = source->buf_announce_min();
    if (!min_buffers)
        return std::move(min_buffers.error());
    const size_t count = std::max(*min_buffers, strategy_.alloc_on_connect.value_or(0));
    if (auto err = allocate_and_queue_buffers(*source, count, buffer_size); err.is_error())
        return err;

    if (strategy_.free_threshold) {
        // Buffers beyond what the threshold and the running snap calls need are
        // freed as they come back. The source may outlive this sink.
        source->set_requeue_predicate(
            [weak = weak_from_this(), threshold = *strategy_.free_threshold](size_t held) {
                auto self = weak.lock();
                return !self || threshold + self->extra_in_flight_.load(std::memory_order_acquire) >= held;
            });
    }

    ignored_.store(0, std::memory_order_relaxed);
    delivered_.store(0, std::memory_order_relaxed);
    underrun_.store(0, std::memory_order_relaxed);
    refcounted_ptr<OVK_SINK> previous;
    std::lock_guard lock(mutex_);
    output_image_type_ = type;
    buffer_size_ = buffer_size;
    source_ = source;
    previous = std::exchange(sink_, std::move(sink));
    aborted_.store(false, std::memory_order_release);
    lost_.store(false, std::memory_order_release);
    return make_success();
}

void FrameSnapSinkImpl::stop()
{
    std::shared_ptr<ImageSource> source;
    refcounted_ptr<OVK_SINK> handle;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that no waiter misses it between its test and its wait.
        aborted_.store(true, std::memory_order_release);
        frame_cv_.notify_all();
        handle = std::move(sink_);
        output_image_type_.reset();
        buffer_size_.reset();
        source = source_.lock();
        source_.reset();
    }
    if (source)
        source->set_requeue_predicate({});
}

bool FrameSnapSinkImpl::is_connected() const
{
    std::lock_guard lock(mutex_);
    return static_cast<bool>(sink_);
}

void FrameSnapSinkImpl::push_buffer(const refcounted_ptr<ImageBuffer>& buffer)
{
    if (mode_.load(std::memory_order_acquire) == OVK_SINK_MODE_RUN) {
        std::lock_guard lock(mutex_);
        if (sink_ && frames_wanted_.load(std::memory_order_relaxed) > 0) {
            frames_wanted_.fetch_sub(1, std::memory_order_acq_rel);
            frame_queue_.push_back(buffer);
            delivered_.fetch_add(1, std::memory_order_relaxed);
            frame_cv_.notify_all();
            return;
        }
    }
    // Nobody waits for it: straight back to the source.
    buffer->unlock();
    ignored_.fetch_add(1, std::memory_order_relaxed);
}

void FrameSnapSinkImpl::wake()
{
    std::lock_guard lock(mutex_);
    frame_cv_.notify_all();
}

void FrameSnapSinkImpl::source_lost()
{
    std::lock_guard lock(mutex_);
    // Under the mutex, as aborted_ in stop: no waiter misses it between its test and its wait.
    lost_.store(true, std::memory_order_release);
    frame_cv_.notify_all();
}

SinkStats FrameSnapSinkImpl::stats() const
{
    return {delivered_.load(std::memory_order_relaxed), underrun_.load(std::memory_order_relaxed),
            ignored_.load(std::memory_order_relaxed)};
}

std::optional<ovk::ImageType> FrameSnapSinkImpl::output_image_type() const
{
    std::lock_guard lock(mutex_);
    return output_image_type_;
}

size_t FrameSnapSinkImpl::queued_frames() const
{
    std::lock_guard lock(mutex_);
    return frame_queue_.size();
}

InternalError FrameSnapSinkImpl::snap_sequence(std::vector<OVK_IMAGE_BUFFER*>& requested_frames, int64_t timeout_ms)
{
    const size_t wanted = requested_frames.size();
    std::shared_ptr<ImageSource> source;
    std::optional<ovk::ImageType> type;
    std::optional<size_t> buffer_size;
    bool lost = false;
    {
        std::lock_guard lock(mutex_);
        source = source_.lock();
        type = output_image_type_;
        buffer_size = buffer_size_;
        lost = lost_.load(std::memory_order_acquire);
    }
    if (!source) {
        requested_frames.clear();
        return make_error(38, "Unable to snap images when the sink is not connected");
    }
    if (wanted == 0)
        return make_error(2, "requested_frames.size() == 0");
    if (!type || !buffer_size)
        return make_error(2, "output_image_type_ is empty");
    // No frame will come from a camera that is gone; waiting would only end at the deadline.
    if (lost)
        return make_error_default(13);

    uint64_t announced = 0, queued = 0, await_delivery = 0;
    if (auto err = source->buffer_stats(announced, queued, await_delivery); err.is_error())
        return err;

    // Top the circulating buffers up to this call's need, the spare threshold
    // and what the other waiting calls still expect, within the maximum.
    const uint64_t need = wanted + strategy_.allocation_threshold + frames_wanted_.load(std::memory_order_acquire);
    const uint64_t available = queued + await_delivery;
    uint64_t extra = available >= need ? 0 : need - available;
    if (strategy_.max)
        extra = announced >= *strategy_.max ? 0 : std::min<uint64_t>(extra, *strategy_.max - announced);

    extra_in_flight_.fetch_add(extra, std::memory_order_acq_rel);
    struct InFlight {
        std::atomic<uint64_t>& counter;
        uint64_t n;
        ~InFlight() { counter.fetch_sub(n, std::memory_order_acq_rel); }
    } in_flight{extra_in_flight_, extra};
    if (extra > 0) {
        if (auto err = allocate_and_queue_buffers(*source, static_cast<size_t>(extra), *buffer_size); err.is_error())
            return err;
    }

    std::vector<refcounted_ptr<ImageBuffer>> taken;
    taken.reserve(wanted);
    std::vector<refcounted_ptr<ImageBuffer>> give_back;
    InternalError outcome = make_success();
    {
        std::unique_lock lock(mutex_);
        frames_wanted_.fetch_add(wanted, std::memory_order_acq_rel);
        const auto deadline = snap_deadline(timeout_ms);
        enum class End { complete, timeout, aborted, lost } end = End::complete;
        while (taken.size() < wanted) {
            while (frame_queue_.empty() && !aborted_.load(std::memory_order_acquire) &&
                   !lost_.load(std::memory_order_acquire)) {
                if (deadline && std::chrono::system_clock::now() >= *deadline)
                    break;
                if (deadline)
                    frame_cv_.wait_until(lock, *deadline);
                else
                    frame_cv_.wait(lock);
            }
            if (aborted_.load(std::memory_order_acquire)) {
                end = End::aborted;
                break;
            }
            // Frames that came before the camera was lost are still taken;
            // the loss ends the call only when it would wait for more.
            if (frame_queue_.empty()) {
                end = lost_.load(std::memory_order_acquire) ? End::lost : End::timeout;
                break;
            }
            taken.push_back(std::move(frame_queue_.front()));
            frame_queue_.pop_front();
        }

        const uint64_t shortfall = wanted - taken.size();
        if (end == End::timeout) {
            frames_wanted_.fetch_sub(shortfall, std::memory_order_acq_rel);
            outcome = make_error(27, "Timeout elapsed");
        } else if (end == End::aborted || end == End::lost) {
            // Only a timeout hands out part of a sequence; a call that fails
            // otherwise gives back what it took, and the frames already
            // pushed for its missing part go back with it.
            const uint64_t covered = std::min<uint64_t>(shortfall, frame_queue_.size());
            for (uint64_t i = 0; i < covered; ++i) {
                give_back.push_back(std::move(frame_queue_.front()));
                frame_queue_.pop_front();
            }
            frames_wanted_.fetch_sub(shortfall - covered, std::memory_order_acq_rel);
            for (auto& frame : taken)
                give_back.push_back(std::move(frame));
            taken.clear();
            outcome = end == End::aborted ? make_error(53, "Operation aborted") : make_error_default(13);
        }
    }
    for (auto& frame : give_back)
        frame->unlock();

    // Each handle takes over its frame's lock and keeps the source alive.
    requested_frames.assign(taken.size(), nullptr);
    for (size_t i = 0; i < taken.size(); ++i)
        requested_frames[i] = new OVK_IMAGE_BUFFER(std::move(taken[i]), source);
    return outcome;
}

} // namespace ovk::impl
