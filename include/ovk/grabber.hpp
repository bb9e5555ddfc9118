/*
 * Wraps one C grabber handle for its whole life, from creation in the constructor to the release
 * in the destructor. Opening, streaming and acquisition calls go straight to the C library and
 * report through check_result, while lookups of the device and its property maps return wrappers
 * that own a reference. stream_setup connects a sink that the grabber itself observes only weakly.
 * Device-lost handlers travel through the library as heap contexts, come back through a static
 * trampoline and are freed by a release callback.
 */
#pragma once
// The grabber in the C++ binding: opens a device, hands out its property maps,
// streams into a sink and reports device loss.

#include <functional>
#include <memory>
#include <string>

#include "ovk/devices.hpp"
#include "ovk/error.hpp"
#include "ovk/properties.hpp"
#include "ovk/sinks.hpp"

namespace ovk {

// Declared ahead because the handler type below names Grabber in its signature.
class Grabber;
using DeviceLostHandler = std::function<void(Grabber&)>;

// A grabber is neither copied nor moved: a device-lost handler keeps the address
// of the very object it was registered on until the library releases it.
class Grabber {
public:
    explicit Grabber(Error& err = Error::Default)
    {
        // When creation fails and err does not throw, the object exists without a usable handle;
        // check err or handle() before going on.
        if (ovk_grabber_create(&handle_))
            err.clear_if_active();
        else
            check_result(err, false);
    }
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;
    Grabber(Grabber&&) = delete;
    Grabber& operator=(Grabber&&) = delete;
    // The C side stops a running stream and closes the device with its last reference.
    ~Grabber()
    {
        sink_.reset();
        display_.reset();
        ovk_grabber_unref(handle_);
    }

    OVK_GRABBER* handle() const noexcept { return handle_; }

    bool device_open(const DeviceInfo& device, Error& err = Error::Default)
    {
        // check_result throws on code 5 whatever the behaviour of err, even for Ignore. Other
        // failures return false, or throw if err says so.
        return check_result(err, ovk_grabber_device_open(handle_, device.handle()));
    }
    bool device_open_by_identifier(const std::string& identifier, Error& err = Error::Default)
    {
        return check_result(err, ovk_grabber_device_open_by_identifier(handle_, identifier.c_str()));
    }
    bool device_open_from_state_file(const std::string& path, Error& err = Error::Default)
    {
        return check_result(err, ovk_grabber_device_open_from_state_file(handle_, path.c_str()));
    }
    bool device_save_state_to_file(const std::string& path, Error& err = Error::Default)
    {
        return check_result(err, ovk_grabber_device_save_state_to_file(handle_, path.c_str()));
    }
    bool device_close(Error& err = Error::Default) { return check_result(err, ovk_grabber_device_close(handle_)); }

    DeviceInfo device(Error& err = Error::Default) const
    {
        OVK_DEVICE_INFO* info = nullptr;
        // The library hands out a reference, which DeviceInfo adopts. After a failure that does
        // not throw, the result is an empty DeviceInfo, to be tested with is_valid().
        if (check_value(err, ovk_grabber_get_device(handle_, &info)))
            return DeviceInfo(info);
        return DeviceInfo();
    }
    PropertyMap device_property_map(Error& err = Error::Default) const
    {
        return map_of(ovk_grabber_device_get_property_map, err);
    }
    PropertyMap driver_property_map(Error& err = Error::Default) const
    {
        return map_of(ovk_grabber_driver_get_property_map, err);
    }

    // An empty sink pointer passes NULL; the library decides whether that is an error.
    bool stream_setup(const std::shared_ptr<Sink>& sink, bool start_acquisition = true, Error& err = Error::Default)
    {
        // A failed setup returns before sink_ is touched, so the grabber goes on observing the
        // sink of the last successful setup.
        if (!ovk_grabber_stream_setup(handle_, sink ? sink->handle() : nullptr, nullptr, start_acquisition))
            return check_result(err, false);
        // Stored as a weak pointer: the grabber does not keep the C++ sink object alive, so its
        // lifetime stays with the caller's shared_ptr.
        sink_ = sink;
        display_.reset();
        err.clear_if_active();
        return true;
    }
    bool stream_stop(Error& err = Error::Default) { return check_result(err, ovk_grabber_stream_stop(handle_)); }
    bool acquisition_start(Error& err = Error::Default)
    {
        return check_result(err, ovk_grabber_acquisition_start(handle_));
    }
    bool acquisition_stop(Error& err = Error::Default)
    {
        return check_result(err, ovk_grabber_acquisition_stop(handle_));
    }
    bool is_streaming() const { return ovk_grabber_is_streaming(handle_); }

    OVK_STREAM_STATS_V2 stream_statistics(Error& err = Error::Default) const
    {
        OVK_STREAM_STATS_V2 stats{};
        // The struct is zeroed again because a failing call may have filled part of it; callers
        // get either complete statistics or all zeros.
        if (!check_value(err, ovk_grabber_get_stream_stats_v2(handle_, &stats)))
            stats = OVK_STREAM_STATS_V2{};
        return stats;
    }

    // The handler runs on the grabber's device-lost thread and receives this object.
    bool event_add_device_lost(DeviceLostHandler handler, Error& err = Error::Default)
    {
        // Each registration gets a context of its own on the heap, since the handler must outlive
        // this call. On success the library holds it and gives it back through
        // device_lost_context_release.
        auto* context = new LostContext{std::move(handler), this};
        if (ovk_grabber_event_add_device_lost(handle_, device_lost_trampoline, context, device_lost_context_release)) {
            err.clear_if_active();
            return true;
        }
        // Freed before err is updated, because that update may throw and the context would then
        // leak.
        delete context;
        err.update_if_active();
        return false;
    }

private:
    struct LostContext {
        DeviceLostHandler handler;
        Grabber* grabber;
    };

    static void device_lost_trampoline(OVK_GRABBER*, void* context)
    {
        // run_callback stops exceptions here, so none unwinds into the C library's thread. An
        // empty handler is accepted at registration and skipped at this point.
        run_callback("device lost", [&] {
            auto* c = static_cast<LostContext*>(context);
            if (c->handler)
                c->handler(*c->grabber);
        });
    }
    static void device_lost_context_release(void* context) { delete static_cast<LostContext*>(context); }

    // Shared body of the two map getters, which differ only in the C function passed as call. The
    // returned map owns the reference it was given.
    PropertyMap map_of(bool (*call)(OVK_GRABBER*, OVK_PROPERTY_MAP**), Error& err) const
    {
        OVK_PROPERTY_MAP* map = nullptr;
        if (call(handle_, &map)) {
            err.clear_if_active();
            return PropertyMap(map);
        }
        return update_and_return(err, PropertyMap());
    }

    OVK_GRABBER* handle_ = nullptr;
    std::weak_ptr<Sink> sink_;
    std::weak_ptr<void> display_;
};

} // namespace ovk
