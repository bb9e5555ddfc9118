// Reading a device identifier (goal: any text of up to 10^6 characters read in
// under 50 ms, in time linear in its length; short addresses no slower than the
// same patterns through std::regex).

#include <regex>
#include <string>

#include <benchmark/benchmark.h>

#include "mervandl/device_identifier.h"

namespace {

using ovk::impl::DeviceIdentifier;

const char* const kShort[] = {"192.168.000.010", "00:1b:2C-3d:4e:5F", "31000001", "Inspection Camera XL"};

void BM_ParseShort(benchmark::State& state)
{
    const std::string text = kShort[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(DeviceIdentifier::parse(text));
}
BENCHMARK(BM_ParseShort)->DenseRange(0, 3);

// The peer: both patterns matched with std::regex, as a short text allows.
void BM_RegexShort(benchmark::State& state)
{
    static const std::regex ipv4_form("^([0-9]+).([0-9]+).([0-9]+).([0-9]+)$", std::regex::ECMAScript);
    static const std::regex mac_form("^([0-9a-fA-F][0-9a-fA-F])[:-]([0-9a-fA-F][0-9a-fA-F])[:-]([0-9a-fA-F][0-9a-fA-F])"
                                     "[:-]([0-9a-fA-F][0-9a-fA-F])[:-]([0-9a-fA-F][0-9a-fA-F])[:-]([0-9a-fA-F][0-9a-fA-F])$",
                                     std::regex::ECMAScript);
    const std::string text = kShort[state.range(0)];
    for (auto _ : state) {
        std::smatch m;
        benchmark::DoNotOptimize(std::regex_match(text, m, ipv4_form));
        benchmark::DoNotOptimize(std::regex_match(text, m, mac_form));
        benchmark::DoNotOptimize(std::string(text));
    }
}
BENCHMARK(BM_RegexShort)->DenseRange(0, 3);

// Digits then a non-digit: the text that makes a backtracking matcher try every split.
void BM_ParseDigitsThenX(benchmark::State& state)
{
    const std::string text = std::string(size_t(state.range(0)) - 1, '1') + "x";
    for (auto _ : state)
        benchmark::DoNotOptimize(DeviceIdentifier::parse(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseDigitsThenX)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond)->Complexity();

// Digits with an address tail: every split is tried for the longest first group.
void BM_ParseDigitsThenAddress(benchmark::State& state)
{
    const std::string text = std::string(size_t(state.range(0)) - 6, '9') + ".1.1.1";
    for (auto _ : state)
        benchmark::DoNotOptimize(DeviceIdentifier::parse(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseDigitsThenAddress)
    ->RangeMultiplier(10)
    ->Range(100, 1000000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

} // namespace
