#include "genicam_parser/impl/integer_pIndex_type.h"

#include "genicam_parser/impl/dependency_collector.h"
#include "genicam_parser/impl/link_helpers.h"

namespace GenICam::impl {

integer_pIndex_type::integer_pIndex_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_value(services, xml)
{
    parse_valid_value_set(services, xml);
}

void integer_pIndex_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    index_node_ = resolve_pIndex(services, xml);
    if (!index_node_)
        return;
    depend_on(*index_node_);
    resolve_limits(services, xml);
    resolve_selected(services, xml);
    table_.resolve_references(services, xml, *this, false);
}

void integer_pIndex_type::collect_value_sources(dependency_collector& collector)
{
    for (const auto& e : table_.entries())
        if (e.node)
            collector.add(e.node->get_eval(), 0);
    if (INode* d = table_.default_entry().node)
        collector.add(d->get_eval(), 0);
}

expected<value_eval_indexed::entry*> integer_pIndex_type::selected_entry(uint32_t flags)
{
    if (!index_node_)
        return make_unexpected(engine_error_code::not_implemented);
    auto index = index_node_->get_val(flags);
    if (!index)
        return make_unexpected(index.error());
    return &table_.find_entry(*index);
}

INode* integer_pIndex_type::selected_node(uint32_t flags)
{
    eval_depth_guard guard(index_node_);
    if (guard.too_deep())
        return nullptr;
    auto e = selected_entry(flags);
    return e ? (*e)->node : nullptr;
}

expected<int64_t> integer_pIndex_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    auto e = selected_entry(flags);
    if (!e)
        return make_unexpected(e.error());
    if ((*e)->node)
        return get_eval_val<long int>(*(*e)->node, flags);
    return (*e)->int_value;
}

std::error_code integer_pIndex_type::set_val(int64_t value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    if (auto ec = check_integer_value(*this, value, flags))
        return range_check_failed(ec, value);
    auto e = selected_entry(flags);
    if (!e)
        return e.error();
    if ((*e)->node)
        return set_eval_val(*(*e)->node, value, flags);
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
    INode* n = selected_node(0);
    if (n && n->get_node_type() == NodeType_t::Integer)
        return static_cast<IInteger*>(n)->get_representation();
    return IntRepresentation_t::PureNumber;
}

std::string_view integer_pIndex_type::get_unit()
{
    if (auto u = get_element_Unit(xml_); !u.empty())
        return u;
    INode* n = selected_node(0);
    if (n && n->get_node_type() == NodeType_t::Integer)
        return static_cast<IInteger*>(n)->get_unit();
    return {};
}

expected<int64_t> integer_pIndex_type::fallback_min(uint32_t flags)
{
    if (INode* n = selected_node(flags))
        return get_linked_min_int64(*n, flags);
    return std::numeric_limits<int64_t>::min();
}

expected<int64_t> integer_pIndex_type::fallback_max(uint32_t flags)
{
    if (INode* n = selected_node(flags))
        return get_linked_max_int64(*n, flags);
    return std::numeric_limits<int64_t>::max();
}

expected<int64_t> integer_pIndex_type::fallback_inc(uint32_t flags)
{
    if (INode* n = selected_node(flags))
        return get_linked_inc_int64(*n, flags);
    return int64_t{1};
}

bool integer_pIndex_type::fallback_has_valid_value_set()
{
    return linked_has_valid_value_set(selected_node(0));
}

expected<std::vector<int64_t>> integer_pIndex_type::fallback_valid_value_set(uint32_t flags)
{
    return get_linked_valid_value_set_int64(*this, selected_node(0), flags);
}

} // namespace GenICam::impl
