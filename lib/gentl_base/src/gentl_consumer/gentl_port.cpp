/*
 * Gives access to a GenTL port: register reads and writes, facts about the port, and the URLs of
 * its description files. Most methods make one table call through GENTL_CALL_ENTRY or build an
 * info entry for one constant; the legacy URL list alone runs its own two-call size and fill
 * sequence with checks in between. Nothing is cached, so each method asks the producer again.
 */
#include "gentl_consumer/gentl_port.h"

#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_info_read.h"

namespace GenTL::Consumer {

namespace {

using loc = std::source_location;

auto port_info(const gentl_dll& dll, PORT_HANDLE port)
{
    return detail::info_entry(dll, dll.GCGetPortInfo, "GCGetPortInfo", port);
}

auto port_url_info(const gentl_dll& dll, PORT_HANDLE port, uint32_t index)
{
    return detail::info_entry(dll, dll.GCGetPortURLInfo, "GCGetPortURLInfo", port, index);
}

GenTL::expected<std::string> gc_get_port_legacy_url(gentl_dll& dll, PORT_HANDLE port)
{
    size_t size = 0;
    // The null buffer asks only for the size. This call also proves that the entry exists, which
    // is why the second call below can use the table member directly.
    if (auto failed = GENTL_CALL_ENTRY(dll, GCGetPortURL, port, nullptr, &size))
        return std::move(*failed);
    // Even an empty list needs its two terminators. The check also keeps list.size() - 2 below
    // from wrapping around.
    if (size < 2)
        return std::unexpected(
            GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "GCGetPortURL: Expected required_size >= 2, got {}", size));
    std::string list;
    GenTL::Error error;
    // The order matters: the size stated by the producer is held against the limit before any
    // memory is allocated for it. Whichever step fails leaves its reason in error.
    if (detail::size_over_limit("GCGetPortURL", size, error, loc::current()) ||
        !detail::allocate(list, size, "GCGetPortURL", error, loc::current()))
        return std::unexpected(std::move(error));
    if (dll.GCGetPortURL(port, list.data(), &size) != GenTL::GC_ERR_SUCCESS)
        return last_error_result(dll, "GCGetPortURL");
    // The producer rewrites size in the second call, while list keeps the first answer. Any
    // difference is refused, shorter as well as longer: 5 bytes announced and 4 delivered is an
    // error.
    if (size != list.size())
        return std::unexpected(GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "GCGetPortURL: Expected required_size {}, got {}",
                                                  list.size(), size));
    if (list.back() != '\0')
        return std::unexpected(
            GENTL_LOGGED_ERROR(GenTL::GC_ERR_INVALID_VALUE, "GCGetPortURL returned unterminated string"));
    // One NUL ends the last URL and another ends the list. For "A", NUL, "B", NUL, NUL the size is
    // 5, so indexes 4 and 3 must both be NUL; a single string with one terminator fails here.
    if (list[list.size() - 2] != '\0')
        return std::unexpected(GENTL_LOGGED_ERROR(GenTL::GC_ERR_INVALID_VALUE,
                                                  "GCGetPortURL returned doesn't have double null terminator"));
    return list;
}

} // namespace

// The buffer must hold at least size bytes. A short transfer that the producer reports as
// successful is not an error here: if 8 bytes were wanted and size comes back as 4, the caller has
// to notice by comparing.
GenTL::Error gentl_port::read(uint64_t address, void* buffer, size_t& size) const
{
    if (auto failed = GENTL_CALL_ENTRY(*dll_, GCReadPort, handle_, address, buffer, &size))
        return std::move(*failed);
    // A default-constructed Error stands for success.
    return {};
}

GenTL::Error gentl_port::write(uint64_t address, const void* buffer, size_t& size) const
{
    if (auto failed = GENTL_CALL_ENTRY(*dll_, GCWritePort, handle_, address, buffer, &size))
        return std::move(*failed);
    return {};
}

GenTL::expected<uint32_t> gentl_port::num_urls() const
{
    uint32_t count = 0;
    if (auto failed = GENTL_CALL_ENTRY(*dll_, GCGetNumPortURLs, handle_, &count))
        return std::move(*failed);
    return count;
}

// Uses GCGetPortURL, whereas url() uses GCGetPortURLInfo; neither falls back to the other when it
// fails.
GenTL::expected<std::string> gentl_port::legacy_url() const { return gc_get_port_legacy_url(*dll_, handle_); }

GenTL::expected<std::string> gentl_port::id() const { return port_info(*dll_, handle_).string(PORT_INFO_ID); }
GenTL::expected<std::string> gentl_port::vendor() const
{
    return port_info(*dll_, handle_).string(PORT_INFO_VENDOR);
}
GenTL::expected<std::string> gentl_port::model() const
{
    return port_info(*dll_, handle_).string(PORT_INFO_MODEL);
}
GenTL::expected<std::string> gentl_port::tl_type() const
{
    return port_info(*dll_, handle_).string(PORT_INFO_TLTYPE);
}
GenTL::expected<std::string> gentl_port::module() const
{
    return port_info(*dll_, handle_).string(PORT_INFO_MODULE);
}
// BOOL8 values are one byte wide, so they are read as uint8_t and converted afterwards. Both byte
// orders are asked of the producer separately; neither answer is derived from the other.
GenTL::expected<bool> gentl_port::is_little_endian() const
{
    return detail::as_bool(port_info(*dll_, handle_).value<uint8_t>(PORT_INFO_LITTLE_ENDIAN, INFO_DATATYPE_BOOL8));
}
GenTL::expected<bool> gentl_port::is_big_endian() const
{
    return detail::as_bool(port_info(*dll_, handle_).value<uint8_t>(PORT_INFO_BIG_ENDIAN, INFO_DATATYPE_BOOL8));
}
// The four access flags are independent queries too, so a set read flag says nothing about write,
// and two calls may see different states of the port.
GenTL::expected<bool> gentl_port::access_read() const
{
    return detail::as_bool(port_info(*dll_, handle_).value<uint8_t>(PORT_INFO_ACCESS_READ, INFO_DATATYPE_BOOL8));
}
GenTL::expected<bool> gentl_port::access_write() const
{
    return detail::as_bool(port_info(*dll_, handle_).value<uint8_t>(PORT_INFO_ACCESS_WRITE, INFO_DATATYPE_BOOL8));
}
GenTL::expected<bool> gentl_port::access_na() const
{
    return detail::as_bool(port_info(*dll_, handle_).value<uint8_t>(PORT_INFO_ACCESS_NA, INFO_DATATYPE_BOOL8));
}
GenTL::expected<bool> gentl_port::access_ni() const
{
    return detail::as_bool(port_info(*dll_, handle_).value<uint8_t>(PORT_INFO_ACCESS_NI, INFO_DATATYPE_BOOL8));
}
GenTL::expected<std::string> gentl_port::version() const
{
    return port_info(*dll_, handle_).string(PORT_INFO_VERSION);
}
GenTL::expected<std::string> gentl_port::port_name() const
{
    return port_info(*dll_, handle_).string(PORT_INFO_PORTNAME);
}

// The index counts from 0 and should stay below num_urls(); it is handed to the producer without a
// range check here.
GenTL::expected<std::string> gentl_port::url(uint32_t index) const
{
    return port_url_info(*dll_, handle_, index).string(URL_INFO_URL);
}
// Schema and file versions are separate sets of numbers, each part read by its own call and
// expected as INT32.
GenTL::expected<int32_t> gentl_port::url_schema_version_major(uint32_t index) const
{
    return port_url_info(*dll_, handle_, index).value<int32_t>(URL_INFO_SCHEMA_VER_MAJOR, INFO_DATATYPE_INT32);
}
GenTL::expected<int32_t> gentl_port::url_schema_version_minor(uint32_t index) const
{
    return port_url_info(*dll_, handle_, index).value<int32_t>(URL_INFO_SCHEMA_VER_MINOR, INFO_DATATYPE_INT32);
}
GenTL::expected<int32_t> gentl_port::url_file_version_major(uint32_t index) const
{
    return port_url_info(*dll_, handle_, index).value<int32_t>(URL_INFO_FILE_VER_MAJOR, INFO_DATATYPE_INT32);
}
GenTL::expected<int32_t> gentl_port::url_file_version_minor(uint32_t index) const
{
    return port_url_info(*dll_, handle_, index).value<int32_t>(URL_INFO_FILE_VER_MINOR, INFO_DATATYPE_INT32);
}
GenTL::expected<int32_t> gentl_port::url_file_version_subminor(uint32_t index) const
{
    return port_url_info(*dll_, handle_, index).value<int32_t>(URL_INFO_FILE_VER_SUBMINOR, INFO_DATATYPE_INT32);
}

} // namespace GenTL::Consumer
