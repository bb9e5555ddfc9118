// Frames per second of the virtual camera at its maximum rate with one consumer
// thread that waits for each frame and queues it again, and memset of the same
// number of bytes for comparison: filling the frame should be the only cost.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gentl/gentl_api.h"

using namespace GenTL;

namespace {

// One function pointer for each name in GENTL_FOR_EACH_ENTRY_POINT: the list is expanded once to
// declare the members and again to look up the symbols of the same names. When dlopen fails, lib
// and every pointer stay null, so callers check lib before calling through the table.
struct Api {
#define VC_MEMBER(name) P##name name = nullptr;
  GENTL_FOR_EACH_ENTRY_POINT(VC_MEMBER)
#undef VC_MEMBER
  void* lib = nullptr;
  Api() {
    lib = dlopen(OVK_VIRTCAM_CTI, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
#define VC_RESOLVE(name) name = reinterpret_cast<P##name>(dlsym(lib, #name));
    GENTL_FOR_EACH_ENTRY_POINT(VC_RESOLVE)
#undef VC_RESOLVE
  }
};

// Loads the library on the first call; later runs with other sizes share the same table.
Api& api() {
  static Api a;
  return a;
}

// Asks twice: a null buffer yields the size, then the string of that size is filled. The size may
// count the terminating NUL, so callers pass c_str() on.
std::string id_of(auto fn) {
  size_t size = 0;
  fn(nullptr, &size);
  std::string s(size, '\0');
  fn(s.data(), &size);
  return s;
}

void BM_VirtcamMono8MaxRate(benchmark::State& state) {
  Api& p = api();
  if (!p.lib) {
    state.SkipWithError("cannot load the virtual camera");
    return;
  }
  const auto width = state.range(0), height = state.range(1);
  const std::string scenario = R"({"interfaces": [{"id": "g", "type": "GEV", "devices": [{"serial": "B", "frame_rate": 0,
    "sensor_width": 5472, "sensor_height": 3648, "width": )" + std::to_string(width) + R"(, "height": )" +
                               std::to_string(height) + "}]}]}";
  // Set before GCInitLib, so that the scenario for this run's size is in place when the library
  // starts.
  setenv("OVK_VIRTCAM_SCENARIO", scenario.c_str(), 1);
  p.GCInitLib();
  TL_HANDLE tl;
  IF_HANDLE itf;
  DEV_HANDLE dev;
  PORT_HANDLE remote;
  DS_HANDLE ds;
  EVENT_HANDLE event;
  p.TLOpen(&tl);
  p.TLUpdateInterfaceList(tl, nullptr, 0);
  p.TLOpenInterface(tl, id_of([&](char* b, size_t* s) { return p.TLGetInterfaceID(tl, 0, b, s); }).c_str(), &itf);
  p.IFUpdateDeviceList(itf, nullptr, 0);
  p.IFOpenDevice(itf, id_of([&](char* b, size_t* s) { return p.IFGetDeviceID(itf, 0, b, s); }).c_str(),
                 DEVICE_ACCESS_EXCLUSIVE, &dev);
  p.DevGetPort(dev, &remote);
  p.DevOpenDataStream(dev, "Stream0", &ds);
  p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event);
  // Mono8 takes one byte per pixel: 64 x 64 gives 4096 bytes, 4096 x 3000 gives 12288000.
  const size_t payload = static_cast<size_t>(width * height);
  // With eight buffers queued, the camera has others to fill while the loop holds one.
  for (int i = 0; i < 8; ++i) {
    BUFFER_HANDLE b;
    p.DSAllocAndAnnounceBuffer(ds, payload, nullptr, &b);
    p.DSQueueBuffer(ds, b);
  }
  // The stream is started before the camera, so it is ready for the first frame.
  p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
  uint32_t one = 1;
  size_t four = 4;
  p.GCWritePort(remote, 0x1028, &one, &four);  // AcquisitionStart
  for (auto _ : state) {
    S_EVENT_NEW_BUFFER data;
    size_t size = sizeof data;
    // Blocks for up to 5000 ms; a timeout leaves the loop, and the teardown below still runs.
    if (p.EventGetData(event, &data, &size, 5000) != GC_ERR_SUCCESS) {
      state.SkipWithError("no frame");
      break;
    }
    p.DSQueueBuffer(ds, data.BufferHandle);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload));
  p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT);
  p.GCCloseLib();
  unsetenv("OVK_VIRTCAM_SCENARIO");
}
// Wall time, because CPU time of this thread would leave out the waits for frames.
BENCHMARK(BM_VirtcamMono8MaxRate)->Args({64, 64})->Args({4096, 3000})->UseRealTime();

void BM_MemsetSameBytes(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0) * state.range(1));
  std::vector<std::vector<uint8_t>> buffers(8, std::vector<uint8_t>(bytes));
  size_t i = 0;
  uint8_t v = 0;
  for (auto _ : state) {
    std::memset(buffers[i].data(), ++v, bytes);
    benchmark::DoNotOptimize(buffers[i].data());
    // Rotates through the eight buffers, 7 going back to 0, as many as the camera benchmark
    // queues.
    i = (i + 1) % buffers.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemsetSameBytes)->Args({64, 64})->Args({4096, 3000});

}  // namespace
