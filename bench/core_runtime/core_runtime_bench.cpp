// Costs of the paths every C call takes: a log statement whose level is off,
// raising an error record, setting and reading the last error, and the
// pixel-format lookups.
#include <benchmark/benchmark.h>
#include <ovkcore.h>

#include "mervandl/internal_error.h"
#include "mervandl/last_error.h"
#include "mervandl/logging.h"
#include "mervandl/pixel_format.h"

namespace {

// Loggers exist but every level is off, as in a default initialisation.
struct SilentLibrary
{
    SilentLibrary() { ovk_init_library(nullptr); }
    ~SilentLibrary() { ovk_exit_library(); }
};

// The logging call sits alone in the timed loop. The library is set up before the loop starts and
// torn down after it ends, so neither counts.
void BM_DisabledLogStatement(benchmark::State& state)
{
    SilentLibrary lib;
    int value = 42;
    for (auto _ : state) {
        OVK_LOG_INTERNAL(spdlog::level::debug, "value {} of {}", value, "node");
        // Makes the compiler assume value was read and changed, so it cannot treat 42 as a
        // constant across iterations.
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_DisabledLogStatement);

void BM_MakeErrorUnlogged(benchmark::State& state)
{
    SilentLibrary lib;
    for (auto _ : state) {
        auto e = ovk::impl::make_error(7, "size == NULL");
        benchmark::DoNotOptimize(e.code());
    }
}
BENCHMARK(BM_MakeErrorUnlogged);

// Runs without a SilentLibrary, unlike the error case above, so it times only the construction of
// the success value and the read of its code.
void BM_MakeSuccess(benchmark::State& state)
{
    for (auto _ : state) {
        auto e = ovk::impl::make_success();
        benchmark::DoNotOptimize(e.code());
    }
}
BENCHMARK(BM_MakeSuccess);

void BM_SetLastErrorArgumentCheck(benchmark::State& state)
{
    SilentLibrary lib;
    for (auto _ : state)
        benchmark::DoNotOptimize(ovk::impl::set_last_error(7, "pGrabber == NULL"));
}
BENCHMARK(BM_SetLastErrorArgumentCheck);

void BM_ClearAndReadLastError(benchmark::State& state)
{
    OVK_ERROR code;
    for (auto _ : state) {
        ovk::impl::clear_last_error();
        // Only the code is asked for; the other two outputs are passed as null. Each read follows
        // a clear, so it sees the cleared state and not an earlier error.
        benchmark::DoNotOptimize(ovk_get_last_error(&code, nullptr, nullptr));
    }
}
BENCHMARK(BM_ClearAndReadLastError);

void BM_PixelFormatName(benchmark::State& state)
{
    uint32_t code = ovk::pixel_format::PolarizedADIRGB16;
    for (auto _ : state) {
        // Hides the constant from the compiler. Otherwise the lookup could be worked out once and
        // moved out of the loop.
        benchmark::DoNotOptimize(code);
        benchmark::DoNotOptimize(ovk::impl::pixel_format_name(code));
    }
}
BENCHMARK(BM_PixelFormatName);

void BM_FourccOfLastRow(benchmark::State& state)
{
    uint32_t code = ovk::pixel_format::RzBayerRG12g;
    for (auto _ : state) {
        // As above, the code must look new on each pass for the lookup to be repeated.
        benchmark::DoNotOptimize(code);
        benchmark::DoNotOptimize(ovk::impl::pfnc_to_fourcc(code));
    }
}
BENCHMARK(BM_FourccOfLastRow);

} // namespace
