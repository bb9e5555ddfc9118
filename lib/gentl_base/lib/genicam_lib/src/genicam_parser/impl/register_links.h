#pragma once
// The pPort link of register nodes.

#include <pugixml.hpp>

#include "genicam_parser/iport.h"

namespace GenICam::impl {

class document_services;

// The Port named by pPort, or null (logged, also when pPort is absent).
IPort* resolve_port_interface(const document_services& services, const pugi::xml_node& xml);

} // namespace GenICam::impl
