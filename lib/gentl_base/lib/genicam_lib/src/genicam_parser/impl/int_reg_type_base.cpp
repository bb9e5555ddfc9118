/*
 * Reads and writes an integer held in 1 to 8 bytes of a register. Both directions check access
 * first, then work out address and length afresh through access_range, and convert between bytes
 * and int64 using the byte order of accessor_ and the sign_ read at construction. The port,
 * selected nodes, polling and address are linked in do_resolve_references, so values can be used
 * only after that step.
 */
#include "genicam_parser/impl/int_reg_type_base.h"

#include "genicam_parser/impl/register_bytes.h"
#include "genicam_parser/impl/register_node_support.h"
#include "genicam_parser/impl/xml_child_lookup.h"

namespace GenICam::impl {

int_reg_type_base::int_reg_type_base(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_value(services, xml)
{
    accessor_.init(xml, register_caching_mode(services, xml, CachingMode_t::WriteThrough));
    // A missing or unreadable Sign gives Unsigned, which affects decoding as well as both limits.
    sign_ = get_element_Sign(xml).value_or(Sign_t::Unsigned);
    // Set only when the element exists, so that a missing AccessMode leaves the base class's mode
    // as it was.
    if (xml_child_lookup::find(xml, "AccessMode"))
        set_actual_access_mode(get_element_AccessMode(xml));
}

void int_reg_type_base::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    resolve_register_port(*this, accessor_, services, xml);
    selected_.resolve(*this, services, xml);
    register_polling_if_any(*this, get_element_PollingTime(xml));
    resolve_address(services, xml);
}

expected<std::pair<uint64_t, size_t>> int_reg_type_base::access_range(uint32_t flags)
{
    auto al = address_and_length(flags);
    if (!al)
        return make_unexpected(al.error());
    auto [address, length] = *al;
    // The length can be computed at run time, so it is checked on every access; it also keeps
    // reads inside the 8-byte buffer in get_val.
    if (length < 1 || length > 8) {
        GENICAM_LOG_ERROR("{}. Invalid Length value={} out of range [1;8].", describe(), length);
        return make_unexpected(engine_error_code::index_out_of_range);
    }
    return std::pair{static_cast<uint64_t>(address), static_cast<size_t>(length)};
}

expected<int64_t> int_reg_type_base::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    auto range = access_range(flags);
    if (!range)
        return make_unexpected(range.error());
    std::byte buffer[8]{};
    if (auto ec = accessor_.read(range->first, buffer, range->second, flags))
        return make_unexpected(ec);
    return bytes_to_int(accessor_.big_endian(), buffer, range->second, sign_ == Sign_t::Signed);
}

std::error_code int_reg_type_base::set_val(int64_t value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    // A value the register cannot hold must not be written cut to its width.
    if (auto ec = check_integer_value(*this, value, flags))
        return range_check_failed(ec, value);
    auto range = access_range(flags);
    if (!range)
        return range.error();
    // The cast keeps the two's-complement pattern: -2 becomes 0xFFFFFFFFFFFFFFFE, whose low two
    // bytes are 0xFFFE.
    auto bytes = uint_to_bytes(accessor_.big_endian(), static_cast<uint64_t>(value), range->second);
    if (auto ec = accessor_.write(range->first, bytes.data(), range->second, flags))
        return ec;
    invalidate_dependents(true);
    return {};
}

expected<int64_t> int_reg_type_base::get_min(uint32_t)
{
    // Limits follow from the width, not from Min or Max elements: a limit_length() of 2 passes 16
    // bits.
    return bitfield_min(8 * limit_length(), sign_ == Sign_t::Signed);
}

expected<int64_t> int_reg_type_base::get_max(uint32_t)
{
    return bitfield_max(8 * limit_length(), sign_ == Sign_t::Signed);
}

void int_reg_type_base::invalidate_value()
{
    if (!accessor_.has_port())
        return;
    // When the address cannot be evaluated, nothing is invalidated and no error is reported.
    if (auto al = address_and_length(0))
        accessor_.invalidate(static_cast<uint64_t>(al->first), al->second);
}

} // namespace GenICam::impl
