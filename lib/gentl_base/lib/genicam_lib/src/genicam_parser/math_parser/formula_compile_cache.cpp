/*
 * Keeps compiled programs by formula text and hands out a copy when the same text would compile
 * the same way again. During a compile, compile_record::add notes what each name stood for; the
 * cache stores that record with the program, and find later looks the names up afresh and
 * compares. The first name that binds differently makes it a miss, and the compile that follows
 * can replace the entry.
 */
#include "genicam_parser/math_parser/formula_compile_cache.h"

#include <cstring>

namespace math_parser {
namespace {

// Compares raw payload bytes, so two programs that compute the same by different instructions
// count as different; that costs only a new compile.
bool same_instructions(const compiled_formula_data& a, const compiled_formula_data& b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || std::memcmp(&a[i].payload, &b[i].payload, sizeof a[i].payload) != 0)
            return false;
    return true;
}

// Bit for bit: NaN constants, and 0.0 against -0.0, tell apart as they emit.
bool same_value(const tValue& a, const tValue& b) noexcept
{
    return a.is_integer == b.is_integer && std::memcmp(&a.int_value, &b.int_value, sizeof a.int_value) == 0;
}

} // namespace

void compile_record::add(std::string_view name, const identifier_binding& b)
{
    // Names are views of the text being compiled; any other is not kept.
    if (name.data() < text.data() || name.data() + name.size() > text.data() + text.size()) {
        complete = false;
        return;
    }
    bound_name n;
    // Kept as a place rather than a view, so it can be applied to a later copy of the text: in
    // "2*GAIN", GAIN has offset 2 and length 4.
    n.offset = static_cast<uint32_t>(name.data() - text.data());
    n.length = static_cast<uint32_t>(name.size());
    n.variable_id = b.variable_id;
    if (b.variable_id == 0 && b.expression) {
        n.expression = static_cast<int>(expressions.size());
        expressions.push_back(*b.expression);
    } else {
        n.constant = b.constant;
    }
    names.push_back(n);
}

std::optional<compiled_formula_data> formula_compile_cache::find(std::string_view text,
                                                                 const lookup_variable_id& lookup) const
{
    const auto it = by_text_.find(text);
    if (it == by_text_.end())
        return std::nullopt;
    const entry& e = *it->second;
    for (const bound_name& n : e.names) {
        const std::optional<identifier_binding> now = lookup(text.substr(n.offset, n.length));
        if (!now)
            return std::nullopt;
        // A variable on either side needs the same variable on the other, so a name that has
        // turned from a constant into a variable is a miss.
        if (n.variable_id != 0 || now->variable_id != 0) {
            if (n.variable_id != now->variable_id)
                return std::nullopt;
        } else if (n.expression >= 0 || now->expression) {
            if (n.expression < 0 || !now->expression ||
                !same_instructions(e.expressions[static_cast<std::size_t>(n.expression)], *now->expression))
                return std::nullopt;
        } else if (!same_value(n.constant, now->constant)) {
            return std::nullopt;
        }
    }
    return compiled_formula_data::exact_copy(e.program);
}

void formula_compile_cache::add(compile_record&& record, const compiled_formula_data& program)
{
    // find could not look such a name up again from the text.
    if (!record.complete)
        return;
    std::size_t size = record.text.size() + program.size() * sizeof(instruction) +
                       record.names.size() * sizeof(bound_name);
    for (const compiled_formula_data& x : record.expressions)
        size += x.size() * sizeof(instruction);
    // One entry may take at most an eighth of the budget, 131072 of 1048576 bytes.
    if (size > max_bytes / 8)
        return;
    if (entries_.size() >= max_entries || bytes_ + size > max_bytes) {
        // The map goes first because its keys view texts the entries own.
        by_text_.clear();
        entries_.clear();
        bytes_ = 0;
    }
    // Held by pointer, so the text stays put and its map key stays valid while entries_ grows.
    auto e = std::make_unique<entry>();
    e->text = std::string(record.text);
    e->names = std::move(record.names);
    e->expressions = std::move(record.expressions);
    std::optional<compiled_formula_data> kept = compiled_formula_data::exact_copy(program);
    if (!kept)
        return;
    e->program = std::move(*kept);
    // An earlier entry of the same text, whose names bound otherwise, gives way.
    by_text_.erase(std::string_view(e->text));
    by_text_.emplace(std::string_view(e->text), e.get());
    entries_.push_back(std::move(e));
    bytes_ += size;
}

} // namespace math_parser
