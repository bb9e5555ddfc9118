/*
 * Wraps one opened GenTL interface handle: lists the devices behind it, reads facts about them by
 * id and opens them. Enumeration runs from a list update to a count and then to an id read by
 * index; an id from that list then serves the information getters and open_device alike. Each
 * getter builds a short-lived info entry from the producer's function table, the handle and an
 * information constant, and keeps no result. Failures come back as the error side of
 * GenTL::expected.
 */
#include "gentl_consumer/gentl_interface.h"

#include "gentl_consumer/gentl_info_read.h"

namespace GenTL::Consumer {

namespace {

using loc = std::source_location;

// Interface information strings state the same size in both calls.
auto if_info(const gentl_dll& dll, IF_HANDLE iface)
{
    auto entry = detail::info_entry(dll, dll.IFGetInfo, "IFGetInfo", iface);
    entry.options.check_second_size = true;
    return entry;
}

// The pointer from c_str() belongs to the caller's string, so the entry must be used while that
// string lives unchanged; the getters below use it within the same expression. Unlike if_info,
// this leaves the entry's options at their defaults.
auto if_device_info(const gentl_dll& dll, IF_HANDLE iface, const std::string& device_id)
{
    return detail::info_entry(dll, dll.IFGetDeviceInfo, "IFGetDeviceInfo", iface, device_id.c_str());
}

// The null test is passed separately because the lambda hides the table member from id_read. The
// default argument is evaluated at the call site, so where names the line in device_ids.
GenTL::expected<std::string> if_get_device_id(gentl_dll& dll, IF_HANDLE iface, uint32_t index,
                                              const loc& where = loc::current())
{
    return detail::id_read(
        dll, dll.IFGetDeviceID != nullptr, "IFGetDeviceID",
        [&](char* buffer, size_t* size) { return dll.IFGetDeviceID(iface, index, buffer, size); }, where);
}

} // namespace

gentl_interface::gentl_interface(gentl_dll& dll, GenTL::IF_HANDLE iface)
    : gentl_eventsrc(dll, iface, &gentl_dll::IFClose, "IFClose")
{
}

GenTL::expected<uint32_t> gentl_interface::num_devices() const
{
    // The update must come first: under GenTL, the count and the index-based id reads refer to the
    // list it builds. The null declines the changed flag, and 1000 is the timeout in milliseconds.
    if (auto failed = GENTL_CALL_ENTRY(*dll_, IFUpdateDeviceList, handle_, nullptr, 1000))
        return std::move(*failed);
    uint32_t count = 0;
    // The std::move is required: error_result converts only as an rvalue, and *failed is an
    // lvalue.
    if (auto failed = GENTL_CALL_ENTRY(*dll_, IFGetNumDevices, handle_, &count))
        return std::move(*failed);
    return count;
}

GenTL::expected<std::vector<std::string>> gentl_interface::device_ids() const
{
    return detail::id_list([&] { return num_devices(); },
                           [&](uint32_t index) { return if_get_device_id(*dll_, handle_, index); }, spdlog::level::warn,
                           "Failed to get device_id for index {}, skipping", std::source_location::current());
}

GenTL::expected<gentl_device> gentl_interface::open_device(const std::string& id,
                                                           GenTL::DEVICE_ACCESS_FLAGS access) const
{
    GenTL::DEV_HANDLE device = nullptr;
    // The producer fills device only on success, so a gentl_device is built only after the error
    // check.
    if (auto failed = GENTL_CALL_ENTRY(*dll_, IFOpenDevice, handle_, id.c_str(), access, &device))
        return std::move(*failed);
    return gentl_device(*dll_, device);
}

GenTL::expected<gentl_device> gentl_interface::open_first_device(GenTL::DEVICE_ACCESS_FLAGS access) const
{
    auto ids = device_ids();
    if (!ids)
        return std::unexpected(std::move(ids.error()));
    if (ids->empty())
        return std::unexpected(GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "No device found"));
    // The front is the first id that could be read, not necessarily index 0: if index 0 is skipped
    // and index 1 yields "B", "B" is opened.
    return open_device(ids->front(), access);
}

GenTL::expected<std::string> gentl_interface::id() const
{
    return if_info(*dll_, handle_).string(INTERFACE_INFO_ID);
}
GenTL::expected<std::string> gentl_interface::display_name() const
{
    return if_info(*dll_, handle_).string(INTERFACE_INFO_DISPLAYNAME);
}
GenTL::expected<std::string> gentl_interface::tl_type() const
{
    return if_info(*dll_, handle_).string(INTERFACE_INFO_TLTYPE);
}

GenTL::expected<std::string> gentl_interface::device_info_id(const std::string& device_id) const
{
    return if_device_info(*dll_, handle_, device_id).string(DEVICE_INFO_ID);
}
GenTL::expected<std::string> gentl_interface::device_vendor(const std::string& device_id) const
{
    return if_device_info(*dll_, handle_, device_id).string(DEVICE_INFO_VENDOR);
}
GenTL::expected<std::string> gentl_interface::device_model(const std::string& device_id) const
{
    return if_device_info(*dll_, handle_, device_id).string(DEVICE_INFO_MODEL);
}
GenTL::expected<std::string> gentl_interface::device_tl_type(const std::string& device_id) const
{
    return if_device_info(*dll_, handle_, device_id).string(DEVICE_INFO_TLTYPE);
}
GenTL::expected<std::string> gentl_interface::device_display_name(const std::string& device_id) const
{
    return if_device_info(*dll_, handle_, device_id).string(DEVICE_INFO_DISPLAYNAME);
}
GenTL::expected<GenTL::DEVICE_ACCESS_STATUS> gentl_interface::device_access_status(
    const std::string& device_id) const
{
    // The expected data type is stated as INT32, and the result is delivered directly as the enum.
    return if_device_info(*dll_, handle_, device_id)
        .value<GenTL::DEVICE_ACCESS_STATUS>(DEVICE_INFO_ACCESS_STATUS, INFO_DATATYPE_INT32);
}
GenTL::expected<std::string> gentl_interface::device_user_defined_name(const std::string& device_id) const
{
    return if_device_info(*dll_, handle_, device_id).string(DEVICE_INFO_USER_DEFINED_NAME);
}
GenTL::expected<std::string> gentl_interface::device_serial_number(const std::string& device_id) const
{
    return if_device_info(*dll_, handle_, device_id).string(DEVICE_INFO_SERIAL_NUMBER);
}
GenTL::expected<std::string> gentl_interface::device_version(const std::string& device_id) const
{
    // The option is given for this read alone; the other getters here use the default logging.
    return if_device_info(*dll_, handle_, device_id).string(DEVICE_INFO_VERSION, {.quiet_first_failure = true});
}
GenTL::expected<uint64_t> gentl_interface::device_timestamp_frequency(const std::string& device_id) const
{
    return if_device_info(*dll_, handle_, device_id)
        .value<uint64_t>(DEVICE_INFO_TIMESTAMP_FREQUENCY, INFO_DATATYPE_UINT64);
}

} // namespace GenTL::Consumer
