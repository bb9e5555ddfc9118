#pragma once
// The formula part of SwissKnife and IntSwissKnife nodes: a read-only value
// computed from the node's Formula over its variables.

#include <pugixml.hpp>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/inode.h"
#include "genicam_parser/math_parser/compiled_formula_data.h"
#include "genicam_parser/math_parser/variable_map_impl.h"

namespace GenICam::impl::converter {

class swissknife_impl {
public:
    explicit swissknife_impl(bool integer_mode) noexcept : variables_(integer_mode) {}

    // Declared names, then the Formula; a formula that does not compile is
    // logged and leaves the program empty.
    void resolve_converter_references(const document_services& services, const pugi::xml_node& element,
                                      INode& owner);

    // The formula's result as computed (an empty program: not implemented).
    GenICam::expected<math_parser::tValue> evaluate(uint32_t flags) const
    {
        return variables_.exec_formula(formula_, flags, math_parser::tValue(int64_t{0}));
    }

    const variable_map_impl& variables() const noexcept { return variables_; }
    const math_parser::compiled_formula_data& formula() const noexcept { return formula_; }

private:
    variable_map_impl variables_;
    math_parser::compiled_formula_data formula_;
};

} // namespace GenICam::impl::converter
