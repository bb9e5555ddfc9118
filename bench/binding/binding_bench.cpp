// One Integer read of the virtual camera's Width, through the C API and through
// the C++ binding (a typed view with the default Error): the binding should add
// nothing measurable.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "ovkcore.hpp"

namespace {

struct Camera {
    Camera()
    {
        ::setenv("GENICAM_GENTL64_PATH", OVK_VIRTCAM_DIR, 0);
        ovk_init_library(nullptr);
        grabber = std::make_unique<ovk::Grabber>();
        auto devices = ovk::DeviceEnum::enum_devices();
        if (!devices.empty() && grabber->device_open(devices.front()))
            width = grabber->device_property_map().find_integer("Width");
    }
    ~Camera()
    {
        width = {};
        grabber.reset();
        ovk_exit_library();
    }
    std::unique_ptr<ovk::Grabber> grabber;
    ovk::PropInteger width;
};

Camera& camera()
{
    static Camera c;
    return c;
}

void BM_ReadThroughCApi(benchmark::State& state)
{
    OVK_PROPERTY* prop = camera().width.handle();
    if (prop == nullptr) {
        state.SkipWithError("no camera");
        return;
    }
    for (auto _ : state) {
        int64_t v = 0;
        benchmark::DoNotOptimize(ovk_prop_integer_get_value(prop, &v));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ReadThroughCApi);

void BM_ReadThroughBinding(benchmark::State& state)
{
    const ovk::PropInteger& width = camera().width;
    if (!width) {
        state.SkipWithError("no camera");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(width.value());
}
BENCHMARK(BM_ReadThroughBinding);

} // namespace
