#pragma once

#include "gentl_consumer/gentl_error.h"

#include <gentl/gentl_api.h>

#include <cstdint>
#include <string>
#include <vector>

namespace GenTL::Consumer {

class gentl_dll;

// One registered GenTL event. Destruction unregisters it; the owner of a waiting
// thread must kill the wait and join the thread before that.
class gentl_event {
public:
    gentl_event(gentl_dll& dll, GenTL::EVENTSRC_HANDLE source, GenTL::EVENT_HANDLE event, GenTL::EVENT_TYPE type)
        : dll_(&dll), source_(source), event_(event), type_(type)
    {
    }
    ~gentl_event();

    gentl_event(gentl_event&& other) noexcept;
    gentl_event& operator=(gentl_event&& other) noexcept;
    gentl_event(const gentl_event&) = delete;
    gentl_event& operator=(const gentl_event&) = delete;

    // Waits for one event's data; a timeout or an abort (kill) is logged at trace level only.
    GenTL::Error get_data(void* buffer, size_t size, uint64_t timeout_ms) const;
    // Makes a waiting get_data return.
    GenTL::Error kill() const;

    GenTL::expected<int32_t> event_type() const;
    GenTL::expected<size_t> num_in_queue() const;
    GenTL::expected<uint64_t> num_fired() const;
    GenTL::expected<size_t> size_max() const;
    GenTL::expected<size_t> data_size_max() const;

    GenTL::expected<int32_t> data_id_int32(const void* data, size_t size) const;
    GenTL::expected<uint64_t> data_numid(const void* data, size_t size) const;
    GenTL::expected<std::string> data_id_string(const void* data, size_t size) const;
    GenTL::expected<std::string> data_value_string(const void* data, size_t size) const;
    GenTL::expected<std::vector<uint8_t>> data_value_buffer(const void* data, size_t size) const;

    GenTL::EVENT_HANDLE handle() const noexcept { return event_; }
    GenTL::EVENT_TYPE type() const noexcept { return type_; }

private:
    void unregister() noexcept;

    gentl_dll* dll_;
    GenTL::EVENTSRC_HANDLE source_;
    GenTL::EVENT_HANDLE event_;
    GenTL::EVENT_TYPE type_;
};

} // namespace GenTL::Consumer
