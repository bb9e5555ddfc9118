/*
 * Presents a computed formula as a floating-point node that can be read but not set. Resolving the
 * references prepares impl_, and each get_val then evaluates the formula through it. Limits are
 * fixed at the whole range of double, as nothing here derives them from the formula, and display
 * properties come straight from the XML element.
 */
#include "genicam_parser/math_parser/float_swissknife_type.h"

#include <limits>

#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

float_swissknife_type::float_swissknife_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_dependent_cache(services, xml)
{
    // Set at construction, in line with set_val, which refuses every write.
    set_actual_access_mode(Access_t::RO);
}

void float_swissknife_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    impl_.resolve_converter_references(services, xml, *this);
}

void float_swissknife_type::collect_value_sources(dependency_collector& collector)
{
    // The sources are those of the formula's variables; unlike a converter, this node has no
    // single value node behind it.
    impl_.variables().collect_value_sources(collector);
}

std::error_code float_swissknife_type::set_val(double, uint32_t)
{
    return make_error_code(engine_error_code::not_implemented);
}

expected<double> float_swissknife_type::get_val(uint32_t flags)
{
    return converter::value_as<double>(impl_.evaluate(flags));
}

expected<double> float_swissknife_type::get_min(uint32_t)
{
    // The most negative double, not the smallest positive one that min() would give.
    return std::numeric_limits<double>::lowest();
}

expected<double> float_swissknife_type::get_max(uint32_t)
{
    return std::numeric_limits<double>::max();
}

expected<double> float_swissknife_type::get_inc(uint32_t)
{
    return make_unexpected(engine_error_code::not_implemented);
}

FloatRepresentation_t float_swissknife_type::get_representation()
{
    return get_element_FloatRepresentation(xml());
}

std::string_view float_swissknife_type::get_unit()
{
    return get_element_Unit(xml());
}

DisplayNotation_t float_swissknife_type::get_display_notation()
{
    return get_element_DisplayNotation(xml());
}

int64_t float_swissknife_type::get_display_precision()
{
    return get_element_DisplayPrecision(xml());
}

expected<std::vector<double>> float_swissknife_type::get_valid_value_set(uint32_t)
{
    return make_unexpected(engine_error_code::not_implemented);
}

} // namespace GenICam::impl
