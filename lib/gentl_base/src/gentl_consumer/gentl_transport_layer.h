/*
 * Consumer-side view of one opened transport layer, with open() as the factory that gives either
 * the object or an error. Interfaces are addressed by string id: interface_ids() lists the ids,
 * and open_interface() turns one into a gentl_interface. Queries return GenTL::expected, so a
 * caller has to test the result before using the value.
 */
#pragma once

#include "gentl_consumer/gentl_error.h"
#include "gentl_consumer/gentl_eventsrc.h"
#include "gentl_consumer/gentl_interface.h"

#include <gentl/gentl_api.h>

#include <cstdint>
#include <string>
#include <vector>

namespace GenTL::Consumer {

// The one transport layer a consumer opens on a loaded producer.
class gentl_transport_layer : public gentl_eventsrc {
public:
    static GenTL::expected<gentl_transport_layer> open(gentl_dll& dll);

    // Takes a handle that already exists; unlike open(), a constructor has no expected in which to
    // return an error.
    gentl_transport_layer(gentl_dll& dll, GenTL::TL_HANDLE tl);

    // Refreshes the producer's interface list, then counts it.
    GenTL::expected<uint64_t> num_interfaces() const;
    GenTL::expected<std::vector<std::string>> interface_ids() const;
    GenTL::expected<gentl_interface> open_interface(const std::string& id) const;
    GenTL::expected<gentl_interface> open_first_interface() const;

    GenTL::expected<std::string> id() const;
    GenTL::expected<std::string> vendor() const;
    GenTL::expected<std::string> model() const;
    GenTL::expected<std::string> version() const;
    GenTL::expected<std::string> tl_type() const;
    GenTL::expected<std::string> name() const;
    GenTL::expected<std::string> path_name() const;
    GenTL::expected<std::string> display_name() const;
    GenTL::expected<int32_t> char_encoding() const;
    GenTL::expected<uint32_t> gentl_version_major() const;
    GenTL::expected<uint32_t> gentl_version_minor() const;

    // These three queries need only an id, so no gentl_interface has to be opened first.
    GenTL::expected<std::string> interface_info_id(const std::string& interface_id) const;
    GenTL::expected<std::string> interface_display_name(const std::string& interface_id) const;
    GenTL::expected<std::string> interface_tl_type(const std::string& interface_id) const;

    // handle_ is not declared in this class; it comes from the base class.
    GenTL::TL_HANDLE handle() const noexcept { return handle_; }
};

} // namespace GenTL::Consumer
