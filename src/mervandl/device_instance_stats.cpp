// Stream and buffer statistics of the device's data stream.
#include "mervandl/device_instance.h"
#include "mervandl/logging.h"
#include "mervandl/sink_impl.h"
#include "mervandl/transform_image_source.h"

namespace ovk::impl {

// The delivered and underrun counts are required, so a failed query of either ends the call with
// an error. The other two counts fall back to 0. transmission_errors is written before the
// underrun query, so it may already be changed when that query fails, while the other three
// outputs are still untouched.
InternalError DeviceInstance::data_stream_stats(uint64_t& delivered, uint64_t& transmission_errors,
                                                uint64_t& transform_underruns, uint64_t& underruns)
{
    auto num_delivered = data_stream_.num_delivered();
    if (!num_delivered)
        return make_error_from_gentl(num_delivered.error(), "Failed to query num_delivered from data stream");
    auto errors = data_stream_.num_transmission_error();
    if (!errors)
        OVK_LOG_CORE(log_level_warning, "Failed to query num_transmission_error from data stream, reported 0 may be wrong");
    transmission_errors = errors.value_or(0);
    auto num_underrun = data_stream_.num_underrun();
    if (!num_underrun)
        return make_error_from_gentl(num_underrun.error(), "Failed to query num_underrun from data stream");
    delivered = *num_delivered;
    // A failed query gives 0 here without a log line, unlike the transmission errors above.
    transform_underruns = data_stream_.num_transform_underrun().value_or(0);
    underruns = *num_underrun;
    return make_success();
}

// Takes no lock and no ownership, so the caller must keep both objects alive during the call.
// live_stream_stats does so with shared_ptr copies, and stop_data_stream passes the objects it has
// just unpublished and stopped. A null pointer means that this stage is not part of the stream,
// and its counters become 0.
InternalError DeviceInstance::collect_stream_stats(OVK_STREAM_STATS_V2& stats, const SinkImpl* sink,
                                                  const TransformImageSource* transform)
{
    if (InternalError err = data_stream_stats(stats.device_delivered, stats.device_transmission_error,
                                              stats.device_transform_underrun, stats.device_underrun);
        err.is_error())
        return err;
    stats.transform_delivered = 0;
    stats.transform_underrun = 0;
    if (transform)
        if (InternalError err = transform->stream_stats(stats.transform_delivered, stats.transform_underrun);
            err.is_error())
            return err;
    if (sink) {
        const SinkStats s = sink->stats();
        stats.sink_delivered = s.delivered;
        stats.sink_underrun = s.underrun;
        stats.sink_ignored = s.ignored;
    } else {
        stats.sink_delivered = stats.sink_underrun = stats.sink_ignored = 0;
    }
    return make_success();
}

InternalError DeviceInstance::live_stream_stats(OVK_STREAM_STATS_V2& stats)
{
    // These copies keep both objects alive while their counters are read, even if stop_data_stream
    // moves the members out meanwhile. The lock covers only the copying, so dispatch_mutex_ is
    // free again before the producer, transform and sink are asked.
    std::shared_ptr<SinkImpl> sink;
    std::shared_ptr<TransformImageSource> transform;
    {
        std::lock_guard lock(dispatch_mutex_);
        sink = sink_;
        transform = transform_;
    }
    return collect_stream_stats(stats, sink.get(), transform.get());
}

// An active stream is asked directly; afterwards the snapshot taken by stop_data_stream is
// returned. The acquire load pairs with the release store that ends a stop, so a caller that sees
// the stream inactive after a stop also finds its snapshot stored.
InternalError DeviceInstance::stream_stats_v2(OVK_STREAM_STATS_V2& stats)
{
    if (stream_active_.load(std::memory_order_acquire))
        return live_stream_stats(stats);
    std::lock_guard lock(stats_mutex_);
    // Also false after a stop that could not capture its counters, so error 3 covers that case
    // too.
    if (!final_stats_valid_)
        return make_error(3, "Stream statistics are only available after the stream has been started");
    stats = final_stats_;
    return make_success();
}

// Goes through the V2 query and copies all but device_transform_underrun. On an error the caller's
// struct stays untouched.
InternalError DeviceInstance::stream_stats(OVK_STREAM_STATS& stats)
{
    OVK_STREAM_STATS_V2 v2{};
    if (InternalError err = stream_stats_v2(v2); err.is_error())
        return err;
    stats.device_delivered = v2.device_delivered;
    stats.device_transmission_error = v2.device_transmission_error;
    stats.device_underrun = v2.device_underrun;
    stats.transform_delivered = v2.transform_delivered;
    stats.transform_underrun = v2.transform_underrun;
    stats.sink_delivered = v2.sink_delivered;
    stats.sink_underrun = v2.sink_underrun;
    stats.sink_ignored = v2.sink_ignored;
    return make_success();
}

// Prefers the single query that returns all three sizes. If it fails, each is asked for
// separately, so the numbers may come from slightly different moments. The outputs are written
// only once all three are known.
InternalError DeviceInstance::buffer_stats(uint64_t& num_announced, uint64_t& num_queued, uint64_t& num_await_delivery)
{
    if (auto sizes = data_stream_.queue_sizes()) {
        num_announced = sizes->num_announced;
        num_queued = sizes->num_queued;
        num_await_delivery = sizes->num_await_delivery;
        return make_success();
    }
    auto announced = data_stream_.num_announced();
    if (!announced)
        return make_error_from_gentl(announced.error(), "Failed to query num_announced from data stream");
    auto queued = data_stream_.num_queued();
    if (!queued)
        return make_error_from_gentl(queued.error(), "Failed to query num_queued from data stream");
    auto awaiting = data_stream_.num_await_delivery();
    if (!awaiting)
        return make_error_from_gentl(awaiting.error(), "Failed to query num_await_delivery from data stream");
    num_announced = *announced;
    num_queued = *queued;
    num_await_delivery = *awaiting;
    return make_success();
}

InternalError DeviceInstance::transform_buffer_stats(uint64_t& num_announced, uint64_t& num_queued,
                                                     uint64_t& num_await_delivery)
{
    std::shared_ptr<TransformImageSource> transform;
    {
        std::lock_guard lock(dispatch_mutex_);
        transform = transform_;
    }
    // Without a transform, as when the sink accepts the camera's type directly or only a display
    // is used, this is an error and not a row of zeros.
    if (!transform)
        return make_error(2, "No transform enabled");
    return transform->buffer_stats(num_announced, num_queued, num_await_delivery);
}

} // namespace ovk::impl
