#include "genicam_parser/impl/integer_pValue_type.h"

#include "genicam_parser/impl/dependency_collector.h"

namespace GenICam::impl {

integer_pValue_type::integer_pValue_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_dependent_cache(services, xml)
{
    parse_valid_value_set(services, xml);
}

void integer_pValue_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    resolve_limits(services, xml);
    resolve_selected(services, xml);
    auto text = get_child_text(xml, "pValue");
    value_node_ = services.find_node(text);
    if (value_node_)
        depend_on(*value_node_);
    else
        GENICAM_LOG_ERROR("{}. Failed to parse or resolve 'pValue' ('{}') xml element.", describe(), text);
}

void integer_pValue_type::collect_value_sources(dependency_collector& collector)
{
    if (value_node_)
        collector.add(value_node_->get_eval(), 0);
}

expected<int64_t> integer_pValue_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    return get_eval_val<long int>(*value_node_, flags);
}

std::error_code integer_pValue_type::set_val(int64_t value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    if (auto ec = check_integer_value(*this, value, flags))
        return range_check_failed(ec, value);
    if (!value_node_)
        return make_error_code(engine_error_code::not_implemented);
    return set_eval_val(*value_node_, value, flags);
}

expected<int64_t> integer_pValue_type::fallback_min(uint32_t flags)
{
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    return get_linked_min_int64(*value_node_, flags);
}

expected<int64_t> integer_pValue_type::fallback_max(uint32_t flags)
{
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    return get_linked_max_int64(*value_node_, flags);
}

expected<int64_t> integer_pValue_type::fallback_inc(uint32_t flags)
{
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    return get_linked_inc_int64(*value_node_, flags);
}

bool integer_pValue_type::fallback_has_valid_value_set()
{
    return linked_has_valid_value_set(value_node_);
}

expected<std::vector<int64_t>> integer_pValue_type::fallback_valid_value_set(uint32_t flags)
{
    return get_linked_valid_value_set_int64(*this, value_node_, flags);
}

} // namespace GenICam::impl
