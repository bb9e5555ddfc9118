#pragma once
// Links that must point at a node of a particular kind.

#include <pugixml.hpp>

#include "genicam_parser/iinteger.h"
#include "genicam_parser/impl/xml_child_lookup.h"

namespace GenICam::impl {

class document_services;

// The Integer node named by pIndex, or null (logged).
IInteger* resolve_pIndex(const document_services& services, const pugi::xml_node& xml);
// The node named by the child element when it can be read as a boolean (Integer,
// Float, Enumeration, Boolean); null otherwise (logged unless the child is absent).
INode* resolve_xml_node_element_target(const document_services& services, const pugi::xml_node& xml,
                                       const xml_name& element_name);

} // namespace GenICam::impl
