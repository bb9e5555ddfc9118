/*
 * Wraps the producer's transport layer, the root from which interfaces are found and opened.
 * Control starts in open, which obtains the handle; interface_ids then updates, counts and reads
 * the ids, and open_interface turns one of them into a gentl_interface on the same dll. Two groups
 * of getters read information: one about the layer itself, the other about an interface named by
 * its id.
 */
#include "gentl_consumer/gentl_transport_layer.h"

#include "gentl_consumer/gentl_info_read.h"

namespace GenTL::Consumer {

namespace {

using loc = std::source_location;

auto tl_info(const gentl_dll& dll, TL_HANDLE tl) { return detail::info_entry(dll, dll.TLGetInfo, "TLGetInfo", tl); }

// The entry is given a pointer into interface_id, so that string must stay alive and unchanged
// until the read is done. An id with an embedded NUL would reach the producer cut off at that
// point.
auto tl_interface_info(const gentl_dll& dll, TL_HANDLE tl, const std::string& interface_id)
{
    return detail::info_entry(dll, dll.TLGetInterfaceInfo, "TLGetInterfaceInfo", tl, interface_id.c_str());
}

// Binds the handle and index, leaving only buffer and size open, so that the id reader can supply
// them as the GenTL size-then-data convention needs. A missing entry is announced through the
// boolean, since the lambda itself is never null.
GenTL::expected<std::string> tl_get_interface_id(gentl_dll& dll, TL_HANDLE tl, uint32_t index,
                                                 const loc& where = loc::current())
{
    return detail::id_read(
        dll, dll.TLGetInterfaceID != nullptr, "TLGetInterfaceID",
        [&](char* buffer, size_t* size) { return dll.TLGetInterfaceID(tl, index, buffer, size); }, where);
}

} // namespace

// GenTL requires the producer library to be initialised before TLOpen; that is up to the caller.
// On failure no wrapper is created, so there is no handle to close.
GenTL::expected<gentl_transport_layer> gentl_transport_layer::open(gentl_dll& dll)
{
    GenTL::TL_HANDLE tl = nullptr;
    if (auto failed = GENTL_CALL_ENTRY(dll, TLOpen, &tl))
        return std::move(*failed);
    return gentl_transport_layer(dll, tl);
}

// The base receives the close function as a member of the dll table, together with its name, which
// pairs TLOpen with TLClose.
gentl_transport_layer::gentl_transport_layer(gentl_dll& dll, GenTL::TL_HANDLE tl)
    : gentl_eventsrc(dll, tl, &gentl_dll::TLClose, "TLClose")
{
}

GenTL::expected<uint64_t> gentl_transport_layer::num_interfaces() const
{
    // If the update fails or times out, the count is not requested, so a caller gets an error
    // rather than the size of an outdated list.
    if (auto failed = GENTL_CALL_ENTRY(*dll_, TLUpdateInterfaceList, handle_, nullptr, 1000))
        return std::move(*failed);
    uint32_t count = 0;
    if (auto failed = GENTL_CALL_ENTRY(*dll_, TLGetNumInterfaces, handle_, &count))
        return std::move(*failed);
    // The producer counts in 32 bits; widening to 64 cannot lose a value.
    return uint64_t{count};
}

GenTL::expected<std::vector<std::string>> gentl_transport_layer::interface_ids() const
{
    // Taking the count from num_interfaces refreshes the producer's list before any index is used.
    // The location is captured here so that it names this method.
    return detail::id_list([&] { return num_interfaces(); },
                           [&](uint32_t index) { return tl_get_interface_id(*dll_, handle_, index); },
                           spdlog::level::warn,
                           "Failed to get interface_id for index {}, skipping", std::source_location::current());
}

GenTL::expected<gentl_interface> gentl_transport_layer::open_interface(const std::string& id) const
{
    GenTL::IF_HANDLE iface = nullptr;
    // The id is passed as the producer spelled it; it is not looked up in interface_ids first, so
    // an unknown id is for the producer to refuse.
    if (auto failed = GENTL_CALL_ENTRY(*dll_, TLOpenInterface, handle_, id.c_str(), &iface))
        return std::move(*failed);
    return gentl_interface(*dll_, iface);
}

GenTL::expected<gentl_interface> gentl_transport_layer::open_first_interface() const
{
    auto ids = interface_ids();
    // An enumeration error is passed on unchanged, which keeps its code apart from the "No
    // interfaces found" case below, where enumeration worked but gave no ids.
    if (!ids)
        return std::unexpected(std::move(ids.error()));
    if (ids->empty())
        return std::unexpected(GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "No interfaces found"));
    return open_interface(ids->front());
}

GenTL::expected<std::string> gentl_transport_layer::id() const
{
    return tl_info(*dll_, handle_).string(TL_INFO_ID);
}
GenTL::expected<std::string> gentl_transport_layer::vendor() const
{
    return tl_info(*dll_, handle_).string(TL_INFO_VENDOR);
}
GenTL::expected<std::string> gentl_transport_layer::model() const
{
    return tl_info(*dll_, handle_).string(TL_INFO_MODEL);
}
GenTL::expected<std::string> gentl_transport_layer::version() const
{
    return tl_info(*dll_, handle_).string(TL_INFO_VERSION);
}
GenTL::expected<std::string> gentl_transport_layer::tl_type() const
{
    return tl_info(*dll_, handle_).string(TL_INFO_TLTYPE);
}
GenTL::expected<std::string> gentl_transport_layer::name() const
{
    return tl_info(*dll_, handle_).string(TL_INFO_NAME);
}
GenTL::expected<std::string> gentl_transport_layer::path_name() const
{
    return tl_info(*dll_, handle_).string(TL_INFO_PATHNAME);
}
GenTL::expected<std::string> gentl_transport_layer::display_name() const
{
    return tl_info(*dll_, handle_).string(TL_INFO_DISPLAYNAME);
}
// The numeric getters name both the C++ type and the GenTL data type; the two must agree in width
// and sign, as int32_t does with INT32 here and uint32_t with UINT32 below.
GenTL::expected<int32_t> gentl_transport_layer::char_encoding() const
{
    return tl_info(*dll_, handle_).value<int32_t>(TL_INFO_CHAR_ENCODING, INFO_DATATYPE_INT32);
}
GenTL::expected<uint32_t> gentl_transport_layer::gentl_version_major() const
{
    return tl_info(*dll_, handle_).value<uint32_t>(TL_INFO_GENTL_VER_MAJOR, INFO_DATATYPE_UINT32);
}
GenTL::expected<uint32_t> gentl_transport_layer::gentl_version_minor() const
{
    return tl_info(*dll_, handle_).value<uint32_t>(TL_INFO_GENTL_VER_MINOR, INFO_DATATYPE_UINT32);
}

// These use the same INTERFACE_INFO constants as gentl_interface but ask the transport layer, so
// an interface can be described before it is opened.
GenTL::expected<std::string> gentl_transport_layer::interface_info_id(const std::string& interface_id) const
{
    return tl_interface_info(*dll_, handle_, interface_id).string(INTERFACE_INFO_ID);
}
GenTL::expected<std::string> gentl_transport_layer::interface_display_name(const std::string& interface_id) const
{
    return tl_interface_info(*dll_, handle_, interface_id).string(INTERFACE_INFO_DISPLAYNAME);
}
GenTL::expected<std::string> gentl_transport_layer::interface_tl_type(const std::string& interface_id) const
{
    return tl_interface_info(*dll_, handle_, interface_id).string(INTERFACE_INFO_TLTYPE);
}

} // namespace GenTL::Consumer
