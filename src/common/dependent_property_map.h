#pragma once
// A property map that lives inside another object (the driver map inside a
// device instance). Its handles share ownership with that owner, so they never
// keep it alive on their own and expire together with it.

#include <functional>
#include <memory>

#include "common/property_map.h"

namespace ovk::impl {

template <class Owner>
class DependentPropertyMapImpl final : public PropertyMapImpl {
public:
    using owner_fn = std::function<std::shared_ptr<Owner>()>;

    DependentPropertyMapImpl(std::shared_ptr<GenICamBackend> backend, owner_fn owner)
        : PropertyMapImpl(std::move(backend)), owner_(std::move(owner))
    {
    }
    ~DependentPropertyMapImpl() override { owner_ = nullptr; }

    // Throws std::bad_weak_ptr once the owner is gone (or not yet owned).
    std::weak_ptr<ovk::c_interface::IPropertyMap> get_weak_ref() override
    {
        return std::shared_ptr<ovk::c_interface::IPropertyMap>(owner_(), this);
    }

private:
    owner_fn owner_;
};

} // namespace ovk::impl
