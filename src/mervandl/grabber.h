#pragma once
// The grabber: the object through which a program uses one camera. It holds at
// most one open device, binds a sink and a display to its stream, starts and
// stops the stream and acquisition, and reports the loss of its device on its
// own thread ("ovk:device_lost").
//
// Locks:
// - state_mutex_ guards the device, sink and display pointers; they are copied
//   out under it and used outside it. Nothing else is taken under it.
// - live_mutex_ (recursive) serialises stream set-up and stop. A call that
//   re-enters it on the same thread (a sink callback run under it) is refused;
//   tests that sink threads make (is the stream running, may it be stopped)
//   never wait for it, because a stop holds it while it joins those threads.
// - device_lost_mutex_ guards the lost flag only; handlers run under the
//   registry's own locks.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "common/callback_registry.h"
#include "mervandl/device_info.h"
#include "mervandl/internal_error.h"
#include "mervandl/refcounted.h"
#include "mervandl/sink_handle.h"
#include "ovkcore.h"
#include "plugin/ovk_display_handle.h"

namespace ovk::impl {
class DeviceInstance;
class VideoCaptureDeviceEnum;
} // namespace ovk::impl

namespace ovk::c_interface {

struct OVK_GRABBER final : ovk::impl::RefCounted {
    OVK_GRABBER();
    ~OVK_GRABBER() override;

    // ---- device ----
    // The caller has made sure that no device is open.
    ovk::impl::InternalError open_device_internal(const ovk::impl::DeviceInfo& info);
    ovk::impl::InternalError device_close();
    std::shared_ptr<ovk::impl::DeviceInstance> device() const;

    // ---- stream ----
    // The caller has made sure that sink and display are not both null.
    ovk::impl::InternalError stream_setup(OVK_SINK* sink, OVK_DISPLAY* display, bool start_acquisition);
    ovk::impl::InternalError start_live();
    ovk::impl::InternalError suspend_live();
    ovk::impl::InternalError stop_live(bool log_when_idle);
    // A device is open, not lost, and its data stream is active.
    bool is_streaming() const;
    bool is_acquisition_active() const;
    ovk::impl::refcounted_ptr<OVK_SINK> sink() const;
    ovk::impl::refcounted_ptr<OVK_DISPLAY> display() const;

    // ---- device loss ----
    ovk::impl::InternalError event_register_device_lost(ovk_grabber_device_lost_handler handler, void* user_ptr,
                                                        ovk_grabber_device_lost_deleter deleter);
    ovk::impl::InternalError event_remove_device_lost(ovk_grabber_device_lost_handler handler, void* user_ptr);

    // ---- device state ----
    ovk::impl::result<std::vector<std::byte>> save_device_state();
    ovk::impl::InternalError load_device_state(std::span<const std::byte> data);

    // Opens the one device the text names.
    ovk::impl::InternalError open_device_by_identifier(std::string_view identifier);

    const std::shared_ptr<ovk::impl::VideoCaptureDeviceEnum>& enumerator() const noexcept { return enumerator_; }

private:
    class LiveCall;

    ovk::impl::InternalError prepare_live(const std::shared_ptr<ovk::impl::DeviceInstance>& device,
                                          const ovk::impl::refcounted_ptr<OVK_SINK>& sink,
                                          const ovk::impl::refcounted_ptr<OVK_DISPLAY>& display);
    // stop_live with live_mutex_ held.
    ovk::impl::InternalError stop_live_locked(bool log_when_idle);
    // Unbinds sink and display and gives the sink its claim back.
    void unbind_stream();
    // Refuses a stop on one of the stream's own sink threads before anything waits.
    ovk::impl::InternalError check_can_stop_from_here(const std::shared_ptr<ovk::impl::DeviceInstance>& device) const;
    void device_lost_loop(std::stop_token stop);
    void on_device_lost();

    std::shared_ptr<ovk::impl::VideoCaptureDeviceEnum> enumerator_;

    mutable std::mutex state_mutex_;
    std::shared_ptr<ovk::impl::DeviceInstance> device_instance_;
    ovk::impl::refcounted_ptr<OVK_SINK> sink_;
    ovk::impl::refcounted_ptr<OVK_DISPLAY> display_;

    ovk::impl::CallbackRegistry<OVK_GRABBER*> device_lost_handlers_;
    std::mutex device_lost_mutex_;
    bool device_lost_flag_ = false;
    std::condition_variable_any device_lost_cv_;
    std::jthread device_lost_thread_;

    std::recursive_mutex live_mutex_;
    int32_t live_call_depth_ = 0; // only under live_mutex_
};

} // namespace ovk::c_interface
