#pragma once
// Programs compiled on this thread, by formula text. Descriptions repeat the
// same formula in many nodes; a text compiled again whose every name binds as
// it did the first time compiles to the same program, so that program is
// copied instead of parsing the text again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "genicam_parser/math_parser/compiled_formula_data.h"
#include "genicam_parser/math_parser/formula_compiler.h"

namespace math_parser {

// One name a compile bound, as a place in the formula text, and what it
// stood for.
struct bound_name {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint64_t variable_id = 0;
    int expression = -1; // index into the record's expressions, -1: none
    tValue constant;
};

// The names a compile bound, in the order it bound them.
struct compile_record {
    std::string_view text;
    std::vector<bound_name> names;
    std::vector<compiled_formula_data> expressions;
    bool complete = true; // false when a name was no part of the text

    void add(std::string_view name, const identifier_binding& b);
};

class formula_compile_cache {
public:
    // The program of an earlier compile of this text whose names all bind the
    // same through this lookup now; each name is looked up once, in order.
    std::optional<compiled_formula_data> find(std::string_view text, const lookup_variable_id& lookup) const;
    // Keeps a successful compile. The cache empties itself before it grows
    // beyond its bounds.
    void add(compile_record&& record, const compiled_formula_data& program);

private:
    struct entry {
        std::string text;
        std::vector<bound_name> names;
        std::vector<compiled_formula_data> expressions;
        compiled_formula_data program;
    };
    static constexpr std::size_t max_entries = 1024;
    static constexpr std::size_t max_bytes = 1 << 20;

    std::vector<std::unique_ptr<entry>> entries_;
    std::unordered_map<std::string_view, const entry*> by_text_; // keys view the entries' texts
    std::size_t bytes_ = 0;
};

} // namespace math_parser
