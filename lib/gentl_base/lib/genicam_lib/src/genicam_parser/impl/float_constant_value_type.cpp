/*
 * Loads the limits and the constant; if the Value text cannot be parsed, an error is logged and
 * value_ stays 0.0.
 */
#include "genicam_parser/impl/float_constant_value_type.h"

namespace GenICam::impl {

void float_constant_value_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    resolve_limits(services, xml);
    if (auto v = parse_double(get_child_text(xml, "Value")))
        value_ = *v;
    else
        GENICAM_LOG_ERROR("{}. Failed to parse 'Value' xml element.", describe());
}

} // namespace GenICam::impl
