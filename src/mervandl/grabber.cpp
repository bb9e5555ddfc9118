#include "mervandl/grabber.h"

#include <fmt/format.h>

#include "mervandl/device_instance.h"
#include "mervandl/logging.h"
#include "mervandl/util/thread_name.h"
#include "mervandl/video_capture_device_enum.h"

using namespace ovk::impl;

namespace ovk::c_interface {

namespace {

// The same code, the context put before the inner message.
InternalError with_context(const InternalError& inner, std::string_view context)
{
    return InternalError(inner.code(), inner.function(), fmt::format("{}: {}", context, inner.message()),
                         inner.level());
}

} // namespace

// One entry into live_mutex_: counts the depth for as long as it lives.
class OVK_GRABBER::LiveCall {
public:
    explicit LiveCall(OVK_GRABBER& g) : g_(g), lock_(g.live_mutex_) { ++g_.live_call_depth_; }
    ~LiveCall() { --g_.live_call_depth_; }
    bool reentered() const noexcept { return g_.live_call_depth_ > 1; }

private:
    OVK_GRABBER& g_;
    std::unique_lock<std::recursive_mutex> lock_;
};

OVK_GRABBER::OVK_GRABBER() : RefCounted("OVK_GRABBER"), enumerator_(VideoCaptureDeviceEnum::instance())
{
    device_lost_thread_ = std::jthread([this](std::stop_token stop) { device_lost_loop(std::move(stop)); });
}

OVK_GRABBER::~OVK_GRABBER()
{
    if (auto device = this->device()) {
        if (device->is_stream_active()) {
            if (device->is_acquisition_active())
                (void)device->stop_acquisition();
            (void)device->stop_data_stream();
        }
        device->clear_device_lost_handler();
        device->note_let_go();
    }
    device_lost_handlers_.clear();
    // Must not run on the device-lost thread itself (the last reference is
    // never released from one of the grabber's own handlers).
    device_lost_thread_.request_stop();
    device_lost_thread_.join();
    if (sink_)
        sink_->detach();
    display_.reset();
    sink_.reset();
    device_instance_.reset();
    enumerator_.reset();
}

std::shared_ptr<DeviceInstance> OVK_GRABBER::device() const
{
    std::lock_guard lock(state_mutex_);
    return device_instance_;
}

refcounted_ptr<OVK_SINK> OVK_GRABBER::sink() const
{
    std::lock_guard lock(state_mutex_);
    return sink_;
}

refcounted_ptr<OVK_DISPLAY> OVK_GRABBER::display() const
{
    std::lock_guard lock(state_mutex_);
    return display_;
}

// ---- device ----------------------------------------------------------------

InternalError OVK_GRABBER::open_device_internal(const DeviceInfo& info)
{
    auto opened = enumerator_->open_device(info);
    if (!opened)
        return std::move(opened.error());
    std::shared_ptr<DeviceInstance> device = std::move(*opened);
    device->set_device_lost_handler([this] { on_device_lost(); });
    {
        std::lock_guard lock(state_mutex_);
        if (!device_instance_) {
            device_instance_ = std::move(device);
            return make_success();
        }
    }
    // Another thread opened a device meanwhile: this one closes again.
    device->clear_device_lost_handler();
    return make_error(3, "The grabber already has a device opened");
}

InternalError OVK_GRABBER::device_close()
{
    auto device = this->device();
    if (!device) {
        OVK_LOG_CORE(log_level_warning, "Requested device close without a device opened, ignoring");
        return make_success();
    }
    if (auto err = device->check_can_destroy(); err.is_error())
        return with_context(err, "Unable to close device");
    if (auto err = check_can_stop_from_here(device); err.is_error())
        return with_context(err, "Failed to stop stream");
    {
        // Serialised with stream set-up, so that no set-up starts a stream on a
        // device this close is letting go.
        LiveCall call(*this);
        if (call.reentered())
            return with_context(make_error(3, "Invalid reentrant function call"), "Failed to stop stream");
        device = this->device();
        if (!device) {
            OVK_LOG_CORE(log_level_warning, "Requested device close without a device opened, ignoring");
            return make_success();
        }
        if (auto err = stop_live_locked(false); err.is_error())
            return with_context(err, "Failed to stop stream");
        device->clear_device_lost_handler();
        device->note_let_go();
        std::lock_guard lock(state_mutex_);
        device_instance_.reset();
    }
    // The device closes here, outside every grabber lock, unless a property
    // handle in use or a handler running on one of the device's threads still
    // holds it for a moment: then it closes after that call, never waited for.
    device.reset();
    return make_success();
}

// ---- stream ----------------------------------------------------------------

InternalError OVK_GRABBER::stream_setup(OVK_SINK* sink, OVK_DISPLAY* display, bool start_acquisition)
{
    // Tested before anything waits for live_mutex_: a sink callback of a running
    // stream gets its answer while another thread stops that stream. A lost
    // device is refused before anything is bound.
    if (auto device = this->device()) {
        if (device->is_device_lost())
            return make_error_default(13);
        if (device->is_stream_active())
            return make_error(3, "Data stream is already active");
    }
    if (sink && sink->is_attached())
        return make_error_default(40);

    LiveCall call(*this);
    if (call.reentered())
        return make_error(3, "Invalid reentrant function call");
    auto device = this->device();
    if (device && !device->is_device_lost() && device->is_stream_active())
        return make_error(3, "Data stream is already active");

    // Claimed here, once for all: of two grabbers racing for one sink, one wins.
    if (sink && !sink->attach())
        return make_error_default(40);
    auto sink_ref = refcounted_ptr<OVK_SINK>::share(sink);
    auto display_ref = refcounted_ptr<OVK_DISPLAY>::share(display);
    {
        std::lock_guard lock(state_mutex_);
        sink_ = sink_ref;
        display_ = display_ref;
    }

    InternalError err = prepare_live(device, sink_ref, display_ref);
    if (err.is_success() && start_acquisition) {
        err = start_live();
        // The stream was set up: stop it before the sink is let go, so that it
        // pushes no frame into a sink that another grabber may claim next.
        if (err.is_error() && device && device->is_stream_active()) {
            if (auto stop_err = device->stop_data_stream(); stop_err.is_error())
                OVK_LOG_CORE(log_level_error, "Failed to stop data stream: {}", stop_err.message());
        }
    }
    if (err.is_error()) {
        unbind_stream();
        return err;
    }
    return make_success();
}

InternalError OVK_GRABBER::prepare_live(const std::shared_ptr<DeviceInstance>& device,
                                        const refcounted_ptr<OVK_SINK>& sink,
                                        const refcounted_ptr<OVK_DISPLAY>& display)
{
    if (!device)
        return make_error(3, "No device opened");
    if (device->is_device_lost())
        return make_error_default(13);
    auto type = device->query_output_format();
    if (!type)
        return wrap_error(type.error(), "Failed to query output format from device");
    auto payload = device->query_payload_size();
    if (!payload)
        return wrap_error(payload.error(), "Failed to query payload size from device");
    // The sink's connect callback runs in here, under live_mutex_.
    if (auto err = device->start_data_stream(*type, *payload, sink, display); err.is_error())
        return wrap_error(err, "Failed to start data stream");
    return make_success();
}

InternalError OVK_GRABBER::start_live()
{
    auto device = this->device();
    if (!device)
        return make_error(3, "No device opened");
    if (device->is_device_lost())
        return make_error_default(13);
    if (!device->is_stream_active())
        return make_error(3, "Unable to start acquisition before setting up a data stream");
    if (auto err = device->start_acquisition(); err.is_error())
        return wrap_error(err, "Failed so start acquisition");
    return make_success();
}

InternalError OVK_GRABBER::suspend_live()
{
    auto device = this->device();
    if (!device)
        return make_error(3, "No device opened");
    if (auto err = device->stop_acquisition(); err.is_error())
        return wrap_error(err, "Failed to stop acquisition");
    return make_success();
}

InternalError OVK_GRABBER::check_can_stop_from_here(const std::shared_ptr<DeviceInstance>& device) const
{
    if (auto err = device->check_can_stop(); err.is_error())
        return err;
    // While a stop runs, the device has already let the sink go, yet its thread
    // is still being joined under live_mutex_: ask the bound sink as well.
    if (auto bound = sink()) {
        if (auto impl = bound->get_impl(); impl && !impl->is_not_sink_thread())
            return make_error(3, "Unable to disconnect sink, possibly called from sink thread");
    }
    return make_success();
}

InternalError OVK_GRABBER::stop_live(bool log_when_idle)
{
    if (auto device = this->device()) {
        if (auto err = check_can_stop_from_here(device); err.is_error())
            return err;
    }
    LiveCall call(*this);
    if (call.reentered())
        return make_error(3, "Invalid reentrant function call");
    return stop_live_locked(log_when_idle);
}

InternalError OVK_GRABBER::stop_live_locked(bool log_when_idle)
{
    auto device = this->device();
    if (!device) {
        OVK_LOG_CORE(log_level_warning, "Requested stream stop without a device opened, ignoring");
        return make_success();
    }
    if (!device->is_stream_active()) {
        if (log_when_idle)
            OVK_LOG_CORE(log_level_warning, "Requested stream stop without a stream active, ignoring");
        return make_success();
    }
    if (auto err = device->check_can_stop(); err.is_error())
        return err;
    if (device->is_acquisition_active()) {
        if (auto err = device->stop_acquisition(); err.is_error())
            OVK_LOG_CORE(log_level_error, "Failed to stop acquisition: {}", err.message());
    }
    if (auto err = device->stop_data_stream(); err.is_error())
        OVK_LOG_CORE(log_level_error, "Failed to stop data stream: {}", err.message());
    unbind_stream();
    return make_success();
}

void OVK_GRABBER::unbind_stream()
{
    refcounted_ptr<OVK_SINK> sink;
    refcounted_ptr<OVK_DISPLAY> display;
    {
        std::lock_guard lock(state_mutex_);
        sink = std::move(sink_);
        display = std::move(display_);
    }
    if (sink)
        sink->detach();
}

bool OVK_GRABBER::is_streaming() const
{
    // Read without live_mutex_: sink callbacks ask while a stop holds it.
    auto device = this->device();
    return device && !device->is_device_lost() && device->is_stream_active();
}

bool OVK_GRABBER::is_acquisition_active() const
{
    auto device = this->device();
    return device && !device->is_device_lost() && device->is_acquisition_active();
}

// ---- device loss -------------------------------------------------------------

void OVK_GRABBER::on_device_lost()
{
    std::lock_guard lock(device_lost_mutex_);
    device_lost_flag_ = true;
    device_lost_cv_.notify_one();
}

void OVK_GRABBER::device_lost_loop(std::stop_token stop)
{
    set_thread_name("ovk:device_lost");
    for (;;) {
        {
            std::unique_lock lock(device_lost_mutex_);
            device_lost_cv_.wait(lock, stop, [this] { return device_lost_flag_; });
            if (stop.stop_requested())
                return;
            device_lost_flag_ = false;
        }
        device_lost_handlers_.dispatch(this);
    }
}

InternalError OVK_GRABBER::event_register_device_lost(ovk_grabber_device_lost_handler handler, void* user_ptr,
                                                      ovk_grabber_device_lost_deleter deleter)
{
    if (!device_lost_handlers_.add(handler, user_ptr, deleter))
        return make_error(60, "The specified handler is already registered");
    return make_success();
}

InternalError OVK_GRABBER::event_remove_device_lost(ovk_grabber_device_lost_handler handler, void* user_ptr)
{
    if (!device_lost_handlers_.remove(handler, user_ptr))
        return make_error(61, "The specified handler is not registered");
    return make_success();
}

} // namespace ovk::c_interface
