#pragma once
// One text that names a camera: its model name, unique name, serial number,
// user-defined name, IPv4 address or MAC address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mervandl/device_info.h"

namespace ovk::impl {

struct DeviceIdentifier {
    std::string text;
    std::optional<uint32_t> ipv4;
    std::optional<uint64_t> mac;

    // Four decimal groups with any single character but a line end between them
    // ("1a2b3c4" is 1.2.3.4), each at most 255; of several splits, the earlier
    // groups take the most digits. Six hexadecimal pairs joined by ':' or '-'. A
    // group too large for any address (also one that overflows) gives no IPv4
    // value. Time linear in the text's length, whatever it holds.
    static DeviceIdentifier parse(std::string_view identifier);

    bool matches(const DeviceInfo& device) const;
};

// The devices the identifier names, in list order; stops at the second one.
std::vector<const DeviceInfo*> find_identified_devices(const DeviceIdentifier& id,
                                                       const std::vector<DeviceInfo>& devices);

} // namespace ovk::impl
