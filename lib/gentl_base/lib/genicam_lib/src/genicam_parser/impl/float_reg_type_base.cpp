/*
 * Moves a double to and from a device register. A call checks access, asks address_and_length
 * where the register is, and lets accessor_ transfer 4 or 8 bytes, which are converted using the
 * register's byte order. Writes add a range check before the transfer and invalidate the
 * dependents after it. A failure at one step ends the call there.
 */
#include "genicam_parser/impl/float_reg_type_base.h"

#include <cstring>
#include <limits>

#include "genicam_parser/impl/register_bytes.h"
#include "genicam_parser/impl/register_node_support.h"
#include "genicam_parser/impl/xml_child_lookup.h"

namespace GenICam::impl {

float_reg_type_base::float_reg_type_base(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_value(services, xml)
{
    accessor_.init(xml, register_caching_mode(services, xml, CachingMode_t::WriteAround));
    // Only an AccessMode present in the XML is set; otherwise the mode of the base class stays in
    // place.
    if (xml_child_lookup::find(xml, "AccessMode"))
        set_actual_access_mode(get_element_AccessMode(xml));
}

void float_reg_type_base::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    resolve_register_port(*this, accessor_, services, xml);
    register_polling_if_any(*this, get_element_PollingTime(xml));
    resolve_address(services, xml);
}

expected<std::pair<uint64_t, size_t>> float_reg_type_base::access_range(uint32_t flags)
{
    auto al = address_and_length(flags);
    if (!al)
        return make_unexpected(al.error());
    auto [address, length] = *al;
    // Later code relies on this test: the byte buffers hold 8 bytes, and set_val treats a length
    // other than 4 as 8.
    if (length != 4 && length != 8) {
        GENICAM_LOG_ERROR("{}. Invalid length value ({}). For a FloatReg this must be either 4 or 8.", describe(),
                          length);
        return make_unexpected(engine_error_code::index_out_of_range);
    }
    return std::pair{static_cast<uint64_t>(address), static_cast<size_t>(length)};
}

expected<double> float_reg_type_base::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    auto range = access_range(flags);
    if (!range)
        return make_unexpected(range.error());
    std::byte buffer[8]{};
    if (auto ec = accessor_.read(range->first, buffer, range->second, flags))
        return make_unexpected(ec);
    return bits_to_double(accessor_.big_endian(), buffer, range->second);
}

std::error_code float_reg_type_base::set_val(double value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    // A value beyond the register's precision must not turn into an infinity.
    if (auto ec = check_float_value(*this, flags, value))
        return range_check_failed(ec, value);
    auto range = access_range(flags);
    if (!range)
        return range.error();
    std::byte bytes[8];
    if (range->second == 4) {
        // Narrowing rounds to single precision: 0.1 is stored as about 0.100000001.
        uint32_t bits = float_to_bits(accessor_.big_endian(), static_cast<float>(value));
        std::memcpy(bytes, &bits, 4);
    } else {
        uint64_t bits = double_to_bits(accessor_.big_endian(), value);
        std::memcpy(bytes, &bits, 8);
    }
    // Dependents are invalidated only after the write has succeeded; a failed write returns first.
    if (auto ec = accessor_.write(range->first, bytes, range->second, flags))
        return ec;
    invalidate_dependents(true);
    return {};
}

expected<double> float_reg_type_base::get_min(uint32_t)
{
    // lowest() is the most negative number, whereas min() is the smallest positive one. A length
    // other than 8 gets the single-precision limit, about -3.4e38, widened to double without loss.
    return limit_length() == 8 ? std::numeric_limits<double>::lowest()
                               : static_cast<double>(std::numeric_limits<float>::lowest());
}

expected<double> float_reg_type_base::get_max(uint32_t)
{
    return limit_length() == 8 ? std::numeric_limits<double>::max()
                               : static_cast<double>(std::numeric_limits<float>::max());
}

void float_reg_type_base::invalidate_value()
{
    if (!accessor_.has_port())
        return;
    // The range is worked out afresh on each call; if that fails, it is unknown which bytes to
    // drop and the accessor is left alone.
    if (auto al = address_and_length(0))
        accessor_.invalidate(static_cast<uint64_t>(al->first), al->second);
}

} // namespace GenICam::impl
