/*
 * Joins the cached node base, the integer interface and a swissknife_impl that holds the formula
 * and its variables. The node itself adds only the interface answers and the list of selected
 * nodes; evaluation stays in impl_.
 */
#pragma once
// IntSwissKnife: a read-only integer computed by a formula; every variable is
// seen as an integer.

#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_dependent_cache.h"
#include "genicam_parser/impl/selected_nodes_container.h"
#include "genicam_parser/math_parser/swissknife_impl.h"

namespace GenICam::impl {

class int_swissknife_type final : public node_base_impl_dependent_cache,
                                  public implement_inode_IInteger<int_swissknife_type> {
public:
    int_swissknife_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector& collector) override;
    std::span<INode* const> get_selected_nodes() override { return selected_.get(); }

    std::error_code set_val(int64_t value, uint32_t flags) override;
    expected<int64_t> get_val(uint32_t flags) override;
    expected<int64_t> get_min(uint32_t flags) override;
    expected<int64_t> get_max(uint32_t flags) override;
    expected<int64_t> get_inc(uint32_t flags) override;
    IntRepresentation_t get_representation() override;
    std::string_view get_unit() override;
    // Goes with get_valid_value_set, which returns not_implemented; the two have to change
    // together.
    bool has_valid_value_set() override { return false; }
    expected<std::vector<int64_t>> get_valid_value_set(uint32_t flags) override;

    // The reference points into this node and is valid only as long as the node lives.
    const converter::swissknife_impl& formula_part() const noexcept { return impl_; }

private:
    // True selects integer mode, so build_formula_name_lookup does not switch the formula to
    // double-precision arithmetic and 7 / 2 is an integer division.
    converter::swissknife_impl impl_{true};
    selected_nodes_container selected_;
};

} // namespace GenICam::impl
