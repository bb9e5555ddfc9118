#pragma once
// The CommandValue/pCommandValue pair shared by both Command forms.

#include "genicam_parser/impl/node_base_data.h"
#include "genicam_parser/impl/node_or_const.h"

namespace GenICam::impl {

// Resolves the pair into holder; a linked node gets owner as its dependent.
void resolve_command_value(node_or_const<int64_t>& holder, node_base_data& owner, document_services& services,
                           const pugi::xml_node& xml);

} // namespace GenICam::impl
