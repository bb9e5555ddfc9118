/*
 * Gathers the setup shared by register nodes: choosing a caching mode, linking the node and its
 * accessor to the Port, and registering polling.
 */
#include "genicam_parser/impl/register_node_support.h"

#include "genicam_parser/impl/register_links.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

CachingMode_t register_caching_mode(const document_services& services, const pugi::xml_node& xml,
                                    CachingMode_t fallback)
{
    // An explicit Cachable wins even when the document disables caching by default.
    if (auto mode = get_element_Cachable(xml))
        return *mode;
    return services.no_caching_by_default() ? CachingMode_t::NoCache : fallback;
}

IPort* resolve_register_port(node_base_impl_value& owner, register_accessor& accessor,
                             const document_services& services, const pugi::xml_node& xml)
{
    IPort* port = resolve_port_interface(services, xml);
    // On failure the accessor's port stays as it was; if none was set, its reads and writes return
    // invalid_document.
    if (port) {
        owner.depend_on(*port);
        accessor.reg_interface(port);
    }
    return port;
}

void register_polling_if_any(node_base_impl_value& owner, std::optional<uint64_t> polling_time)
{
    if (polling_time)
        owner.register_polling(*polling_time);
}

} // namespace GenICam::impl
