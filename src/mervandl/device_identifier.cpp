#include "mervandl/device_identifier.h"

#include <array>

namespace ovk::impl {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The address form's separator: any single character but a line end.
bool is_separator(char c)
{
    return c != '\n' && c != '\r';
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decimal digits as a number; none when above 255 (long groups cannot overflow).
std::optional<uint32_t> address_byte(std::string_view digits)
{
    uint32_t value = 0;
    for (char c : digits) {
        value = value * 10 + uint32_t(c - '0');
        if (value > 255)
            return std::nullopt;
    }
    return value;
}

// The four digit groups of "digits sep digits sep digits sep digits", where a
// separator may itself be a digit. Of several ways to split the text, the one
// taken gives the first group as many digits as the rest allows, then the second,
// then the third. One pass from the end records which suffixes can still hold
// one, two or three groups, so any text takes time linear in its length.
std::optional<std::array<std::string_view, 4>> ipv4_groups(std::string_view s)
{
    const size_t n = s.size();
    if (n < 7 || !is_digit(s.front()) || !is_digit(s.back()))
        return std::nullopt;
    // Bit k-1 of fits[i]: s[i..] reads as k groups. Two entries past the end stay 0.
    std::vector<uint8_t> fits(n + 2, 0);
    for (size_t i = n; i-- > 0;) {
        if (!is_digit(s[i]))
            continue;
        uint8_t bits = 0;
        if (i + 1 == n || (fits[i + 1] & 1))
            bits |= 1;
        for (unsigned k = 2; k <= 3; ++k) {
            const uint8_t group = uint8_t(1u << (k - 1));
            const bool ends_here = i + 1 < n && is_separator(s[i + 1]) && (fits[i + 2] & (group >> 1));
            if (ends_here || (fits[i + 1] & group))
                bits |= group;
        }
        fits[i] = bits;
    }
    std::array<std::string_view, 4> groups;
    size_t start = 0;
    for (unsigned g = 0; g < 3; ++g) {
        const uint8_t rest = uint8_t(1u << (2 - g)); // the rest must hold 3 - g groups
        size_t end = 0;
        for (size_t e = start + 1; e + 1 < n && is_digit(s[e - 1]); ++e) {
            if (is_separator(s[e]) && (fits[e + 1] & rest))
                end = e;
        }
        if (end == 0)
            return std::nullopt;
        groups[g] = s.substr(start, end - start);
        start = end + 1;
    }
    groups[3] = s.substr(start);
    return groups;
}

std::optional<uint32_t> ipv4_value(std::string_view s)
{
    const auto groups = ipv4_groups(s);
    if (!groups)
        return std::nullopt;
    uint32_t value = 0;
    for (const auto group : *groups) {
        const auto byte = address_byte(group);
        if (!byte)
            return std::nullopt;
        value = (value << 8) | *byte;
    }
    return value;
}

// Six hexadecimal pairs, each joined to the next by ':' or '-'.
std::optional<uint64_t> mac_value(std::string_view s)
{
    if (s.size() != 17)
        return std::nullopt;
    uint64_t value = 0;
    for (size_t pair = 0; pair < 6; ++pair) {
        const size_t at = pair * 3;
        const int high = hex_digit(s[at]);
        const int low = hex_digit(s[at + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        if (pair < 5 && s[at + 2] != ':' && s[at + 2] != '-')
            return std::nullopt;
        value = (value << 8) | uint64_t(high * 16 + low);
    }
    return value;
}

} // namespace

DeviceIdentifier DeviceIdentifier::parse(std::string_view identifier)
{
    DeviceIdentifier id;
    id.text = std::string(identifier);
    id.ipv4 = ipv4_value(identifier);
    id.mac = mac_value(identifier);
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
