/*
 * Reads and writes one bit field as an integer, with the register's location taken from the parent
 * element. A read passes the access check, gets the range, fetches the register through the
 * accessor and cuts out the field. A write also checks the value, then reads the whole register,
 * replaces the field's bits and writes all of it back. The constructor must set up the accessor
 * before do_resolve_references gives it a port.
 */
#include "genicam_parser/impl/struct_entry_type.h"

#include "genicam_parser/impl/bitfield.h"
#include "genicam_parser/impl/register_bytes.h"
#include "genicam_parser/impl/register_node_support.h"

namespace GenICam::impl {

struct_entry_type::struct_entry_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_value(services, xml), register_xml_(xml.parent())
{
    // The entry's own Cachable wins over the parent's, and if neither parses the register is not
    // cached.
    CachingMode_t mode = CachingMode_t::NoCache;
    if (auto m = parse_CachingMode(get_child_text(xml, "Cachable")))
        mode = *m;
    else if (auto pm = parse_CachingMode(get_child_text(register_xml_, "Cachable")))
        mode = *pm;
    accessor_.init(register_xml_, mode);
    sign_ = get_element_Sign(xml).value_or(Sign_t::Unsigned);
    auto access = parse_Access(get_child_text(xml, "AccessMode"));
    if (!access)
        access = parse_Access(get_child_text(register_xml_, "AccessMode"));
    if (access)
        set_actual_access_mode(*access);
    bit_range_ = get_element_bit_range(xml);
}

void struct_entry_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    address_.resolve_references(services, register_xml_, *this);
    resolve_register_port(*this, accessor_, services, register_xml_);
    selected_.resolve(*this, services, register_xml_);
    // Polling looks at the entry first and at the parent second, while address, port and pSelected
    // are taken from the parent alone.
    auto polling = get_element_PollingTime(xml);
    if (!polling)
        polling = get_element_PollingTime(register_xml_);
    register_polling_if_any(*this, polling);
}

expected<std::pair<uint64_t, size_t>> struct_entry_type::access_range(uint32_t flags)
{
    auto al = address_.eval(flags);
    if (!al)
        return make_unexpected(al.error());
    auto [address, length] = *al;
    // The register is handled as a single uint64_t, so more than 8 bytes would not fit and 0 bytes
    // would hold no field.
    if (length < 1 || length > 8) {
        GENICAM_LOG_ERROR("{}. Invalid Length value={} out of range [1;8].", describe(), length);
        return make_unexpected(engine_error_code::index_out_of_range);
    }
    return std::pair{static_cast<uint64_t>(address), static_cast<size_t>(length)};
}

expected<int64_t> struct_entry_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    auto range = access_range(flags);
    if (!range)
        return make_unexpected(range.error());
    auto reg = accessor_.read_uint(range->first, range->second, flags);
    if (!reg)
        return make_unexpected(reg.error());
    // Built for each read because the place of the bits depends on the byte order and on the
    // length just evaluated.
    return bitfield(bit_range_, accessor_.big_endian(), range->second).extract(sign_, *reg);
}

std::error_code struct_entry_type::set_val(int64_t value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    // A value outside the field's limits is refused before the device is touched, unless the flags
    // carry no_value_checks.
    if (auto ec = check_integer_value(*this, value, flags))
        return range_check_failed(ec, value);
    auto range = access_range(flags);
    if (!range)
        return range.error();
    // Other entries share this register, so their bits have to be read and written back unchanged.
    // For a field on the upper four bits of a one-byte register, 0xA5 and the value 3 give 0x35.
    // If the read fails, nothing is written.
    auto reg = accessor_.read_uint(range->first, range->second, flags);
    if (!reg)
        return reg.error();
    uint64_t updated =
        bitfield(bit_range_, accessor_.big_endian(), range->second).insert(static_cast<uint64_t>(value), *reg);
    if (auto ec = accessor_.write_int(range->first, updated, range->second, flags))
        return ec;
    invalidate_dependents(true);
    return {};
}

expected<int64_t> struct_entry_type::get_min(uint32_t)
{
    // Width and sign alone fix the limits, so no device access is needed and the flags are
    // ignored.
    return bitfield_min(bitfield_width(bit_range_), sign_ == Sign_t::Signed);
}

expected<int64_t> struct_entry_type::get_max(uint32_t)
{
    return bitfield_max(bitfield_width(bit_range_), sign_ == Sign_t::Signed);
}

void struct_entry_type::invalidate_value()
{
    if (!accessor_.has_port())
        return;
    // The accessor drops cached bytes by range, so the address must be evaluated first.
    if (auto al = address_.eval(0))
        accessor_.invalidate(static_cast<uint64_t>(al->first), al->second);
}

} // namespace GenICam::impl
