/*
 * Presents a converter as a floating-point node by passing value, limit and value-set calls to
 * impl_ and turning the results into double. References have to be resolved before those calls can
 * use the formulas. The slope is read once at construction and picks how limits are derived, while
 * the display properties are read from the XML element on each call.
 */
#include "genicam_parser/math_parser/float_converter_type.h"

#include "genicam_parser/impl/value_eval.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

float_converter_type::float_converter_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_dependent_cache(services, xml), slope_(get_element_Slope(xml))
{
}

void float_converter_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    impl_.resolve_converter_references(services, xml, *this);
}

void float_converter_type::collect_value_sources(dependency_collector& collector)
{
    impl_.collect_value_sources(collector);
}

// No access check of its own: the value node checks the write.
std::error_code float_converter_type::set_val(double value, uint32_t flags)
{
    // Wrapped as a double, so FormulaTo starts from a floating-point value.
    return impl_.set(math_parser::tValue(value), flags);
}

expected<double> float_converter_type::get_val(uint32_t flags)
{
    return converter::value_as<double>(impl_.get(flags));
}

expected<double> float_converter_type::get_min(uint32_t flags)
{
    // With a decreasing slope this is the value node's maximum after conversion.
    return converter::value_as<double>(impl_.get_min(slope_, flags));
}

expected<double> float_converter_type::get_max(uint32_t flags)
{
    return converter::value_as<double>(impl_.get_max(slope_, flags));
}

// A linear converter reports its value node's increment, not converted.
expected<double> float_converter_type::get_inc(uint32_t flags)
{
    // With a value node increment of 4 and a FormulaFrom that halves, the answer is 4, not 2.
    // Without a linear mark or a value node there is no increment to report.
    if (get_element_IsLinear(xml()) != YesNo_t::Yes || !impl_.value_node())
        return make_unexpected(engine_error_code::not_implemented);
    return get_linked_inc_double(*impl_.value_node(), flags);
}

FloatRepresentation_t float_converter_type::get_representation()
{
    return get_element_FloatRepresentation(xml());
}

std::string_view float_converter_type::get_unit()
{
    return get_element_Unit(xml());
}

DisplayNotation_t float_converter_type::get_display_notation()
{
    return get_element_DisplayNotation(xml());
}

int64_t float_converter_type::get_display_precision()
{
    return get_element_DisplayPrecision(xml());
}

expected<std::vector<double>> float_converter_type::get_valid_value_set(uint32_t flags)
{
    return impl_.get_valid_value_set<double>(flags);
}

} // namespace GenICam::impl
