#pragma once
// The variables of a formula node (its pVariable children) and the run of a
// compiled formula with their live values.

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include <pugixml.hpp>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/inode.h"
#include "genicam_parser/math_parser/compiled_formula_data.h"
#include "genicam_parser/math_parser/formula_name_lookup.h"
#include "genicam_parser/math_parser/inline_vector.h"
#include "genicam_parser/math_parser/tvalue.h"

namespace GenICam::impl {
class dependency_collector;
}

namespace GenICam::impl::converter {

// Reads what a pVariable names of its node: the value, or a limit.
using variable_reader = GenICam::expected<math_parser::tValue> (*)(INode& node, uint32_t flags);

struct variable_entry {
    INode* node;
    variable_reader reader;
};

// The reader for a pVariable name on that node (".Min", ".Max", ".Inc" or
// the value); none, logged, when the specifier does not fit the node's kind.
std::optional<variable_reader> create_resulting_entry(INode& node, std::string_view name);

// A formula value as the node's own value type (int64_t or double).
template <class T>
T value_as(math_parser::tValue v) noexcept
{
    static_assert(std::is_same_v<T, int64_t> || std::is_same_v<T, double>);
    if constexpr (std::is_same_v<T, int64_t>)
        return v.to_int64();
    else
        return v.to_double();
}
template <class T>
GenICam::expected<T> value_as(const GenICam::expected<math_parser::tValue>& r)
{
    if (!r)
        return make_unexpected(r.error());
    return value_as<T>(*r);
}

class variable_map_impl {
public:
    explicit variable_map_impl(bool integer_mode) noexcept : integer_mode_(integer_mode) {}

    // Adds the variables (to the map and to the lookup) and the expressions;
    // the owner becomes a dependent of every variable's node.
    void resolve_converter_references(const document_services& services, const pugi::xml_node& element,
                                      INode& owner, formula_name_lookup& lookup);

    // Runs a program: id 512 is the input, 1000 + i the variable i, converted
    // to the map's mode (integer: rounded; floating: as double).
    GenICam::expected<math_parser::tValue> exec_formula(const math_parser::compiled_formula_data& program,
                                                        uint32_t flags, math_parser::tValue input) const;

    // The node of every variable, in order (direction 0).
    void collect_value_sources(dependency_collector& collector) const;

    bool integer_mode() const noexcept { return integer_mode_; }
    // A value in the map's kind: rounded to an integer or made a double.
    math_parser::tValue in_kind(math_parser::tValue v) const noexcept
    {
        return integer_mode_ ? math_parser::tValue(v.to_int64()) : math_parser::tValue(v.to_double());
    }
    std::size_t size() const noexcept { return variables_.size(); }
    const variable_entry& operator[](std::size_t i) const noexcept { return variables_[i]; }

private:
    math_parser::inline_vector<variable_entry, 3> variables_;
    bool integer_mode_;
};

} // namespace GenICam::impl::converter
