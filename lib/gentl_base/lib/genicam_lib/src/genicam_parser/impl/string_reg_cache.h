/*
 * Keeps one text with the address it belongs to, and the caching mode that decides when it may be
 * used. Until set_port has supplied a port, read and write answer not_implemented.
 */
#pragma once
// The one-entry text cache of a StringReg node.

#include <cstdint>
#include <string>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/genicam_types.h"
#include "genicam_parser/iport.h"

namespace GenICam::impl {

class string_reg_cache {
public:
    explicit string_reg_cache(CachingMode_t mode = CachingMode_t::WriteThrough) : mode_(mode) {}

    void set_port(IPort* port) noexcept { port_ = port; }
    IPort* port() const noexcept { return port_; }
    void set_mode(CachingMode_t mode) noexcept { mode_ = mode; }

    expected<std::string> read(uint64_t address, size_t n, uint32_t flags);
    std::error_code write(uint64_t address, size_t n, const char* data, uint32_t flags);
    void invalidate() noexcept { valid_ = false; }

private:
    expected<std::string> read_device(uint64_t address, size_t n, uint32_t flags);

    IPort* port_ = nullptr;
    uint64_t address_ = 0;
    std::string text_;
    // address_ and text_ count only while this is true. It needs a flag of its own because 0 can
    // be a real address and an empty text a real value.
    bool valid_ = false;
    CachingMode_t mode_;
};

} // namespace GenICam::impl
