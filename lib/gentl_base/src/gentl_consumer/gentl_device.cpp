/*
 * Opens data streams on a device and gives access to its remote port, GenICam document and
 * descriptive values. Stream opening runs from the count, through the ids, to a handle wrapped in
 * a gentl_data_stream. Errors from an inner step are passed up unchanged, so the caller sees the
 * first cause. The descriptive getters share dev_info, which ties DevGetInfo to the device handle.
 */
#include "gentl_consumer/gentl_device.h"

#include "gentl_consumer/gentl_genapi.h"
#include "gentl_consumer/gentl_info_read.h"

namespace GenTL::Consumer {

namespace {

using loc = std::source_location;

auto dev_info(const gentl_dll& dll, DEV_HANDLE device)
{
    return detail::info_entry(dll, dll.DevGetInfo, "DevGetInfo", device);
}

// The default argument is evaluated at the call site, so the location names the caller and not
// this helper.
GenTL::expected<std::string> dev_get_data_stream_id(gentl_dll& dll, DEV_HANDLE device, uint32_t index,
                                                    const loc& where = loc::current())
{
    // Whether the entry exists is passed as a flag, because calling the lambda with a null entry
    // would crash. Buffer and size are lambda parameters so that id_read decides them for each
    // call.
    return detail::id_read(
        dll, dll.DevGetDataStreamID != nullptr, "DevGetDataStreamID",
        [&](char* buffer, size_t* size) { return dll.DevGetDataStreamID(device, index, buffer, size); }, where);
}

} // namespace

gentl_device::gentl_device(gentl_dll& dll, GenTL::DEV_HANDLE device)
    : gentl_eventsrc(dll, device, &gentl_dll::DevClose, "DevClose")
{
}

GenTL::expected<uint32_t> gentl_device::num_data_streams() const
{
    uint32_t count = 0;
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DevGetNumDataStreams, handle_, &count))
        return std::move(*failed);
    return count;
}

GenTL::expected<std::vector<std::string>> gentl_device::data_stream_ids() const
{
    // An index whose id cannot be read is logged and skipped, so list positions need not match
    // producer indices: if index 1 of three fails, the second element belongs to index 2.
    return detail::id_list([&] { return num_data_streams(); },
                           [&](uint32_t index) { return dev_get_data_stream_id(*dll_, handle_, index); }, spdlog::level::err,
                           "Unable to retrieve data stream id for index {}, skipping", std::source_location::current());
}

GenTL::expected<gentl_data_stream> gentl_device::open_data_stream(const std::string& id) const
{
    GenTL::DS_HANDLE stream = nullptr;
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DevOpenDataStream, handle_, id.c_str(), &stream))
        return std::move(*failed);
    // A success code with a null handle becomes an error here, so no stream wrapper is built
    // around a null handle.
    if (stream == nullptr)
        return std::unexpected(
            GENTL_LOGGED_ERROR(GenTL::GC_ERR_INVALID_VALUE, "DevOpenDataStream returned invalid hDataStream"));
    return gentl_data_stream(*dll_, stream);
}

GenTL::expected<gentl_data_stream> gentl_device::open_first_data_stream() const
{
    auto ids = data_stream_ids();
    if (!ids)
        return std::unexpected(std::move(ids.error()));
    // The list may also be empty because the ids could not be read; without this check front()
    // would be undefined behaviour.
    if (ids->empty())
        return std::unexpected(GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "No data stream found"));
    return open_data_stream(ids->front());
}

// The port handle belongs to the device and has no close call of its own.
GenTL::expected<gentl_port> gentl_device::remote_port() const
{
    GenTL::PORT_HANDLE port = nullptr;
    if (auto failed = GENTL_CALL_ENTRY(*dll_, DevGetPort, handle_, &port))
        return std::move(*failed);
    return gentl_port(*dll_, port);
}

// The document is loaded through the port, so a port error ends the call before any loading
// starts.
GenTL::expected<std::unique_ptr<gentl_genapi>> gentl_device::open_remote_genapi() const
{
    auto port = remote_port();
    if (!port)
        return std::unexpected(std::move(port.error()));
    return gentl_genapi::loadDocument(*port);
}

GenTL::expected<std::string> gentl_device::id() const { return dev_info(*dll_, handle_).string(DEVICE_INFO_ID); }
GenTL::expected<std::string> gentl_device::vendor() const
{
    return dev_info(*dll_, handle_).string(DEVICE_INFO_VENDOR);
}
GenTL::expected<std::string> gentl_device::model() const
{
    return dev_info(*dll_, handle_).string(DEVICE_INFO_MODEL);
}
GenTL::expected<std::string> gentl_device::tl_type() const
{
    return dev_info(*dll_, handle_).string(DEVICE_INFO_TLTYPE);
}
GenTL::expected<std::string> gentl_device::display_name() const
{
    return dev_info(*dll_, handle_).string(DEVICE_INFO_DISPLAYNAME);
}
// The enum is read in place as a 32-bit value, so its size must stay four bytes.
GenTL::expected<GenTL::DEVICE_ACCESS_STATUS> gentl_device::access_status() const
{
    return dev_info(*dll_, handle_).value<GenTL::DEVICE_ACCESS_STATUS>(DEVICE_INFO_ACCESS_STATUS, INFO_DATATYPE_INT32);
}
GenTL::expected<std::string> gentl_device::serial_number() const
{
    return dev_info(*dll_, handle_).string(DEVICE_INFO_SERIAL_NUMBER);
}
GenTL::expected<std::string> gentl_device::version() const
{
    return dev_info(*dll_, handle_).string(DEVICE_INFO_VERSION);
}
// Device timestamp ticks per second, needed to convert raw ticks into time.
GenTL::expected<uint64_t> gentl_device::timestamp_frequency() const
{
    return dev_info(*dll_, handle_).value<uint64_t>(DEVICE_INFO_TIMESTAMP_FREQUENCY, INFO_DATATYPE_UINT64);
}

} // namespace GenTL::Consumer
