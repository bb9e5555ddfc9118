#pragma once
// Integer with a pIndex element: the value is the table entry that the index
// node's current value selects.

#include "genicam_parser/impl/implement_inode_Integer_type.h"
#include "genicam_parser/impl/node_base_impl_value.h"
#include "genicam_parser/impl/value_eval_indexed.h"

namespace GenICam::impl {

class integer_pIndex_type final : public node_base_impl_value,
                                  public implement_inode_Integer_type<integer_pIndex_type> {
public:
    integer_pIndex_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector& collector) override { table_.collect_value_sources(collector); }
    std::span<INode* const> get_selected_nodes() override { return selected_.get(); }
    INode* get_value_source() override { return table_.selected_node(0); }

    std::error_code set_val(int64_t value, uint32_t flags) override;
    expected<int64_t> get_val(uint32_t flags) override;
    IntRepresentation_t get_representation() override;
    std::string_view get_unit() override;

    expected<int64_t> fallback_min(uint32_t flags);
    expected<int64_t> fallback_max(uint32_t flags);
    expected<int64_t> fallback_inc(uint32_t flags);
    bool fallback_has_valid_value_set();
    expected<std::vector<int64_t>> fallback_valid_value_set(uint32_t flags);

private:
    value_eval_indexed table_;
};

} // namespace GenICam::impl
