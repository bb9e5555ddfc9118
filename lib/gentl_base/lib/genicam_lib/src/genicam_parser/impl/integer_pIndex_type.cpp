/*
 * Presents whichever table entry an index node currently selects as one integer. Each read or
 * write looks the entry up again, then either forwards to the node it names or uses the number
 * stored in the entry. Limits, unit and representation come from the element itself first and from
 * the selected node otherwise, so they can change with the index.
 */
#include "genicam_parser/impl/integer_pIndex_type.h"

#include "genicam_parser/impl/link_helpers.h"

namespace GenICam::impl {

integer_pIndex_type::integer_pIndex_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_value(services, xml)
{
    parse_valid_value_set(services, xml);
}

void integer_pIndex_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    IInteger* index = table_.resolve_index(services, xml);
    // Without an index node the limits, selected nodes and table links also stay unresolved.
    if (!index)
        return;
    // Registers the index as a dependency, since a new index value changes which entry this node
    // shows.
    depend_on(*index);
    resolve_limits(services, xml);
    resolve_selected(services, xml);
    table_.resolve_references(services, xml, *this, false);
}

expected<int64_t> integer_pIndex_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    auto e = table_.selected_entry(flags);
    if (!e)
        return make_unexpected(e.error());
    if ((*e)->node)
        return get_eval_val<int64_t>(*(*e)->node, flags);
    return (*e)->int_value;
}

std::error_code integer_pIndex_type::set_val(int64_t value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    if (auto ec = check_integer_value(*this, value, flags))
        return range_check_failed(ec, value);
    auto e = table_.selected_entry(flags);
    if (!e)
        return e.error();
    // The target node's setter decides the result; int_value is not touched on this path.
    if ((*e)->node)
        return set_eval_val(*(*e)->node, value, flags);
    // Only the selected entry changes: with 10 and 20 stored and the second selected, writing 25
    // leaves 10 and 25.
    if ((*e)->int_value != value) {
        (*e)->int_value = value;
        invalidate_dependents(false);
    }
    return {};
}

IntRepresentation_t integer_pIndex_type::get_representation()
{
    if (auto r = parse_IntRepresentation(get_child_text(xml_, "Representation")))
        return *r;
    INode* n = table_.selected_node(0);
    // The type check guards the static_cast, as an entry may link to a node that is not an
    // Integer.
    if (n && n->get_node_type() == NodeType_t::Integer)
        return static_cast<IInteger*>(n)->get_representation();
    return IntRepresentation_t::PureNumber;
}

std::string_view integer_pIndex_type::get_unit()
{
    if (auto u = get_element_Unit(xml_); !u.empty())
        return u;
    INode* n = table_.selected_node(0);
    if (n && n->get_node_type() == NodeType_t::Integer)
        return static_cast<IInteger*>(n)->get_unit();
    return {};
}

expected<int64_t> integer_pIndex_type::fallback_min(uint32_t flags)
{
    // Reached only when the element has no Min or pMin. An entry with a plain number has no node
    // to ask, so the full int64 range applies.
    if (INode* n = table_.selected_node(flags))
        return get_linked_min_int64(*n, flags);
    return std::numeric_limits<int64_t>::min();
}

expected<int64_t> integer_pIndex_type::fallback_max(uint32_t flags)
{
    if (INode* n = table_.selected_node(flags))
        return get_linked_max_int64(*n, flags);
    return std::numeric_limits<int64_t>::max();
}

expected<int64_t> integer_pIndex_type::fallback_inc(uint32_t flags)
{
    if (INode* n = table_.selected_node(flags))
        return get_linked_inc_int64(*n, flags);
    // With no linked node, every integer step is allowed.
    return int64_t{1};
}

// Asked only when the element's own ValidValueSet is empty, so an own set hides that of the linked
// node.
bool integer_pIndex_type::fallback_has_valid_value_set()
{
    return linked_has_valid_value_set(table_.selected_node(0));
}

expected<std::vector<int64_t>> integer_pIndex_type::fallback_valid_value_set(uint32_t flags)
{
    return get_linked_valid_value_set_int64(*this, table_.selected_node(0), flags);
}

} // namespace GenICam::impl
