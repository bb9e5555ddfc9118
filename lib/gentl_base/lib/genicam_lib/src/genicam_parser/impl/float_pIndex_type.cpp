/*
 * Reads and writes go to the table entry picked by the index: an entry with a node passes the call
 * on to that node, an entry without one holds a double of its own. Unit, representation and
 * display settings come first from this node's own XML, then from the selected node if it is a
 * Float, then from a fixed default. The limit fallbacks ask the selected node too.
 */
#include "genicam_parser/impl/float_pIndex_type.h"

#include <cmath>

#include "genicam_parser/impl/link_helpers.h"

namespace GenICam::impl {

void float_pIndex_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    IInteger* index = table_.resolve_index(services, xml);
    // Without an index node no entry can be picked, so neither the limits nor the table are
    // resolved.
    if (!index)
        return;
    // The index decides which entry is read, so a change of the index changes this node's value
    // too.
    depend_on(*index);
    resolve_limits(services, xml);
    table_.resolve_references(services, xml, *this, true);
}

IFloat* float_pIndex_type::selected_float()
{
    INode* n = table_.selected_node(0);
    // The type test must come before the cast, as the IFloat methods are valid only on a Float
    // node.
    return n && n->get_node_type() == NodeType_t::Float ? static_cast<IFloat*>(n) : nullptr;
}

expected<double> float_pIndex_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    auto e = table_.selected_entry(flags);
    if (!e)
        return make_unexpected(e.error());
    if ((*e)->node)
        return get_eval_val<double>(*(*e)->node, flags);
    return (*e)->float_value;
}

std::error_code float_pIndex_type::set_val(double value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    if (auto ec = check_float_value(*this, flags, value))
        return range_check_failed(ec, value);
    auto e = table_.selected_entry(flags);
    if (!e)
        return e.error();
    if ((*e)->node)
        return set_eval_val(*(*e)->node, value, flags);
    // The number is kept in the entry, not in the node: writing 3.0 changes the selected entry and
    // leaves the others as they were.
    if ((*e)->float_value != value || std::isnan(value)) {
        (*e)->float_value = value;
        invalidate_dependents(false);
    }
    return {};
}

FloatRepresentation_t float_pIndex_type::get_representation()
{
    if (auto r = parse_FloatRepresentation(get_child_text(xml_, "Representation")))
        return *r;
    if (IFloat* f = selected_float())
        return f->get_representation();
    return FloatRepresentation_t::PureNumber;
}

std::string_view float_pIndex_type::get_unit()
{
    if (auto u = get_element_Unit(xml_); !u.empty())
        return u;
    if (IFloat* f = selected_float())
        return f->get_unit();
    return {};
}

DisplayNotation_t float_pIndex_type::get_display_notation()
{
    if (auto n = parse_DisplayNotation(get_child_text(xml_, "DisplayNotation")))
        return *n;
    if (IFloat* f = selected_float())
        return f->get_display_notation();
    return DisplayNotation_t::Automatic;
}

int64_t float_pIndex_type::get_display_precision()
{
    if (auto p = parse_int64(get_child_text(xml_, "DisplayPrecision")))
        return *p;
    if (IFloat* f = selected_float())
        return f->get_display_precision();
    return 6;
}

expected<double> float_pIndex_type::fallback_min(uint32_t flags)
{
    if (INode* n = table_.selected_node(flags))
        return get_linked_min_double(*n, flags);
    // With no linked node there is nothing to ask, so the full range of double applies. lowest()
    // is the most negative double; min() would be the smallest positive one.
    return std::numeric_limits<double>::lowest();
}

expected<double> float_pIndex_type::fallback_max(uint32_t flags)
{
    if (INode* n = table_.selected_node(flags))
        return get_linked_max_double(*n, flags);
    return std::numeric_limits<double>::max();
}

expected<double> float_pIndex_type::fallback_inc(uint32_t flags)
{
    if (INode* n = table_.selected_node(flags))
        return get_linked_inc_double(*n, flags);
    return make_unexpected(engine_error_code::not_implemented);
}

bool float_pIndex_type::fallback_has_valid_value_set()
{
    return linked_has_valid_value_set(table_.selected_node(0));
}

expected<std::vector<double>> float_pIndex_type::fallback_valid_value_set(uint32_t flags)
{
    return get_linked_valid_value_set_double(*this, table_.selected_node(0), flags);
}

} // namespace GenICam::impl
