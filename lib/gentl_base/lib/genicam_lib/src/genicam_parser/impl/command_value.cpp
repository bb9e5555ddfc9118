/*
 * Resolves a command's value from either a constant or a linked node, on behalf of both Command
 * forms. A failure is only logged, so callers must check present() before they evaluate the
 * holder.
 */
#include "genicam_parser/impl/command_value.h"

namespace GenICam::impl {

void resolve_command_value(node_or_const<int64_t>& holder, node_base_data& owner, document_services& services,
                           const pugi::xml_node& xml)
{
    if (!holder.resolve(services, xml, "CommandValue", "pCommandValue", *owner.get_inode()))
        GENICAM_LOG_ERROR("{}. Failed to parse contents of 'CommandValue'/'pCommandValue' xml node.",
                          owner.describe());
}

} // namespace GenICam::impl
