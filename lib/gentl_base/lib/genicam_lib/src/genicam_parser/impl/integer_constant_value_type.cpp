/*
 * Serves an integer parsed once from the Value text during link resolution; reads pass an access
 * check, while writes fail with access_denied whatever the value or flags.
 */
#include "genicam_parser/impl/integer_constant_value_type.h"

namespace GenICam::impl {

integer_constant_value_type::integer_constant_value_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_dependent_cache(services, xml)
{
    parse_valid_value_set(services, xml);
}

void integer_constant_value_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    resolve_limits(services, xml);
    resolve_selected(services, xml);
    // On a parse failure the error is logged and value_ stays 0, so later reads return 0 and not
    // an error.
    if (auto v = parse_int64(get_child_text(xml, "Value")))
        value_ = *v;
    else
        GENICAM_LOG_ERROR("{}. Failed to parse or resolve 'Value' xml element.", describe());
}

expected<int64_t> integer_constant_value_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    return value_;
}

std::error_code integer_constant_value_type::set_val(int64_t, uint32_t)
{
    return make_error_code(engine_error_code::access_denied);
}

} // namespace GenICam::impl
