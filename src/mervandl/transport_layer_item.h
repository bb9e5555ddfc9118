#pragma once
// One loaded producer with its open transport layer, as the device enumerator
// keeps it: its interfaces by id, its document with the "EventInterfaceListChanged"
// callback and the MODULE event thread that feeds the document.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_genapi.h"
#include "gentl_consumer/gentl_transport_layer.h"
#include "mervandl/event_genapi_adapter.h"
#include "mervandl/interface_item.h"

namespace ovk::impl {

class TransportLayerItem {
public:
    TransportLayerItem(std::string path, const std::shared_ptr<GenTL::Consumer::gentl_dll>& dll,
                       GenTL::Consumer::gentl_transport_layer tl, std::function<void()> on_interface_list_changed,
                       std::function<void()> on_device_list_changed);
    ~TransportLayerItem();
    TransportLayerItem(const TransportLayerItem&) = delete;
    TransportLayerItem& operator=(const TransportLayerItem&) = delete;

    // Opens interfaces that appeared (into `opened`) and moves vanished ones
    // into `retired`. The caller connects the new ones and destroys the old
    // ones once it has released the enumerator lock: a notification running on
    // an interface's thread holds that interface's registries and may take the
    // enumerator lock, so nothing takes those registries' locks under it.
    void update_interfaces(std::vector<std::shared_ptr<InterfaceItem>>& opened,
                           std::vector<std::shared_ptr<InterfaceItem>>& retired);

    // True on the event thread of the transport layer or of one of its interfaces.
    bool runs_on_current_thread() const noexcept;

    const std::string path;
    const std::shared_ptr<GenTL::Consumer::gentl_dll> dll;
    GenTL::Consumer::gentl_transport_layer tl;
    std::map<std::string, std::shared_ptr<InterfaceItem>> interfaces;
    std::function<void()> on_interface_list_changed;
    std::function<void()> on_device_list_changed;
    std::unique_ptr<GenTL::Consumer::gentl_genapi> genapi;
    std::unique_ptr<EventGenApiAdapter> event_adapter;
    GenICam::INode* interface_list_changed_node = nullptr;
};

// The text of a producer error in messages: its message, or its code's name.
inline std::string error_text(const GenTL::Error& error)
{
    return GenTL::gentl_error_text(error);
}

} // namespace ovk::impl
