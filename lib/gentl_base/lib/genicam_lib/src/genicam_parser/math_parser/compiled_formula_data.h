#pragma once
// A compiled formula: instructions in postfix order for the evaluator's
// stack machine. Short programs live inside the object.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "genicam_parser/math_parser/inline_vector.h"
#include "genicam_parser/math_parser/tvalue.h"

namespace math_parser {

using unary_function_t = tValue (*)(tValue);
using binary_function_t = tValue (*)(tValue left, tValue right);

enum class instruction_kind : uint32_t {
    int_constant = 0,    // push payload.int_value
    double_constant = 1, // push payload.double_value
    unary_function = 2,  // top = f(top)
    binary_function = 3, // replace left, right by f(left, right)
    ternary_select = 4,  // replace condition, then, else by then or else
    variable = 5,        // push the variable payload.variable_id
};

struct instruction {
    instruction_kind kind;
    union {
        int64_t int_value;
        double double_value;
        unary_function_t unary;
        binary_function_t binary;
        uint64_t variable_id;
    } payload;

    static instruction make_int(int64_t v) noexcept
    {
        instruction i{instruction_kind::int_constant, {}};
        i.payload.int_value = v;
        return i;
    }
    static instruction make_double(double v) noexcept
    {
        instruction i{instruction_kind::double_constant, {}};
        i.payload.double_value = v;
        return i;
    }
    static instruction make_constant(tValue v) noexcept
    {
        return v.is_integer ? make_int(v.int_value) : make_double(v.double_value);
    }
    static instruction make_unary(unary_function_t f) noexcept
    {
        instruction i{instruction_kind::unary_function, {}};
        i.payload.unary = f;
        return i;
    }
    static instruction make_binary(binary_function_t f) noexcept
    {
        instruction i{instruction_kind::binary_function, {}};
        i.payload.binary = f;
        return i;
    }
    static instruction make_select() noexcept
    {
        instruction i{instruction_kind::ternary_select, {}};
        i.payload.int_value = 0;
        return i;
    }
    static instruction make_variable(uint64_t id) noexcept
    {
        instruction i{instruction_kind::variable, {}};
        i.payload.variable_id = id;
        return i;
    }
};

// Room for this many instructions without heap storage.
inline constexpr std::size_t formula_inline_instructions = 10;

class compiled_formula_data {
public:
    std::size_t size() const noexcept { return code_.size(); }
    bool empty() const noexcept { return code_.empty(); }
    const instruction* begin() const noexcept { return code_.begin(); }
    const instruction* end() const noexcept { return code_.end(); }
    const instruction& operator[](std::size_t i) const noexcept { return code_[i]; }
    std::span<const instruction> instructions() const noexcept { return code_.view(); }
    bool uses_heap() const noexcept { return !code_.is_inline(); }
    std::size_t capacity() const noexcept { return code_.capacity(); }

    // Growth reports failure (memory exhausted) instead of throwing.
    bool reserve(std::size_t n) noexcept { return code_.reserve(n); }
    bool push_back(const instruction& i) noexcept { return code_.push_back(i); }
    bool append(const compiled_formula_data& other) noexcept
    {
        return code_.append(other.code_.data(), other.code_.size());
    }
    // A copy in storage of its own size (in the object when it fits there);
    // none when memory runs out.
    static std::optional<compiled_formula_data> exact_copy(const compiled_formula_data& other) noexcept
    {
        compiled_formula_data copy;
        if (other.size() > formula_inline_instructions && !copy.code_.reserve(other.size()))
            return std::nullopt;
        if (!copy.append(other))
            return std::nullopt;
        return copy;
    }
    void clear() noexcept { code_.clear(); }

    // Replaces the function of every binary instruction by map(function).
    template <class Map>
    void map_binary_functions(Map map) noexcept
    {
        for (instruction& i : code_)
            if (i.kind == instruction_kind::binary_function)
                i.payload.binary = map(i.payload.binary);
    }

private:
    inline_vector<instruction, formula_inline_instructions> code_;
};

} // namespace math_parser
