#pragma once
// GenICam::impl::port_reg_interface: the register cache side of a Port, used by
// the IntReg, MaskedIntReg, StructEntry and FloatReg nodes for accesses of at
// most 8 bytes.

#include <cstddef>
#include <cstdint>
#include <system_error>

#include "genicam_parser/genicam_types.h"

namespace GenICam {
class INode;
}

namespace GenICam::impl {

class port_reg_interface {
public:
    virtual std::error_code cached_write(CachingMode_t mode, uint64_t address, const std::byte* data, size_t length,
                                         uint32_t flags) = 0;
    virtual std::error_code cached_read(CachingMode_t mode, uint64_t address, std::byte* buffer, size_t length,
                                        uint32_t flags) = 0;
    virtual void invalidate_range(uint64_t address, uint64_t length) = 0;

protected:
    ~port_reg_interface() = default;
};

// The cache interface of a resolved Port node; null for any other node.
port_reg_interface* to_port_reg_interface(INode* port);

} // namespace GenICam::impl
