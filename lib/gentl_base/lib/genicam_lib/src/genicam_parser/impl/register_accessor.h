#pragma once
// How a register node reaches its bytes: the Port's register cache with the
// node's caching mode and byte order.

#include <cstddef>
#include <cstdint>

#include <pugixml.hpp>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/genicam_types.h"
#include "genicam_parser/impl/port_reg_interface.h"

namespace GenICam::impl {

class register_accessor {
public:
    register_accessor() = default;
    register_accessor(CachingMode_t mode, bool big_endian) : mode_(mode), big_endian_(big_endian) {}

    // Caching mode from the caller, byte order from the element's Endianess.
    void init(const pugi::xml_node& xml, CachingMode_t mode);
    void reg_interface(INode* port) { port_ = to_port_reg_interface(port); }

    std::error_code read(uint64_t address, std::byte* buffer, size_t n, uint32_t flags) const;
    // 1 <= n <= 8 bytes as an unsigned number in the register's byte order.
    expected<uint64_t> read_uint(uint64_t address, size_t n, uint32_t flags) const;
    std::error_code write(uint64_t address, const std::byte* data, size_t n, uint32_t flags) const;
    std::error_code write_int(uint64_t address, uint64_t value, size_t n, uint32_t flags) const;
    void invalidate(uint64_t address, size_t n) const;

    bool has_port() const noexcept { return port_ != nullptr; }
    bool big_endian() const noexcept { return big_endian_; }
    CachingMode_t caching_mode() const noexcept { return mode_; }

private:
    port_reg_interface* port_ = nullptr;
    CachingMode_t mode_ = CachingMode_t::WriteThrough;
    bool big_endian_ = true;
};

} // namespace GenICam::impl
