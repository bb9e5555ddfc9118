#include <fmt/format.h>

#include "common/property_map.h"

namespace ovk::c_interface {

using namespace ovk::impl;

Property::Property(GenICam::INode* node, PropertyMapImpl* map, std::string name)
    : node_(node), map_(map), name_(std::move(name))
{
}

Property::~Property()
{
    // The node's fan-out must not reach a property that is gone.
    map_->detach_node_listener(*this);
    registry_.clear();
    handle_.reset();
}

InternalError Property::add_notification(ovk_prop_notification handler, void* user_data,
                                         ovk_prop_notification_deleter deleter)
{
    // The node listener comes first: once the registry holds the registration
    // nothing may fail any more, or the caller would free a context that the
    // registry releases again later.
    {
        std::lock_guard lock(mutex_);
        if (handler_count_ == 0)
            map_->attach_node_listener(*this);
        ++handler_count_;
    }
    bool added = false;
    try {
        added = registry_.add(handler, user_data, deleter);
    } catch (...) {
        drop_handler();
        throw;
    }
    if (!added) {
        drop_handler();
        return make_error(60, fmt::format("The property notification handler ({}:{}) is already registered",
                                          fmt::ptr(reinterpret_cast<void*>(handler)), fmt::ptr(user_data)));
    }
    return make_success();
}

InternalError Property::remove_notification(ovk_prop_notification handler, void* user_data)
{
    if (!registry_.remove(handler, user_data))
        return make_error(61, fmt::format("The property notification handler ({}:{}) is not registered",
                                          fmt::ptr(reinterpret_cast<void*>(handler)), fmt::ptr(user_data)));
    drop_handler();
    return make_success();
}

void Property::drop_handler() noexcept
{
    std::lock_guard lock(mutex_);
    if (--handler_count_ == 0)
        map_->detach_node_listener(*this);
}

result<OVK_PROPERTY*> OVK_PROPERTY_LIST::create_prop_at(size_t index)
{
    auto m = map.lock();
    if (!m)
        return unexpected(make_error(13, "Device has been closed"));
    const Entry& e = entries[index];
    auto prop = m->get_property(e.name, e.node);
    OVK_PROPERTY* h = prop->handle();
    h->ref();
    return h;
}

} // namespace ovk::c_interface
