// Document build and node access of the GenICam engine.
//
// Targets: the largest corpus description (about 1.3 MB, 3,400 nodes) builds in
// under 25 ms, and building stays linear in the node count (compare the
// synthetic documents of 5,000 and 50,000 nodes per node).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <mutex>
#include <string>
#include <vector>

#include "genicam_parser/genicam_document.h"
#include "genicam_parser/genicam_error.h"
#include "genicam_parser/node_interfaces.h"
#include "../support/corpus_files.h"

namespace fs = std::filesystem;

// Counts heap allocations, so read benchmarks can show that they make none.
// (The replacement pair below uses malloc and free on purpose.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> g_allocations{0};
void* operator new(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
using namespace GenICam;

namespace {

void quiet_log()
{
    impl::set_log_sink([](const std::source_location&, int, std::string) {}, 2);
}

fs::path largest_corpus_file()
{
    const auto& files = ovk_bench::largest_corpus_files();
    return files.empty() ? fs::path() : files.front();
}

// A description of about `nodes` nodes shaped like a camera's: every group has
// a value, a linked reader with limits, a float view, an enumeration, a boolean
// view, a register-free selector, and all share one availability switch, so that
// one node gains tens of thousands of dependents.
std::string synthetic_document(int nodes)
{
    std::string x = "<RegisterDescription ModelName='Synthetic'>\n";
    x += "<Boolean Name='Avail'><Value>true</Value></Boolean>\n";
    x += "<Category Name='Root'>";
    const int groups = nodes / 7;
    for (int g = 0; g < groups; ++g)
        x += "<pFeature>Cat" + std::to_string(g) + "</pFeature>";
    x += "</Category>\n";
    for (int g = 0; g < groups; ++g) {
        std::string s = std::to_string(g);
        x += "<Category Name='Cat" + s + "'><pFeature>Val" + s + "</pFeature><pFeature>Lnk" + s +
             "</pFeature><pFeature>Flt" + s + "</pFeature><pFeature>Enm" + s + "</pFeature></Category>\n";
        x += "<Integer Name='Val" + s + "'><Value>" + s + "</Value><Min>0</Min><Max>1000000</Max>"
             "<pIsAvailable>Avail</pIsAvailable></Integer>\n";
        x += "<Integer Name='Lnk" + s + "'><pValue>Val" + s + "</pValue><pMax>Max" + s + "</pMax></Integer>\n";
        x += "<Integer Name='Max" + s + "'><Value>500000</Value></Integer>\n";
        x += "<Float Name='Flt" + s + "'><pValue>Lnk" + s + "</pValue><Unit>us</Unit></Float>\n";
        x += "<Enumeration Name='Enm" + s + "'><Value>0</Value><pSelected>Val" + s + "</pSelected>"
             "<EnumEntry Name='E0_" + s + "'><Value>0</Value></EnumEntry>"
             "<EnumEntry Name='E1_" + s + "'><Value>1</Value></EnumEntry></Enumeration>\n";
    }
    x += "</RegisterDescription>\n";
    return x;
}

void BM_BuildLargestCorpusFile(benchmark::State& state)
{
    quiet_log();
    auto path = largest_corpus_file();
    if (path.empty()) {
        state.SkipWithError("corpus not found");
        return;
    }
    std::string xml = ovk_bench::read_whole_file(path);
    std::size_t nodes = 0;
    const long faults_before = ovk_bench::minor_page_faults();
    for (auto _ : state) {
        auto doc = impl::create_document_from_string(xml);
        benchmark::DoNotOptimize(doc.get());
        if (!nodes && doc)
            doc->for_each_node([&](INode&) { ++nodes; });
    }
    // Memory handed back to the system after every build shows up here, as
    // faults of the next one.
    state.counters["page_faults"] =
        benchmark::Counter(static_cast<double>(ovk_bench::minor_page_faults() - faults_before), benchmark::Counter::kAvgIterations);
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["bytes"] = static_cast<double>(xml.size());
    state.SetLabel(path.filename().string());
}
BENCHMARK(BM_BuildLargestCorpusFile)->Unit(benchmark::kMillisecond);

void BM_BuildSynthetic(benchmark::State& state)
{
    quiet_log();
    std::string xml = synthetic_document(static_cast<int>(state.range(0)));
    std::size_t nodes = 0;
    for (auto _ : state) {
        auto doc = impl::create_document_from_string(xml);
        benchmark::DoNotOptimize(doc.get());
        if (!nodes && doc)
            doc->for_each_node([&](INode&) { ++nodes; });
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["per_node"] = benchmark::Counter(static_cast<double>(nodes),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildSynthetic)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ReadIntegerConstant(benchmark::State& state)
{
    auto doc = impl::create_document_from_string(
        "<RegisterDescription><Integer Name='A'><Value>7</Value></Integer></RegisterDescription>");
    auto* a = static_cast<IInteger*>(doc->find_node("A"));
    for (auto _ : state)
        benchmark::DoNotOptimize(a->get_val(0));
}
BENCHMARK(BM_ReadIntegerConstant);

void BM_ReadIntegerLinked(benchmark::State& state)
{
    auto doc = impl::create_document_from_string(
        "<RegisterDescription><Integer Name='A'><Value>7</Value></Integer>"
        "<Integer Name='B'><pValue>A</pValue></Integer></RegisterDescription>");
    auto* b = static_cast<IInteger*>(doc->find_node("B"));
    for (auto _ : state)
        benchmark::DoNotOptimize(b->get_val(0));
}
BENCHMARK(BM_ReadIntegerLinked);

void BM_WriteInvalidating1000(benchmark::State& state)
{
    std::string x = "<RegisterDescription><Integer Name='A'><Value>0</Value></Integer>";
    for (int i = 0; i < 1000; ++i)
        x += "<Integer Name='R" + std::to_string(i) + "'><pValue>A</pValue></Integer>";
    x += "</RegisterDescription>";
    auto doc = impl::create_document_from_string(x);
    auto* a = static_cast<IInteger*>(doc->find_node("A"));
    int64_t v = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(a->set_val(++v, 0));
}
BENCHMARK(BM_WriteInvalidating1000);

// A device port over a flat 64 KiB register space; reads and writes copy
// bytes and take no lock, like a memory-mapped register map.
class flat_device_port final : public IDevicePort {
public:
    expected<size_t> read(uint64_t address, void* buffer, size_t length, uint32_t) override
    {
        if (address + length > bytes_.size())
            return std::unexpected(impl::make_error_code(impl::engine_error_code::invalid_address));
        std::memcpy(buffer, bytes_.data() + address, length);
        return length;
    }
    std::error_code write(uint64_t address, const void* data, size_t length, uint32_t) override
    {
        if (address + length > bytes_.size())
            return impl::make_error_code(impl::engine_error_code::invalid_address);
        std::memcpy(bytes_.data() + address, data, length);
        return {};
    }

private:
    std::vector<std::byte> bytes_ = std::vector<std::byte>(65536);
};

// 256 IntRegs on one Port, each read through an Integer with pValue; the
// Integers Lvl1..Lvl3 add link levels above R0.
struct register_document {
    register_document(const char* cachable = "WriteThrough")
    {
        std::string x = "<RegisterDescription><Port Name='Dev'/>";
        for (int i = 0; i < 256; ++i) {
            std::string s = std::to_string(i);
            x += "<IntReg Name='R" + s + "'><Address>" + std::to_string(4 * i) +
                 "</Address><Length>4</Length><pPort>Dev</pPort><Cachable>" + cachable + "</Cachable></IntReg>";
            x += "<Integer Name='I" + s + "'><pValue>R" + s + "</pValue><Min>0</Min><Max>100000</Max></Integer>";
        }
        x += "<Integer Name='Lvl1'><pValue>I0</pValue></Integer><Integer Name='Lvl2'><pValue>Lvl1</pValue></Integer>"
             "<Integer Name='Lvl3'><pValue>Lvl2</pValue></Integer></RegisterDescription>";
        doc = impl::create_document_from_string(x);
        static_cast<IPort*>(doc->find_node("Dev"))->bind(&device, 0);
    }
    IInteger* integer(const std::string& name) { return static_cast<IInteger*>(doc->find_node(name)); }

    flat_device_port device;
    std::unique_ptr<IGenICamDoc> doc;
};

void BM_ReadIntegerOverCachedIntReg(benchmark::State& state)
{
    static register_document* d = nullptr;
    if (state.thread_index() == 0 && !d)
        d = new register_document();
    // Each thread reads its own feature; all share the Port and its cache.
    IInteger* node = d->integer("I" + std::to_string(state.thread_index() * 16 + 7));
    node->get_val(0);
    long before = g_allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(node->get_val(0));
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
        state.counters["allocs_per_read"] = static_cast<double>(g_allocations.load() - before) /
                                            static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadIntegerOverCachedIntReg)->Threads(1)->Threads(8)->UseRealTime();

void BM_ReadThreeLinkLevels(benchmark::State& state)
{
    register_document d;
    auto* top = d.integer("Lvl3");
    top->get_val(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(top->get_val(0));
}
BENCHMARK(BM_ReadThreeLinkLevels);

void BM_ReadIntRegMiss(benchmark::State& state)
{
    register_document d("NoCache");
    auto* node = d.integer("I100");
    for (auto _ : state)
        benchmark::DoNotOptimize(node->get_val(0));
}
BENCHMARK(BM_ReadIntRegMiss);

void BM_WriteIntRegWriteThrough(benchmark::State& state)
{
    register_document d;
    auto* node = d.integer("I50");
    int64_t v = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(node->set_val(++v & 0xffff, 0));
}
BENCHMARK(BM_WriteIntRegWriteThrough);

} // namespace
