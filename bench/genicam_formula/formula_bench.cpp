// Formulas: compile once (document build) and run on every read.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "genicam_parser/genicam_document.h"
#include "genicam_parser/math_parser/formula_compiler.h"
#include "genicam_parser/math_parser/formula_evaluator.h"
#include "genicam_parser/node_interfaces.h"

namespace {

using math_parser::tValue;

// With the values BM_EvaluateFormula supplies, TO reads as 6 and ISNOTMONO12 as 3, so the test
// TO=2 fails and the run yields 20000000.
const char* const clock_formula = "(TO=2&&ISNOTMONO12=1)?24000000:20000000";
// The single letters A to H read as 3, 4, 5, 6, 7, 8, 9 and 2 in BM_EvaluateFormula. E > F is then
// 7 > 8 and selects H, the last condition selects TRUNC(F / 3.0), and the divisor 1 + C % 7 is 6.
const char* const long_formula =
    "((A & 0xFFFF) << 16 | (B >> 3) ^ ~C) + ROUND(D * 1.5, 2) * (E > F ? G : H) - "
    "SQRT(ABS(A - B)) / (1 + C % 7) + (D = 3 || E = 1 ? 2 ** 8 : TRUNC(F / 3.0))";

// Only the first character picks the id, so name must not be empty and names with the same initial
// share a variable. 'A' (65) gives 1001, 'G' (71) gives 1007 and 'H' (72) wraps to 1000, which
// keeps the eight letters of long_formula distinct.
std::optional<math_parser::identifier_binding> any_variable(std::string_view name)
{
    return math_parser::identifier_binding{1000 + static_cast<uint64_t>(name[0] % 8), nullptr, {}};
}

void BM_CompileFormula(benchmark::State& state, const char* text)
{
    // Built outside the loop so that wrapping the function is not part of the compile time.
    const math_parser::lookup_variable_id lookup = any_variable;
    for (auto _ : state) {
        auto program = math_parser::compile_formula(text, lookup);
        benchmark::DoNotOptimize(program);
    }
}
BENCHMARK_CAPTURE(BM_CompileFormula, clock, clock_formula);
BENCHMARK_CAPTURE(BM_CompileFormula, long, long_formula);

void BM_EvaluateFormula(benchmark::State& state, const char* text)
{
    const math_parser::lookup_variable_id lookup = any_variable;
    auto program = math_parser::compile_formula(text, lookup);
    if (!program)
        std::abort();
    // Ids 1000 to 1007 become the integers 2 to 9, so no variable reads as zero.
    const auto read = [](uint64_t id) -> GenICam::expected<tValue> { return tValue(int64_t(id - 998)); };
    for (auto _ : state) {
        auto r = math_parser::evaluate_with(*program, read);
        benchmark::DoNotOptimize(r);
    }
    state.counters["instructions"] = static_cast<double>(program->size());
}
BENCHMARK_CAPTURE(BM_EvaluateFormula, clock, clock_formula);
BENCHMARK_CAPTURE(BM_EvaluateFormula, long, long_formula);

std::unique_ptr<GenICam::IGenICamDoc> make_doc(const std::string& body)
{
    // The body is pasted in as it stands, so it must already be escaped XML; this is why the
    // formula below writes &gt; for its comparison.
    auto doc = GenICam::impl::create_document_from_string(
        "<?xml version=\"1.0\"?><RegisterDescription ModelName=\"Bench\">" + body + "</RegisterDescription>");
    if (!doc)
        std::abort();
    return doc;
}

// V0 to V7 hold 1 to 8. The numerator is 1 + 2 * 3 - 4 = 3, the denominator 5 + 1 = 6, and V5 > V6
// is 6 > 7, so V0 is the value multiplied by 0.5.
void BM_SwissKnifeEightVariables(benchmark::State& state)
{
    std::string body, vars;
    for (int i = 0; i < 8; ++i) {
        const std::string n = "V" + std::to_string(i);
        body += "<Integer Name=\"" + n + "\"><Value>" + std::to_string(i + 1) + "</Value></Integer>";
        vars += "<pVariable Name=\"" + n + "\">" + n + "</pVariable>";
    }
    body += "<SwissKnife Name=\"S\">" + vars +
            "<Formula>(V0 + V1 * V2 - V3) / (V4 + 1) + (V5 &gt; V6 ? V7 : V0) * 0.5</Formula></SwissKnife>";
    auto doc = make_doc(body);
    auto* s = dynamic_cast<GenICam::IFloat*>(doc->find_node("S"));
    // A missing node and one of another type both leave a null pointer here. The trial read also
    // keeps first-read work out of the timing.
    if (!s || !s->get_val(0))
        std::abort();
    for (auto _ : state) {
        auto v = s->get_val(0);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_SwissKnifeEightVariables);

// Reading gives 100 * 0.25 + 1.5 = 26.5 from the initial Raw. Writing 2.0 stores (2.0 - 1.5) /
// 0.25 = 2 and writing 3.0 stores 6, both whole numbers inside Raw's range.
const char* const converter_doc =
    "<Integer Name=\"Raw\"><Value>100</Value><Min>0</Min><Max>100000</Max></Integer>"
    "<Float Name=\"Scale\"><Value>0.25</Value></Float>"
    "<Converter Name=\"C\"><pVariable Name=\"K\">Scale</pVariable><pValue>Raw</pValue>"
    "<FormulaFrom>FROM * K + 1.5</FormulaFrom><FormulaTo>(TO - 1.5) / K</FormulaTo></Converter>";

void BM_ConverterRead(benchmark::State& state)
{
    auto doc = make_doc(converter_doc);
    auto* c = dynamic_cast<GenICam::IFloat*>(doc->find_node("C"));
    if (!c || !c->get_val(0))
        std::abort();
    for (auto _ : state) {
        auto v = c->get_val(0);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ConverterRead);

void BM_ConverterInverseWrite(benchmark::State& state)
{
    auto doc = make_doc(converter_doc);
    auto* c = dynamic_cast<GenICam::IFloat*>(doc->find_node("C"));
    if (!c)
        std::abort();
    double v = 2.0;
    for (auto _ : state) {
        // Alternate so every write changes the value node and notifies.
        v = v == 2.0 ? 3.0 : 2.0;
        auto ec = c->set_val(v, 0);
        benchmark::DoNotOptimize(ec);
    }
}
BENCHMARK(BM_ConverterInverseWrite);

} // namespace
