#include "mervandl/device_identifier.h"

#include <regex>

namespace ovk::impl {

namespace {

// Decimal digits as a number; none when above 255 (long groups cannot overflow).
std::optional<uint32_t> address_byte(const std::string& digits)
{
    uint32_t value = 0;
    for (char c : digits) {
        value = value * 10 + uint32_t(c - '0');
        if (value > 255)
            return std::nullopt;
    }
    return value;
}

uint64_t hex_byte(const std::string& pair)
{
    return std::stoull(pair, nullptr, 16);
}

} // namespace

DeviceIdentifier DeviceIdentifier::parse(std::string_view identifier)
{
    // The dots are not escaped: any single character separates the groups.
    static const std::regex ipv4_form("^([0-9]+).([0-9]+).([0-9]+).([0-9]+)$", std::regex::ECMAScript);
    static const std::regex mac_form("^([0-9a-fA-F][0-9a-fA-F])[:-]([0-9a-fA-F][0-9a-fA-F])[:-]([0-9a-fA-F][0-9a-fA-F])"
                                     "[:-]([0-9a-fA-F][0-9a-fA-F])[:-]([0-9a-fA-F][0-9a-fA-F])[:-]([0-9a-fA-F][0-9a-fA-F])$",
                                     std::regex::ECMAScript);
    DeviceIdentifier id;
    id.text = std::string(identifier);

    std::smatch m;
    if (std::regex_match(id.text, m, ipv4_form)) {
        uint32_t value = 0;
        bool valid = true;
        for (size_t i = 1; i <= 4 && valid; ++i) {
            const auto byte = address_byte(m[i].str());
            valid = byte.has_value();
            if (valid)
                value = (value << 8) | *byte;
        }
        if (valid)
            id.ipv4 = value;
    }
    if (std::regex_match(id.text, m, mac_form)) {
        uint64_t value = 0;
        for (size_t i = 1; i <= 6; ++i)
            value = (value << 8) | hex_byte(m[i].str());
        id.mac = value;
    }
    return id;
}

bool DeviceIdentifier::matches(const DeviceInfo& device) const
{
    return device.model_name == text || device.unique_name == text || device.serial == text ||
           (device.user_id && *device.user_id == text) ||
           (ipv4 && device.ipv4_address && *ipv4 == *device.ipv4_address) ||
           (mac && device.mac_address && *mac == *device.mac_address);
}

std::vector<const DeviceInfo*> find_identified_devices(const DeviceIdentifier& id,
                                                       const std::vector<DeviceInfo>& devices)
{
    std::vector<const DeviceInfo*> found;
    for (const auto& device : devices) {
        if (id.matches(device)) {
            found.push_back(&device);
            if (found.size() == 2)
                break;
        }
    }
    return found;
}

} // namespace ovk::impl
