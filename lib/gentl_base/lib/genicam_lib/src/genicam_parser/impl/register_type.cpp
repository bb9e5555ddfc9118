/*
 * Implements a register exposed as raw bytes of a caller-chosen length. Accesses evaluate the
 * address, check the length and then go to the Port's plain read and write, not through
 * register_accessor. References must be resolved first, as that step sets up both the address and
 * port_.
 */
#include "genicam_parser/impl/register_type.h"

#include "genicam_parser/impl/register_links.h"
#include "genicam_parser/impl/xml_child_lookup.h"

namespace GenICam::impl {

register_type::register_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_value(services, xml)
{
    // Without the element, the mode left by the base constructor stays in force.
    if (xml_child_lookup::find(xml, "AccessMode"))
        set_actual_access_mode(get_element_AccessMode(xml));
}

void register_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    address_.resolve_references(services, xml, *this);
    port_ = resolve_port_interface(services, xml);
    if (port_)
        depend_on(*port_);
    if (auto period = get_element_PollingTime(xml))
        register_polling(*period);
}

expected<std::pair<int64_t, uint64_t>> register_type::checked_range(size_t length, uint32_t flags)
{
    auto al = address_.eval(flags);
    if (!al)
        return make_unexpected(al.error());
    // Shorter accesses are allowed and begin at the register's start: of 16 bytes, a caller may
    // take 4 but not 20.
    if (al->second < length)
        return make_unexpected(engine_error_code::invalid_parameter);
    return al;
}

std::error_code register_type::get_val(std::byte* buffer, size_t length, uint32_t flags)
{
    // Access is checked before the port here, but after it in set_val, so with both failing a read
    // returns the access error and a write not_implemented.
    if (auto ec = check_access(false, flags))
        return ec;
    if (!port_)
        return make_error_code(engine_error_code::not_implemented);
    auto range = checked_range(length, flags);
    if (!range)
        return range.error();
    auto n = port_->read(static_cast<uint64_t>(range->first), buffer, length, flags);
    return n ? std::error_code{} : n.error();
}

std::error_code register_type::set_val(const std::byte* data, size_t length, uint32_t flags)
{
    if (!port_)
        return make_error_code(engine_error_code::not_implemented);
    if (auto ec = check_access(true, flags))
        return ec;
    auto range = checked_range(length, flags);
    if (!range)
        return range.error();
    if (auto ec = port_->write(static_cast<uint64_t>(range->first), data, length, flags))
        return ec;
    // Reached only after a successful write, so a failed one leaves dependents alone.
    invalidate_dependents(false);
    return {};
}

expected<int64_t> register_type::get_address(uint32_t flags)
{
    return transform_expected(address_.eval(flags), [](const std::pair<int64_t, uint64_t>& al) { return al.first; });
}

expected<int64_t> register_type::get_length(uint32_t flags)
{
    // Until the address is resolved this reports not_implemented instead of asking for a length.
    if (!address_.resolved())
        return make_unexpected(engine_error_code::not_implemented);
    return transform_expected(address_.length(flags), [](uint64_t n) { return static_cast<int64_t>(n); });
}

} // namespace GenICam::impl
