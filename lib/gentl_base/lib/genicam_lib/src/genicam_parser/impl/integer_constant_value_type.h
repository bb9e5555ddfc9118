/*
 * Combines a node base, which supplies access checks and dependency handling, with the Integer
 * layer, which supplies limits, selected nodes and the valid value set, around one stored number.
 */
#pragma once
// Integer with a Value element and ImposedAccessMode RO: refuses every write.

#include "genicam_parser/impl/implement_inode_Integer_type.h"
#include "genicam_parser/impl/node_base_impl_dependent_cache.h"

namespace GenICam::impl {

class integer_constant_value_type final : public node_base_impl_dependent_cache,
                                          public implement_inode_Integer_type<integer_constant_value_type> {
public:
    integer_constant_value_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    // The value comes from XML text, so no other node contributes to it.
    void collect_value_sources(dependency_collector&) override {}
    // Overrides the function of this name in both IEval and the Integer interface.
    std::span<INode* const> get_selected_nodes() override { return selected_.get(); }

    std::error_code set_val(int64_t value, uint32_t flags) override;
    expected<int64_t> get_val(uint32_t flags) override;

private:
    int64_t value_ = 0;
};

} // namespace GenICam::impl
