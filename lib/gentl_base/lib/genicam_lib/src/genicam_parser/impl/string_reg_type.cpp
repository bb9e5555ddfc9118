/*
 * Reads and writes text at a register whose address and length are evaluated for each access.
 * get_val and set_val check the access mode, get the range from access_range and then go through
 * the cache, which also holds the port. The string_raw flag turns off the NUL handling in both
 * directions. do_resolve_references has to run first, since it supplies the address and the port.
 */
#include "genicam_parser/impl/string_reg_type.h"

#include <algorithm>

#include "genicam_parser/impl/register_links.h"
#include "genicam_parser/impl/xml_child_lookup.h"

namespace GenICam::impl {

string_reg_type::string_reg_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_value(services, xml), cache_(get_element_Cachable(xml).value_or(CachingMode_t::WriteThrough))
{
    if (xml_child_lookup::find(xml, "AccessMode"))
        set_actual_access_mode(get_element_AccessMode(xml));
}

void string_reg_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    address_.resolve_references(services, xml, *this);
    if (IPort* port = resolve_port_interface(services, xml)) {
        depend_on(*port);
        cache_.set_port(port);
    }
    if (auto period = get_element_PollingTime(xml))
        register_polling(*period);
}

expected<std::pair<uint64_t, size_t>> string_reg_type::access_range(uint32_t flags)
{
    auto al = address_.eval(flags);
    if (!al)
        return make_unexpected(al.error());
    // The length is cut while still 64 bits wide, before the cast to size_t: 100000 becomes 65536.
    return std::pair{static_cast<uint64_t>(al->first), static_cast<size_t>(std::min(al->second, max_length))};
}

expected<std::string> string_reg_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    auto range = access_range(flags);
    if (!range)
        return make_unexpected(range.error());
    auto text = cache_.read(range->first, range->second, flags);
    if (!text || (flags & eval_flags::string_raw))
        return text;
    // The text ends at the first NUL, so the bytes "ab\0cd" read as "ab". Without a NUL the whole
    // register is text.
    if (auto nul = text->find('\0'); nul != std::string::npos)
        text->resize(nul);
    return text;
}

std::error_code string_reg_type::set_val(std::string_view text, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    auto range = access_range(flags);
    if (!range)
        return range.error();
    const size_t length = range->second;
    if (text.size() > length)
        return make_error_code(engine_error_code::value_out_of_range);
    std::string bytes(text);
    const bool raw = flags & eval_flags::string_raw;
    // A terminator is added when the text has none and there is room: "abc" in an 8-byte register
    // goes out as 4 bytes, while 8 characters go out as they are. An empty text becomes a single
    // NUL, because a write of zero bytes would leave the old text in place.
    if (!raw && (bytes.empty() || (bytes.find('\0') == std::string::npos && bytes.size() < length)))
        bytes.push_back('\0');
    if (auto ec = cache_.write(range->first, bytes.size(), bytes.data(), flags))
        return ec;
    // Reached only after the write succeeded; the node's own entry was already handled by
    // cache_.write.
    invalidate_dependents(false);
    return {};
}

expected<int64_t> string_reg_type::get_max_length(uint32_t flags)
{
    if (!address_.resolved())
        return make_unexpected(engine_error_code::not_implemented);
    return transform_expected(address_.length(flags),
                              [](uint64_t n) { return static_cast<int64_t>(std::min(n, max_length)); });
}

} // namespace GenICam::impl
