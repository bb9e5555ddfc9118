#pragma once
// The names a formula node declares (Constant, pVariable, Expression and, in
// converters, FROM/TO) and the compile step that binds a formula to them.
// The table exists only while the node resolves its references; what survives
// is the compiled programs and the node's variable map.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/math_parser/compiled_formula_data.h"
#include "genicam_parser/math_parser/formula_compiler.h"
#include "genicam_parser/math_parser/inline_vector.h"
#include "genicam_parser/math_parser/tvalue.h"

namespace GenICam::impl {
class document_services;
}

namespace GenICam::impl::converter {

// Variable id of the conversion input (FROM and TO in converters).
inline constexpr uint64_t conversion_input_id = 512;
// Variable ids of the variable map's entries start here.
inline constexpr uint64_t first_variable_id = 1000;

struct formula_name_entry {
    std::string_view name;                                // view into the XML
    uint64_t variable_id = 0;                             // non-zero: a variable
    const math_parser::compiled_formula_data* expression = nullptr; // an Expression
    math_parser::tValue constant;                         // a Constant or ".Entry" value
};

struct formula_name_lookup {
    math_parser::inline_vector<formula_name_entry, 10> entries;
    // Reserved up front for every Expression child, so that the entries'
    // pointers into it stay valid.
    std::vector<math_parser::compiled_formula_data> expressions;
    // True for SwissKnife forms: FROM and TO are ordinary names there.
    bool from_to_disabled = true;
    // True for the floating-point nodes: formulas compute "+ - * / **" in
    // double precision (set by build_formula_name_lookup).
    bool floating_arithmetic = false;

    // The first entry of that name; later declarations of a name are ignored.
    const formula_name_entry* find(std::string_view name) const noexcept;
    // What the compiler sees for a name.
    std::optional<math_parser::identifier_binding> bind(std::string_view name) const;
    bool add(const formula_name_entry& e) noexcept { return entries.push_back(e); }
};

// Adds the Constant names and the ".Entry" names of the element, and takes the
// node's arithmetic (integer_mode false: floating-point).
void build_formula_name_lookup(formula_name_lookup& lookup, const document_services& services,
                               const pugi::xml_node& element, bool integer_mode);

// math_parser::compile_formula with the names and the arithmetic of the lookup.
GenICam::expected<math_parser::compiled_formula_data> compile_formula(std::string_view text,
                                                                      const formula_name_lookup& lookup);

} // namespace GenICam::impl::converter
