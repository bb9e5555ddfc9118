// Fuzz target for the formula compiler and evaluator.
//
// The input is a formula text. Names are bound by a hash of their spelling
// (variables, constants, one expression, or unknown), so the fuzzer reaches
// every kind of binding; variables read a spread of awkward values. Whatever
// the text, compiling and running must neither crash nor trip a sanitizer,
// and running a program twice must give the same answer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/math_parser/formula_compiler.h"
#include "genicam_parser/math_parser/formula_evaluator.h"
#include "genicam_parser/math_parser/number_reader.h"

namespace {

using math_parser::tValue;

uint64_t hash(std::string_view s)
{
    uint64_t h = 1469598103934665603ull;
    // The cast to unsigned char keeps bytes above 127 from being sign-extended, which would make
    // the hash depend on whether char is signed.
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

// The table mixes integers and doubles on purpose: the smallest int64_t has no positive
// counterpart, NaN is unequal to itself, and -0.0 differs from 0.0 only in its sign bit.
const tValue awkward[] = {
    tValue(0),
    tValue(-1),
    tValue(std::numeric_limits<int64_t>::min()),
    tValue(std::numeric_limits<int64_t>::max()),
    tValue(0.0),
    tValue(-0.0),
    tValue(std::numeric_limits<double>::quiet_NaN()),
    tValue(std::numeric_limits<double>::infinity()),
    tValue(1e300),
    tValue(-2.5),
    tValue(63),
    tValue(64),
};
constexpr uint64_t awkward_count = sizeof(awkward) / sizeof(awkward[0]);

// Bindings keep a pointer to this program, so it is a static that is compiled once and stays in
// place.
const math_parser::compiled_formula_data& shared_expression()
{
    static const math_parser::compiled_formula_data program = [] {
        // X gets id 1000 and Y gets 1001, which read_variable resolves to the first two table
        // entries, 0 and -1.
        auto p = math_parser::compile_formula("X / 3 + (Y ? -X : 2 ** Y)", [](std::string_view n) {
            return std::optional(math_parser::identifier_binding{n == "X" ? 1000u : 1001u, nullptr, {}});
        });
        if (!p)
            std::abort();
        return std::move(*p);
    }();
    return program;
}

std::optional<math_parser::identifier_binding> bind(std::string_view name)
{
    const uint64_t h = hash(name);
    // The low two bits pick the kind of binding and the bits from 8 up pick the table entry. A
    // hash of 0x500 gives variable 1005, while 0x501 gives entry 5, -0.0, as a constant.
    switch (h % 4) {
    case 0: return math_parser::identifier_binding{1000 + (h >> 8) % awkward_count, nullptr, {}};
    case 1: return math_parser::identifier_binding{0, nullptr, awkward[(h >> 8) % awkward_count]};
    case 2: return math_parser::identifier_binding{0, &shared_expression(), {}};
    default: return std::nullopt;
    }
}

GenICam::expected<tValue> read_variable(uint64_t id)
{
    // Valid ids run from 1000 to 1011 for the twelve entries; the id 0 carried by constants and
    // expressions is refused.
    if (id < 1000 || id >= 1000 + awkward_count)
        return GenICam::impl::make_unexpected(GenICam::impl::engine_error_code::formula_parse_error);
    return awkward[id - 1000];
}

bool same(const GenICam::expected<tValue>& a, const GenICam::expected<tValue>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return a.error() == b.error();
    if (a->is_integer != b->is_integer)
        return false;
    // Doubles are compared by their bits, so a NaN result matches itself and 0.0 does not match
    // -0.0.
    return a->is_integer ? a->int_value == b->int_value
                         : std::memcmp(&a->double_value, &b->double_value, sizeof(double)) == 0;
}

void quiet_sink(const std::source_location&, int, std::string) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The null selects the overload taking a level test, so the numeric level keeps its default.
    GenICam::impl::set_log_sink(&quiet_sink, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    math_parser::tValue number;
    // The return value is how much text was consumed, so anything above size means the reader ran
    // past the end.
    if (GenICam::impl::read_number(number, text) > size)
        std::abort();

    const math_parser::lookup_variable_id lookup = bind;
    auto program = math_parser::compile_formula(text, lookup);
    if (!program)
        return 0;
    if (program->size() > math_parser::max_formula_instructions)
        std::abort();
    // The two runs use different entry points with the same program and variables, so a
    // disagreement between them is caught as well.
    const auto first = math_parser::evaluate_with(*program, read_variable);
    const auto second = math_parser::evaluate(*program, read_variable);
    if (!same(first, second))
        std::abort();
    return 0;
}
