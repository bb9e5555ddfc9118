/*
 * Declares the tool's report functions, which all return void, so a caller learns nothing from
 * them about success; the line printers also take a level and an index.
 */
#pragma once
// The "list", "device" and "interface" subcommands.

#include <string>

#include <ovkcore.hpp>

namespace ovkctrl {

void list_command();
void list_devices(bool serials, bool json);
void show_device(const std::string& identifier, bool serials, bool json);
void list_interfaces(bool json);
void show_interface(const std::string& identifier, bool json);

void print_device_line(int level, unsigned index, const ovk::DeviceInfo& device, bool with_transport_layer);
void print_interface_line(int level, unsigned index, const ovk::Interface& itf);

} // namespace ovkctrl
