#pragma once

#include "gentl_consumer/gentl_data_stream.h"
#include "gentl_consumer/gentl_error.h"
#include "gentl_consumer/gentl_eventsrc.h"
#include "gentl_consumer/gentl_port.h"

#include <gentl/gentl_api.h>

#include <memory>
#include <string>
#include <vector>

namespace GenTL::Consumer {

class gentl_genapi;

// One opened device. Its data streams, events, ports and documents must be
// released before it, and it before its interface.
class gentl_device : public gentl_eventsrc {
public:
    gentl_device(gentl_dll& dll, GenTL::DEV_HANDLE device);

    GenTL::expected<uint32_t> num_data_streams() const;
    GenTL::expected<std::vector<std::string>> data_stream_ids() const;
    GenTL::expected<gentl_data_stream> open_data_stream(const std::string& id) const;
    GenTL::expected<gentl_data_stream> open_first_data_stream() const;

    // The camera's own register space; valid only while the device is open.
    GenTL::expected<gentl_port> remote_port() const;
    // The camera's GenICam document bound to the remote port.
    GenTL::expected<std::unique_ptr<gentl_genapi>> open_remote_genapi() const;

    GenTL::expected<std::string> id() const;
    GenTL::expected<std::string> vendor() const;
    GenTL::expected<std::string> model() const;
    GenTL::expected<std::string> tl_type() const;
    GenTL::expected<std::string> display_name() const;
    GenTL::expected<GenTL::DEVICE_ACCESS_STATUS> access_status() const;
    GenTL::expected<std::string> serial_number() const;
    GenTL::expected<std::string> version() const;
    GenTL::expected<uint64_t> timestamp_frequency() const;

    GenTL::DEV_HANDLE handle() const noexcept { return handle_; }
};

} // namespace GenTL::Consumer
