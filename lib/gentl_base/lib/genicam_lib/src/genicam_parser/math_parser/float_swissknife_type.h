/*
 * Declares a float node that leaves its formula and variables to impl_ and answers the rest of the
 * float interface itself. do_resolve_references has to run before get_val, because the constructor
 * does not prepare the formula.
 */
#pragma once
// SwissKnife: a read-only double computed by a formula; every variable is
// seen as a double.

#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_dependent_cache.h"
#include "genicam_parser/math_parser/swissknife_impl.h"

namespace GenICam::impl {

class float_swissknife_type final : public node_base_impl_dependent_cache,
                                    public implement_inode_IFloat<float_swissknife_type> {
public:
    float_swissknife_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    // Passes on the sources of the formula's variables, so the work is done by impl_ and nothing
    // is kept here.
    void collect_value_sources(dependency_collector& collector) override;

    std::error_code set_val(double value, uint32_t flags) override;
    expected<double> get_val(uint32_t flags) override;
    expected<double> get_min(uint32_t flags) override;
    expected<double> get_max(uint32_t flags) override;
    expected<double> get_inc(uint32_t flags) override;
    FloatRepresentation_t get_representation() override;
    std::string_view get_unit() override;
    DisplayNotation_t get_display_notation() override;
    int64_t get_display_precision() override;
    // Constant, in step with get_valid_value_set, which answers not_implemented.
    bool has_valid_value_set() override { return false; }
    expected<std::vector<double>> get_valid_value_set(uint32_t flags) override;

    const converter::swissknife_impl& formula_part() const noexcept { return impl_; }

private:
    converter::swissknife_impl impl_{false};
};

} // namespace GenICam::impl
