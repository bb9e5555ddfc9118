#include "lookup.h"

#include <stdexcept>
#include <string_view>
#include <vector>

#include <fmt/core.h>

namespace ovkctrl {

std::optional<size_t> identifier_index(const std::string& identifier, size_t count)
{
    // Only a whole decimal number is a position: "1abc", "2.9" or a MAC address
    // that starts with digits must never select a camera the user did not name.
    size_t pos = identifier.find_first_not_of(" \t\n\v\f\r");
    if (pos == std::string::npos)
        return std::nullopt;
    size_t value = 0;
    const auto digits = std::string_view(identifier).substr(pos);
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<size_t>(c - '0');
        // Past the list's length nothing can match; stop before the value could overflow.
        if (value >= count)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (value >= count)
        return std::nullopt;
    return value;
}

namespace {

template <typename T, typename... Getters>
T find_in(const std::vector<T>& list, const std::string& identifier, Getters... getters)
{
    if (list.empty())
        throw std::runtime_error("No devices are available");
    T found;
    // One pass per getter: an exact match of an earlier kind wins over any later one.
    auto pass = [&](auto getter) {
        if (found)
            return;
        for (const auto& item : list) {
            if (getter(item) == identifier) {
                found = item;
                return;
            }
        }
    };
    (pass(getters), ...);
    if (!found) {
        if (auto index = identifier_index(identifier, list.size()))
            found = list[*index];
    }
    return found;
}

} // namespace

ovk::DeviceInfo find_device(const std::string& identifier)
{
    const auto devices = ovk::DeviceEnum::enum_devices();
    return find_in(
        devices, identifier, [](const ovk::DeviceInfo& d) { return d.serial(); },
        [](const ovk::DeviceInfo& d) { return d.unique_name(); },
        [](const ovk::DeviceInfo& d) { return d.model_name(); },
        [](const ovk::DeviceInfo& d) { return d.user_id(ovk::Error::Ignore); });
}

ovk::Interface find_interface(const std::string& identifier)
{
    const auto interfaces = ovk::DeviceEnum::enum_interfaces();
    return find_in(
        interfaces, identifier, [](const ovk::Interface& i) { return i.display_name(); },
        [](const ovk::Interface& i) { return i.transport_layer_name(); });
}

PropertySource open_property_source(const std::string& identifier, bool interface_flag, bool driver_flag)
{
    PropertySource source;
    if (interface_flag) {
        source.itf = find_interface(identifier);
        if (!source.itf)
            throw std::runtime_error(fmt::format("Failed to find interface for id '{}'", identifier));
        source.map = source.itf.property_map();
        return source;
    }
    auto device = find_device(identifier);
    if (!device)
        throw std::runtime_error(fmt::format("Failed to find device for id '{}'", identifier));
    source.grabber = std::make_unique<ovk::Grabber>();
    source.grabber->device_open(device);
    source.map = driver_flag ? source.grabber->driver_property_map() : source.grabber->device_property_map();
    return source;
}

} // namespace ovkctrl
