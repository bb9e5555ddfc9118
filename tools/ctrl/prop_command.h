#pragma once
// The "prop" subcommand: long, short and JSON forms of properties, and
// setting properties from text.

#include <string>
#include <vector>

#include <ovkcore.hpp>

#include "documents.h"

namespace ovkctrl {

struct PropOptions {
    bool interface_flag = false;
    bool driver_flag = false;
    bool short_form = false;
    bool json = false;
};

// The exit code: non-zero when a named property was missing or a value was refused.
int prop_command(const std::string& identifier, const PropOptions& options, const std::vector<std::string>& args);

// Prints every property, or the named ones and sets "Name=Value" arguments.
int run_prop_arguments(const ovk::PropertyMap& map, const PropOptions& options,
                       const std::vector<std::string>& args);

void print_property(int indent, const ovk::Property& property);
void print_property_short(int indent, const ovk::Property& property);
json property_to_json(const ovk::Property& property);
std::string property_json_text(const ovk::Property& property);
std::string property_map_json_text(const ovk::PropertyMap& map);

} // namespace ovkctrl
