#pragma once

#include "gentl_consumer/gentl_error.h"

#include <gentl/gentl_api.h>

#include <cstdint>
#include <string>

namespace GenTL::Consumer {

class gentl_dll;

// A module's register space as the producer exposes it. A plain value: the
// handle belongs to the module (or, for the remote port, to the device) and the
// consumer never closes it.
class gentl_port {
public:
    gentl_port(gentl_dll& dll, GenTL::PORT_HANDLE handle) : dll_(&dll), handle_(handle) {}

    // On entry `size` is the number of bytes wanted; on return what the producer reported.
    GenTL::Error read(uint64_t address, void* buffer, size_t& size) const;
    GenTL::Error write(uint64_t address, const void* buffer, size_t& size) const;

    GenTL::expected<uint32_t> num_urls() const;
    // The raw NUL-separated URL list, both terminating NULs included.
    GenTL::expected<std::string> legacy_url() const;

    GenTL::expected<std::string> id() const;
    GenTL::expected<std::string> vendor() const;
    GenTL::expected<std::string> model() const;
    GenTL::expected<std::string> tl_type() const;
    GenTL::expected<std::string> module() const;
    GenTL::expected<bool> is_little_endian() const;
    GenTL::expected<bool> is_big_endian() const;
    GenTL::expected<bool> access_read() const;
    GenTL::expected<bool> access_write() const;
    GenTL::expected<bool> access_na() const;
    GenTL::expected<bool> access_ni() const;
    GenTL::expected<std::string> version() const;
    GenTL::expected<std::string> port_name() const;

    GenTL::expected<std::string> url(uint32_t index) const;
    GenTL::expected<int32_t> url_schema_version_major(uint32_t index) const;
    GenTL::expected<int32_t> url_schema_version_minor(uint32_t index) const;
    GenTL::expected<int32_t> url_file_version_major(uint32_t index) const;
    GenTL::expected<int32_t> url_file_version_minor(uint32_t index) const;
    GenTL::expected<int32_t> url_file_version_subminor(uint32_t index) const;

    gentl_dll& dll() const noexcept { return *dll_; }
    GenTL::PORT_HANDLE handle() const noexcept { return handle_; }

private:
    gentl_dll* dll_;
    GenTL::PORT_HANDLE handle_;
};

} // namespace GenTL::Consumer
