/*
 * Serves reads and writes from value_ itself. A write passes the access check and the range check
 * before value_ changes, so a rejected write leaves the old value and tells no dependents.
 */
#include "genicam_parser/impl/float_floating_value_type.h"

#include <cmath>

namespace GenICam::impl {

void float_floating_value_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    resolve_limits(services, xml);
    if (auto v = parse_double(get_child_text(xml, "Value")))
        value_ = *v;
    else
        GENICAM_LOG_ERROR("{}. Failed to parse or resolve 'Value' xml element.", describe());
}

expected<double> float_floating_value_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    return value_;
}

std::error_code float_floating_value_type::set_val(double value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    if (auto ec = check_float_value(*this, flags, value))
        return range_check_failed(ec, value);
    // A NaN always counts as a change.
    if (value != value_ || std::isnan(value)) {
        // Stored before the dependents are invalidated, so one that reads back at once sees the
        // new value. Writing 2.0 over 2.0 skips both steps.
        value_ = value;
        invalidate_dependents(false);
    }
    return {};
}

} // namespace GenICam::impl
