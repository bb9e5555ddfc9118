/*
 * Keeps an Enumeration's current choice as a plain integer and maps it to an entry on demand. The
 * constructor builds the entries, do_resolve_references then reads the initial value and links
 * entries and selected nodes, and the getters and setter work after that.
 */
#include "genicam_parser/impl/enumeration_Value_type.h"

#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

enumeration_Value_type::enumeration_Value_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_value(services, xml)
{
    entries_.build(services, xml);
    polling_time_ = get_element_PollingTime(xml);
}

void enumeration_Value_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    if (auto v = parse_int64(get_child_text(xml, "Value")))
        value_ = *v;
    else
        GENICAM_LOG_ERROR("{}. Failed to parse 'Value' xml element.", describe());
    entries_.resolve(*this);
    selected_.resolve(*this, services, xml);
}

void enumeration_Value_type::collect_value_sources(dependency_collector&) {}

std::error_code enumeration_Value_type::set_selected_entry(IEnumEntry* entry, uint32_t flags)
{
    // Lets a caller pass on the null of a failed find_entry lookup.
    if (!entry)
        return make_error_code(engine_error_code::enum_entry_not_found);
    if (auto ec = enumeration_entries::test_entry(*this, *entry, flags))
        return ec;
    int64_t v = entry->get_value();
    if (v != value_) {
        // The integer is stored, not the entry: if two entries share a value, choosing the second
        // reads back as the first.
        value_ = v;
        invalidate_dependents(false);
    }
    return {};
}

expected<IEnumEntry*> enumeration_Value_type::get_selected_entry(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    if (IEnumEntry* e = entries_.find_entry_by_value(value_))
        return e;
    // Reached when no entry has the held value, for example 5 with entries 0 and 1; get_int_val
    // still returns the 5.
    GENICAM_LOG_ERROR("{}. Failed to find EnumEntry corresponding to current value={}.", describe(), value_);
    return make_unexpected(engine_error_code::enum_entry_not_found);
}

expected<int64_t> enumeration_Value_type::get_int_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    return value_;
}

} // namespace GenICam::impl
