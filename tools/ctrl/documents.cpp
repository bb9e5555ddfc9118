/*
 * Turns devices and interfaces into JSON text and prints such documents as lines of padded keys
 * and quoted values. A device's network details sit behind the DeviceSelector of its interface, so
 * device_to_json moves that selector first and then reads them from the interface's map. Getters
 * run through getter_member leave "n/a" or "err" in the document when they fail, whereas a map
 * feature that cannot be read leaves no member at all.
 */
#include "documents.h"

#include <exception>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "print.h"
#include "selector_walk.h"
#include "value_text.h"

namespace ovkctrl {

// The library's default error handling applies: text that is not valid UTF-8 makes dump throw
// instead of being written out.
std::string dump_json(const json& value) { return value.dump(4, ' ', false); }

std::string ipv4_text(int64_t value) { return represent_integer(value, OVK_PROPERTY_INTREP_IPV4ADDRESS); }

// An unreadable feature gives nullopt, which stays distinct from a feature that reads as empty
// text.
std::optional<std::string> try_get_value_text(const ovk::PropertyMap& map, const std::string& feature)
{
    ovk::Error err;
    std::string text = map.get_value_string(feature, err);
    if (err.code() != 0)
        return std::nullopt;
    return text;
}

void set_map_value_member(json& object, const ovk::PropertyMap& map, const std::string& feature)
{
    if (auto text = try_get_value_text(map, feature))
        object[feature] = *text;
}

// Leaves the selector on the matching index when it returns true; device_to_json depends on that
// side effect for the reads that follow.
bool select_device_on_interface(const ovk::DeviceInfo& device, const ovk::PropertyMap& itf_map)
{
    const auto selector = itf_map.find_integer("DeviceSelector", ovk::Error::Ignore);
    if (!selector)
        return false;
    // A producer may take any index: the walk's own bounds end the scan too.
    ovk::Error err;
    const auto found = walk_selector(
        selector, 0,
        [&](int64_t index) {
            // A refused index ends the walk here, whereas scan_selector skips it and tries the
            // next one.
            if (!itf_map.set_value_int64("DeviceSelector", index, ovk::Error::Ignore))
                return SelectorVisit::end;
            const std::string serial_on_interface = itf_map.get_value_string("DeviceSerialNumber", ovk::Error::Ignore);
            return serial_on_interface == device.serial() ? SelectorVisit::found : SelectorVisit::next;
        },
        err);
    return found.has_value();
}

std::vector<std::string> collect_interface_subnets(const ovk::PropertyMap& itf_map, const ovk::PropInteger& address,
                                                   bool with_mask)
{
    if (!address)
        return {};
    const auto selector = itf_map.find_integer("GevInterfaceSubnetSelector", ovk::Error::Ignore);
    const auto mask = itf_map.find_integer("GevInterfaceSubnetMask", ovk::Error::Ignore);
    std::vector<std::string> out;
    try {
        if (!selector)
            return {ipv4_text(address.value())};
        const int64_t last = selector.maximum();
        for (int64_t i = selector.minimum(); i <= last; ++i) {
            // The address and mask reads below depend on this index, so it must be set before
            // either of them.
            selector.set_value(i);
            const std::string text = ipv4_text(address.value());
            if (mask && with_mask)
                out.push_back(fmt::format("{}/{}", text, ipv4_text(mask.value())));
            else
                out.push_back(text);
        }
    } catch (const std::exception&) {
        // One failing read drops the entries already gathered, so callers get the complete list or
        // an empty one.
        return {};
    }
    return out;
}

json device_to_json(const ovk::DeviceInfo& device)
{
    const auto itf = device.interface();
    const auto map = itf.property_map();
    json doc = json::object();
    doc["ModelName"] = getter_member([&](ovk::Error& e) { return device.model_name(e); });
    doc["UniqueName"] = getter_member([&](ovk::Error& e) { return device.unique_name(e); });
    doc["Serial"] = getter_member([&](ovk::Error& e) { return device.serial(e); });
    doc["Version"] = getter_member([&](ovk::Error& e) { return device.version(e); });
    doc["UserID"] = getter_member([&](ovk::Error& e) { return device.user_id(e); });
    doc["TransportLayerName"] = itf.transport_layer_name();
    // These features describe whichever device the selector shows, so they are read only after a
    // match; otherwise the document would carry another device's addresses.
    if (select_device_on_interface(device, map)) {
        for (const char* feature : {"DeviceReachableStatus", "GevDeviceMACAddress", "GevDeviceIPAddress",
                                    "GevDeviceSubnetMask", "GevDeviceGateway"})
            set_map_value_member(doc, map, feature);
    }
    return doc;
}

namespace {

std::string transport_layer_type_text(const ovk::Interface& itf)
{
    ovk::Error err;
    const auto type = itf.transport_layer_type(err);
    if (err.code() == 107)
        return "n/a";
    if (err.code() != 0)
        return "err";
    // The type counts only once the error code is known to be zero. A type without a case gives
    // empty text, which keeps it apart from "err".
    switch (type) {
    case OVK_TL_TYPE_UNKNOWN: return "Unknown";
    case OVK_TL_TYPE_GIGEVISION: return "GigEVision";
    case OVK_TL_TYPE_USB3VISION: return "USB3Vision";
    default: return "";
    }
}

// An empty input dumps as "null", not "[]", because the value becomes an array only at the first
// push_back.
template <typename T, typename ToJson>
std::string list_json_text(const std::vector<T>& items, ToJson to_json)
{
    json list; // null until the first entry
    for (const auto& item : items)
        list.push_back(to_json(item));
    return dump_json(list);
}

} // namespace

json interface_to_json(const ovk::Interface& itf)
{
    json doc = json::object();
    doc["DisplayName"] = getter_member([&](ovk::Error& e) { return itf.display_name(e); });
    doc["TransportLayerName"] = getter_member([&](ovk::Error& e) { return itf.transport_layer_name(e); });
    doc["TransportLayerType"] = transport_layer_type_text(itf);
    doc["TransportLayerVersion"] = getter_member([&](ovk::Error& e) { return itf.transport_layer_version(e); });
    const auto map = itf.property_map();
    set_map_value_member(doc, map, "MaximumTransmissionUnit");
    // The member is missing when the interface has no such feature, but is an empty array when the
    // feature exists and reading the subnets failed.
    if (const auto address = map.find_integer("GevInterfaceSubnetIPAddress", ovk::Error::Ignore))
        doc["GevInterfaceSubnet"] = collect_interface_subnets(map, address, true);
    return doc;
}

std::string device_list_json_text(const std::vector<ovk::DeviceInfo>& devices)
{
    return list_json_text(devices, device_to_json);
}

std::string interface_list_json_text(const std::vector<ovk::Interface>& interfaces)
{
    return list_json_text(interfaces, interface_to_json);
}

std::vector<std::string> property_names(const std::vector<ovk::Property>& properties)
{
    std::vector<std::string> names;
    names.reserve(properties.size());
    for (const auto& p : properties)
        names.push_back(p.name());
    return names;
}

// The width of 32 is a minimum: shorter keys are padded on the right, longer ones are printed
// whole and push the colon along.
void print_json_line(int depth, const std::string& key, const std::string& text)
{
    print_indented(depth, "{:32}: '{}'\n", key, text);
}

// Takes a flat object whose values are strings or arrays of strings; a number or nested object
// makes get throw. Lines come out sorted by key, since json keeps object members in key order, not
// in the order they were added.
void print_json_tree(int depth, const json& object)
{
    for (const auto& [key, value] : object.items()) {
        if (value.is_array())
            print_json_line(depth, key, fmt::format("{}", value.get<std::vector<std::string>>()));
        else
            print_json_line(depth, key, value.get<std::string>());
    }
}

} // namespace ovkctrl
