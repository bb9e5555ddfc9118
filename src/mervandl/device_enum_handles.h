#pragma once
// The C handles of device enumeration: an enumerator handle with its own
// snapshots and handlers, an immutable device description, and an immutable
// interface description with a device snapshot of its own.

#include <atomic>
#include <memory>
#include <thread>
#include <mutex>
#include <vector>

#include "common/callback_registry.h"
#include "mervandl/device_info.h"
#include "mervandl/refcounted.h"
#include "mervandl/util/deferred_teardown.h"
#include "mervandl/video_capture_device_enum.h"
#include "ovkcore.h"

namespace ovk::c_interface {

struct OVK_DEVICE_ENUM final : ovk::impl::RefCounted {
    explicit OVK_DEVICE_ENUM(std::shared_ptr<ovk::impl::VideoCaptureDeviceEnum> e);
    ~OVK_DEVICE_ENUM() override;

    std::shared_ptr<ovk::impl::VideoCaptureDeviceEnum> enumerator;
    std::mutex devices_mutex;
    std::vector<ovk::impl::DeviceInfo> devices;
    // The enumerator's number of the listing in each snapshot: of two updates
    // that listed at once, the newer listing stays (guarded by the snapshot's mutex).
    uint64_t devices_listing = 0;
    std::mutex interfaces_mutex;
    std::vector<ovk::impl::InterfaceInfo> interfaces;
    uint64_t interfaces_listing = 0;
    ovk::impl::CallbackRegistry<OVK_DEVICE_ENUM*> device_list_changed;
    ovk::impl::VideoCaptureDeviceEnum::handler_token registration = nullptr;

    // Releases one reference; a handler that releases the handle it is called
    // for only records it, and the notification gives it back when done.
    void release() noexcept;

private:
    void notify();

    std::atomic<std::thread::id> notifying_thread_{};
    int deferred_releases_ = 0; // written by the notifying thread only
    ovk::impl::DeferredTeardown::Hold release_hold_; // while releases are deferred
};

struct OVK_DEVICE_INFO final : ovk::impl::RefCounted {
    OVK_DEVICE_INFO(ovk::impl::DeviceInfo i, std::shared_ptr<ovk::impl::VideoCaptureDeviceEnum> e)
        : RefCounted("OVK_DEVICE_INFO"), info(std::move(i)), enumerator(std::move(e))
    {
    }

    const ovk::impl::DeviceInfo info;
    // Keeps the producers loaded while the description lives.
    const std::shared_ptr<ovk::impl::VideoCaptureDeviceEnum> enumerator;
};

struct OVK_INTERFACE final : ovk::impl::RefCounted {
    OVK_INTERFACE(std::shared_ptr<ovk::impl::VideoCaptureDeviceEnum> e, ovk::impl::InterfaceInfo i)
        : RefCounted("OVK_INTERFACE"), enumerator(std::move(e)), info(std::move(i))
    {
    }

    const std::shared_ptr<ovk::impl::VideoCaptureDeviceEnum> enumerator;
    const ovk::impl::InterfaceInfo info;
    std::mutex devices_mutex;
    std::vector<ovk::impl::DeviceInfo> devices;
};

} // namespace ovk::c_interface
