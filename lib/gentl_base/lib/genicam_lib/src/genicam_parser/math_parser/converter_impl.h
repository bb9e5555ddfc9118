#pragma once
// The formula part of Converter and IntConverter nodes: a view of another
// node (pValue) through FormulaFrom on reads and FormulaTo on writes, with
// limits derived from that node's limits.

#include <cstdint>
#include <vector>

#include <pugixml.hpp>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/genicam_types.h"
#include "genicam_parser/inode.h"
#include "genicam_parser/math_parser/compiled_formula_data.h"
#include "genicam_parser/math_parser/variable_map_impl.h"

namespace GenICam::impl::converter {

class converter_impl {
public:
    explicit converter_impl(bool integer_mode) noexcept : variables_(integer_mode) {}

    void resolve_converter_references(document_services& services, const pugi::xml_node& element, INode& owner);

    // FormulaFrom of the value node's current value.
    GenICam::expected<math_parser::tValue> get(uint32_t flags) const;
    // FormulaTo of the written value, written to the value node.
    std::error_code set(math_parser::tValue value, uint32_t flags) const;
    // FormulaFrom of a given value; the value node must be readable.
    GenICam::expected<math_parser::tValue> convert_from(math_parser::tValue value, uint32_t flags) const;
    // The converter's limits by slope (Varying: the whole range of the kind).
    GenICam::expected<math_parser::tValue> get_min(Slope_t slope, uint32_t flags) const;
    GenICam::expected<math_parser::tValue> get_max(Slope_t slope, uint32_t flags) const;
    // The value node's valid value set through FormulaFrom (conversions that
    // fail are left out), as int64_t or double.
    template <class T>
    GenICam::expected<std::vector<T>> get_valid_value_set(uint32_t flags) const;
    bool has_valid_value_set() const;
    // The value node (direction 0): the converter's one value source.
    void collect_value_sources(dependency_collector& collector) const;

    INode* value_node() const noexcept { return value_node_; }
    const variable_map_impl& variables() const noexcept { return variables_; }
    const math_parser::compiled_formula_data& formula_to() const noexcept { return formula_to_; }
    const math_parser::compiled_formula_data& formula_from() const noexcept { return formula_from_; }

private:
    GenICam::expected<math_parser::tValue> limit(bool maximum, Slope_t slope, uint32_t flags) const;

    INode* value_node_ = nullptr;
    variable_map_impl variables_;
    math_parser::compiled_formula_data formula_to_;
    math_parser::compiled_formula_data formula_from_;
};

} // namespace GenICam::impl::converter
