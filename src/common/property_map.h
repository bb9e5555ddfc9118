#pragma once
// Property maps: named access, change notification, chunk-data binding,
// polling and serialization over one GenICam document.
//
// The map owns no nodes; it reads its document through a GenICamBackend and
// keeps one Property (with its one OVK_PROPERTY handle) per name ever asked for.
// Handles refer to maps and properties weakly, so they outlive a closed device
// and then report code 13.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/callback_registry.h"
#include "common/genicam_backend.h"
#include "genicam_parser/node_interfaces.h"
#include "mervandl/image_buffer.h"
#include "mervandl/internal_error.h"
#include "mervandl/refcounted.h"
#include "ovkcore.h"

namespace ovk::impl {
class PropertyMapImpl;
}

namespace ovk::c_interface {

class Property;

// One value kept alive by the shared pointer that hands it out.
template <class T>
struct ObjectHolder {
    T value;
};

class IPropertyMap {
public:
    virtual ~IPropertyMap() = default;

    virtual std::weak_ptr<IPropertyMap> get_weak_ref() = 0;
    virtual std::shared_ptr<Property> get_property(std::string name, GenICam::INode* node) = 0;
    virtual GenICam::INode* lookup_node(std::string_view name) = 0;
    virtual ovk::impl::InternalError connect_chunks(OVK_IMAGE_BUFFER* buffer, bool quiet) = 0;
    virtual ovk::impl::result<std::shared_ptr<ObjectHolder<nlohmann::json>>> serialize_json() = 0;
    virtual ovk::impl::result<std::shared_ptr<ObjectHolder<std::vector<std::byte>>>> serialize_bytes() = 0;
    virtual ovk::impl::InternalError deserialize_json(const nlohmann::json& data, std::string_view what) = 0;
    virtual ovk::impl::InternalError deserialize_bytes(std::span<const std::byte> data, std::string_view what) = 0;
};

// The C handle of a property map; owners create one per request.
struct OVK_PROPERTY_MAP final : ovk::impl::RefCounted {
    explicit OVK_PROPERTY_MAP(std::weak_ptr<IPropertyMap> m) noexcept
        : RefCounted("OVK_PROPERTY_MAP"), map(std::move(m))
    {
    }
    std::weak_ptr<IPropertyMap> map;
};

// The one C handle of a property. Text slots are filled under the handle's
// mutex and never replaced, so a returned pointer stays valid while the handle
// lives; entry names are kept once each for the same reason.
struct OVK_PROPERTY final : ovk::impl::RefCounted {
    OVK_PROPERTY(std::weak_ptr<Property> p, std::weak_ptr<IPropertyMap> m) noexcept
        : RefCounted("OVK_PROPERTY"), property(std::move(p)), map(std::move(m))
    {
    }

    enum slot : size_t { name_slot, display_name_slot, tooltip_slot, description_slot, unit_slot, slot_count };

    std::weak_ptr<Property> property;
    // The owning map, locked for the length of every call so that a device closed
    // on another thread cannot free the node under it.
    std::weak_ptr<IPropertyMap> map;

    std::mutex text_mutex;
    std::unique_ptr<std::string> texts[slot_count];
    std::set<std::string, std::less<>> entry_names;
};

struct OVK_PROPERTY_LIST final : ovk::impl::RefCounted {
    struct Entry {
        std::string name;
        GenICam::INode* node;
    };
    OVK_PROPERTY_LIST(std::vector<Entry> e, std::weak_ptr<IPropertyMap> m) noexcept
        : RefCounted("OVK_PROPERTY_LIST"), entries(std::move(e)), map(std::move(m))
    {
    }
    ~OVK_PROPERTY_LIST() override { map.reset(); }

    ovk::impl::result<OVK_PROPERTY*> create_prop_at(size_t index);

    std::vector<Entry> entries;
    std::weak_ptr<IPropertyMap> map;
};

using PropertyRegistry = ovk::impl::CallbackRegistry<OVK_PROPERTY*>;

// One per (map, property name), owned by the map's cache.
class Property {
public:
    Property(GenICam::INode* node, ovk::impl::PropertyMapImpl* map, std::string name);
    ~Property();
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    ovk::impl::InternalError add_notification(ovk_prop_notification handler, void* user_data,
                                              ovk_prop_notification_deleter deleter);
    ovk::impl::InternalError remove_notification(ovk_prop_notification handler, void* user_data);

    // Runs after each successful execution of the property's command.
    std::function<void()> on_executed;

    GenICam::INode* node() const noexcept { return node_; }
    ovk::impl::PropertyMapImpl* map() const noexcept { return map_; }
    const std::string& name() const noexcept { return name_; }
    OVK_PROPERTY* handle() const noexcept { return handle_.get(); }
    PropertyRegistry& registry() noexcept { return registry_; }

private:
    friend class ovk::impl::PropertyMapImpl;

    // One handler fewer; the last one detaches the node listener.
    void drop_handler() noexcept;

    GenICam::INode* node_;
    ovk::impl::PropertyMapImpl* map_;
    std::string name_;
    std::mutex mutex_;
    int32_t handler_count_ = 0;
    PropertyRegistry registry_;
    ovk::impl::refcounted_ptr<OVK_PROPERTY> handle_;
};

} // namespace ovk::c_interface

namespace ovk::impl {

// Drives a document's polling clock; sleeps until the next polled node is due.
class GenICamPollingThread {
public:
    void start(GenICam::IGenICamDoc& document);
    // Called on the polling thread itself (a handler let the map go), it only
    // asks the thread to end: the thread leaves without touching the document.
    void stop();
    bool is_current_thread() const noexcept { return thread_.get_id() == std::this_thread::get_id(); }
    static void thread_func(std::stop_token stop, GenICam::IGenICamDoc& document);

private:
    GenICam::IGenICamDoc* document_ = nullptr;
    std::jthread thread_;
};

// The object a dispatch of property handlers holds for the handlers' call.
class DispatchOwner {
public:
    // False: no dispatch starts (the owner is on its way out).
    virtual bool begin_dispatch() noexcept = 0;
    // What the dispatch keeps until it has let go of the owner; may be empty.
    virtual std::shared_ptr<void> end_dispatch() noexcept = 0;

protected:
    ~DispatchOwner() = default;
};

class PropertyMapImpl : public ovk::c_interface::IPropertyMap {
public:
    ~PropertyMapImpl() override;

    std::shared_ptr<ovk::c_interface::Property> get_property(std::string name, GenICam::INode* node) override;
    GenICam::INode* lookup_node(std::string_view name) override;
    InternalError connect_chunks(OVK_IMAGE_BUFFER* buffer, bool quiet) override;
    result<std::shared_ptr<ovk::c_interface::ObjectHolder<nlohmann::json>>> serialize_json() override;
    result<std::shared_ptr<ovk::c_interface::ObjectHolder<std::vector<std::byte>>>> serialize_bytes() override;
    InternalError deserialize_json(const nlohmann::json& data, std::string_view what) override;
    InternalError deserialize_bytes(std::span<const std::byte> data, std::string_view what) override;

    void set_tlparams_locked(bool locked);
    bool deliver_event(uint64_t event_id, const std::byte* data, size_t length);

    GenICamBackend& backend() noexcept { return *backend_; }
    // True on this map's polling thread.
    bool is_polling_thread() const noexcept { return polling_.is_current_thread(); }

    // Every node's one callback slot fans out to the properties of that node
    // that have handlers; these add and drop a property.
    void attach_node_listener(ovk::c_interface::Property& property);
    void detach_node_listener(ovk::c_interface::Property& property);

    // A map inside an object that its own threads notify from (a device's
    // polling and event threads) names that object here: every dispatch then
    // holds it for the handlers' call, so that a close elsewhere never has to
    // join a thread that is inside a program's handler.
    void set_dispatch_owner(std::weak_ptr<DispatchOwner> owner);

protected:
    explicit PropertyMapImpl(std::shared_ptr<GenICamBackend> backend);

    // For owners that must end register reads before their port goes away
    // (the device instance closes its device before its base map is destroyed).
    void stop_polling() { polling_.stop(); }

private:
    void node_changed(GenICam::INode& node);

    std::shared_ptr<GenICamBackend> backend_;
    std::map<uint64_t, GenICam::IPort*> chunk_ports_;
    refcounted_ptr<ImageBuffer> connected_buffer_;
    std::set<GenICam::IPort*> bound_ports_;

    // Fan-out of node callbacks: properties with handlers, by node. Declared
    // before the cache so that it outlives every property.
    std::mutex listener_mutex_;
    std::map<GenICam::INode*, std::vector<std::string>> listeners_;
    std::atomic<int64_t> listener_count_{0};
    // Both guarded by listener_mutex_.
    std::weak_ptr<DispatchOwner> dispatch_owner_;
    bool has_dispatch_owner_ = false;

    std::mutex cache_mutex_;
    std::map<std::string, std::shared_ptr<ovk::c_interface::Property>, std::less<>> cache_;
    std::weak_ptr<IPropertyMap> weak_self_;

    GenICam::IInteger* tlparams_locked_ = nullptr;
    GenICamPollingThread polling_;
};

// A map that owns its document and is held by a shared pointer (encoder
// settings, stand-alone documents).
std::shared_ptr<PropertyMapImpl> make_document_property_map(std::unique_ptr<GenICam::IGenICamDoc> document);

} // namespace ovk::impl
