/*
 * Reads one EnumEntry from its XML. The integer value is parsed once in the constructor, while the
 * less used elements are looked up in xml_ on each call.
 */
#include "genicam_parser/impl/enum_entry_type.h"

#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

enum_entry_type::enum_entry_type(document_services& services, const pugi::xml_node& xml, unsigned int index)
    : node_base_impl_dependent_cache(services, xml), index_(index)
{
    // If this fails the entry keeps value 0, and a lookup by value 0 can match it.
    if (auto v = parse_int64(get_child_text(xml, "Value")))
        value_ = *v;
    else
        GENICAM_LOG_ERROR("{}. Failed to parse 'Value' xml node.", describe());
}

std::optional<double> enum_entry_type::get_numeric_value()
{
    // An empty result makes find_entry_nearest fall back to the integer value.
    return parse_double(get_child_text(xml_, "NumericValue"));
}

bool enum_entry_type::is_self_clearing()
{
    return parse_YesNo(get_child_text(xml_, "IsSelfClearing")) == YesNo_t::Yes;
}

std::string_view enum_entry_type::get_symbolic()
{
    return get_child_text(xml_, "Symbolic");
}

} // namespace GenICam::impl
