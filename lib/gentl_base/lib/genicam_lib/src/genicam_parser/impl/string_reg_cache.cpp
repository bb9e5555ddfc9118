/*
 * Serves a string register's text from one remembered address, or from the port when the entry
 * can't be used. A cached read tries the entry first and fills it only after the device read
 * succeeded. A normal write goes to the port first, and then the caching mode decides whether the
 * entry is replaced or dropped.
 */
#include "genicam_parser/impl/string_reg_cache.h"

#include <algorithm>

namespace GenICam::impl {

expected<std::string> string_reg_cache::read_device(uint64_t address, size_t n, uint32_t flags)
{
    std::string text(n, '\0');
    auto got = port_->read(address, reinterpret_cast<std::byte*>(text.data()), n, flags);
    if (!got)
        return make_unexpected(got.error());
    // The port may report fewer bytes than asked for: 4 of 16 leave a text of 4 bytes. The min
    // keeps a larger count from growing the text.
    text.resize(std::min(n, *got));
    return text;
}

expected<std::string> string_reg_cache::read(uint64_t address, size_t n, uint32_t flags)
{
    if (!port_)
        return make_unexpected(engine_error_code::not_implemented);
    if (mode_ == CachingMode_t::NoCache || (flags & eval_flags::bypass_cache))
        return read_device(address, n, flags);
    if (valid_ && address_ == address)
        return text_.substr(0, n);
    if (flags & eval_flags::cache_only)
        return make_unexpected(engine_error_code::cache_fetch_failed);
    auto text = read_device(address, n, flags);
    if (!text)
        return text;
    address_ = address;
    text_ = *text;
    valid_ = true;
    return text;
}

std::error_code string_reg_cache::write(uint64_t address, size_t n, const char* data, uint32_t flags)
{
    if (!port_)
        return make_error_code(engine_error_code::not_implemented);
    // A cache-only write replaces the entry and returns success without touching the device.
    if (flags & eval_flags::cache_only) {
        address_ = address;
        text_.assign(data, n);
        valid_ = true;
        return {};
    }
    if (auto ec = port_->write(address, reinterpret_cast<const std::byte*>(data), n, flags))
        return ec;
    if (!(flags & eval_flags::bypass_cache)) {
        if (mode_ == CachingMode_t::WriteThrough) {
            address_ = address;
            text_.assign(data, n);
            valid_ = true;
        } else if (mode_ == CachingMode_t::WriteAround) {
            // Dropping the entry makes the next cached read fetch from the device what the write
            // left there.
            valid_ = false;
        }
    }
    return {};
}

} // namespace GenICam::impl
