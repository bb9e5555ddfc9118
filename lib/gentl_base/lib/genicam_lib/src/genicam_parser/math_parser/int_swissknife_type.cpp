/*
 * Exposes a formula result as a read-only integer node. Reads evaluate the compiled formula in
 * impl_ and convert the result to int64, while writes fail with not_implemented. The formula and
 * its variables are bound in do_resolve_references, so a read before that finds an empty program.
 */
#include "genicam_parser/math_parser/int_swissknife_type.h"

#include <limits>

#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

int_swissknife_type::int_swissknife_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_dependent_cache(services, xml)
{
    set_actual_access_mode(Access_t::RO);
}

void int_swissknife_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    impl_.resolve_converter_references(services, xml, *this);
    selected_.resolve(*this, services, xml);
}

void int_swissknife_type::collect_value_sources(dependency_collector& collector)
{
    // The node's value changes only through its variables, so they are the sources to report.
    impl_.variables().collect_value_sources(collector);
}

// A formula node enforces no access rules of its own: the nodes it reads do.
std::error_code int_swissknife_type::set_val(int64_t, uint32_t)
{
    return make_error_code(engine_error_code::not_implemented);
}

expected<int64_t> int_swissknife_type::get_val(uint32_t flags)
{
    // An empty program, left by a missing or uncompilable Formula, comes back as an error and not
    // as 0.
    return converter::value_as<int64_t>(impl_.evaluate(flags));
}

expected<int64_t> int_swissknife_type::get_min(uint32_t)
{
    // The full int64 range, given without evaluating the formula, so it says nothing about the
    // values the formula can reach.
    return std::numeric_limits<int64_t>::min();
}

expected<int64_t> int_swissknife_type::get_max(uint32_t)
{
    return std::numeric_limits<int64_t>::max();
}

expected<int64_t> int_swissknife_type::get_inc(uint32_t)
{
    return int64_t{1};
}

IntRepresentation_t int_swissknife_type::get_representation()
{
    return get_element_IntRepresentation(xml());
}

std::string_view int_swissknife_type::get_unit()
{
    return get_element_Unit(xml());
}

expected<std::vector<int64_t>> int_swissknife_type::get_valid_value_set(uint32_t)
{
    return make_unexpected(engine_error_code::not_implemented);
}

} // namespace GenICam::impl
