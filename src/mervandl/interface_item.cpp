/*
 * Ties an interface's property map to its event thread and turns the map's device-list
 * notification into calls of registered handlers. Events go from the adapter's thread into the
 * map; the notification on "EventDeviceListChanged" then dispatches device_list_changed, whose
 * first handler is the callback given to the constructor. The constructor builds the map before
 * the thread, connect() adds handler and notification afterwards, and the destructor withdraws the
 * notification before it stops the thread. A document that fails to load or an event that fails to
 * register is logged, and the item lives on without that part.
 */
#include "mervandl/interface_item.h"

#include <fmt/format.h>

#include "gentl_consumer/gentl_port.h"
#include "mervandl/function_handlers.h"
#include "mervandl/gentl_genicam_backend.h"
#include "mervandl/logging.h"

namespace ovk::impl {

// The property map of an interface: owned by its item, reached by handles
// through weak references that expire with the item.
class InterfacePropertyMap final : public PropertyMapImpl, public std::enable_shared_from_this<InterfacePropertyMap> {
public:
    explicit InterfacePropertyMap(std::shared_ptr<GenTLGenICamBackend> backend) : PropertyMapImpl(std::move(backend)) {}

    // shared_from_this needs an owning shared_ptr, so the map must be created through make_shared
    // as the constructor does; otherwise this throws std::bad_weak_ptr.
    std::weak_ptr<ovk::c_interface::IPropertyMap> get_weak_ref() override
    {
        return std::static_pointer_cast<ovk::c_interface::IPropertyMap>(shared_from_this());
    }
};

namespace {

void on_device_list_property_changed(OVK_PROPERTY*, void* user_data)
{
    static_cast<InterfaceItem*>(user_data)->device_list_changed.dispatch();
}

} // namespace

InterfaceItem::InterfaceItem(std::string interface_id, GenTL::Consumer::gentl_interface interface_module,
                             std::function<void()> on_device_list_changed)
    : id(std::move(interface_id)), itf(std::move(interface_module)),
      on_device_list_changed_(std::move(on_device_list_changed))
{
    auto genapi = GenTL::Consumer::gentl_genapi::loadDocument(GenTL::Consumer::gentl_port(itf.dll(), itf.handle()));
    if (!genapi) {
        OVK_LOG_CORE(spdlog::level::err,
                     "Failed to load GenICam document for interface '{}', there will be no device list change "
                     "notifications: {}",
                     id, GenTL::gentl_error_text(genapi.error()));
    } else {
        property_map = std::make_shared<InterfacePropertyMap>(std::make_shared<GenTLGenICamBackend>(std::move(*genapi)));
    }

    // The thread starts last: its first event already finds the map (or its absence) in place.
    auto adapter = EventGenApiAdapter::create(itf, GenTL::EVENT_MODULE,
                                              [map = property_map](uint64_t event_id, std::span<const std::byte> data) {
                                                  // The lambda holds its own reference to the map and
                                                  // not the item, so the map lives at least as long as
                                                  // the callback. Without a map the event is dropped.
                                                  if (map)
                                                      (void)map->deliver_event(event_id, data.data(), data.size());
                                              });
    if (adapter)
        event_adapter = std::move(*adapter);
    else
        OVK_LOG_CORE(spdlog::level::err,
                     "Failed to register EVENT_MODULE on interface '{}', there will be no property notifications: {}",
                     id, adapter.error().message());

    // If the type cannot be read, is_gev stays false and the interface counts as not GigE Vision.
    auto type = itf.tl_type();
    is_gev = type && *type == "GEV";
}

InterfaceItem::~InterfaceItem()
{
    // The notification carries a raw pointer to this item, and the property is shared and may
    // outlive it. Removal passes the same function and pointer that connect() registered.
    if (device_list_changed_property)
        (void)device_list_changed_property->remove_notification(&on_device_list_property_changed, this);
    // Stopped before the members below are released, because an event being delivered can reach
    // device_list_changed through the notification.
    if (event_adapter)
        event_adapter->stop_thread();
    gev_genapi.reset();
    event_adapter.reset();
    device_list_changed.clear();
    device_list_changed_property.reset();
    property_map.reset();
}

// The event thread already runs by now, so the handler goes into the registry before the
// notification is added: the first reported change then finds it. Without a map the handler stays
// registered, but no notification feeds it.
void InterfaceItem::connect()
{
    (void)add_function_handler(device_list_changed, on_device_list_changed_);
    if (!property_map)
        return;
    if (GenICam::INode* node = property_map->lookup_node("EventDeviceListChanged")) {
        device_list_changed_property = property_map->get_property("EventDeviceListChanged", node);
        (void)device_list_changed_property->add_notification(&on_device_list_property_changed, this, nullptr);
    } else {
        OVK_LOG_CORE(spdlog::level::err,
                     "Failed to query 'EventDeviceListChanged' value from GenICam document for interface '{}', "
                     "there will be no device list change notifications",
                     id);
    }
}

result<std::shared_ptr<ovk::c_interface::IPropertyMap>> InterfaceItem::get_property_map() const
{
    if (!property_map)
        return unexpected(make_error(1, fmt::format("Property map not available for interface '{}'", id)));
    // The caller shares ownership, so the map can outlive the item.
    return std::shared_ptr<ovk::c_interface::IPropertyMap>(property_map);
}

bool InterfaceItem::runs_on_current_thread() const noexcept
{
    // Without an adapter there is no event thread, so the answer is false.
    return event_adapter && event_adapter->is_current_thread();
}

} // namespace ovk::impl
