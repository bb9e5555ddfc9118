/*
 * Keeps a writable integer in memory, starting from the Value text; a write passes the access
 * check and then the value check before it is stored, and dependents are invalidated only on a
 * real change.
 */
#include "genicam_parser/impl/integer_floating_value_type.h"

namespace GenICam::impl {

integer_floating_value_type::integer_floating_value_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_value(services, xml)
{
    parse_valid_value_set(services, xml);
}

void integer_floating_value_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    resolve_limits(services, xml);
    resolve_selected(services, xml);
    auto text = get_child_text(xml, "Value");
    // If parsing fails, value_ is left as it was before resolution and the node remains usable.
    if (auto v = parse_int64(text))
        value_ = *v;
    else
        GENICAM_LOG_ERROR("{}. Failed to parse or resolve 'Value' ('{}') xml element.", describe(), text);
}

expected<int64_t> integer_floating_value_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    return value_;
}

std::error_code integer_floating_value_type::set_val(int64_t value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    if (auto ec = check_integer_value(*this, value, flags))
        return range_check_failed(ec, value);
    // Writing the current value again succeeds without disturbing dependents.
    if (value != value_) {
        value_ = value;
        invalidate_dependents(false);
    }
    return {};
}

} // namespace GenICam::impl
