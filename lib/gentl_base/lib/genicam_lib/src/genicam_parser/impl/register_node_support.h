#pragma once
// Steps that every register node class takes the same way.

#include <optional>

#include "genicam_parser/impl/node_base_impl_value.h"
#include "genicam_parser/impl/register_accessor.h"
#include "genicam_parser/iport.h"

namespace GenICam::impl {

// The caching mode of an IntReg or FloatReg: its Cachable, else the document's
// default (NoCache with the no-caching option), else fallback.
CachingMode_t register_caching_mode(const document_services& services, const pugi::xml_node& xml,
                                    CachingMode_t fallback);
// Resolves pPort of xml: owner becomes a reader of the Port, and the accessor
// takes the Port's cache. Returns the Port or null.
IPort* resolve_register_port(node_base_impl_value& owner, register_accessor& accessor,
                             const document_services& services, const pugi::xml_node& xml);
// Registers the node for polling when the element has a PollingTime.
void register_polling_if_any(node_base_impl_value& owner, std::optional<uint64_t> polling_time);

} // namespace GenICam::impl
