/*
 * Translates between the integer held by the linked node and the EnumEntry objects built from the
 * XML. Construction builds the entries; do_resolve_references then sets the link that reads and
 * writes go through. Reads run the access check, fetch the integer and, for get_selected_entry,
 * look up its entry, while a selection tests the entry and writes its number to the link.
 */
#include "genicam_parser/impl/enumeration_pValue_type.h"

#include "genicam_parser/impl/dependency_collector.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

enumeration_pValue_type::enumeration_pValue_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_dependent_cache(services, xml)
{
    entries_.build(services, xml);
    polling_time_ = get_element_PollingTime(xml);
}

void enumeration_pValue_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    value_node_ = find_linked_node(services, xml, "pValue");
    // Without a link the node stays in the document; reads and selections that pass their checks
    // then answer not_implemented.
    if (value_node_)
        depend_on(*value_node_);
    else
        GENICAM_LOG_ERROR("{}. Failed to parse/resolve 'pValue' xml element.", describe());
    entries_.resolve(*this);
    selected_.resolve(*this, services, xml);
}

void enumeration_pValue_type::collect_value_sources(dependency_collector& collector)
{
    if (value_node_)
        collector.add(value_node_->get_eval(), 0);
}

std::error_code enumeration_pValue_type::set_selected_entry(IEnumEntry* entry, uint32_t flags)
{
    if (!entry)
        return make_error_code(engine_error_code::enum_entry_not_found);
    // The owner's write check sits inside test_entry, so there is no separate check_access call
    // here.
    if (auto ec = enumeration_entries::test_entry(*this, *entry, flags))
        return ec;
    if (!value_node_)
        return make_error_code(engine_error_code::not_implemented);
    return set_eval_val(*value_node_, entry->get_value(), flags);
}

expected<IEnumEntry*> enumeration_pValue_type::get_selected_entry(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    auto v = get_eval_val<long int>(*value_node_, flags);
    if (!v)
        return make_unexpected(v.error());
    if (IEnumEntry* e = entries_.find_entry_by_value(*v))
        return e;
    // The linked node may hold a number no entry has: with entries 0 and 1 and a value of 5, this
    // fails while get_int_val returns 5.
    GENICAM_LOG_ERROR("{}. Failed to find EnumEntry corresponding to current value={}.", describe(), *v);
    return make_unexpected(engine_error_code::enum_entry_not_found);
}

expected<int64_t> enumeration_pValue_type::get_int_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    return get_eval_val<long int>(*value_node_, flags);
}

} // namespace GenICam::impl
