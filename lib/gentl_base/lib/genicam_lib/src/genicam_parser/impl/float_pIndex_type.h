/*
 * Implements a Float over value_eval_indexed, which resolves the index and picks the entry; the
 * class itself keeps no current value. get_val and set_val follow that choice on each call, as do
 * the limit fallbacks, so their answers can change with the index. do_resolve_references must run
 * first to fill the table.
 */
#pragma once
// Float with a pIndex element: the value is the table entry that the index
// node's current value selects.

#include "genicam_parser/impl/implement_inode_Float_type.h"
#include "genicam_parser/impl/node_base_impl_value.h"
#include "genicam_parser/impl/value_eval_indexed.h"

namespace GenICam::impl {

class float_pIndex_type final : public node_base_impl_value, public implement_inode_Float_type<float_pIndex_type> {
public:
    float_pIndex_type(document_services& services, const pugi::xml_node& xml) : node_base_impl_value(services, xml)
    {
    }

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector& collector) override { table_.collect_value_sources(collector); }
    INode* get_value_source() override { return table_.selected_node(0); }

    std::error_code set_val(double value, uint32_t flags) override;
    expected<double> get_val(uint32_t flags) override;
    FloatRepresentation_t get_representation() override;
    std::string_view get_unit() override;
    DisplayNotation_t get_display_notation() override;
    int64_t get_display_precision() override;

    // Public and not virtual: the template base receives this class as its argument and can call
    // them directly.
    expected<double> fallback_min(uint32_t flags);
    expected<double> fallback_max(uint32_t flags);
    expected<double> fallback_inc(uint32_t flags);
    bool fallback_has_valid_value_set();
    expected<std::vector<double>> fallback_valid_value_set(uint32_t flags);

private:
    IFloat* selected_float();

    value_eval_indexed table_;
};

} // namespace GenICam::impl
