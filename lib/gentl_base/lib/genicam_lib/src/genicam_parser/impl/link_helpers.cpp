#include "genicam_parser/impl/link_helpers.h"

#include "genicam_parser/impl/document_services.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

IInteger* resolve_pIndex(const document_services& services, const pugi::xml_node& xml)
{
    INode* node = services.find_node(get_child_text(xml, "pIndex"));
    if (node && node->get_node_type() == NodeType_t::Integer)
        return static_cast<IInteger*>(node);
    GENICAM_LOG_ERROR("{}. Invalid or no IInteger base 'pIndex' element.", describe_xml_node(xml));
    return nullptr;
}

INode* resolve_xml_node_element_target(const document_services& services, const pugi::xml_node& xml,
                                       const xml_name& element_name)
{
    auto text = get_child_text(xml, element_name);
    if (text.empty())
        return nullptr;
    INode* node = services.find_node(text);
    if (!node) {
        GENICAM_LOG_ERROR("{}. Xml-node '{}', failed to find link target '{}'.", describe_xml_node(xml),
                          element_name.text, text);
        return nullptr;
    }
    switch (node->get_node_type()) {
    case NodeType_t::Integer:
    case NodeType_t::Float:
    case NodeType_t::Enumeration:
    case NodeType_t::Boolean: return node;
    default:
        GENICAM_LOG_ERROR("{}. Xml-node '{}', INode '{}' is not Boolean compatible.", describe_xml_node(xml),
                          element_name.text, text);
        return nullptr;
    }
}

} // namespace GenICam::impl
