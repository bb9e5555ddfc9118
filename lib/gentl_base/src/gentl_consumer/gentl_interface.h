/*
 * Declares the wrapper for one opened interface, which adds no fields of its own and works through
 * the inherited dll table and handle. Callers take an id from device_ids and pass it to the
 * device_* getters or to open_device; open_first_device joins both steps.
 */
#pragma once

#include "gentl_consumer/gentl_device.h"
#include "gentl_consumer/gentl_error.h"
#include "gentl_consumer/gentl_eventsrc.h"

#include <gentl/gentl_api.h>

#include <string>
#include <vector>

namespace GenTL::Consumer {

// One opened interface: lists, describes and opens the devices behind it.
class gentl_interface : public gentl_eventsrc {
public:
    gentl_interface(gentl_dll& dll, GenTL::IF_HANDLE iface);

    // Refreshes the producer's device list, then counts it.
    GenTL::expected<uint32_t> num_devices() const;
    // Goes through num_devices, so the list is refreshed on each call and positions may change
    // between calls: keep ids, not indexes.
    GenTL::expected<std::vector<std::string>> device_ids() const;
    GenTL::expected<gentl_device> open_device(const std::string& id, GenTL::DEVICE_ACCESS_FLAGS access) const;
    GenTL::expected<gentl_device> open_first_device(GenTL::DEVICE_ACCESS_FLAGS access) const;

    GenTL::expected<std::string> id() const;
    GenTL::expected<std::string> display_name() const;
    GenTL::expected<std::string> tl_type() const;

    // The device_* getters ask the interface about a device by its id, so the device need not be
    // opened first.
    GenTL::expected<std::string> device_info_id(const std::string& device_id) const;
    GenTL::expected<std::string> device_vendor(const std::string& device_id) const;
    GenTL::expected<std::string> device_model(const std::string& device_id) const;
    GenTL::expected<std::string> device_tl_type(const std::string& device_id) const;
    GenTL::expected<std::string> device_display_name(const std::string& device_id) const;
    GenTL::expected<GenTL::DEVICE_ACCESS_STATUS> device_access_status(const std::string& device_id) const;
    GenTL::expected<std::string> device_user_defined_name(const std::string& device_id) const;
    GenTL::expected<std::string> device_serial_number(const std::string& device_id) const;
    // Many producers do not answer the version: a failing size query is not logged.
    GenTL::expected<std::string> device_version(const std::string& device_id) const;
    GenTL::expected<uint64_t> device_timestamp_frequency(const std::string& device_id) const;

    // Lends the raw handle; this object goes on using it.
    GenTL::IF_HANDLE handle() const noexcept { return handle_; }
};

} // namespace GenTL::Consumer
