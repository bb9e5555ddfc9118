// genicam-dump over the three largest corpus descriptions (argument: 0 the
// largest, 1 the next, 2 the third), next to the engine's own document build
// of the same file. The dump includes the build; the goal is that the tool adds
// little beyond what reading every node costs the engine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "../support/corpus_files.h"
#include "dump.h"
#include "genicam_parser/genicam_document.h"
#include "genicam_parser/node_interfaces.h"

namespace {

// The file of the benchmark's argument, or empty (skipped) without a corpus.
std::string corpus_xml(benchmark::State& state)
{
    GenICam::impl::set_log_sink([](const std::source_location&, int, std::string) {}, 2);
    const auto* file = ovk_bench::corpus_file_of(state);
    return file ? ovk_bench::read_whole_file(*file) : std::string();
}

void BM_BuildCorpusFile(benchmark::State& state)
{
    const std::string xml = corpus_xml(state);
    if (xml.empty())
        return;
    const long faults_before = ovk_bench::minor_page_faults();
    for (auto _ : state) {
        auto doc = GenICam::impl::create_document_from_string(xml);
        benchmark::DoNotOptimize(doc.get());
    }
    // Memory handed back to the system after every build shows up here, as
    // faults of the next one.
    state.counters["page_faults"] =
        benchmark::Counter(static_cast<double>(ovk_bench::minor_page_faults() - faults_before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BuildCorpusFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_DumpCorpusFile(benchmark::State& state)
{
    const std::string xml = corpus_xml(state);
    if (xml.empty())
        return;
    size_t lines = 0;
    for (auto _ : state) {
        auto doc = GenICam::impl::create_document_from_string(xml);
        genicam_dump::memory_space space;
        const std::string table = genicam_dump::dump(*doc, space);
        lines = static_cast<size_t>(std::count(table.begin(), table.end(), '\n'));
        benchmark::DoNotOptimize(table.data());
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_DumpCorpusFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
