/*
 * Forwards register accesses to the Port's cache, adding the node's caching mode, and converts
 * between numbers and register bytes on the way. The integer forms build on the raw read and
 * write, which need a port set by reg_interface and return invalid_document without one.
 */
#include "genicam_parser/impl/register_accessor.h"

#include <algorithm>

#include "genicam_parser/impl/register_bytes.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

void register_accessor::init(const pugi::xml_node& xml, CachingMode_t mode)
{
    mode_ = mode;
    big_endian_ = get_element_Endianess(xml) == Endianess_t::BigEndian;
}

std::error_code register_accessor::read(uint64_t address, std::byte* buffer, size_t n, uint32_t flags) const
{
    if (!port_)
        return make_error_code(engine_error_code::invalid_document);
    return port_->cached_read(mode_, address, buffer, n, flags);
}

expected<uint64_t> register_accessor::read_uint(uint64_t address, size_t n, uint32_t flags) const
{
    // Keeps the access within the 8-byte buffer: n = 0 becomes 1 and n = 12 becomes 8.
    n = std::clamp<size_t>(n, 1, 8);
    std::byte buffer[8]{};
    if (auto ec = read(address, buffer, n, flags))
        return make_unexpected(ec);
    // No sign extension here: bytes ff fe read big endian with n = 2 give 65534, not -2.
    return static_cast<uint64_t>(bytes_to_int(big_endian_, buffer, n, false));
}

std::error_code register_accessor::write(uint64_t address, const std::byte* data, size_t n, uint32_t flags) const
{
    if (!port_)
        return make_error_code(engine_error_code::invalid_document);
    return port_->cached_write(mode_, address, data, n, flags);
}

std::error_code register_accessor::write_int(uint64_t address, uint64_t value, size_t n, uint32_t flags) const
{
    n = std::clamp<size_t>(n, 1, 8);
    // Only the n low bytes survive: 0x1234 with n = 1 writes 34, with no error for the lost part.
    auto bytes = uint_to_bytes(big_endian_, value, n);
    return write(address, bytes.data(), n, flags);
}

void register_accessor::invalidate(uint64_t address, size_t n) const
{
    // With no port there is no cache to invalidate, so this is silently a no-op.
    if (port_)
        port_->invalidate_range(address, n);
}

} // namespace GenICam::impl
