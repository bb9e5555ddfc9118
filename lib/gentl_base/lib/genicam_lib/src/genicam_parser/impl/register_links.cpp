/*
 * Looks up the node named by pPort and hands it out as an IPort once its type is confirmed.
 */
#include "genicam_parser/impl/register_links.h"

#include "genicam_parser/impl/document_services.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

IPort* resolve_port_interface(const document_services& services, const pugi::xml_node& xml)
{
    auto text = get_child_text(xml, "pPort");
    INode* node = services.find_node(text);
    // The type test must come first, because static_cast checks nothing at run time.
    if (node && node->get_node_type() == NodeType_t::Port)
        return static_cast<IPort*>(node);
    GENICAM_LOG_ERROR("{}. Failed to resolve port '{}'.", describe_xml_node(xml), text);
    return nullptr;
}

} // namespace GenICam::impl
