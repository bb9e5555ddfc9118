/*
 * Presents another node's integer as a boolean, holding only the link and the two integers that
 * stand for on and off. Writes send the matching integer to the linked node and reads translate
 * its value back, with the caller's flags passed along both ways.
 */
#include "genicam_parser/impl/boolean_pValue_type.h"

#include "genicam_parser/impl/dependency_collector.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

boolean_pValue_type::boolean_pValue_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_dependent_cache(services, xml)
{
    on_value_ = parse_int64(get_child_text(xml, "OnValue")).value_or(1);
    off_value_ = parse_int64(get_child_text(xml, "OffValue")).value_or(0);
}

void boolean_pValue_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    value_node_ = find_linked_node(services, xml, "pValue");
    // Registering the dependency ties this node to changes of the node that holds its value.
    if (value_node_)
        depend_on(*value_node_);
    else
        GENICAM_LOG_ERROR("{}. Failed to parse or resolve 'pValue' xml element.", describe());
    selected_.resolve(*this, services, xml);
}

void boolean_pValue_type::collect_value_sources(dependency_collector& collector)
{
    if (value_node_)
        collector.add(value_node_->get_eval(), 0);
}

std::error_code boolean_pValue_type::set_val(bool value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    // Without a linked node, reads and writes fail with not_implemented, but only after the access
    // check has passed.
    if (!value_node_)
        return make_error_code(engine_error_code::not_implemented);
    return set_eval_val(*value_node_, value ? on_value_ : off_value_, flags);
}

expected<bool> boolean_pValue_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    auto v = get_eval_val<long int>(*value_node_, flags);
    if (!v)
        return make_unexpected(v.error());
    if (*v == on_value_)
        return true;
    if (*v == off_value_)
        return false;
    // With the defaults 1 and 0, a linked value of 5 is logged and still reads as true.
    GENICAM_LOG_ERROR("{}. Invalid value for boolean of: '{}' .", describe(), *v);
    return *v != 0;
}

} // namespace GenICam::impl
