/*
 * Opens a transport layer's GenICam document, hooks the node that signals interface list changes,
 * and keeps a map of opened interfaces by id. Events arrive on the adapter's thread, are delivered
 * into the document, and reach on_interface_list_changed through the node's callback. The
 * constructor builds that chain from its receiving end and the destructor takes it down from its
 * source, since the callback holds a bare this. update_interfaces brings the map in line with the
 * ids the transport layer reports and passes the differences to the caller.
 */
#include "mervandl/transport_layer_item.h"

#include <algorithm>

#include "gentl_consumer/gentl_port.h"
#include "genicam_parser/inode.h"
#include "mervandl/logging.h"

namespace ovk::impl {

// A missing document, node or event registration is logged and the object still stands, merely
// without notifications. The body uses the member tl, because the parameter has been moved from by
// then.
TransportLayerItem::TransportLayerItem(std::string tl_path, const std::shared_ptr<GenTL::Consumer::gentl_dll>& library,
                                       GenTL::Consumer::gentl_transport_layer transport_layer,
                                       std::function<void()> interface_list_changed,
                                       std::function<void()> device_list_changed)
    : path(std::move(tl_path)), dll(library), tl(std::move(transport_layer)),
      on_interface_list_changed(std::move(interface_list_changed)),
      on_device_list_changed(std::move(device_list_changed))
{
    auto document = GenTL::Consumer::gentl_genapi::loadDocument(GenTL::Consumer::gentl_port(tl.dll(), tl.handle()));
    if (document) {
        genapi = std::move(*document);
        interface_list_changed_node = genapi->document()->find_node("EventInterfaceListChanged");
        if (interface_list_changed_node) {
            // The callback captures this, so the destructor must replace it before the members it
            // reads go away. It reads on_interface_list_changed at each call, and an empty
            // function is skipped.
            interface_list_changed_node->set_callback([this](GenICam::INode&) {
                if (on_interface_list_changed)
                    on_interface_list_changed();
            });
        } else {
            OVK_LOG_CORE(spdlog::level::err,
                         "Failed to query 'EventInterfaceListChanged' value from GenICam document for transport "
                         "layer '{}', there will be no interface list change notifications",
                         path);
        }
    } else {
        OVK_LOG_CORE(spdlog::level::err,
                     "Failed to load GenICam document on transport layer '{}', there will be no interface list "
                     "change notifications: {}",
                     path, error_text(document.error()));
    }

    // The thread starts once the document it feeds is in place.
    auto adapter = EventGenApiAdapter::create(tl, GenTL::EVENT_MODULE,
                                              [doc = genapi ? genapi->document() : nullptr](
                                                  uint64_t event_id, std::span<const std::byte> data) {
                                                  // Without a document the event is dropped; the
                                                  // result of a delivery is ignored.
                                                  if (doc)
                                                      (void)doc->deliver_event(event_id, data);
                                              });
    if (adapter)
        event_adapter = std::move(*adapter);
    else
        OVK_LOG_CORE(spdlog::level::err,
                     "Failed to register EVENT_MODULE on transport layer '{}', there will be no interface list "
                     "change notifications: {}",
                     path, adapter.error().message());
}

TransportLayerItem::~TransportLayerItem()
{
    // The event thread calls the node's callback: it ends before the callback is replaced.
    event_adapter.reset();
    if (interface_list_changed_node)
        interface_list_changed_node->set_callback({});
    // The interfaces' threads call on_device_list_changed: they end before it goes.
    interfaces.clear();
    // The node pointer was obtained from this document, so the document goes only after the
    // pointer's last use above.
    genapi.reset();
    on_interface_list_changed = nullptr;
    on_device_list_changed = nullptr;
}

// With A and B in the map and B and C reported, C is opened and added to both the map and opened,
// A moves to retired, and B is left alone. If the ids cannot be read, the map and both vectors
// stay as they were, so a failed query retires nothing.
void TransportLayerItem::update_interfaces(std::vector<std::shared_ptr<InterfaceItem>>& opened,
                                           std::vector<std::shared_ptr<InterfaceItem>>& retired)
{
    auto ids = tl.interface_ids();
    if (!ids) {
        OVK_LOG_ERROR("Failed to query TL interface ids: {}", error_text(ids.error()));
        return;
    }
    for (const std::string& id : *ids) {
        if (interfaces.contains(id))
            continue;
        auto itf = tl.open_interface(id);
        if (!itf) {
            OVK_LOG_ERROR("Failed to open interface '{}': {}", id, error_text(itf.error()));
            // The id is not stored, so the next update tries to open it again.
            continue;
        }
        auto item = std::make_shared<InterfaceItem>(id, std::move(*itf), on_device_list_changed);
        opened.push_back(item);
        interfaces.emplace(id, std::move(item));
    }
    for (auto it = interfaces.begin(); it != interfaces.end();) {
        if (std::find(ids->begin(), ids->end(), it->first) == ids->end()) {
            // The map's reference moves to the caller, so erasing the entry does not destroy the
            // interface here.
            retired.push_back(std::move(it->second));
            it = interfaces.erase(it);
        } else {
            ++it;
        }
    }
}

bool TransportLayerItem::runs_on_current_thread() const noexcept
{
    // event_adapter is null when registering for events failed.
    if (event_adapter && event_adapter->is_current_thread())
        return true;
    return std::any_of(interfaces.begin(), interfaces.end(),
                       [](const auto& entry) { return entry.second->runs_on_current_thread(); });
}

} // namespace ovk::impl
