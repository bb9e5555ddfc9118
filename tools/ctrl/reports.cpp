/*
 * Prints the reports on devices and interfaces, as flat lists, as single items or as a combined
 * view. The list functions number items by their position in the enumeration and hand that index
 * to the two line printers. list_command nests devices below their interfaces, which it groups by
 * transport layer. The show functions look up one item by its identifier, build a JSON document
 * and print it either as JSON or as an indented tree; when nothing matches they throw.
 */
#include "reports.h"

#include <algorithm>
#include <exception>
#include <map>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "documents.h"
#include "lookup.h"
#include "print.h"
#include "value_text.h"

namespace ovkctrl {

// Prints the identifying columns first, then a second line with network details if some could be
// collected. Names are read with Ignore, so an unreadable one does not stop the listing.
void print_device_line(int level, unsigned index, const ovk::DeviceInfo& device, bool with_transport_layer)
{
    // The layer name is fetched only on request: list_command passes false because its group
    // heading already shows it.
    const std::string transport_layer = with_transport_layer ? device.interface().transport_layer_name() : "";
    const std::string user_id = device.user_id(ovk::Error::Ignore);
    const std::string serial = device.serial(ovk::Error::Ignore);
    const std::string model = device.model_name(ovk::Error::Ignore);
    // The column widths must match the heading printed in list_devices; change both together.
    print_indented(level, "{:^5} {:24} {:8} {:16} {}\n", index, model, serial, user_id, transport_layer);

    std::string detail;
    try {
        const auto map = device.interface().property_map();
        // The features below are read from the interface's map, so the device has to be selected
        // there first; otherwise the values could belong to another device.
        if (select_device_on_interface(device, map)) {
            static constexpr std::pair<const char*, const char*> pieces[] = {
                {"DeviceReachableStatus", "Status"}, {"GevDeviceIPAddress", "IPv4"}, {"GevDeviceMACAddress", "MAC"}};
            for (const auto& [feature, label] : pieces) {
                // A feature without a readable text is skipped, so the line holds only the pieces
                // that were found, in table order.
                if (auto text = try_get_value_text(map, feature))
                    detail += fmt::format("{}: '{}' ", label, *text);
            }
        }
    } catch (const std::exception&) {
        // Network details are optional: keep whatever was collected.
    }
    if (!detail.empty())
        print_indented(level + 2, "{}\n", detail);
}

void print_interface_line(int level, unsigned index, const ovk::Interface& itf)
{
    const auto map = itf.property_map();
    std::string detail;
    // A feature that is not found tests false and its part is left out. With neither part present,
    // the second line is not printed.
    if (const auto mtu = map.find_integer("MaximumTransmissionUnit", ovk::Error::Ignore))
        detail += fmt::format(" MTU={}", integer_value_text(mtu));
    // The empty element format in {::} makes fmt write strings in the range without the quotes it
    // would otherwise add.
    if (const auto address = map.find_integer("GevInterfaceSubnetIPAddress", ovk::Error::Ignore))
        detail += fmt::format(" IPv4={::}", collect_interface_subnets(map, address, false));
    print_indented(level, "{:^2} {:64}\n", index, itf.display_name());
    if (!detail.empty())
        print_indented(level + 1, "{}\n", detail);
}

void list_devices(bool serials, bool json)
{
    ovk::DeviceEnum enumerator;
    const auto devices = ovk::DeviceEnum::enum_devices();
    // Handled before the check for an empty list, so with no devices nothing at all is printed.
    // Serials are separated by blanks with no line end.
    if (serials) {
        for (const auto& d : devices)
            fmt::print("{} ", d.serial());
        return;
    }
    // Also comes before the empty check, so a caller asking for JSON gets a document and never the
    // "No devices found" text.
    if (json) {
        fmt::print("{}\n", device_list_json_text(devices));
        return;
    }
    if (devices.empty()) {
        fmt::print("No devices found\n");
        return;
    }
    fmt::print("{:^5} {:24} {:8} {:16} {}\n", "Index", "ModelName", "Serial", "UserID", "TransportLayer");
    for (size_t i = 0; i < devices.size(); ++i)
        print_device_line(0, static_cast<unsigned>(i), devices[i], true);
}

void show_device(const std::string& identifier, bool serials, bool json)
{
    const auto device = find_device(identifier);
    // The exception ends up in main, which prints it and returns exit code 1.
    if (!device)
        throw std::runtime_error(fmt::format("Failed to find device for id '{}'\n", identifier));
    if (serials)
        fmt::print("{} ", device.serial());
    else if (json)
        fmt::print("{}\n", dump_json(device_to_json(device)));
    else
        print_json_tree(0, device_to_json(device));
}

void list_interfaces(bool json)
{
    ovk::DeviceEnum enumerator;
    const auto interfaces = ovk::DeviceEnum::enum_interfaces();
    if (json) {
        fmt::print("{}\n", interface_list_json_text(interfaces));
        return;
    }
    if (interfaces.empty()) {
        print_indented(1, "No Interfaces found\n");
        return;
    }
    std::vector<std::string> names;
    names.reserve(interfaces.size());
    for (const auto& itf : interfaces)
        names.push_back(itf.transport_layer_name());
    // std::unique removes only neighbouring duplicates, hence the sort. It works on a copy because
    // names[i] must keep belonging to interfaces[i]. Names B, A, B give the groups A and B, with B
    // listing the interfaces 0 and 2.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (const auto& name : sorted) {
        fmt::print("TransportLayer: {}\n", name);
        for (size_t i = 0; i < interfaces.size(); ++i) {
            if (names[i] == name)
                print_interface_line(1, static_cast<unsigned>(i), interfaces[i]);
        }
        fmt::print("\n");
    }
}

void show_interface(const std::string& identifier, bool json)
{
    const auto itf = find_interface(identifier);
    if (!itf)
        throw std::runtime_error(fmt::format("Failed to find interface for id '{}'", identifier));
    if (json)
        fmt::print("{}\n", dump_json(interface_to_json(itf)));
    else
        print_json_tree(0, interface_to_json(itf));
}

void list_command()
{
    ovk::DeviceEnum enumerator;
    const auto interfaces = ovk::DeviceEnum::enum_interfaces();
    if (interfaces.empty()) {
        print_indented(1, "No GenTL providers found\n");
        return;
    }
    // Maps each device's unique name to its position in the full enumeration, so that devices
    // listed per interface carry the same numbering as in list_devices.
    std::map<std::string, unsigned> global_index;
    const auto devices = ovk::DeviceEnum::enum_devices();
    for (size_t i = 0; i < devices.size(); ++i)
        global_index[devices[i].unique_name()] = static_cast<unsigned>(i);

    std::vector<std::string> names; // interface order
    std::vector<std::string> groups; // first appearance
    for (const auto& itf : interfaces) {
        names.push_back(itf.transport_layer_name());
        // Keeps groups in order of first appearance, where list_interfaces sorts them: B, A, B
        // gives B and then A.
        if (std::find(groups.begin(), groups.end(), names.back()) == groups.end())
            groups.push_back(names.back());
    }
    for (const auto& group : groups) {
        fmt::print("TransportLayer: {}\n", group);
        for (size_t i = 0; i < interfaces.size(); ++i) {
            if (names[i] != group)
                continue;
            print_interface_line(1, static_cast<unsigned>(i), interfaces[i]);
            fmt::print("\n");
            // Asks this interface for its own devices, so one without any still appears, with a
            // "No devices" line below it.
            const auto on_interface = interfaces[i].enum_devices();
            if (on_interface.empty()) {
                print_indented(3, "No devices\n");
            } else {
                for (const auto& d : on_interface) {
                    const auto it = global_index.find(d.unique_name());
                    print_device_line(3, it == global_index.end() ? 0 : it->second, d, false);
                }
            }
            fmt::print("\n");
        }
        fmt::print("\n");
    }
}

} // namespace ovkctrl
