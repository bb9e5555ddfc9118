#include "lookup.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <fmt/core.h>

namespace ovkctrl {

std::optional<size_t> identifier_index(const std::string& identifier, size_t count)
{
    const char* begin = identifier.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < 0 || static_cast<unsigned long long>(value) >= count)
        return std::nullopt;
    return static_cast<size_t>(value);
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
