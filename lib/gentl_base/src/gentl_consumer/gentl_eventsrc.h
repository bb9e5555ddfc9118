#pragma once

#include "gentl_consumer/gentl_error.h"
#include "gentl_consumer/gentl_event.h"

#include <gentl/gentl_api.h>

namespace GenTL::Consumer {

class gentl_dll;

// Base of every module wrapper: owns the module's handle (the source on which its
// events are registered) and closes it once, through the module's close entry.
class gentl_eventsrc {
public:
    GenTL::expected<gentl_event> register_event(GenTL::EVENT_TYPE type) const;

    gentl_dll& dll() const noexcept { return *dll_; }

protected:
    // Every module's close entry has this type: all module handles are void*.
    using close_entry = const GenTL::PTLClose gentl_dll::*;

    gentl_eventsrc(gentl_dll& dll, void* handle, close_entry close, const char* close_name) noexcept
        : dll_(&dll), handle_(handle), close_(close), close_name_(close_name)
    {
    }
    gentl_eventsrc(gentl_eventsrc&& other) noexcept;
    gentl_eventsrc& operator=(gentl_eventsrc&& other) noexcept;
    ~gentl_eventsrc();

    gentl_dll* dll_;
    void* handle_;

private:
    void close() noexcept;

    close_entry close_;
    const char* close_name_;
};

} // namespace GenTL::Consumer
