/*
 * A thin layer over another node: it stores the link but no value, so a read is as current as the
 * linked node's own answer. do_resolve_references sets the link, and the value, the limit
 * fallbacks and the valid value set all go through it.
 */
#pragma once
// Float with a pValue element: reads and writes the linked node on every call.

#include "genicam_parser/impl/implement_inode_Float_type.h"
#include "genicam_parser/impl/node_base_impl_dependent_cache.h"

namespace GenICam::impl {

class float_pValue_type final : public node_base_impl_dependent_cache,
                                public implement_inode_Float_type<float_pValue_type> {
public:
    float_pValue_type(document_services& services, const pugi::xml_node& xml)
        : node_base_impl_dependent_cache(services, xml)
    {
    }

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector& collector) override;
    INode* get_value_source() override { return value_node_; }

    std::error_code set_val(double value, uint32_t flags) override;
    expected<double> get_val(uint32_t flags) override;

    expected<double> fallback_min(uint32_t flags);
    expected<double> fallback_max(uint32_t flags);
    expected<double> fallback_inc(uint32_t flags);
    bool fallback_has_valid_value_set();
    expected<std::vector<double>> fallback_valid_value_set(uint32_t flags);

private:
    // Not owned; null until resolved and after a failed lookup, so get_value_source can return
    // null.
    INode* value_node_ = nullptr;
};

} // namespace GenICam::impl
