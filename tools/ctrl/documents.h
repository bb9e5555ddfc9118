#pragma once
// JSON documents of devices and interfaces, the text tree printed from them,
// the member operations the property documents share, and the helpers that
// read network details through an interface's property map.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <ovkcore.hpp>

namespace ovkctrl {

using json = nlohmann::json;

// Indentation 4, non-ASCII text as it is.
std::string dump_json(const json& value);

json device_to_json(const ovk::DeviceInfo& device);
json interface_to_json(const ovk::Interface& itf);
std::string device_list_json_text(const std::vector<ovk::DeviceInfo>& devices);
std::string interface_list_json_text(const std::vector<ovk::Interface>& interfaces);
std::vector<std::string> property_names(const std::vector<ovk::Property>& properties);

void print_json_tree(int depth, const json& object);
void print_json_line(int depth, const std::string& key, const std::string& text);

// Steps the interface's "DeviceSelector" until "DeviceSerialNumber" names the device.
bool select_device_on_interface(const ovk::DeviceInfo& device, const ovk::PropertyMap& itf_map);
std::vector<std::string> collect_interface_subnets(const ovk::PropertyMap& itf_map, const ovk::PropInteger& address,
                                                   bool with_mask);
std::optional<std::string> try_get_value_text(const ovk::PropertyMap& map, const std::string& feature);

// "a.b.c.d" of the low four bytes, most significant first.
std::string ipv4_text(int64_t value);

// Calls a getter with a fresh storing Error: the value, "n/a" for code 107, "err" otherwise.
template <typename Getter>
json getter_member(Getter getter)
{
    ovk::Error err;
    auto value = getter(err);
    if (err.code() == 0)
        return json(value);
    return json(err.code() == 107 ? "n/a" : "err");
}

void set_map_value_member(json& object, const ovk::PropertyMap& map, const std::string& feature);

} // namespace ovkctrl
