#pragma once
// The transform source sits between a device and a sink that does not take
// the device's pixel format. Towards the sink it is an image source of output
// buffers; towards the device it is a consumer: the device's new-buffer path
// hands it every filled buffer, it converts the image on that thread into a
// free output buffer and lets the input go, and its output thread hands the
// converted buffer to the sink. Released output buffers come back to the free
// queue.
//
// Locks: free_mutex_, output_mutex_ and announced_mutex_ each guard their
// queue and are held only for queue operations. requeue_buffer takes free and
// announced together and output inside them; buffer_stats takes all three at
// once; push_input_buffer takes free, then output, never both.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "img/img_descriptor.h"
#include "img_pipe/transform_state.h"
#include "mervandl/image_buffer.h"
#include "mervandl/image_source.h"
#include "mervandl/image_type.h"
#include "mervandl/internal_error.h"
#include "mervandl/refcounted.h"
#include "mervandl/util/receiver_signal.h"
#include "mervandl/util/ring_queue.h"

namespace ovk::impl {

class TransformImageSource final : public ImageSource, public std::enable_shared_from_this<TransformImageSource> {
public:
    // Hands a converted buffer, carrying one lock, to the sink.
    using deliver_fn = std::function<void(const refcounted_ptr<ImageBuffer>&)>;

    // Always owned by a std::shared_ptr: the output thread and the release
    // actions of delivered buffers refer to the source weakly.
    explicit TransformImageSource(const deliver_fn& deliver);
    ~TransformImageSource() override;

    TransformImageSource(const TransformImageSource&) = delete;
    TransformImageSource& operator=(const TransformImageSource&) = delete;

    // The output type for a device delivering input: the first of requested
    // that the pipeline can produce from it (pixel format 0 or width/height 0
    // leave that field open). The polarization-to-ADI conversions halve both
    // sizes.
    static result<ovk::ImageType> select_transform(const ovk::ImageType& input,
                                                   const std::vector<ovk::ImageType>& requested);

    // Sets the conversion up, has upstream announce and queue the input
    // buffers the source needs, and starts the output thread. Nothing is
    // undone when a step fails.
    InternalError connect(const ovk::ImageType& input, size_t input_buffer_size, const ovk::ImageType& output,
                          const std::shared_ptr<ImageSource>& upstream);

    // One filled input buffer carrying the lock its sender gave it: converted
    // into the oldest free output buffer, or dropped as an underrun when none
    // is free or the input does not fit the set-up. The input's lock is given
    // back before returning.
    void push_input_buffer(const refcounted_ptr<ImageBuffer>& input);

    // Forgets upstream and ends the output thread; converted buffers that wait
    // for it are not delivered. Later releases of delivered buffers still
    // requeue them.
    void stop();

    InternalError stream_stats(uint64_t& delivered, uint64_t& underrun) const;

    // The size of one output buffer of type; the sink is connected with it.
    static size_t output_buffer_size(const ovk::ImageType& type) noexcept;

    // ---- image source ----
    result<size_t> buf_announce_min() const override;
    result<std::vector<refcounted_ptr<ImageBuffer>>> alloc_and_announce_buffers(size_t count, size_t size) override;
    result<refcounted_ptr<ImageBuffer>> announce_buffer(void* ptr, size_t size, void* user,
                                                        release_buffer_fn release) override;
    InternalError requeue_buffer(const refcounted_ptr<ImageBuffer>& buffer) override;
    InternalError queue_buffers(const std::vector<refcounted_ptr<ImageBuffer>>& buffers) override;
    InternalError revoke_buffers(const std::vector<refcounted_ptr<ImageBuffer>>& buffers) override;
    InternalError buffer_stats(uint64_t& num_announced, uint64_t& num_queued, uint64_t& num_await_delivery) override;
    void set_requeue_predicate(const std::function<bool(size_t)>& predicate) override;

private:
    void output_loop(std::stop_token stop, const std::weak_ptr<TransformImageSource>& weak_self);
    // Stops and joins a finished output thread; detaches it when the caller is that thread.
    static void end_output_thread(std::jthread thread);
    // Why input cannot be converted into output with the set-up; null when it can.
    const char* unfit_reason(const ImageBuffer& input, const img::img_descriptor& dst,
                             const img::img_descriptor& src) const;
    // Converts the input into output and queues it for delivery (output is then
    // empty); otherwise the reason it could not, output kept.
    const char* convert_and_queue(refcounted_ptr<ImageBuffer>& output, const ImageBuffer& input,
                                  const img::img_descriptor& dst, const img::img_descriptor& src);
    void put_back_unused(refcounted_ptr<ImageBuffer> output, const ImageBuffer& input, const char* reason) noexcept;

    std::mutex free_mutex_;
    util::RingQueue<refcounted_ptr<ImageBuffer>> free_queue_;

    std::mutex output_mutex_;
    util::RingQueue<refcounted_ptr<ImageBuffer>> output_queue_;

    std::mutex announced_mutex_;
    std::vector<refcounted_ptr<ImageBuffer>> announced_;

    // Watches for the next conversion while they come fast (free-running):
    // the event thread converts on, and a wake per buffer would cost more.
    // Longer than the default: on a loaded machine the event thread is often
    // away for some tens of microseconds, and an output thread that slept
    // meanwhile tends to be woken onto the event thread's own core.
    util::ReceiverSignal output_signal_{output_mutex_, std::chrono::microseconds(50)};
    std::jthread output_thread_;

    const deliver_fn deliver_;

    // Written by connect and stop on the thread that drives the stream, while
    // no frames arrive; read by the new-buffer path and by buffer creation.
    ovk::ImageType output_type_;
    ovk::ImageType input_type_;
    std::weak_ptr<ImageSource> upstream_;

    std::atomic<uint64_t> delivered_{0};
    std::atomic<uint64_t> underrun_{0};

    img_pipe::transform_state_ptr transform_;
    // New-buffer path only: a run of unfit frames is logged once.
    bool reported_unfit_ = false;

    // Guarded by free_mutex_.
    std::function<bool(size_t)> requeue_predicate_;
};

} // namespace ovk::impl
