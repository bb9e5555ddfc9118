/*
 * Forwards a Float to the node named by pValue. Reads and writes run this node's own access check
 * first and then use the linked node's value; writes also check the range in between. The limit
 * fallbacks ask the linked node as well.
 */
#include "genicam_parser/impl/float_pValue_type.h"

#include "genicam_parser/impl/dependency_collector.h"

namespace GenICam::impl {

void float_pValue_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    resolve_limits(services, xml);
    value_node_ = services.find_node(get_child_text(xml, "pValue"));
    // A missing link is logged and resolving goes on; value_node_ stays null, which the value and
    // limit methods below answer with not_implemented.
    if (value_node_)
        depend_on(*value_node_);
    else
        GENICAM_LOG_ERROR("{}. Failed to parse or resolve 'pValue' xml element.", describe());
}

void float_pValue_type::collect_value_sources(dependency_collector& collector)
{
    if (value_node_)
        collector.add(value_node_->get_eval(), 0);
}

expected<double> float_pValue_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    return get_eval_val<double>(*value_node_, flags);
}

std::error_code float_pValue_type::set_val(double value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    // Checked through this node before the link is used, so a rejected value does not reach the
    // linked node.
    if (auto ec = check_float_value(*this, flags, value))
        return range_check_failed(ec, value);
    if (!value_node_)
        return make_error_code(engine_error_code::not_implemented);
    // No value is stored here, so there is no invalidate_dependents call as in a Float that holds
    // its own number.
    return set_eval_val(*value_node_, value, flags);
}

expected<double> float_pValue_type::fallback_min(uint32_t flags)
{
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    return get_linked_min_double(*value_node_, flags);
}

expected<double> float_pValue_type::fallback_max(uint32_t flags)
{
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    return get_linked_max_double(*value_node_, flags);
}

expected<double> float_pValue_type::fallback_inc(uint32_t flags)
{
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    return get_linked_inc_double(*value_node_, flags);
}

bool float_pValue_type::fallback_has_valid_value_set()
{
    // The pointer is passed as it is, so a null link is left to the helper.
    return linked_has_valid_value_set(value_node_);
}

expected<std::vector<double>> float_pValue_type::fallback_valid_value_set(uint32_t flags)
{
    return get_linked_valid_value_set_double(*this, value_node_, flags);
}

} // namespace GenICam::impl
