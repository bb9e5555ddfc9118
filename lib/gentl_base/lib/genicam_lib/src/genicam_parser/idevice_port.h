#pragma once
// GenICam::IDevicePort: the device access a document's Port is bound to.
// Implemented outside the engine (GenTL module ports, in-memory register maps).
// The Port calls it from several threads at once.

#include <cstddef>
#include <cstdint>

#include "genicam_parser/genicam_error.h"

namespace GenICam {

class IDevicePort {
public:
    virtual ~IDevicePort() = default;
    // flags are the caller's evaluation flags; a device port may ignore them.
    virtual expected<size_t> read(uint64_t address, void* buffer, size_t length, uint32_t flags) = 0;
    virtual std::error_code write(uint64_t address, const void* data, size_t length, uint32_t flags) = 0;
};

} // namespace GenICam
