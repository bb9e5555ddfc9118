#pragma once
// Integer with pValue and pValueCopy elements: reads the pValue node and writes
// the same value to it and to every pValueCopy node.

#include "genicam_parser/impl/implement_inode_Integer_type.h"
#include "genicam_parser/impl/node_base_impl_dependent_cache.h"

namespace GenICam::impl {

class integer_pValueCopy_type final : public node_base_impl_dependent_cache,
                                      public implement_inode_Integer_type<integer_pValueCopy_type> {
public:
    integer_pValueCopy_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector& collector) override;
    std::span<INode* const> get_selected_nodes() override { return selected_.get(); }
    INode* get_value_source() override { return value_node_; }

    std::error_code set_val(int64_t value, uint32_t flags) override;
    expected<int64_t> get_val(uint32_t flags) override;

    // Without limits of its own: the narrowest range of all write targets.
    expected<int64_t> fallback_min(uint32_t flags);
    expected<int64_t> fallback_max(uint32_t flags);
    expected<int64_t> fallback_inc(uint32_t flags);
    bool fallback_has_valid_value_set();
    expected<std::vector<int64_t>> fallback_valid_value_set(uint32_t flags);

private:
    INode* value_node_ = nullptr;
    std::span<INode* const> copy_list_;
};

} // namespace GenICam::impl
