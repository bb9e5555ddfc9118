/*
 * Loads a module's GenICam document, binds it to the module's register port and offers reads of
 * features by name. A feature call runs down and back up: the named node asks the engine, the
 * engine calls read or write here, and these forward to the GenTL port. Errors change form on the
 * way, from GenTL errors to std::error_code for the engine and back to GenTL errors for the
 * caller.
 */
#include "gentl_consumer/gentl_genapi.h"

#include "gentl_consumer/gentl_dll.h"
#include "gentl_consumer/gentl_log.h"
#include "gentl_consumer/gentl_url.h"

#include "genicam_parser/genicam_document.h"
#include "genicam_parser/node_interfaces.h"

#include <algorithm>
#include <span>

namespace GenTL::Consumer {

namespace {

// The GenTL code is GC_ERR_ERROR whatever the engine reported; the engine's value survives only in
// the text, printed as a signed number, so 0x80000002 appears as -2147483646.
GenTL::Error read_failed(std::string_view name, const std::error_code& ec)
{
    return GenTL::Error{GenTL::GC_ERR_ERROR, fmt::format("{} read failed ({}: {})", name, ec.value(), ec.message())};
}

} // namespace

gentl_genapi::gentl_genapi(gentl_port port, std::unique_ptr<GenICam::IGenICamDoc> document)
    : port_(port), document_(std::move(document))
{
}

// The document goes first: its Port node points back at this object.
gentl_genapi::~gentl_genapi() { document_.reset(); }

GenTL::expected<std::unique_ptr<gentl_genapi>> gentl_genapi::loadDocument(gentl_port port)
{
    auto bytes = load_any_genicam_data(port);
    if (!bytes) {
        GENTL_LOG(spdlog::level::err, "Failed to load any GenICam document from port");
        return std::unexpected(std::move(bytes.error()));
    }

    auto document = GenICam::impl::create_document(std::as_bytes(std::span(*bytes)), 0);
    // The raw bytes are no longer needed once the document exists, and clear alone would keep the
    // memory, hence the shrink.
    bytes->clear();
    bytes->shrink_to_fit();
    if (!document)
        return std::unexpected(GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "Failed to parse GenICam document"));

    // The port's own name selects the node, since a document is searched by name and type
    // together.
    auto name = port.port_name();
    if (!name)
        return std::unexpected(std::move(name.error()));

    auto* node = document->find_node_of_type(*name, GenICam::NodeType_t::Port);
    // A dynamic_cast of null gives null, so the one check below covers both a missing node and a
    // node without the IPort interface.
    auto* port_node = dynamic_cast<GenICam::IPort*>(node);
    if (port_node == nullptr)
        return std::unexpected(
            GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "Failed to find port '{}' in GenICam document", *name));

    // The constructor is protected, so make_unique goes through enable_make. The object must be on
    // the heap before binding, because the node keeps its address and that address must not change
    // when ownership moves.
    std::unique_ptr<gentl_genapi> genapi = std::make_unique<enable_make<gentl_genapi>>(port, std::move(document));
    // A non-zero code means failure. Returning then destroys genapi and with it the document, so
    // no half-bound object escapes.
    if (port_node->bind(static_cast<GenICam::IDevicePort*>(genapi.get()), 0))
        return std::unexpected(GENTL_LOGGED_ERROR(GenTL::GC_ERR_ERROR, "Failed to bind to port"));
    return genapi;
}

GenICam::expected<size_t> gentl_genapi::read(uint64_t address, void* buffer, size_t length, uint32_t)
{
    // The port updates the size in place, so length stays untouched as the upper bound for the
    // result. With length 4, a reported 8 gives 4 and a reported 2 gives 2.
    size_t size = length;
    auto error = port_.read(address, buffer, size);
    if (error.code != 0)
        return std::unexpected(GenTL::to_error_code(error));
    // A producer may report more than it was asked for; the engine must never
    // believe the buffer holds more than its length.
    return std::min(size, length);
}

std::error_code gentl_genapi::write(uint64_t address, const void* data, size_t length, uint32_t)
{
    // A copy again, because the port takes the size by reference.
    size_t size = length;
    auto error = port_.write(address, data, size);
    if (error.code != 0)
        return GenTL::to_error_code(error);
    return {};
}

GenTL::expected<int64_t> gentl_genapi::integer(std::string_view name) const
{
    // A name that exists with another node type is treated like a missing one: both end as
    // GC_ERR_INVALID_PARAMETER, while a failing read gives GC_ERR_ERROR.
    auto* node = dynamic_cast<GenICam::IInteger*>(document_->find_node_of_type(name, GenICam::NodeType_t::Integer));
    if (node == nullptr)
        return std::unexpected(GenTL::Error{GenTL::GC_ERR_INVALID_PARAMETER, fmt::format("Integer '{}' does not exist", name)});
    auto value = node->get_val(0);
    if (!value)
        return std::unexpected(read_failed(name, value.error()));
    return *value;
}

GenTL::expected<int64_t> gentl_genapi::enumeration_value(std::string_view name) const
{
    auto* node =
        dynamic_cast<GenICam::IEnumeration*>(document_->find_node_of_type(name, GenICam::NodeType_t::Enumeration));
    if (node == nullptr)
        return std::unexpected(
            GenTL::Error{GenTL::GC_ERR_INVALID_PARAMETER, fmt::format("Enumeration '{}' does not exist", name)});
    // Gives the entry's integer value, not its symbolic name.
    auto value = node->get_int_val(0);
    if (!value)
        return std::unexpected(read_failed(name, value.error()));
    return *value;
}

GenTL::Error gentl_genapi::execute_command(std::string_view name) const
{
    auto* node = dynamic_cast<GenICam::ICommand*>(document_->find_node_of_type(name, GenICam::NodeType_t::Command));
    if (node == nullptr)
        return GenTL::Error{GenTL::GC_ERR_INVALID_PARAMETER, fmt::format("Command '{}' does not exist", name)};
    // The code tests true on failure. Success means only that execute reported no error; nothing
    // here waits for the command to finish.
    if (auto ec = node->execute(0))
        return GenTL::Error{GenTL::GC_ERR_ERROR, fmt::format("{}.Execute failed ({}: {})", name, ec.value(), ec.message())};
    return {};
}

} // namespace GenTL::Consumer
