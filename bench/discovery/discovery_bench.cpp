// Device discovery over the virtual camera (goals: a full device-list update
// over 16 devices on 4 interfaces under 5 ms; a device appearing in the
// producer reaches the program's list-change callback within 50 ms).

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "ovkcore.h"

namespace {

using control_fn = int32_t (*)(const char*);

// Interfaces alternate in type: GEV0, U3V1, GEV2, U3V3. Serials stay distinct because each
// interface has its own block of ten: device 3 on interface 2 gets 40000000 + 20 + 3 = 40000023.
nlohmann::json four_by_four()
{
    nlohmann::json interfaces = nlohmann::json::array();
    for (int i = 0; i < 4; ++i) {
        nlohmann::json devices = nlohmann::json::array();
        for (int d = 0; d < 4; ++d)
            devices.push_back({{"serial", std::to_string(40000000 + i * 10 + d)}});
        interfaces.push_back({{"id", (i % 2 ? "U3V" : "GEV") + std::to_string(i)},
                              {"type", i % 2 ? "U3V" : "GEV"},
                              {"devices", devices}});
    }
    return {{"interfaces", interfaces}};
}

// The library set up over the virtual camera's folder with the 4 x 4 world.
struct World {
    World()
    {
        ::setenv("OVK_VIRTCAM_SCENARIO", four_by_four().dump().c_str(), 1);
        ::setenv("GENICAM_GENTL64_PATH", OVK_VIRTCAM_DIR, 1);
        // Comes after both setenv calls, so the library starts with the scenario and the search
        // path in place.
        ovk_init_library(nullptr);
        // If the library has already loaded this file, dlopen returns the same copy with one more
        // reference, so control changes the very world the library sees. Without the file or the
        // symbol, control stays null.
        handle = ::dlopen(OVK_VIRTCAM_CTI, RTLD_NOW | RTLD_LOCAL);
        control = handle ? reinterpret_cast<control_fn>(::dlsym(handle, "VirtcamControl")) : nullptr;
        ovk_devenum_create(&enumerator);
    }
    ~World()
    {
        // The enumerator goes before the library that made it, and the extra reference to the
        // producer goes last.
        ovk_devenum_unref(enumerator);
        ovk_exit_library();
        if (handle)
            ::dlclose(handle);
    }
    void* handle = nullptr;
    control_fn control = nullptr;
    OVK_DEVICE_ENUM* enumerator = nullptr;
};

void BM_FullDeviceListUpdate(benchmark::State& state)
{
    World world;
    if (!world.enumerator) {
        state.SkipWithError("no enumerator");
        return;
    }
    for (auto _ : state) {
        ovk_devenum_update_device_list(world.enumerator);
        benchmark::DoNotOptimize(ovk_devenum_get_device_count(world.enumerator));
    }
    // Checked once, outside the timing: 4 interfaces with 4 devices each. A run that found fewer
    // would look fast, so it is reported as an error.
    if (ovk_devenum_get_device_count(world.enumerator) != 16)
        state.SkipWithError("expected 16 devices");
}
BENCHMARK(BM_FullDeviceListUpdate)->Unit(benchmark::kMicrosecond);

// Shared between the callback and the benchmark; calls is read and written only under the mutex.
struct Signal {
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
};

void on_change(OVK_DEVICE_ENUM*, void* user)
{
    auto* s = static_cast<Signal*>(user);
    {
        std::lock_guard lock(s->mutex);
        ++s->calls;
    }
    // Notifies after the lock is released, so the woken thread can take the mutex at once.
    s->cv.notify_all();
}

void BM_DeviceAppearsToCallback(benchmark::State& state)
{
    World world;
    if (!world.enumerator || !world.control) {
        state.SkipWithError("no enumerator or no producer control");
        return;
    }
    Signal signal;
    ovk_devenum_event_add_device_list_changed(world.enumerator, on_change, &signal, nullptr);
    int serial = 50000000;
    const auto wait_for = [&](int calls) {
        std::unique_lock lock(signal.mutex);
        // Compares with at least, so an additional notification cannot make the wait miss its
        // mark. Returns false after five seconds without enough calls.
        return signal.cv.wait_for(lock, std::chrono::seconds(5), [&] { return signal.calls >= calls; });
    };
    for (auto _ : state) {
        // The interface and serial form the id that the removal below uses; the first pass gives
        // GEV0-50000001.
        const std::string id = "GEV0-" + std::to_string(++serial);
        const nlohmann::json add = {{"op", "add_device"}, {"interface", "GEV0"}, {"device", {{"serial", std::to_string(serial)}}}};
        int expected;
        {
            std::lock_guard lock(signal.mutex);
            // Must be read before the device is added. If the callback came first it would already
            // be in the count, and the wait would be for one call too many. With 4 calls so far,
            // the addition is call 5 and the removal call 6.
            expected = signal.calls + 1;
        }
        const auto start = std::chrono::steady_clock::now();
        if (const int32_t rc = world.control(add.dump().c_str()); rc != 0) {
            state.SkipWithError(("control failed: " + std::to_string(rc)).c_str());
            break;
        }
        if (!wait_for(expected)) {
            state.SkipWithError("no callback");
            break;
        }
        // Covers the span from just before the control call until this thread has woken up.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The removal notifies too; it is waited for outside the measured time.
        world.control(nlohmann::json{{"op", "remove_device"}, {"id", id}}.dump().c_str());
        // Without this wait, the late notification of the removal could be taken for that of the
        // next added device.
        wait_for(expected + 1);
    }
    // The callback holds the address of signal, so it is unregistered before signal goes out of
    // scope; both breaks lead here too.
    ovk_devenum_event_remove_device_list_changed(world.enumerator, on_change, &signal);
}
BENCHMARK(BM_DeviceAppearsToCallback)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
