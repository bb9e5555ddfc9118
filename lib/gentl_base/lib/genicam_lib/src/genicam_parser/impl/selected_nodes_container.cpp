/*
 * Turns the pSelected texts of one element into node pointers, kept in an array from the
 * document's memory resource, and then links owner and targets. A name that resolves to no node is
 * logged and skipped, so it costs one entry and not the whole list.
 */
#include "genicam_parser/impl/selected_nodes_container.h"

#include "genicam_parser/impl/document_services.h"
#include "genicam_parser/impl/ieval.h"
#include "genicam_parser/impl/xml_child_lookup.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

void selected_nodes_container::resolve(INode& owner, document_services& services, const pugi::xml_node& xml)
{
    std::size_t count = count_children(xml, "pSelected");
    if (count == 0)
        return;
    INode** slots = services.get_memory_resource().allocate_object<INode*>(count);
    std::size_t used = 0;
    for (pugi::xml_node c = xml_child_lookup::find(xml, "pSelected"); c && used < count; c = c.next_sibling("pSelected")) {
        auto text = get_node_text(c);
        if (INode* node = services.find_node(text))
            slots[used++] = node;
        else
            GENICAM_LOG_ERROR("{}. Failed to resolve 'pSelected' xml node contents '{}'.", describe_xml_node(xml),
                              text);
    }
    // The array has a slot for each child, but the span covers just the filled front: three names
    // with one unknown give a span of two.
    nodes_ = {slots, used};
    for (INode* s : nodes_) {
        s->get_eval()->add_selecting_node(&owner);
        owner.get_eval()->add_invalidator_dependent(*s);
    }
}

} // namespace GenICam::impl
