#pragma once
// One opened interface of a transport layer, as the device enumerator keeps it:
// its property map, the "EventDeviceListChanged" notification, the registry of
// device-list handlers and the MODULE event thread that feeds the map.

#include <functional>
#include <memory>
#include <string>

#include "common/callback_registry.h"
#include "common/property_map.h"
#include "gentl_consumer/gentl_genapi.h"
#include "gentl_consumer/gentl_interface.h"
#include "mervandl/event_genapi_adapter.h"
#include "mervandl/internal_error.h"

namespace ovk::impl {

class InterfacePropertyMap;

class InterfaceItem {
public:
    // Loads the interface's document and map, and only then starts the MODULE
    // thread that feeds the map. on_device_list_changed is what the device-list
    // registry runs once connect() has hooked it up.
    InterfaceItem(std::string id, GenTL::Consumer::gentl_interface itf, std::function<void()> on_device_list_changed);
    ~InterfaceItem();
    InterfaceItem(const InterfaceItem&) = delete;
    InterfaceItem& operator=(const InterfaceItem&) = delete;

    // Hooks the "EventDeviceListChanged" notification and the registry's first
    // handler; called once, without the enumerator lock.
    void connect();

    // The map, or code 1 "Property map not available for interface '{}'".
    result<std::shared_ptr<ovk::c_interface::IPropertyMap>> get_property_map() const;

    // True on the item's own event thread, where the item must not be destroyed.
    bool runs_on_current_thread() const noexcept;

    const std::string id;
    GenTL::Consumer::gentl_interface itf;
    std::shared_ptr<InterfacePropertyMap> property_map;
    std::shared_ptr<ovk::c_interface::Property> device_list_changed_property;
    // Handlers run when this interface reports a device-list change.
    CallbackRegistry<> device_list_changed;
    std::unique_ptr<EventGenApiAdapter> event_adapter;
    bool is_gev = false;
    // A second copy of the document for the address queries of device listing
    // (GigE Vision only), loaded by the first listing.
    std::unique_ptr<GenTL::Consumer::gentl_genapi> gev_genapi;

private:
    std::function<void()> on_device_list_changed_;
};

} // namespace ovk::impl
