/*
 * Tests the scenarios that script the virtual camera: entry points that fail or answer wrongly,
 * timed device loss, scenarios from files, a firmware update and settings kept between sessions. A
 * fault names an entry point; command and module narrow it down, skip and count select the calls
 * it hits. Faults also apply to calls made by Session's helpers, so a test has to know which calls
 * a helper makes. A scenario takes effect at initialisation, so a different one needs a new
 * GCInitLib.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "producer.h"

using namespace vctest;

// Counts calls against two faults. The first fails the first two calls; the second skips one call
// and fails one, so of four DSQueueBuffer calls the second fails.
TEST(VirtcamScenario, AnEntryPointFailsNTimesWithTheChosenCodeAndText) {
  Producer p;
  Session s(p, R"({"faults": [{"entry": "TLGetNumInterfaces", "count": 2, "code": -1010, "text": "cable pulled"},
                              {"entry": "DSQueueBuffer", "skip": 1, "count": 1, "code": -1022}]})");
  uint32_t n = 0;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(p.TLGetNumInterfaces(s.tl, &n), GC_ERR_IO);
    // An injected failure must set the last error just as a real one does, with the code and text
    // from the scenario.
    auto [code, text] = p.last_error();
    EXPECT_EQ(code, GC_ERR_IO);
    EXPECT_EQ(text, "cable pulled");
  }
  EXPECT_EQ(p.TLGetNumInterfaces(s.tl, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 2u);  // the default scenario: a GigE and a USB3 interface

  s.open_stream();
  BUFFER_HANDLE b[3];
  // No acquisition is started, so the buffers can be smaller than a frame.
  for (auto& h : b) ASSERT_EQ(p.DSAllocAndAnnounceBuffer(s.ds, 64, nullptr, &h), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DSQueueBuffer(s.ds, b[0]), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DSQueueBuffer(s.ds, b[1]), GC_ERR_BUSY);
  EXPECT_EQ(p.last_error().second, "");  // an empty text is allowed
  // The failed call left the buffer out of the queue, so the same one can be queued now.
  EXPECT_EQ(p.DSQueueBuffer(s.ds, b[1]), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DSQueueBuffer(s.ds, b[2]), GC_ERR_SUCCESS);
}

// Each fault here makes a call succeed with a malformed answer. The reads are written out, since
// read_string and read_id would fail or tidy up what is to be seen.
TEST(VirtcamScenario, BrokenInformationAnswers) {
  Producer p;
  Session s(p, R"({"faults": [
    {"entry": "TLGetInfo", "command": 1, "kind": "wrong_type", "type": 8},
    {"entry": "TLGetInfo", "command": 2, "kind": "unterminated"},
    {"entry": "IFGetInfo", "command": 1, "kind": "size_change", "delta": -1},
    {"entry": "TLGetInterfaceID", "command": 1, "kind": "empty_id"},
    {"entry": "IFGetDeviceID", "kind": "zero_size"},
    {"entry": "DSGetInfo", "command": 1001, "code": -1003},
    {"entry": "GCGetInfo", "command": 9, "kind": "wrong_type", "type": 5}]})");
  INFO_DATATYPE type = 0;
  size_t size = 0;
  ASSERT_EQ(p.TLGetInfo(s.tl, TL_INFO_VENDOR, &type, nullptr, &size), GC_ERR_SUCCESS);
  // The vendor is a string, but type 8 in the fault makes the producer call it UINT64.
  EXPECT_EQ(type, INFO_DATATYPE_UINT64);
  uint32_t major = 0;
  size = 4;
  ASSERT_EQ(p.GCGetInfo(TL_INFO_GENTL_VER_MAJOR, &type, &major, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(type, INFO_DATATYPE_INT32);

  size = 0;
  ASSERT_EQ(p.TLGetInfo(s.tl, TL_INFO_MODEL, &type, nullptr, &size), GC_ERR_SUCCESS);
  std::string model(size, '\0');
  ASSERT_EQ(p.TLGetInfo(s.tl, TL_INFO_MODEL, &type, model.data(), &size), GC_ERR_SUCCESS);
  // The last byte of the reported size is a text character, where a sound answer has the
  // terminator.
  EXPECT_NE(model.back(), '\0');

  // For TLGetInterfaceID the command of the fault stands for the index. Index 1 is broken and
  // index 0 is not, so the helper can still open the first interface.
  s.open_interface(0);
  size = 0;
  ASSERT_EQ(p.IFGetInfo(s.itf, INTERFACE_INFO_DISPLAYNAME, &type, nullptr, &size), GC_ERR_SUCCESS);
  std::string name(size, '\0');
  const size_t first = size;
  ASSERT_EQ(p.IFGetInfo(s.itf, INTERFACE_INFO_DISPLAYNAME, &type, name.data(), &size), GC_ERR_SUCCESS);
  // The first call gives the true size and the second one less: 12 would be followed by 11.
  EXPECT_EQ(size, first - 1);

  size = 0;
  ASSERT_EQ(p.TLGetInterfaceID(s.tl, 1, nullptr, &size), GC_ERR_SUCCESS);
  // Filled with 'x', so the zeros compared below must have been written by the producer.
  std::string id(size, 'x');
  ASSERT_EQ(p.TLGetInterfaceID(s.tl, 1, id.data(), &size), GC_ERR_SUCCESS);
  EXPECT_EQ(id, std::string(size, '\0'));

  // Starts at 99 so that the zero afterwards can only come from the call.
  size = 99;
  ASSERT_EQ(p.IFGetDeviceID(s.itf, 0, nullptr, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, 0u);

  s.itf = nullptr;  // keep the session's helpers off the broken id read
  // Clearing s.itf did not close the interface, so a second open by id is refused.
  ASSERT_EQ(p.TLOpenInterface(s.tl, "GEV0", &s.itf), GC_ERR_RESOURCE_IN_USE);
}

TEST(VirtcamScenario, BrokenUrlLists) {
  Producer p;
  // A module can be given by its kind, as "RemoteDevice" and "TL" are, or by the id of one object,
  // as "GEV0" is.
  Session s(p, R"({"faults": [{"entry": "GCGetPortURL", "module": "RemoteDevice", "kind": "single_nul"},
                              {"entry": "GCGetPortURL", "module": "TL", "kind": "unterminated"},
                              {"entry": "GCGetPortURL", "module": "GEV0", "kind": "zero_size"}]})");
  s.open_device();
  // Returns the bytes untouched, terminators included, because those are what the test is about.
  // With a size of zero there is nothing to fetch, so the second call is left out.
  const auto list = [&](PORT_HANDLE port) {
    size_t size = 0;
    EXPECT_EQ(p.GCGetPortURL(port, nullptr, &size), GC_ERR_SUCCESS);
    std::string bytes(size, 'x');
    if (size) {
      EXPECT_EQ(p.GCGetPortURL(port, bytes.data(), &size), GC_ERR_SUCCESS);
    }
    return bytes;
  };
  const std::string remote = list(s.remote);
  // Guards the index size() - 2 below, which would wrap around for a shorter list.
  ASSERT_GE(remote.size(), 2u);
  EXPECT_EQ(remote.back(), '\0');
  // One null at the end and text before it, where a sound list ends in two.
  EXPECT_NE(remote[remote.size() - 2], '\0');
  const std::string tl = list(s.tl);
  ASSERT_FALSE(tl.empty());
  EXPECT_NE(tl.back(), '\0');
  EXPECT_EQ(list(s.itf).size(), 0u);
  const std::string device = list(s.dev);  // no fault: two terminators
  EXPECT_EQ(device.substr(device.size() - 2), std::string(2, '\0'));
}

// One announcement out of five fails, and a query for the custom queue sizes is refused, as a
// producer without that command would do.
TEST(VirtcamScenario, RefusedAnnouncementAndQueueSizesFallback) {
  Producer p;
  Session s(p, R"({"faults": [{"entry": "DSAllocAndAnnounceBuffer", "skip": 2, "count": 1, "code": -1021, "text": "no memory"},
                              {"entry": "DSGetInfo", "command": 1001, "code": -1003}]})");
  s.open_stream();
  std::vector<GC_ERROR> results;
  for (int i = 0; i < 5; ++i) {
    BUFFER_HANDLE b = nullptr;
    results.push_back(p.DSAllocAndAnnounceBuffer(s.ds, 128, nullptr, &b));
  }
  // The skip of 2 lets two calls through, the third fails, and the last two succeed again.
  EXPECT_EQ(results, (std::vector<GC_ERROR>{0, 0, GC_ERR_OUT_OF_MEMORY, 0, 0}));
  GENTL_QUEUE_SIZES q{};
  INFO_DATATYPE type = 0;
  size_t size = sizeof q;
  EXPECT_EQ(p.DSGetInfo(s.ds, STREAM_INFO_CUSTOM_QUEUE_SIZES, &type, &q, &size), GC_ERR_NOT_IMPLEMENTED);
  // Five attempts less the refused one make 4. The standard command works although the custom one
  // does not.
  EXPECT_EQ(s.stream_info<size_t>(STREAM_INFO_NUM_ANNOUNCED, INFO_DATATYPE_SIZET), 4u);
}

// The fault names one device, one entry point and one command, and the three calls below vary the
// device and the command to show that nothing else is hit.
TEST(VirtcamScenario, FaultsCanBeLimitedToOneModule) {
  Producer p;
  Session s(p, R"({"interfaces": [{"id": "g", "type": "GEV", "devices": [{"serial": "1"}, {"serial": "2"}]}],
                   "faults": [{"entry": "IFGetDeviceInfo", "command": 8, "module": "g-2", "code": -1003}]})");
  s.open_interface(0);
  ASSERT_EQ(p.IFUpdateDeviceList(s.itf, nullptr, 1000), GC_ERR_SUCCESS);
  INFO_DATATYPE type = 0;
  size_t size = 0;
  EXPECT_EQ(p.IFGetDeviceInfo(s.itf, "g-1", DEVICE_INFO_VERSION, &type, nullptr, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(p.IFGetDeviceInfo(s.itf, "g-2", DEVICE_INFO_VERSION, &type, nullptr, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(p.IFGetDeviceInfo(s.itf, "g-2", DEVICE_INFO_MODEL, &type, nullptr, &size), GC_ERR_SUCCESS);
}

// Loses the device by time, with no stream open, so the loss must be noticed without any frame
// traffic.
TEST(VirtcamScenario, DeviceLostAfterMilliseconds) {
  Producer p;
  Session s(p, R"({"interfaces": [{"id": "g", "type": "U3V", "devices": [{"serial": "1", "lost_after_ms": 300}]}]})");
  s.open_device();
  EVENT_HANDLE error = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(s.dev, EVENT_ERROR, &error), GC_ERR_SUCCESS);
  std::vector<uint8_t> data(300);
  size_t size = data.size();
  ASSERT_EQ(p.EventGetData(error, data.data(), &size, 5000), GC_ERR_SUCCESS);
  int32_t code = 0;
  // The error code is stored in the first four bytes of the event data; here it is read directly,
  // without EventGetDataInfo.
  memcpy(&code, data.data(), 4);
  EXPECT_EQ(code, GC_ERR_CUSTOM_ID);
  uint32_t v = 0;
  size = 4;
  EXPECT_EQ(p.GCReadPort(s.remote, reg::kWidth, &v, &size), GC_ERR_IO);
  DS_HANDLE ds = nullptr;
  // Opening something new on a lost device fails like register access does.
  EXPECT_EQ(p.DevOpenDataStream(s.dev, "Stream0", &ds), GC_ERR_IO);
}

// Passes a path instead of JSON text, then two unusable scenarios. The session's scope must end
// before those, or GCInitLib would be refused for being in use already.
TEST(VirtcamScenario, ScenarioFromAFileAndBadScenarios) {
  const std::string path = testing::TempDir() + "/virtcam_scenario.json";
  {
    std::ofstream out(path);
    out << R"({"transport_layer": {"vendor": "ACME"}, "interfaces": [{"id": "only", "type": "U3V"}]})";
  }
  Producer p;
  {
    Session s(p, path);
    EXPECT_EQ(read_string([&](INFO_DATATYPE* t, void* b, size_t* n) { return p.TLGetInfo(s.tl, TL_INFO_VENDOR, t, b, n); }),
              "ACME");
    EXPECT_EQ(s.interface_id(0), "only");
  }
  setenv("OVK_VIRTCAM_SCENARIO", "{not json", 1);
  EXPECT_EQ(p.GCInitLib(), GC_ERR_INVALID_PARAMETER);
  EXPECT_NE(p.last_error().second.find("scenario"), std::string::npos);
  setenv("OVK_VIRTCAM_SCENARIO", "/nonexistent/scenario.json", 1);
  // Also shows that the first failure left the library uninitialised; otherwise this would be
  // GC_ERR_RESOURCE_IN_USE.
  EXPECT_EQ(p.GCInitLib(), GC_ERR_INVALID_PARAMETER);
  unsetenv("OVK_VIRTCAM_SCENARIO");
  std::remove(path.c_str());
}

// Drives an update as a consumer would: write the package path to the interface's port, start the
// update by a register, then follow the module events until the state changes.
TEST(VirtcamScenario, FirmwareUpdateThroughTheInterface) {
  const std::string package = testing::TempDir() + "/virtcam_firmware.bin";
  {
    std::ofstream out(package);
    // The first line carries the version, and each further line names a model that the package is
    // for.
    out << "OVK-VIRTCAM-FIRMWARE 2.0.0\nmodel=VirtCam GEV 1000\nmodel=Other\n";
  }
  Producer p;
  Session s(p);
  s.open_interface(0);
  EVENT_HANDLE e = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(s.itf, EVENT_MODULE, &e), GC_ERR_SUCCESS);
  // The size is a by-value parameter, so the call can take its address without changing anything
  // in the caller.
  const auto write = [&](uint64_t a, const void* v, size_t n) { return p.GCWritePort(s.itf, a, v, &n); };
  const auto read32 = [&](uint64_t a) {
    uint32_t v = 0;
    size_t n = 4;
    EXPECT_EQ(p.GCReadPort(s.itf, a, &v, &n), GC_ERR_SUCCESS);
    return v;
  };
  char path[256] = "/nonexistent/firmware";
  // The whole 256-byte array is written, zeros after the text included. A path that cannot be
  // opened is refused at the write, before any update starts.
  EXPECT_EQ(write(0x0400, path, sizeof path), GC_ERR_INVALID_PARAMETER);
  std::snprintf(path, sizeof path, "%s", package.c_str());
  ASSERT_EQ(write(0x0400, path, sizeof path), GC_ERR_SUCCESS);
  EXPECT_EQ(read32(0x0504), 1u);  // two models in the package
  uint32_t one = 1;
  ASSERT_EQ(write(0x05D4, &one, 4), GC_ERR_SUCCESS);
  uint32_t state = 1;
  // State 1 means that the update is still going on. It is preset so that the loop waits at least
  // once, and each event is followed by a fresh read. The limit of 20 events keeps a stuck update
  // from looping forever.
  for (int i = 0; i < 20 && state == 1; ++i) {
    std::vector<uint8_t> data(300);
    size_t size = data.size();
    ASSERT_EQ(p.EventGetData(e, data.data(), &size, 5000), GC_ERR_SUCCESS);
    state = read32(0x05D0);
  }
  EXPECT_EQ(state, 2u);  // Success
  EXPECT_EQ(read32(0x0588), 100u);
  std::remove(package.c_str());
}

// Four sessions in a row: the first changes the width from 640 to 320, the second finds 320, the
// third resets to 640, and the last runs without keeping settings.
TEST(VirtcamScenario, KeptSettingsOutliveTheSessionUntilReset) {
  // mkdtemp writes the final name into this array, so it cannot be a constant string.
  char dir_template[] = "/tmp/vcsettings-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
  // Copied at once, because the setenv below may invalidate the pointer from getenv. After that,
  // old_runtime serves just to tell whether the variable was set.
  const std::string saved_runtime = old_runtime ? old_runtime : "";
  // Starts from an empty directory, so the first session must find the default width.
  setenv("XDG_RUNTIME_DIR", dir_template, 1);
  const auto write_width = [](Producer& p, Session& s, uint32_t v) {
    size_t n = 4;
    return p.GCWritePort(s.remote, reg::kWidth, &v, &n);
  };
  const auto read_width = [](Producer& p, Session& s) {
    uint32_t v = 0;
    size_t n = 4;
    EXPECT_EQ(p.GCReadPort(s.remote, reg::kWidth, &v, &n), GC_ERR_SUCCESS);
    return v;
  };
  const char* keep = R"({"keep_settings": true})";
  {
    // Each block loads its own Producer and drops it at the end, so the width has to outlast both
    // GCCloseLib and dlclose.
    Producer p;
    Session s(p, keep);
    s.open_device();
    EXPECT_EQ(read_width(p, s), 640u);
    ASSERT_EQ(write_width(p, s, 320), GC_ERR_SUCCESS);
  }
  {
    Producer p;
    Session s(p, keep);
    s.open_device();
    EXPECT_EQ(read_width(p, s), 320u);
  }
  {
    Producer p;
    Session s(p, R"({"keep_settings": true, "reset_settings": true})");
    s.open_device();
    EXPECT_EQ(read_width(p, s), 640u);
  }
  {
    Producer p;  // without the key a camera starts from its defaults
    Session s(p);
    s.open_device();
    EXPECT_EQ(read_width(p, s), 640u);
  }
  // Restores the variable as it was; one that was not set is removed again and not left empty.
  if (old_runtime)
    setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(dir_template);
}
