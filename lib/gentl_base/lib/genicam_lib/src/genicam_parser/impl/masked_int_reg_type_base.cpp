#include "genicam_parser/impl/masked_int_reg_type_base.h"

#include "genicam_parser/impl/register_bytes.h"
#include "genicam_parser/impl/register_node_support.h"
#include "genicam_parser/impl/xml_child_lookup.h"

namespace GenICam::impl {

masked_int_reg_type_base::masked_int_reg_type_base(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_value(services, xml)
{
    accessor_.init(xml, get_element_Cachable(xml).value_or(CachingMode_t::WriteThrough));
    if (auto n = parse_nonzero_uint64(get_child_text(xml, "Length")))
        length_ = *n <= 8 ? *n : 4;
    else
        GENICAM_LOG_ERROR("{}. Failed to parse 'Length' XML element.", describe());
    sign_ = get_element_Sign(xml).value_or(Sign_t::Unsigned);
    field_ = bitfield(xml, accessor_.big_endian(), length_);
    if (xml_child_lookup::find(xml, "AccessMode"))
        set_actual_access_mode(get_element_AccessMode(xml));
}

void masked_int_reg_type_base::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    resolve_register_port(*this, accessor_, services, xml);
    selected_.resolve(*this, services, xml);
    register_polling_if_any(*this, get_element_PollingTime(xml));
    resolve_address(services, xml);
}

expected<int64_t> masked_int_reg_type_base::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    auto a = address(flags);
    if (!a)
        return make_unexpected(a.error());
    auto reg = accessor_.read_uint(static_cast<uint64_t>(*a), length_, flags);
    if (!reg)
        return make_unexpected(reg.error());
    return field_.extract(sign_, *reg);
}

std::error_code masked_int_reg_type_base::set_val(int64_t value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    // Bits beyond the field would be dropped silently; refuse such values.
    if (auto ec = check_integer_value(*this, value, flags))
        return range_check_failed(ec, value);
    auto a = address(flags);
    if (!a)
        return a.error();
    auto reg = accessor_.read_uint(static_cast<uint64_t>(*a), length_, flags);
    if (!reg)
        return reg.error();
    uint64_t updated = field_.insert(static_cast<uint64_t>(value), *reg);
    if (auto ec = accessor_.write_int(static_cast<uint64_t>(*a), updated, length_, flags))
        return ec;
    invalidate_dependents(true);
    return {};
}

expected<int64_t> masked_int_reg_type_base::get_min(uint32_t)
{
    return bitfield_min(static_cast<uint64_t>(field_.width()), sign_ == Sign_t::Signed);
}

expected<int64_t> masked_int_reg_type_base::get_max(uint32_t)
{
    return bitfield_max(static_cast<uint64_t>(field_.width()), sign_ == Sign_t::Signed);
}

void masked_int_reg_type_base::invalidate_value()
{
    if (!accessor_.has_port())
        return;
    if (auto a = address(0))
        accessor_.invalidate(static_cast<uint64_t>(*a), length_);
}

} // namespace GenICam::impl
