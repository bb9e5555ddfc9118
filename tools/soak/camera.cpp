/*
 * Runs one camera through opening, streaming, stopping and closing while counting what arrives.
 * Frames reach take() from the queue sink's callback or from the snapping thread, depending on the
 * path kind, and there they are checked and timed. Opening sets the time origin that take()
 * measures latency from, and each stop folds the stream's statistics into the totals. create() has
 * to succeed before a device is opened; release() ends the thread and the notification before it
 * gives up the library objects they use.
 */
#include "camera.h"

#include <chrono>
#include <cstring>

#include <fmt/format.h>

namespace soak {

namespace {

constexpr OVK_PIXEL_FORMAT kConverted[] = {OVK_PIXEL_FORMAT_BGRa8};

} // namespace

// The steady clock does not jump when the system time is set; only differences between its values
// mean anything.
int64_t host_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* path_name(PathKind kind)
{
    switch (kind) {
    case PathKind::queue: return "queue sink";
    case PathKind::snap: return "snap sink";
    case PathKind::transform: return "BayerRG8->BGRa8";
    }
    return "?";
}

std::string CallResult::describe() const
{
    return ok ? std::string("ok") : fmt::format("code {} \"{}\"", code, text);
}

// Call this right after the call it reports on, before another library call can replace the last
// error.
CallResult last_call(bool ok)
{
    CallResult r;
    r.ok = ok;
    if (!ok) {
        char text[256] = {};
        // Passes in the room available in the text buffer.
        size_t length = sizeof text;
        ovk_get_last_error(&r.code, text, &length);
        r.text = text;
    }
    return r;
}

Camera::Camera(std::string serial, PathKind kind, nlohmann::json config)
    : serial_(std::move(serial)), kind_(kind), config_(std::move(config))
{
}

Camera::~Camera() { release(); }

void Camera::release()
{
    // The thread snaps from sink_, so it is joined before the sink's reference goes. Clearing the
    // pointers keeps the destructor from dropping the same references again after an explicit
    // release.
    stop_snapper();
    unwatch_exposure();
    ovk_grabber_unref(grabber_);
    ovk_sink_unref(sink_);
    grabber_ = nullptr;
    sink_ = nullptr;
}

// On failure, why names the step, and whatever was already created stays in the members for
// release() to give back.
bool Camera::create(std::string& why)
{
    if (!ovk_grabber_create(&grabber_)) {
        why = "ovk_grabber_create: " + last_call(false).describe();
        return false;
    }
    if (!ovk_grabber_event_add_device_lost(grabber_, &Camera::on_lost, this, nullptr)) {
        why = "ovk_grabber_event_add_device_lost: " + last_call(false).describe();
        return false;
    }
    bool made = false;
    if (kind_ == PathKind::snap) {
        made = ovk_snapsink_create(&sink_, nullptr);
    } else {
        OVK_QUEUESINK_CONFIG cfg{};
        cfg.callbacks.frames_queued = &Camera::on_frames;
        // The callbacks find their camera through this raw pointer, so the object must stay at its
        // address while the sink can call it.
        cfg.callback_context = this;
        if (kind_ == PathKind::transform) {
            cfg.output_pixel_formats = kConverted;
            cfg.output_pixel_formats_count = 1;
        }
        made = ovk_queuesink_create(&sink_, &cfg);
    }
    if (!made)
        why = "sink: " + last_call(false).describe();
    return made;
}

CallResult Camera::open_by_identifier()
{
    return after_open(ovk_grabber_device_open_by_identifier(grabber_, serial_.c_str()));
}

CallResult Camera::open_from_state(const void* data, size_t size)
{
    return after_open(ovk_grabber_device_open_from_state(grabber_, data, size));
}

CallResult Camera::after_open(bool ok)
{
    // Taken first, because the calls below could change the last error.
    CallResult r = last_call(ok);
    if (!ok)
        return r;
    // The producer's counters begin anew with the opening, so the values remembered for the
    // differences do too.
    device_seen_ = {};
    OVK_PROPERTY_MAP* map = nullptr;
    if (ovk_grabber_device_get_property_map(grabber_, &map)) {
        // Host time is taken before the command, so the origin is never later than the camera's
        // own zero and the command's duration counts as latency rather than shortening it. If the
        // command fails, the previous origin stays.
        const int64_t before = host_now_ns();
        if (ovk_propmap_execute_command(map, "TimestampReset"))
            epoch_ns_.store(before, std::memory_order_relaxed);
        ovk_propmap_unref(map);
    }
    watch_exposure();
    // Snapping that was requested before a close resumes by itself on the next opening.
    if (snap_wanted_)
        launch_snapper();
    return r;
}

CallResult Camera::setup()
{
    const bool ok = ovk_grabber_stream_setup(grabber_, sink_, nullptr, true);
    CallResult r = last_call(ok);
    streaming_ = ok;
    return r;
}

CallResult Camera::stop()
{
    const bool ok = ovk_grabber_stream_stop(grabber_);
    // Read before the statistics call, which could put another error in place.
    CallResult r = last_call(ok);
    // Only a stream whose setup succeeded is counted, so a second stop in a row adds nothing to
    // the totals.
    if (streaming_) {
        OVK_STREAM_STATS_V2 s{};
        if (ovk_grabber_get_stream_stats_v2(grabber_, &s)) {
            // The producer counts from the opening of the device, the sink and
            // the conversion from the start of this stream.
            const auto since_last = [](uint64_t now, uint64_t& seen) {
                // Turns a running counter into its growth: from 100 to 250 adds 150. A value below
                // the last one means the counter restarted, so 30 after 100 adds 30.
                const uint64_t d = now >= seen ? now - seen : now;
                seen = now;
                return d;
            };
            totals.device_delivered += since_last(s.device_delivered, device_seen_.device_delivered);
            totals.device_transmission_error +=
                since_last(s.device_transmission_error, device_seen_.device_transmission_error);
            totals.device_transform_underrun +=
                since_last(s.device_transform_underrun, device_seen_.device_transform_underrun);
            totals.device_underrun += since_last(s.device_underrun, device_seen_.device_underrun);
            totals.transform_delivered += s.transform_delivered;
            totals.transform_underrun += s.transform_underrun;
            totals.sink_delivered += s.sink_delivered;
            totals.sink_underrun += s.sink_underrun;
            totals.sink_ignored += s.sink_ignored;
        }
        // The run counts even when its statistics could not be read.
        ++stream_runs;
    }
    streaming_ = false;
    return r;
}

CallResult Camera::close()
{
    // A snap call in flight, like a frame the program holds, keeps the device
    // open past the close: the snapping thread stops first, so that the
    // camera can be opened again at once.
    halt_snapper();
    // The watch belongs to the open device; after_open() sets up a new one.
    unwatch_exposure();
    return last_call(ovk_grabber_device_close(grabber_));
}

void Camera::watch_exposure()
{
    // Drops an earlier registration first, so that one change is not counted twice.
    unwatch_exposure();
    OVK_PROPERTY_MAP* map = nullptr;
    if (!ovk_grabber_device_get_property_map(grabber_, &map))
        return;
    if (ovk_propmap_find_float(map, "ExposureTime", &exposure_) &&
        !ovk_prop_event_add_notification(exposure_, &Camera::on_exposure, this, nullptr)) {
        // Without a registration the property is given back, so a non-null exposure_ means there
        // is a notification to remove.
        ovk_prop_unref(exposure_);
        exposure_ = nullptr;
    }
    ovk_propmap_unref(map);
}

void Camera::unwatch_exposure()
{
    if (exposure_ == nullptr)
        return;
    ovk_prop_event_remove_notification(exposure_, &Camera::on_exposure, this);
    ovk_prop_unref(exposure_);
    exposure_ = nullptr;
}

void Camera::take(OVK_IMAGE_BUFFER* buffer)
{
    // Taken before the checks, so their cost stays out of the latency.
    const int64_t now = host_now_ns();
    OVK_FRAME_METADATA meta{};
    OVK_IMAGE_TYPE type{};
    bool good = ovk_imagebuffer_get_metadata(buffer, &meta) && ovk_imagebuffer_get_image_type(buffer, &type);
    if (good) {
        const int64_t born = epoch_ns_.load(std::memory_order_relaxed) + static_cast<int64_t>(meta.device_timestamp_ns);
        // Nanoseconds become microseconds: 2500000 gives 2500. A frame that seems to come from the
        // future counts as 0, since the unsigned cast would make a negative difference enormous.
        latency.add(now > born ? static_cast<uint64_t>(now - born) / 1000 : 0);
        const auto* pixels = static_cast<const uint8_t*>(ovk_imagebuffer_get_ptr(buffer));
        // For converted frames only the pixel format is checked, not a frame id.
        if (kind_ == PathKind::transform) {
            good = type.pixel_format == OVK_PIXEL_FORMAT_BGRa8;
        } else if (pixels != nullptr && ovk_imagebuffer_get_buffer_size(buffer) >= 8) {
            // The camera writes the frame id into the first eight bytes.
            uint64_t id = 0;
            // Copied rather than read through a cast pointer, which would need suitable alignment.
            std::memcpy(&id, pixels, sizeof id);
            good = type.pixel_format == OVK_PIXEL_FORMAT_Mono8 && id == meta.device_frame_number;
        } else {
            good = false;
        }
    }
    // Bad frames are counted here too, so bad_frames is a part of received. Relaxed order is
    // enough because the counters guard no other data.
    received.fetch_add(1, std::memory_order_relaxed);
    if (!good)
        bad_frames.fetch_add(1, std::memory_order_relaxed);
}

void Camera::on_frames(OVK_SINK* sink, void* context)
{
    auto* self = static_cast<Camera*>(context);
    OVK_IMAGE_BUFFER* buffer = nullptr;
    // Empties the queue on each call, so frames that gathered since the last callback are not left
    // behind. Every buffer goes back once take() is done with it.
    while (ovk_queuesink_pop_output_buffer(sink, &buffer)) {
        self->take(buffer);
        ovk_imagebuffer_unref(buffer);
    }
}

void Camera::on_lost(OVK_GRABBER*, void* user)
{
    static_cast<Camera*>(user)->lost_events.fetch_add(1, std::memory_order_relaxed);
}

void Camera::on_exposure(OVK_PROPERTY*, void* user)
{
    static_cast<Camera*>(user)->notifications.fetch_add(1, std::memory_order_relaxed);
}

void Camera::start_snapper()
{
    if (kind_ != PathKind::snap)
        return;
    // Remembered apart from the running flag, so that close() can end the thread without
    // cancelling the request.
    snap_wanted_ = true;
    launch_snapper();
}

void Camera::stop_snapper()
{
    snap_wanted_ = false;
    halt_snapper();
}

void Camera::launch_snapper()
{
    // Assigning to a thread that is still joinable would terminate the program, so there is at
    // most one at a time.
    if (snapper_.joinable())
        return;
    // Set before the thread starts; otherwise its loop could see false and end at once.
    snap_run_ = true;
    snapper_ = std::thread([this] {
        while (snap_run_.load()) {
            OVK_IMAGE_BUFFER* buffer = nullptr;
            if (ovk_snapsink_snap_single(sink_, &buffer, 200)) {
                take(buffer);
                ovk_imagebuffer_unref(buffer);
            } else {
                // Between streams the sink is not connected; the next stream comes soon.
                snap_failures.fetch_add(1, std::memory_order_relaxed);
                // The pause keeps a run of immediate failures from spinning the processor.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    });
}

// Clears the flag, then waits for the snap call or pause in progress to end. The join leaves
// snapper_ ready for another launch, and without a thread the call only clears the flag. It must
// not run on the snapping thread, which cannot join itself.
void Camera::halt_snapper()
{
    snap_run_ = false;
    if (snapper_.joinable())
        snapper_.join();
}

} // namespace soak
