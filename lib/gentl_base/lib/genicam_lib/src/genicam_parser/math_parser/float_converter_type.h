#pragma once
// Converter: a floating-point view of another node (pValue) through
// FormulaFrom on reads and FormulaTo on writes; every variable is seen as a
// double.

#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_dependent_cache.h"
#include "genicam_parser/math_parser/converter_impl.h"

namespace GenICam::impl {

class float_converter_type final : public node_base_impl_dependent_cache,
                                   public implement_inode_IFloat<float_converter_type> {
public:
    float_converter_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector& collector) override;
    // Without ImposedAccessMode the converter reports its value node's mode.
    INode* get_value_source() override { return impl_.value_node(); }

    std::error_code set_val(double value, uint32_t flags) override;
    expected<double> get_val(uint32_t flags) override;
    expected<double> get_min(uint32_t flags) override;
    expected<double> get_max(uint32_t flags) override;
    expected<double> get_inc(uint32_t flags) override;
    FloatRepresentation_t get_representation() override;
    std::string_view get_unit() override;
    DisplayNotation_t get_display_notation() override;
    int64_t get_display_precision() override;
    bool has_valid_value_set() override { return impl_.has_valid_value_set(); }
    expected<std::vector<double>> get_valid_value_set(uint32_t flags) override;

    Slope_t slope() const noexcept { return slope_; }
    const converter::converter_impl& formula_part() const noexcept { return impl_; }

private:
    converter::converter_impl impl_{false};
    Slope_t slope_;
};

} // namespace GenICam::impl
