// The grabber's device-state document and opening by identifier: both find a
// device in the enumerator's list and end in open_device_internal.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mervandl/device_identifier.h"
#include "mervandl/device_instance.h"
#include "mervandl/grabber.h"
#include "mervandl/video_capture_device_enum.h"

using namespace ovk::impl;

namespace ovk::c_interface {

// Matches the parsed identifier against a list enumerated by this very call. What
// find_identified_devices returns is dereferenced while devices is still in scope, so devices must
// stay alive until open_device_internal returns.
InternalError OVK_GRABBER::open_device_by_identifier(std::string_view identifier)
{
    if (device())
        return make_error(3, "The grabber already has a device opened");
    const auto id = DeviceIdentifier::parse(identifier);
    const auto devices = enumerator_->enum_devices();
    const auto found = find_identified_devices(id, devices);
    // An ambiguous identifier is refused instead of opening the first match: two cameras that both
    // fit give code 18, none gives code 16, and just a single match goes on to be opened.
    if (found.size() > 1)
        return make_error(18, fmt::format("There are multiple devices matching the model name, unique name, serial "
                                          "number, user ID, IPV4 Address or MAC Address '{}'",
                                          id.text));
    if (found.empty())
        return make_error(16, fmt::format("Device identified by '{}' not found", id.text));
    return open_device_internal(*found.front());
}

// Builds one JSON object with the members "device", "properties" and "driver_properties", the same
// three that load_device_state reads. If either property map fails to serialize, its error is
// returned and no partial document comes out.
result<std::vector<std::byte>> OVK_GRABBER::save_device_state()
{
    auto device = this->device();
    if (!device)
        return unexpected(make_error(3, "No device opened"));
    auto properties = device->serialize_json();
    if (!properties)
        return unexpected(std::move(properties.error()));
    auto driver_properties = device->driver_map().serialize_json();
    if (!driver_properties)
        return unexpected(std::move(driver_properties.error()));

    // Without device information the three names are written as empty strings. The keys must still
    // be there, because load_device_state reads them with at(), which throws for a missing key.
    const DeviceInfo* info = device->info();
    nlohmann::json document = nlohmann::json::object();
    document["device"] = {
        {"model_name", info ? info->model_name : std::string{}},
        {"serial", info ? info->serial : std::string{}},
        {"unique_name", info ? info->unique_name : std::string{}},
    };
    document["properties"] = std::move((*properties)->value);
    document["driver_properties"] = std::move((*driver_properties)->value);

    std::string text;
    try {
        // Members sorted by name (the object type's order), two blanks per
        // level, UTF-8 written as is, nothing after the closing brace.
        text = document.dump(2);
    } catch (const nlohmann::json::exception& e) {
        // A device text that is not UTF-8 cannot be written.
        return unexpected(make_error(21, fmt::format("Invalid data format ({})", e.what())));
    }
    const auto* bytes = reinterpret_cast<const std::byte*>(text.data());
    return std::vector<std::byte>(bytes, bytes + text.size());
}

// Parses the document and picks the device before opening anything, so a malformed document or an
// unmatched name leaves the grabber closed.
InternalError OVK_GRABBER::load_device_state(std::span<const std::byte> data)
{
    if (device())
        return make_error(3, "This grabber has an opened device");

    std::string model_name, serial, unique_name;
    nlohmann::json properties, driver_properties;
    try {
        const auto* begin = reinterpret_cast<const char*>(data.data());
        const nlohmann::json document = nlohmann::json::parse(begin, begin + data.size());
        const auto& device_section = document.at("device");
        // A missing key or a value that is not a string throws a json exception, as does empty or
        // malformed input to parse, so all of these end as code 21.
        model_name = device_section.at("model_name").get<std::string>();
        serial = device_section.at("serial").get<std::string>();
        unique_name = device_section.at("unique_name").get<std::string>();
        if (document.contains("properties"))
            properties = document.at("properties");
        if (document.is_object() && document.contains("driver_properties"))
            driver_properties = document.at("driver_properties");
    } catch (const nlohmann::json::exception& e) {
        return make_error(21, fmt::format("Invalid data format ({})", e.what()));
    }

    const auto devices = enumerator_->enum_devices();
    const DeviceInfo* match = nullptr;
    for (const auto& candidate : devices) {
        // The unique name alone decides the match. Model name and serial are read from the
        // document just for the error texts, so a document with a different serial still opens the
        // device.
        if (candidate.unique_name != unique_name)
            continue;
        if (match)
            return make_error(18, fmt::format("There are multiple devices matching '{}' ({})", model_name, serial));
        match = &candidate;
    }
    if (!match)
        return make_error(16, fmt::format("Failed to open device '{}' ({})", model_name, serial));
    if (auto err = open_device_internal(*match); err.is_error())
        return err;

    // From here on the device stays open whatever the restore reports.
    auto device = this->device();
    // Code 34 is the one error here that does not end the restore: it is kept in remote while the
    // driver properties are still applied. With any other code the driver properties are not
    // touched.
    InternalError remote = device->deserialize_json(properties, "device properties");
    if (remote.is_error() && remote.code() != 34)
        return remote;
    InternalError driver = device->driver_map().deserialize_json(driver_properties, "driver properties");
    // When both steps report 34, their messages are joined as "first. second" under one code 34.
    // In the other failing cases the driver's error is returned alone, even if remote holds a 34.
    if (driver.is_error())
        return remote.is_error() && driver.code() == 34
                   ? InternalError(34, driver.function(), fmt::format("{}. {}", remote.message(), driver.message()),
                                   driver.level())
                   : std::move(driver);
    return remote;
}

} // namespace ovk::c_interface
