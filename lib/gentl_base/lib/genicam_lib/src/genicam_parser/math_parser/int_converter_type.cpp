/*
 * Presents a converter as an integer node by passing reads, writes and bounds to impl_ and turning
 * its results into int64 with value_as. References are resolved in a separate step after
 * construction, and reads and writes rely on it.
 */
#include "genicam_parser/math_parser/int_converter_type.h"

#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

// The slope is read once and kept for both bounds, unlike the representation and the unit, which
// are looked up in the XML on each call.
int_converter_type::int_converter_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_dependent_cache(services, xml), slope_(get_element_Slope(xml))
{
}

void int_converter_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    impl_.resolve_converter_references(services, xml, *this);
    selected_.resolve(*this, services, xml);
}

void int_converter_type::collect_value_sources(dependency_collector& collector)
{
    impl_.collect_value_sources(collector);
}

// No access check of its own: the value node checks the write.
std::error_code int_converter_type::set_val(int64_t value, uint32_t flags)
{
    // Wrapped as an integer tValue, so the value enters as an integer and not as a double.
    return impl_.set(math_parser::tValue(value), flags);
}

expected<int64_t> int_converter_type::get_val(uint32_t flags)
{
    return converter::value_as<int64_t>(impl_.get(flags));
}

expected<int64_t> int_converter_type::get_min(uint32_t flags)
{
    return converter::value_as<int64_t>(impl_.get_min(slope_, flags));
}

expected<int64_t> int_converter_type::get_max(uint32_t flags)
{
    return converter::value_as<int64_t>(impl_.get_max(slope_, flags));
}

expected<int64_t> int_converter_type::get_inc(uint32_t)
{
    // Fixed at 1 whatever the formulas do; neither the XML nor impl_ is asked.
    return int64_t{1};
}

IntRepresentation_t int_converter_type::get_representation()
{
    return get_element_IntRepresentation(xml());
}

std::string_view int_converter_type::get_unit()
{
    return get_element_Unit(xml());
}

expected<std::vector<int64_t>> int_converter_type::get_valid_value_set(uint32_t flags)
{
    return impl_.get_valid_value_set<int64_t>(flags);
}

} // namespace GenICam::impl
