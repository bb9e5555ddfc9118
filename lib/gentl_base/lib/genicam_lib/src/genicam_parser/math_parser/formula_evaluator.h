#pragma once
// The stack machine that runs compiled formulas.

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/math_parser/compiled_formula_data.h"
#include "genicam_parser/math_parser/tvalue.h"

namespace math_parser {

using variable_getter = std::function<GenICam::expected<tValue>(uint64_t)>;

// A non-owning reference to any callable from a variable id to a value; it
// costs no allocation, unlike a std::function holding a larger capture.
class variable_source {
public:
    using plain_function = GenICam::expected<tValue> (*)(uint64_t);

    template <class F>
        requires(!std::is_function_v<F> && !std::is_pointer_v<F> &&
                 !std::is_same_v<std::remove_cvref_t<F>, variable_source>)
    variable_source(const F& f) noexcept // NOLINT: meant to convert implicitly
        : object_(&f), read_([](const variable_source& s, uint64_t id) -> GenICam::expected<tValue> {
              return (*static_cast<const F*>(s.object_))(id);
          })
    {
    }
    variable_source(plain_function f) noexcept // NOLINT
        : function_(f), read_([](const variable_source& s, uint64_t id) { return s.function_(id); })
    {
    }
    GenICam::expected<tValue> operator()(uint64_t id) const { return read_(*this, id); }

private:
    union {
        const void* object_;
        plain_function function_;
    };
    GenICam::expected<tValue> (*read_)(const variable_source&, uint64_t);
};

// Runs the program. An empty program gives 0x80000004; too few values for an
// instruction, an integer division without a result (by zero, INT64_MIN by
// -1) and an empty stack at the end give 0x80000103; a variable read error is
// returned as it is.
GenICam::expected<tValue> evaluate(const compiled_formula_data& program, const variable_getter& get_variable);
// The same without a std::function, for the hot paths of the formula nodes.
GenICam::expected<tValue> evaluate_with(const compiled_formula_data& program, variable_source get_variable);

// Runs a program that reads no variables.
GenICam::expected<tValue> evaluate(const compiled_formula_data& program);

} // namespace math_parser
