/*
 * Compiles and evaluates a formula text against a small table of names, and captures what the
 * engine logs meanwhile. The compiler turns each name into a constant, a subexpression or a
 * numeric id, and the evaluator later hands the ids back to fetch values. An id is only a position
 * in the sorted variable map, so adding or removing variables between compiling and evaluating
 * would shift it. Captured messages sit in static storage shared by all recorders, guarded by one
 * mutex.
 */
#pragma once
// Helpers shared by the formula tests: a name table, a log recorder and a
// one-call compile-and-run.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/math_parser/formula_compiler.h"
#include "genicam_parser/math_parser/formula_evaluator.h"

namespace formula_test {

// Records every engine log message while it lives.
class log_recorder {
public:
    // Clearing first drops messages left by an earlier recorder. Keep just one recorder alive at a
    // time: a second would empty the shared list, and whichever is destroyed first removes the
    // sink for both.
    log_recorder()
    {
        std::lock_guard lock(mutex());
        messages().clear();
        GenICam::impl::set_log_sink(&record, nullptr);
    }
    ~log_recorder() { GenICam::impl::set_log_sink(nullptr, nullptr); }
    log_recorder(const log_recorder&) = delete;
    log_recorder& operator=(const log_recorder&) = delete;

    // Returns a copy made under the lock, so callers can walk it while other threads go on
    // logging.
    std::vector<std::string> taken() const
    {
        std::lock_guard lock(mutex());
        return messages();
    }
    bool contains(std::string_view part) const
    {
        for (const auto& m : taken())
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::size_t count(std::string_view part) const
    {
        // Counts messages, not occurrences: a message holding the text twice still adds 1.
        std::size_t n = 0;
        for (const auto& m : taken())
            n += m.find(part) != std::string::npos;
        return n;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& messages()
    {
        static std::vector<std::string> v;
        return v;
    }
    // Static because the sink is passed as a plain function with a null context, which is also why
    // the list it fills is static.
    static void record(const std::source_location&, int, std::string message)
    {
        std::lock_guard lock(mutex());
        messages().push_back(std::move(message));
    }
};

// Names for formulas: variables get ids 1000 upward, read from `values`.
struct names {
    // The transparent comparator std::less<> lets find take a string_view without building a
    // std::string.
    std::map<std::string, math_parser::tValue, std::less<>> constants;
    std::map<std::string, math_parser::tValue, std::less<>> variables;
    std::map<std::string, const math_parser::compiled_formula_data*, std::less<>> expressions;
    mutable std::vector<std::string> asked; // every name the compiler looked up

    // The returned function keeps a pointer to this table, so the table must outlive it. A name
    // present in several maps resolves as a constant first, then as an expression, then as a
    // variable.
    math_parser::lookup_variable_id lookup() const
    {
        return [this](std::string_view n) -> std::optional<math_parser::identifier_binding> {
            asked.emplace_back(n);
            if (auto it = constants.find(n); it != constants.end())
                return math_parser::identifier_binding{0, nullptr, it->second};
            if (auto it = expressions.find(n); it != expressions.end())
                return math_parser::identifier_binding{0, it->second, {}};
            // Ids follow the map's sorted order, not insertion order: with variables B and A, A
            // gets 1000 and B gets 1001.
            uint64_t id = 1000;
            for (const auto& [name, value] : variables) {
                if (name == n)
                    return math_parser::identifier_binding{id, nullptr, {}};
                ++id;
            }
            return std::nullopt;
        };
    }

    // Repeats the walk made by lookup, so both must keep the same start value and order. An id
    // past the last variable gives generic_error.
    GenICam::expected<math_parser::tValue> read(uint64_t id) const
    {
        uint64_t i = 1000;
        for (const auto& [name, value] : variables) {
            if (i == id)
                return value;
            ++i;
        }
        return GenICam::impl::make_unexpected(GenICam::impl::engine_error_code::generic_error);
    }
};

// A compile error is returned unchanged and nothing is evaluated. The default empty table lives
// until the call ends, long enough for both lambdas that refer to it.
inline GenICam::expected<math_parser::tValue> run(std::string_view text, const names& n = {})
{
    auto program = math_parser::compile_formula(text, n.lookup());
    if (!program)
        return std::unexpected(program.error());
    return math_parser::evaluate(*program, [&n](uint64_t id) { return n.read(id); });
}

inline std::error_code parse_error()
{
    return GenICam::impl::make_error_code(GenICam::impl::engine_error_code::formula_parse_error);
}

} // namespace formula_test
