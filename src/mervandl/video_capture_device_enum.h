#pragma once
// The process-wide device enumerator: the one place that loads GenTL producers,
// opens their transport layers and interfaces, lists devices, opens them, and
// tells registered parties when the device or interface list changes.
//
// At most one enumerator is alive; every user holds it by shared pointer, and
// the producers are unloaded when the last holder lets it go. A new one is
// made only once the one before it has closed its interfaces (or it takes
// that one's state back, when the last holder let go inside a callback and its
// teardown has not begun), so that no listing meets an interface still open. The enumerator
// lock serialises producer updates, listings, lookups and device opens.
// Objects of vanished interfaces are destroyed after that lock is released, and
// never on their own event thread, so list-change handlers may list again.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/property_map.h"
#include "mervandl/device_info.h"
#include "mervandl/internal_error.h"

namespace ovk::impl {

class DeviceInstance;

class VideoCaptureDeviceEnum : public std::enable_shared_from_this<VideoCaptureDeviceEnum> {
public:
    // The current enumerator, or a new one that has loaded every producer found.
    static std::shared_ptr<VideoCaptureDeviceEnum> instance();

    ~VideoCaptureDeviceEnum();
    VideoCaptureDeviceEnum(const VideoCaptureDeviceEnum&) = delete;
    VideoCaptureDeviceEnum& operator=(const VideoCaptureDeviceEnum&) = delete;

    // Update the producers first, then list every transport layer's interfaces
    // (by path, then id) and their devices. Failures only leave entries out.
    // listing_number, when given, receives the listing's place in the order of
    // all listings (from 1, taken under the enumerator lock), so that a caller
    // can tell the newer of two listings that ran at once.
    std::vector<DeviceInfo> enum_devices(uint64_t* listing_number = nullptr);
    std::vector<InterfaceInfo> enum_interfaces(uint64_t* listing_number = nullptr);
    // No update: code 16 "Invalid tl_path" / "Invalid interface_id" when unknown.
    result<std::vector<DeviceInfo>> enum_interface_devices(const InterfaceInfo& info);
    // Updates once when the first lookup fails.
    result<InterfaceInfo> find_interface(const DeviceInfo& info);
    // No update.
    result<std::shared_ptr<ovk::c_interface::IPropertyMap>> get_interface_property_map(const InterfaceInfo& info);
    bool contains_device(const DeviceInfo& info);

    // Updates, then opens the device for exclusive access and builds its
    // instance, all under the enumerator lock.
    result<std::shared_ptr<DeviceInstance>> open_device(const DeviceInfo& info);

    // Handlers run on the event thread that noticed the change. The token is
    // null when the registry refused the handler.
    using handler_token = void*;
    handler_token add_list_changed_handler(const std::function<void()>& handler);
    bool remove_list_changed_handler(handler_token token);
    handler_token add_interface_list_changed_handler(const std::function<void()>& handler);
    bool remove_interface_list_changed_handler(handler_token token);

    // Runs a producer update when the lock is had within the time; false otherwise.
    bool try_update_transport_layers(int milliseconds);

    // A loaded producer as the version report shows it.
    struct ProducerInfo {
        std::string path;
        std::string name;    // the producer's own name text, empty when it cannot tell
        std::string version; // empty when it cannot tell
    };
    // Updates first; in path order.
    std::vector<ProducerInfo> enum_producers();

    struct priv;

protected:
    VideoCaptureDeviceEnum();
    // Over the state of an enumerator whose teardown had not begun.
    explicit VideoCaptureDeviceEnum(std::unique_ptr<priv> state);

private:
    class Lock;

    // The deferred teardown of a parked state, unless it was taken back.
    static void close_parked(uint64_t generation);

    void update_transport_layers_locked(const std::unique_lock<std::mutex>& lock);
    void on_transport_layer_interface_list_changed();
    void on_transport_layer_device_list_changed();

    std::unique_ptr<priv> priv_;
};

} // namespace ovk::impl
