// Test access to a virtual-camera build: the library loaded with dlopen, its
// entry points, and small helpers for the two-call protocol and the camera's
// registers.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gentl/gentl_api.h"

namespace vctest {

using namespace GenTL;

// Path of a build under the binary directory. The variant appears twice: "no-debug" gives
// virtcam-no-debug/ovk-virtcam-no-debug.cti, an empty variant the full build.
inline std::string cti_path(const std::string& variant = {}) {
  const std::string root = OVK_VIRTCAM_BINARY_DIR;
  if (variant.empty()) return root + "/virtcam/ovk-virtcam.cti";
  return root + "/virtcam-" + variant + "/ovk-virtcam-" + variant + ".cti";
}

// Owns one dlopen of the library and a pointer for each entry point. A pointer stays null if the
// build does not export the symbol, so tests of variants must check it before a call. The pointers
// are valid for the lifetime of the Producer.
struct Producer {
  void* handle = nullptr;
// Declares a member with the name of the entry point and the matching function pointer type:
// GCInitLib becomes PGCInitLib GCInitLib = nullptr.
#define VCTEST_MEMBER(name) P##name name = nullptr;
  GENTL_FOR_EACH_ENTRY_POINT(VCTEST_MEMBER)
#undef VCTEST_MEMBER
  PObjectTrackerCount ObjectTrackerCount = nullptr;
  // The counters are not in the entry point list, so they are declared and resolved by hand.
  PHandleMapCount HandleMapCount = nullptr;
  PBufferCounts BufferCounts = nullptr;

  explicit Producer(const std::string& path = cti_path()) {
    // RTLD_LOCAL keeps the symbols of one build from serving another that is loaded later;
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a test.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // Reports the failure but lets the constructor finish, with the handle and all the pointers
      // null.
      ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
      return;
    }
#define VCTEST_RESOLVE(name) name = reinterpret_cast<P##name>(dlsym(handle, #name));
    GENTL_FOR_EACH_ENTRY_POINT(VCTEST_RESOLVE)
#undef VCTEST_RESOLVE
    ObjectTrackerCount = reinterpret_cast<PObjectTrackerCount>(dlsym(handle, "ObjectTrackerCount"));
    HandleMapCount = reinterpret_cast<PHandleMapCount>(dlsym(handle, "HandleMapCount"));
    BufferCounts = reinterpret_cast<PBufferCounts>(dlsym(handle, "BufferCounts"));
  }
  ~Producer() {
    if (handle) dlclose(handle);
  }
  // A copy would call dlclose on the same handle a second time.
  Producer(const Producer&) = delete;
  Producer& operator=(const Producer&) = delete;

  // The calling thread's last error as {code, text}.
  std::pair<GC_ERROR, std::string> last_error() const {
    GC_ERROR code = 0;
    size_t size = 0;
    EXPECT_EQ(GCGetLastError(&code, nullptr, &size), GC_ERR_SUCCESS);
    // The first call gave the size including the terminator, which the loop below removes. An
    // empty error text therefore comes back as an empty string.
    std::string text(size, '\0');
    EXPECT_EQ(GCGetLastError(&code, text.data(), &size), GC_ERR_SUCCESS);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return {code, text};
  }
};

// Two-call string read through any info entry point: fn(type*, buffer, size*).
template <class Fn>
std::string read_string(Fn fn) {
  INFO_DATATYPE type = 0;
  size_t size = 0;
  EXPECT_EQ(fn(&type, nullptr, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(type, INFO_DATATYPE_STRING);
  std::string s(size, '\0');
  EXPECT_EQ(fn(&type, s.data(), &size), GC_ERR_SUCCESS);
  // Deliberately strict: the size must be the same in both calls and the text must end in a null.
  // Answers broken by a scenario fault have to be read without this helper.
  EXPECT_EQ(size, s.size());
  EXPECT_TRUE(!s.empty() && s.back() == '\0');
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// Fixed-size read in a single call: sizeof(T) goes in as the capacity and must come back
// unchanged, along with the expected type.
template <class T, class Fn>
T read_value(Fn fn, INFO_DATATYPE expected) {
  INFO_DATATYPE type = 0;
  T value{};
  size_t size = sizeof(T);
  EXPECT_EQ(fn(&type, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(type, expected);
  EXPECT_EQ(size, sizeof(T));
  return value;
}

// Identifier read (no data type).
template <class Fn>
std::string read_id(Fn fn) {
  // The size includes the terminator, which is stripped at the end, so the result can be passed on
  // with c_str().
  size_t size = 0;
  EXPECT_EQ(fn(nullptr, &size), GC_ERR_SUCCESS);
  std::string s(size, '\0');
  EXPECT_EQ(fn(s.data(), &size), GC_ERR_SUCCESS);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// Camera register addresses used by the tests (see virtcam_camera.xml).
namespace reg {
// Valid on the camera's remote port, which is Session::remote. The interface's port has addresses
// of its own.
inline constexpr uint64_t kSerial = 0x0060, kUserID = 0x0080, kSensorWidth = 0x1000, kWidth = 0x1008,
                          kHeight = 0x100C, kOffsetX = 0x1010, kPixelFormat = 0x1018, kPayloadSize = 0x101C,
                          kTLParamsLocked = 0x1020, kAcquisitionMode = 0x1024, kAcquisitionStart = 0x1028,
                          kAcquisitionStop = 0x102C, kAcquisitionFrameCount = 0x1030, kFrameRateEnable = 0x1034,
                          kFrameRate = 0x1038, kTriggerMode = 0x1084, kTriggerSoftware = 0x1094,
                          kChunkModeActive = 0x1100, kChunkEnable = 0x1108, kEventNotification = 0x1124,
                          kDeviceReset = 0x10B4;
}

// Everything a test needs, opened in the usual order, closed by GCCloseLib.
struct Session {
  // Held by reference and used in the destructor, so the Producer has to outlive the session;
  // declare it first.
  Producer& p;
  // Handles are null until their step has run. open_device and open_stream test the level above
  // for null and open it if needed.
  TL_HANDLE tl = nullptr;
  IF_HANDLE itf = nullptr;
  DEV_HANDLE dev = nullptr;
  PORT_HANDLE remote = nullptr;
  DS_HANDLE ds = nullptr;

  // The environment must be set before GCInitLib, which reads it. The scenario may be JSON text or
  // the path of a file that holds it. EXPECT is used because googletest's ASSERT macros cannot be
  // used in a constructor.
  explicit Session(Producer& producer, const std::string& scenario = {}) : p(producer) {
    if (scenario.empty()) unsetenv("OVK_VIRTCAM_SCENARIO");
    else setenv("OVK_VIRTCAM_SCENARIO", scenario.c_str(), 1);
    EXPECT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
  }
  // Closes no handle one by one: GCCloseLib has to release what the test left open, and the
  // counters confirm it. Builds without the counters skip that check.
  ~Session() {
    EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
    if (p.ObjectTrackerCount) {
      EXPECT_EQ(p.ObjectTrackerCount(), 0u);
      EXPECT_EQ(p.HandleMapCount(), 0u);
    }
    unsetenv("OVK_VIRTCAM_SCENARIO");
  }

  std::string interface_id(uint32_t index) {
    return read_id([&](char* b, size_t* s) { return p.TLGetInterfaceID(tl, index, b, s); });
  }
  std::string device_id(uint32_t index) {
    return read_id([&](char* b, size_t* s) { return p.IFGetDeviceID(itf, index, b, s); });
  }
  void open_interface(uint32_t index = 0) {
    // The list has to be updated before an id can be looked up by index. An ASSERT here returns
    // from the helper but does not stop the calling test.
    ASSERT_EQ(p.TLUpdateInterfaceList(tl, nullptr, 1000), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLOpenInterface(tl, interface_id(index).c_str(), &itf), GC_ERR_SUCCESS);
  }
  // Opens the first interface if none is open. The remote port fetched at the end is what the
  // register helpers below work on.
  void open_device(uint32_t index = 0) {
    if (!itf) open_interface();
    ASSERT_EQ(p.IFUpdateDeviceList(itf, nullptr, 1000), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFOpenDevice(itf, device_id(index).c_str(), DEVICE_ACCESS_EXCLUSIVE, &dev), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
  }
  void open_stream() {
    if (!dev) open_device();
    // Takes the first data stream of the device.
    std::string id = read_id([&](char* b, size_t* s) { return p.DevGetDataStreamID(dev, 0, b, s); });
    ASSERT_EQ(p.DevOpenDataStream(dev, id.c_str(), &ds), GC_ERR_SUCCESS);
  }

  // Returns the code unchecked, so that tests can expect a refusal; read_u32 by contrast demands
  // success.
  GC_ERROR write_u32(uint64_t address, uint32_t value) {
    size_t size = 4;
    return p.GCWritePort(remote, address, &value, &size);
  }
  uint32_t read_u32(uint64_t address) {
    uint32_t value = 0;
    size_t size = 4;
    EXPECT_EQ(p.GCReadPort(remote, address, &value, &size), GC_ERR_SUCCESS);
    return value;
  }
  GC_ERROR write_f64(uint64_t address, double value) {
    size_t size = 8;
    return p.GCWritePort(remote, address, &value, &size);
  }
  void max_rate() { ASSERT_EQ(write_u32(reg::kFrameRateEnable, 0), GC_ERR_SUCCESS); }

  template <class T>
  T stream_info(STREAM_INFO_CMD cmd, INFO_DATATYPE type) {
    return read_value<T>([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.DSGetInfo(ds, cmd, t, b, s); }, type);
  }
  template <class T>
  T buffer_info(BUFFER_HANDLE b, BUFFER_INFO_CMD cmd, INFO_DATATYPE type) {
    return read_value<T>(
        [&](INFO_DATATYPE* t, void* v, size_t* s) { return p.DSGetBufferInfo(ds, b, cmd, t, v, s); }, type);
  }
  EVENT_HANDLE register_new_buffer() {
    EVENT_HANDLE e = nullptr;
    EXPECT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &e), GC_ERR_SUCCESS);
    return e;
  }
  // Waits for the next filled buffer; null on timeout.
  BUFFER_HANDLE next_buffer(EVENT_HANDLE e, uint64_t timeout_ms = 5000) {
    S_EVENT_NEW_BUFFER data{};
    size_t size = sizeof data;
    // Any failure gives null, so an aborted wait cannot be told from a timeout here.
    if (p.EventGetData(e, &data, &size, timeout_ms) != GC_ERR_SUCCESS) return nullptr;
    return data.BufferHandle;
  }
};

}  // namespace vctest
