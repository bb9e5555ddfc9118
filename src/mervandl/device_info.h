#pragma once
// What device discovery reports: one found device, and one interface.

#include <cstdint>
#include <optional>
#include <string>

#include "ovkcore.h"

namespace ovk::impl {

// A device as its interface lists it. (tl_path, interface_id, device_id)
// identify it within one enumerator.
struct DeviceInfo {
    std::string tl_path;
    std::string interface_id;
    std::string device_id;
    std::string model_name; // the device id when the producer cannot tell it
    std::string serial;
    std::string version;
    // Present whenever the producer answered, also with an empty text.
    std::optional<std::string> user_id;
    // Only for devices on GigE Vision interfaces, and then both or neither.
    std::optional<uint32_t> ipv4_address;
    std::optional<uint64_t> mac_address;
    // "{vendor}-{model}-{serial}" of the transport layer and the device.
    std::string unique_name;

    bool same_device(const DeviceInfo& other) const noexcept
    {
        return tl_path == other.tl_path && interface_id == other.interface_id && device_id == other.device_id;
    }
};

struct InterfaceInfo {
    std::string tl_path;
    std::string interface_id;
    std::string display_name; // the interface id when the producer cannot tell it
    std::string tl_name;
    std::string tl_version;
    OVK_TL_TYPE tl_type = OVK_TL_TYPE_UNKNOWN;

    bool same_interface(const InterfaceInfo& other) const noexcept
    {
        return tl_path == other.tl_path && interface_id == other.interface_id;
    }
};

// "GEV" and "U3V" exactly; any other text is unknown.
OVK_TL_TYPE tl_type_from_text(const std::string& text) noexcept;

} // namespace ovk::impl
