#pragma once

#include "gentl_consumer/gentl_error.h"
#include "gentl_consumer/gentl_event.h"

#include <gentl/gentl_api.h>

namespace GenTL::Consumer {

class gentl_dll;

// Base of every module wrapper: the module on which events are registered.
class gentl_eventsrc {
public:
    gentl_eventsrc(gentl_dll& dll, GenTL::EVENTSRC_HANDLE source) : dll_(&dll), event_source_(source) {}

    GenTL::expected<gentl_event> register_event(GenTL::EVENT_TYPE type) const;

    gentl_dll& dll() const noexcept { return *dll_; }

protected:
    gentl_eventsrc(gentl_eventsrc&& other) noexcept : dll_(other.dll_), event_source_(other.event_source_)
    {
        other.event_source_ = nullptr;
    }
    gentl_eventsrc& operator=(gentl_eventsrc&& other) noexcept
    {
        dll_ = other.dll_;
        event_source_ = other.event_source_;
        other.event_source_ = nullptr;
        return *this;
    }
    ~gentl_eventsrc() = default;

    gentl_dll* dll_;
    GenTL::EVENTSRC_HANDLE event_source_;
};

} // namespace GenTL::Consumer
