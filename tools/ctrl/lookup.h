#pragma once
// Identifier lookups of every subcommand that names a device or an interface,
// and the property source that "prop", "save-prop" and "load-prop" work on.

#include <memory>
#include <optional>
#include <string>

#include <ovkcore.hpp>

namespace ovkctrl {

// Exact serial number, unique name, model name, then user id; then a list position.
ovk::DeviceInfo find_device(const std::string& identifier);
// Exact display name, then transport-layer name; then a list position.
ovk::Interface find_interface(const std::string& identifier);

// The position an identifier names when no text matched: only an identifier
// that is, after optional leading blanks, wholly a decimal number below count.
std::optional<size_t> identifier_index(const std::string& identifier, size_t count);

struct PropertySource {
    std::unique_ptr<ovk::Grabber> grabber; // keeps the device open while the map is used
    ovk::Interface itf; // an interface's map lives as long as the interface
    ovk::PropertyMap map;
};

PropertySource open_property_source(const std::string& identifier, bool interface_flag, bool driver_flag);

} // namespace ovkctrl
