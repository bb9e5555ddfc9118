#pragma once
// The snap sink: keeps frames only while a snap call waits for them, and keeps
// enough buffers circulating at its source for the calls that wait.
//
// One mutex guards the stream state (source, type, size, handle) and the frame
// queue with its waits. The source is never called with it held.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "mervandl/buffer_pool.h"
#include "mervandl/image_buffer.h"
#include "mervandl/image_source.h"
#include "mervandl/sink_handle.h"
#include "mervandl/sink_impl.h"
#include "ovkcore.h"

namespace ovk::impl {

// How many buffers a snap sink keeps at its source.
struct SnapBufferStrategy {
    std::optional<size_t> alloc_on_connect;
    size_t allocation_threshold = 0;
    std::optional<size_t> free_threshold;
    std::optional<size_t> max;
};

class FrameSnapSinkImpl final : public SinkImpl, public std::enable_shared_from_this<FrameSnapSinkImpl> {
public:
    FrameSnapSinkImpl(std::vector<ovk::ImageType> accepted_types, SnapBufferStrategy strategy,
                      std::shared_ptr<BufferAllocator> allocator);
    ~FrameSnapSinkImpl() override = default;

    const std::vector<ovk::ImageType>& accepted_types() const override { return accepted_types_; }
    InternalError connect(const ovk::ImageType& type, size_t buffer_size, const std::shared_ptr<ImageSource>& source,
                          refcounted_ptr<OVK_SINK> sink) override;
    bool is_not_sink_thread() const override { return true; }
    void stop() override;
    bool is_connected() const override;
    void disconnect() override {}
    void push_buffer(const refcounted_ptr<ImageBuffer>& buffer) override;
    void wake() override;
    void source_lost() override;
    SinkStats stats() const override;
    void set_mode(int32_t mode) override { mode_.store(mode, std::memory_order_release); }
    int32_t get_mode() const override { return mode_.load(std::memory_order_acquire); }

    // The vector's size on entry is the number of frames wanted; on return it
    // holds the handles (also the frames taken before a timeout).
    InternalError snap_sequence(std::vector<OVK_IMAGE_BUFFER*>& requested_frames, int64_t timeout_ms);

    std::optional<ovk::ImageType> output_image_type() const;

    // Frames that waiting calls still expect, and frames held for them.
    uint64_t frames_wanted() const noexcept { return frames_wanted_.load(std::memory_order_acquire); }
    size_t queued_frames() const;

private:
    InternalError allocate_and_queue_buffers(ImageSource& source, size_t count, size_t buffer_size);

    std::atomic<bool> aborted_{false};
    // Set by a loss of the camera, cleared by connect; written under mutex_.
    std::atomic<bool> lost_{false};
    std::atomic<int32_t> mode_{OVK_SINK_MODE_RUN};
    const std::vector<ovk::ImageType> accepted_types_;

    mutable std::mutex mutex_;
    std::weak_ptr<ImageSource> source_;
    std::optional<ovk::ImageType> output_image_type_;
    std::optional<size_t> buffer_size_;
    refcounted_ptr<OVK_SINK> sink_;
    std::deque<refcounted_ptr<ImageBuffer>> frame_queue_;
    std::condition_variable frame_cv_;

    std::atomic<uint64_t> frames_wanted_{0};
    std::atomic<uint64_t> ignored_{0};
    std::atomic<uint64_t> delivered_{0};
    std::atomic<uint64_t> underrun_{0};

    const SnapBufferStrategy strategy_;
    std::shared_ptr<BufferAllocator> allocator_;
    std::atomic<uint64_t> extra_in_flight_{0};
};

} // namespace ovk::impl
