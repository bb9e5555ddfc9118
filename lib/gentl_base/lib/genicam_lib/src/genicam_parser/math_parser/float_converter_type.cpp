#include "genicam_parser/math_parser/float_converter_type.h"

#include "genicam_parser/impl/dependency_collector.h"
#include "genicam_parser/impl/value_eval.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

namespace {

expected<double> as_double(const expected<math_parser::tValue>& r)
{
    if (!r)
        return make_unexpected(r.error());
    return r->to_double();
}

} // namespace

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
    if (INode* v = impl_.value_node())
        collector.add(v->get_eval(), 0);
}

// No access check of its own: the value node checks the write.
std::error_code float_converter_type::set_val(double value, uint32_t flags)
{
    return impl_.set(math_parser::tValue(value), flags);
}

expected<double> float_converter_type::get_val(uint32_t flags)
{
    return as_double(impl_.get(flags));
}

expected<double> float_converter_type::get_min(uint32_t flags)
{
    return as_double(impl_.get_min(slope_, flags));
}

expected<double> float_converter_type::get_max(uint32_t flags)
{
    return as_double(impl_.get_max(slope_, flags));
}

// A linear converter reports its value node's increment, not converted.
expected<double> float_converter_type::get_inc(uint32_t flags)
{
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
    const auto set = impl_.get_valid_value_set(flags);
    if (!set)
        return make_unexpected(set.error());
    std::vector<double> out;
    out.reserve(set->size());
    for (const auto& v : *set)
        out.push_back(v.to_double());
    return out;
}

} // namespace GenICam::impl
