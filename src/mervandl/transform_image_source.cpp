#include "mervandl/transform_image_source.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "img/img_descriptor.h"
#include "mervandl/image_transform.h"
#include "mervandl/logging.h"
#include "mervandl/pixel_format.h"
#include "mervandl/transform_buffer.h"

namespace ovk::impl {
namespace {

constexpr size_t transform_buffer_min = 3;

constexpr ovk::ImageType invalid_type{pixel_format_invalid, 0, 0};

// The polarization-to-ADI conversions combine 2x2 pixels into one.
uint32_t size_divisor(uint32_t requested, uint32_t input) noexcept
{
    switch (requested) {
    case 0x82200100: // PolarizedADIMono8 <- PolarizedMono8
        return input == 0x8108000A ? 2 : 1;
    case 0x82400101: // PolarizedADIMono16 <- PolarizedMono12p, PolarizedMono12Packed, PolarizedMono16
        return input == 0x810C000B || input == 0x810C0010 || input == 0x8110000C ? 2 : 1;
    case 0x82400102: // PolarizedADIRGB8 <- PolarizedBayerBG8
        return input == 0x8108000D ? 2 : 1;
    case 0x82800103: // PolarizedADIRGB16 <- PolarizedBayerBG12p, PolarizedBayerBG12Packed, PolarizedBayerBG16
        return input == 0x810C000E || input == 0x810C0011 || input == 0x8110000F ? 2 : 1;
    default:
        return 1;
    }
}

// The pipeline's view of a buffer's memory: lines follow each other without
// gaps unless the buffer carries its own pitch (single-plane images only); the
// size is what the buffer holds, so the pipeline can check that the image fits.
img::img_descriptor describe(const ImageBuffer& buffer, uint32_t flags)
{
    img::img_descriptor d = img::make_img_descriptor_for_memory(img_format_of(buffer.image_type(), 0), buffer.ptr());
    if (buffer.pitch() != 0 && !is_planar_420_fourcc(d.type))
        d.planes[0].pitch = static_cast<int32_t>(buffer.pitch());
    d.size = static_cast<int32_t>(std::min<size_t>(buffer.buffer_size(), std::numeric_limits<int32_t>::max()));
    d.flags = flags;
    return d;
}

} // namespace

TransformImageSource::TransformImageSource(const deliver_fn& deliver)
    : deliver_(deliver), output_type_(invalid_type), input_type_(invalid_type),
      transform_(img_pipe::make_transform_state(img_pipe::transform_state_params{}))
{
}

TransformImageSource::~TransformImageSource()
{
    end_output_thread(std::move(output_thread_));
}

result<ovk::ImageType> TransformImageSource::select_transform(const ovk::ImageType& input,
                                                              const std::vector<ovk::ImageType>& requested)
{
    std::vector<uint32_t> reachable;
    for (img::fourcc_type fourcc : transform_targets(pixel_format_to_fourcc(input.pixel_format)))
        reachable.push_back(fourcc_to_pixel_format(fourcc));

    for (const ovk::ImageType& entry : requested) {
        if (entry.pixel_format != 0 && std::ranges::find(reachable, entry.pixel_format) == reachable.end())
            continue;
        const uint32_t d = size_divisor(entry.pixel_format, input.pixel_format);
        if (entry.width != 0 && uint64_t{entry.width} * d != input.width)
            continue;
        if (entry.height != 0 && uint64_t{entry.height} * d != input.height)
            continue;
        return ovk::ImageType{entry.pixel_format, input.width / d, input.height / d};
    }
    return unexpected(make_error(
        8, fmt::format("Unable to transform {} to any of the requested output types", image_type_text(input))));
}

InternalError TransformImageSource::connect(const ovk::ImageType& input, size_t input_buffer_size,
                                            const ovk::ImageType& output, const std::shared_ptr<ImageSource>& upstream)
{
    const img::img_format input_format = img_format_of(input, input_buffer_size);
    if (input_format.fourcc == 0)
        return make_error(8, fmt::format("Unable to transform from {} (format not supported)", image_type_text(input)));
    const img::img_format output_format = img_format_of(output, 0);
    if (output_format.fourcc == 0)
        return make_error(8, fmt::format("Unable to transform into {} (format not supported)", image_type_text(output)));
    if (!img_pipe::setup_transform_pipe(transform_, output_format, input_format))
        return make_error(8, fmt::format("Unable to transform from: {} to {}", image_type_text(input),
                                         image_type_text(output)));

    auto min_buffers = upstream->buf_announce_min();
    if (!min_buffers)
        return std::move(min_buffers.error());
    auto input_buffers = upstream->alloc_and_announce_buffers(*min_buffers, input_buffer_size);
    if (!input_buffers)
        return wrap_error(input_buffers.error(), "Failed to announce buffers");
    if (InternalError err = upstream->queue_buffers(*input_buffers); err.is_error())
        return wrap_error(err, "Failed to queue buffers");

    upstream_ = upstream;
    input_type_ = input;
    output_type_ = output;

    // The new thread runs before the old one is joined, so no converted
    // buffer waits without a thread to deliver it.
    std::jthread previous = std::exchange(
        output_thread_, std::jthread([this, weak_self = weak_from_this()](std::stop_token stop) {
            output_loop(std::move(stop), weak_self);
        }));
    end_output_thread(std::move(previous));
    return make_success();
}

void TransformImageSource::push_input_buffer(const refcounted_ptr<ImageBuffer>& input)
{
    refcounted_ptr<ImageBuffer> output;
    {
        std::lock_guard lock(free_mutex_);
        if (!free_queue_.empty()) {
            output = std::move(free_queue_.front());
            free_queue_.pop_front();
        }
    }
    if (!output) {
        underrun_.fetch_add(1, std::memory_order_relaxed);
    } else {
        output->set_pitch(static_cast<ptrdiff_t>(image_type_stride(output->image_type())));
        const img::img_descriptor dst = describe(*output, 0);
        const img::img_descriptor src = describe(*input, img::img_flag_readonly);
        const char* reason = unfit_reason(*input, dst, src);
        if (reason == nullptr)
            reason = convert_and_queue(output, *input, dst, src);
        if (reason != nullptr)
            put_back_unused(std::move(output), *input, reason);
        else
            reported_unfit_ = false;
    }
    input->unlock();
}

const char* TransformImageSource::convert_and_queue(refcounted_ptr<ImageBuffer>& output, const ImageBuffer& input,
                                                    const img::img_descriptor& dst, const img::img_descriptor& src)
{
    // Out of memory is one more frame that could not be converted: the output
    // buffer must not leave circulation with the exception.
    try {
        if (!img_pipe::transform_pipe2(transform_, dst, src, img_pipe::transform_options{}))
            return "the pipeline does not convert images of this size";
        output->set_metadata(input.metadata());
        output->copy_chunk_data_from(input);
        bool wake = false;
        {
            std::lock_guard lock(output_mutex_);
            output_queue_.push_back(output);
            wake = output_signal_.take_receiver_waiting();
        }
        if (wake)
            output_signal_.notify();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
    output.reset();
    return nullptr;
}

const char* TransformImageSource::unfit_reason(const ImageBuffer& input, const img::img_descriptor& dst,
                                               const img::img_descriptor& src) const
{
    // The pipe was set up for the stream's type; a producer that overstates
    // the image must not make the kernels read past its buffer.
    if (input.image_type() != input_type_)
        return "the input's image type differs from the stream's";
    if (input.pitch() < 0 || !img::covers_image(src))
        return "the input's lines do not fit its buffer";
    if (!img::covers_image(dst))
        return "the output buffer is smaller than its image";
    return nullptr;
}

void TransformImageSource::put_back_unused(refcounted_ptr<ImageBuffer> output, const ImageBuffer& input,
                                           const char* reason) noexcept
{
    try {
        std::lock_guard lock(free_mutex_);
        free_queue_.push_back(std::move(output));
    } catch (const std::bad_alloc&) {
        // No memory for the queue's next block either: the buffer stays
        // announced but out of circulation, and the frame is still counted.
    }
    underrun_.fetch_add(1, std::memory_order_relaxed);
    // One line per run of unfit frames, not one per frame.
    if (!std::exchange(reported_unfit_, true)) {
        try {
            OVK_LOG_ERROR("Dropping frames of {} ({} bytes, set up for {}): {}", image_type_text(input.image_type()),
                          input.buffer_size(), image_type_text(input_type_), reason);
        } catch (const std::bad_alloc&) {
            // The texts of the line need memory; the count above still tells.
        }
    }
}

void TransformImageSource::stop()
{
    upstream_.reset();
    output_type_ = invalid_type;
    input_type_ = invalid_type;
    end_output_thread(std::move(output_thread_));
}

void TransformImageSource::end_output_thread(std::jthread thread)
{
    if (!thread.joinable())
        return;
    thread.request_stop();
    // The last owner can let go on the output thread itself (a delivered
    // buffer released during delivery); that thread then leaves on its own.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

void TransformImageSource::output_loop(std::stop_token stop, const std::weak_ptr<TransformImageSource>& weak_self)
{
    auto wake_on_stop = output_signal_.wake_on_stop(stop);
    for (;;) {
        refcounted_ptr<ImageBuffer> buffer;
        {
            std::unique_lock lock(output_mutex_);
            if (!output_signal_.wait(lock, stop, [this] { return !output_queue_.empty(); }))
                return;
            buffer = std::move(output_queue_.front());
            output_queue_.pop_front();
        }
        // Held across the hand-over; when the source is being destroyed
        // elsewhere, its destructor is waiting for this thread.
        std::shared_ptr<TransformImageSource> self = weak_self.lock();
        if (!self)
            return;
        delivered_.fetch_add(1, std::memory_order_relaxed);
        // The buffer knows its way back, so the action captures nothing and
        // installing it allocates nothing.
        buffer->set_release_action([](ImageBuffer& released) {
            auto* own = dynamic_cast<TransformBuffer*>(&released);
            if (std::shared_ptr<TransformImageSource> source = own ? own->origin().lock() : nullptr)
                (void)source->requeue_buffer(refcounted_ptr<ImageBuffer>::share(&released));
        });
        buffer->set_lock_count(1);
        deliver_(buffer);
        buffer.reset();
        self.reset();
        // Gone now: destroyed on this thread (which was then detached) or
        // being destroyed elsewhere; either way nothing of it may be touched.
        if (weak_self.expired())
            return;
    }
}

InternalError TransformImageSource::stream_stats(uint64_t& delivered, uint64_t& underrun) const
{
    delivered = delivered_.load(std::memory_order_relaxed);
    underrun = underrun_.load(std::memory_order_relaxed);
    return make_success();
}

size_t TransformImageSource::output_buffer_size(const ovk::ImageType& type) noexcept
{
    return image_type_buffer_size(type);
}

result<size_t> TransformImageSource::buf_announce_min() const
{
    return transform_buffer_min;
}

result<std::vector<refcounted_ptr<ImageBuffer>>> TransformImageSource::alloc_and_announce_buffers(size_t count,
                                                                                                 size_t size)
{
    std::vector<refcounted_ptr<ImageBuffer>> buffers;
    buffers.reserve(count);
    try {
        for (size_t i = 0; i < count; ++i)
            buffers.push_back(make_refcounted<InternalTransformBuffer>(output_type_, size, weak_from_this()));
    } catch (const std::bad_alloc&) {
        // Fewer buffers than asked for; the sink decides whether they suffice.
        OVK_LOG_ERROR("Failed to allocate transform buffer {} of {} bytes", buffers.size(), size);
    }
    std::lock_guard lock(announced_mutex_);
    announced_.insert(announced_.end(), buffers.begin(), buffers.end());
    return buffers;
}

result<refcounted_ptr<ImageBuffer>> TransformImageSource::announce_buffer(void* ptr, size_t size, void* user,
                                                                          release_buffer_fn release)
{
    refcounted_ptr<ImageBuffer> buffer =
        make_refcounted<ExternalTransformBuffer>(output_type_, ptr, size, user, std::move(release), weak_from_this());
    std::lock_guard lock(announced_mutex_);
    announced_.push_back(buffer);
    return buffer;
}

InternalError TransformImageSource::requeue_buffer(const refcounted_ptr<ImageBuffer>& buffer)
{
    std::scoped_lock lock(free_mutex_, announced_mutex_);
    // A revoked buffer stays out of circulation when its last user lets go.
    const auto it = std::ranges::find(announced_, buffer);
    if (it == announced_.end())
        return make_success();
    if (requeue_predicate_) {
        size_t count = free_queue_.size();
        {
            std::lock_guard output_lock(output_mutex_);
            count += output_queue_.size();
        }
        if (!requeue_predicate_(count)) {
            std::erase(announced_, buffer);
            return make_success();
        }
    }
    free_queue_.push_back(buffer);
    return make_success();
}

InternalError TransformImageSource::queue_buffers(const std::vector<refcounted_ptr<ImageBuffer>>& buffers)
{
    std::lock_guard lock(free_mutex_);
    for (const auto& buffer : buffers)
        free_queue_.push_back(buffer);
    return make_success();
}

InternalError TransformImageSource::revoke_buffers(const std::vector<refcounted_ptr<ImageBuffer>>& buffers)
{
    {
        std::lock_guard lock(free_mutex_);
        for (const auto& buffer : buffers)
            util::erase(free_queue_, buffer);
    }
    {
        std::lock_guard lock(output_mutex_);
        for (const auto& buffer : buffers)
            util::erase(output_queue_, buffer);
    }
    std::lock_guard lock(announced_mutex_);
    for (const auto& buffer : buffers)
        std::erase(announced_, buffer);
    return make_success();
}

InternalError TransformImageSource::buffer_stats(uint64_t& num_announced, uint64_t& num_queued,
                                                 uint64_t& num_await_delivery)
{
    std::scoped_lock lock(free_mutex_, output_mutex_, announced_mutex_);
    num_announced = announced_.size();
    num_queued = free_queue_.size();
    num_await_delivery = output_queue_.size();
    return make_success();
}

void TransformImageSource::set_requeue_predicate(const std::function<bool(size_t)>& predicate)
{
    // Swapped under the lock requeue_buffer reads it with: a sink may replace
    // it while buffers come back.
    std::function<bool(size_t)> old = predicate;
    {
        std::lock_guard lock(free_mutex_);
        requeue_predicate_.swap(old);
    }
}

} // namespace ovk::impl
