/*
 * Keeps a boolean as one of two integers stored in the node itself. The constructor reads the on
 * and off integers, which must happen before resolution picks one of them as the initial value;
 * reads compare the stored integer with both.
 */
#include "genicam_parser/impl/boolean_Value_type.h"

#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

boolean_Value_type::boolean_Value_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_value(services, xml)
{
    on_value_ = parse_int64(get_child_text(xml, "OnValue")).value_or(1);
    off_value_ = parse_int64(get_child_text(xml, "OffValue")).value_or(0);
}

void boolean_Value_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    auto state = parse_bool(get_child_text(xml, "Value"));
    if (!state) {
        GENICAM_LOG_ERROR("{}. Failed to parse or resolve 'Value' xml element.", describe());
        return;
    }
    value_ = *state ? on_value_ : off_value_;
    selected_.resolve(*this, services, xml);
}

std::error_code boolean_Value_type::set_val(bool value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    int64_t v = value ? on_value_ : off_value_;
    // Dependents are invalidated only on a real change, so writing the same state again costs them
    // nothing.
    if (v != value_) {
        value_ = v;
        invalidate_dependents(false);
    }
    return {};
}

expected<bool> boolean_Value_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    if (value_ == on_value_)
        return true;
    if (value_ == off_value_)
        return false;
    // An integer matching neither setting is logged, then read as true unless it is zero.
    GENICAM_LOG_ERROR("{}. Invalid floating_value contents={}.", describe(), value_);
    return value_ != 0;
}

} // namespace GenICam::impl
