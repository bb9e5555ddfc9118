// Starting and stopping the data stream: who provides the buffers, where the
// filled ones go, and an order of stopping that lets every buffer leave the
// producer's queues.
#include <algorithm>


#include "mervandl/device_instance.h"
#include "mervandl/logging.h"
#include "mervandl/sink_handle.h"
#include "mervandl/sink_impl.h"
#include "mervandl/transform_image_source.h"
#include "plugin/ovk_display_handle.h"

namespace ovk::impl {

namespace {

// Frames a display-only stream may keep in flight, in bytes and in buffers.
constexpr size_t display_only_budget = 30'000'000;
constexpr size_t display_only_ceiling = 20;

// 0 in either type stands for any value.
bool field_matches(uint32_t accepted, uint32_t camera) noexcept
{
    return accepted == 0 || camera == 0 || accepted == camera;
}

bool accepts_directly(const std::vector<ovk::ImageType>& accepted, const ovk::ImageType& camera)
{
    if (accepted.empty())
        return true;
    return std::ranges::any_of(accepted, [&](const ovk::ImageType& t) {
        return field_matches(t.pixel_format, camera.pixel_format) && field_matches(t.width, camera.width) &&
               field_matches(t.height, camera.height);
    });
}

} // namespace

size_t display_only_buffer_count(size_t announce_min, size_t payload_size) noexcept
{
    return std::max(announce_min, std::min(display_only_ceiling, display_only_budget / payload_size));
}

InternalError DeviceInstance::start_data_stream(const ovk::ImageType& type, size_t payload_size,
                                                const refcounted_ptr<ovk::c_interface::OVK_SINK>& sink_handle,
                                                const refcounted_ptr<ovk::c_interface::OVK_DISPLAY>& display)
{
    if (stream_active_.load(std::memory_order_acquire))
        return make_error(3, "Data stream is already active");
    (void)discard_all_buffers();
    {
        std::lock_guard lock(dispatch_mutex_);
        display_ = display;
    }

    std::shared_ptr<SinkImpl> sink;
    std::shared_ptr<TransformImageSource> transform;
    if (display && !sink_handle) {
        auto announce_min = buf_announce_min();
        if (!announce_min)
            return std::move(announce_min.error());
        if (payload_size == 0)
            return make_error(17, "Camera reported invalid payload size: 0");
        const size_t count = display_only_buffer_count(*announce_min, payload_size);
        ovk::display::IDisplay& screen = *display->display;
        if (screen.can_create_buffers()) {
            const int software_transform = read_software_transform_enable() ? 1 : 0;
            std::vector<refcounted_ptr<ImageBuffer>> created;
            created.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                auto buffer = screen.create_buffer(type, payload_size, software_transform);
                if (!buffer)
                    return wrap_error(buffer.error(), "Failed to create display buffer");
                created.push_back(std::move(*buffer));
            }
            const int32_t generation = stream_generation_.load(std::memory_order_acquire);
            for (const auto& buffer : created) {
                buffer->set_stream_generation(generation);
                announce_and_queue_display_buffer(buffer);
            }
        } else {
            auto buffers = alloc_and_announce_buffers(count, payload_size);
            if (!buffers)
                return wrap_error(buffers.error(), "Failed to create buffers");
            if (InternalError err = queue_buffers(*buffers); err.is_error()) {
                abandon_stream_start();
                return err;
            }
        }
    } else if (!sink_handle) {
        return make_error(7, "Need at least a sink or a display");
    } else {
        sink = sink_handle->get_impl();
        const std::vector<ovk::ImageType> accepted = sink->accepted_types();
        auto self = std::static_pointer_cast<ImageSource>(shared_from_this());
        if (accepts_directly(accepted, type)) {
            {
                std::lock_guard lock(dispatch_mutex_);
                transform_.reset();
            }
            // The sink announces its buffers on us during connect.
            if (InternalError err = sink->connect(type, payload_size, self, sink_handle); err.is_error()) {
                abandon_stream_start();
                return err;
            }
        } else {
            transform = std::make_shared<TransformImageSource>(
                [sink](const refcounted_ptr<ImageBuffer>& converted) { sink->push_buffer(converted); });
            {
                std::lock_guard lock(dispatch_mutex_);
                transform_ = transform;
            }
            auto output = TransformImageSource::select_transform(type, accepted);
            if (!output)
                return std::move(output.error());
            // The transform announces and queues the device buffers it needs.
            if (InternalError err = transform->connect(type, payload_size, *output, self); err.is_error()) {
                abandon_stream_start();
                return err;
            }
            if (InternalError err = sink->connect(*output, TransformImageSource::output_buffer_size(*output),
                                                  transform, sink_handle);
                err.is_error()) {
                abandon_stream_start();
                return err;
            }
        }
    }

    if (GenTL::Error err = data_stream_.start_acquisition(GENTL_INFINITE); err.failed()) {
        if (sink)
            sink->stop();
        abandon_stream_start();
        return make_error_from_gentl(err, "Failed to start data stream");
    }
    {
        std::lock_guard lock(dispatch_mutex_);
        sink_ = std::move(sink);
        // The loss handler publishes the flag before it looks for the sink
        // under this lock, so one of the two sees the other.
        if (sink_ && device_lost_.load(std::memory_order_acquire))
            sink_->source_lost();
    }
    set_tlparams_locked(true);
    {
        std::lock_guard lock(stats_mutex_);
        final_stats_valid_ = false;
    }
    stream_active_.store(true, std::memory_order_release);
    return make_success();
}

// A start that failed after buffers were announced gives them back as a stop
// does: a refused start must not leave them announced at the producer.
void DeviceInstance::abandon_stream_start()
{
    std::shared_ptr<TransformImageSource> transform;
    refcounted_ptr<ovk::c_interface::OVK_DISPLAY> display;
    {
        std::lock_guard lock(dispatch_mutex_);
        transform = std::move(transform_);
        display = std::move(display_);
    }
    if (transform)
        transform->stop();
    {
        std::lock_guard lock(requeue_mutex_);
        stream_generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    flush_buffers();
    transform.reset();
    if (display)
        (void)display->display->release_buffers();
}

InternalError DeviceInstance::stop_data_stream()
{
    {
        // Buffers of the ending stream that come back from now on are
        // revoked. Requeues wait while the producer stops, so a stop that
        // fails is undone before any returning buffer saw it.
        std::lock_guard lock(requeue_mutex_);
        stream_generation_.fetch_add(1, std::memory_order_acq_rel);
        if (GenTL::Error err = data_stream_.stop_acquitition(); err.failed()) {
            stream_generation_.fetch_sub(1, std::memory_order_acq_rel);
            return make_error_from_gentl(err, "Failed to stop data stream");
        }
    }

    // Unpublished under the lock, stopped outside it: stopping joins the
    // sink's thread, whose callbacks may ask for statistics.
    std::shared_ptr<SinkImpl> sink;
    std::shared_ptr<TransformImageSource> transform;
    {
        std::lock_guard lock(dispatch_mutex_);
        sink = std::move(sink_);
        transform = std::move(transform_);
    }
    // The transform first: its output thread must not push into a stopped sink.
    if (transform)
        transform->stop();
    if (sink)
        sink->stop();

    OVK_STREAM_STATS_V2 stats{};
    InternalError captured = collect_stream_stats(stats, sink.get(), transform.get());
    {
        std::lock_guard lock(stats_mutex_);
        final_stats_valid_ = captured.is_success();
        if (final_stats_valid_)
            final_stats_ = stats;
    }
    if (captured.is_error())
        OVK_LOG_CORE(log_level_error, "Failed to capture stream statistics on stop: {}", captured.message());
    sink.reset();
    transform.reset();

    flush_buffers();

    refcounted_ptr<ovk::c_interface::OVK_DISPLAY> display;
    {
        std::lock_guard lock(dispatch_mutex_);
        display = std::move(display_);
    }
    if (display)
        (void)display->display->release_buffers();
    display.reset();

    set_tlparams_locked(false);
    stream_active_.store(false, std::memory_order_release);
    return make_success();
}

} // namespace ovk::impl
