/*
 * Checks the library as a whole: exclusive and shared initialisation, error reporting, release of
 * objects, the symbols that build variants export, and closing or unloading while its threads are
 * at work. Tests of states that Session would hide call the entry points directly; the others let
 * Session initialise and close. The scenario is taken from OVK_VIRTCAM_SCENARIO during
 * initialisation, so a test that initialises by itself must set the variable first and clear it
 * for the tests that follow.
 */
#include <thread>

#include "producer.h"

using namespace vctest;

// Uses a bare Producer, because Session would initialise the library in its constructor.
TEST(VirtcamLibrary, CallsBeforeInitialisationFailWithNotInitialized) {
  Producer p;
  TL_HANDLE tl = nullptr;
  EXPECT_EQ(p.TLOpen(&tl), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_NOT_INITIALIZED);
  // Reading the last error has to work without initialisation too; last_error itself checks that
  // GCGetLastError succeeds.
  EXPECT_EQ(p.last_error().first, GC_ERR_NOT_INITIALIZED);
  // The producer's identity answers at any time.
  EXPECT_EQ(read_string([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.GCGetInfo(TL_INFO_VENDOR, t, b, s); }),
            "OVK");
}

TEST(VirtcamLibrary, InitialisationModes) {
  Producer p;
  ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
  // An exclusive initialisation shuts out both kinds of further initialisation until it is closed.
  EXPECT_EQ(p.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(p.GCInitLibShared(), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_NOT_INITIALIZED);

  // Shared initialisation is counted: the last close ends it.
  ASSERT_EQ(p.GCInitLibShared(), GC_ERR_SUCCESS);
  ASSERT_EQ(p.GCInitLibShared(), GC_ERR_SUCCESS);
  EXPECT_EQ(p.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
  // The count falls from 2 to 1, so the library stays usable and TLOpen succeeds. The next close
  // takes it to 0, even with that transport layer still open.
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
  TL_HANDLE tl = nullptr;
  EXPECT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(p.TLOpen(&tl), GC_ERR_NOT_INITIALIZED);
}

TEST(VirtcamLibrary, LastErrorIsKeptPerThread) {
  Producer p;
  Session s(p);
  uint32_t n = 0;
  // A value that the producer never handed out must be recognised as unknown, not followed as a
  // pointer.
  EXPECT_EQ(p.TLGetNumInterfaces(reinterpret_cast<TL_HANDLE>(0x1234), &n), GC_ERR_INVALID_HANDLE);
  std::thread other([&] {
    // Provokes a different error on the second thread, so that a shared error slot would show up
    // in both threads' checks.
    EXPECT_EQ(p.TLGetNumInterfaces(s.tl, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(p.last_error().first, GC_ERR_INVALID_PARAMETER);
  });
  other.join();
  // Read after the join, when the other thread's error has certainly happened, and still the one
  // from this thread.
  auto [code, text] = p.last_error();
  EXPECT_EQ(code, GC_ERR_INVALID_HANDLE);
  EXPECT_FALSE(text.empty());

  // The text comes by the size protocol: a short buffer is refused with the size needed.
  GC_ERROR c = 0;
  size_t size = 2;
  char small[2];
  EXPECT_EQ(p.GCGetLastError(&c, small, &size), GC_ERR_BUFFER_TOO_SMALL);
  // last_error strips the terminator, so the size needed is one more than the text: 20 characters
  // would need 21 bytes.
  EXPECT_EQ(size, text.size() + 1);
}

TEST(VirtcamLibrary, ClosingTheLibraryReleasesEveryObject) {
  Producer p;
  {
    // The inner scope ends the session, and with it the library's use, while the Producer stays
    // loaded for the second half.
    Session s(p);
    s.open_stream();
    EVENT_HANDLE e = s.register_new_buffer();
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(p.DSAllocAndAnnounceBuffer(s.ds, 1024, nullptr, &b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
    // Counts above zero show that the counters work; without this the zeros checked by the session
    // would prove little.
    EXPECT_GT(p.ObjectTrackerCount(), 0u);
    EXPECT_GT(p.HandleMapCount(), 0u);
    (void)e;
  }  // the session checks both counts are 0 after GCCloseLib
  // Handles of the closed library are refused, not dereferenced.
  ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
  uint32_t n = 0;
  // The address of n is readable memory but no handle, so the refusal has to come from a lookup.
  EXPECT_EQ(p.TLGetNumInterfaces(reinterpret_cast<TL_HANDLE>(&n), &n), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}

// For each variant, checks that the named symbol is absent while ordinary entry points are
// present, then checks the full build for the opposite.
TEST(VirtcamLibrary, BuildVariantsLeaveOutTheirEntryPoints) {
  // A variant can appear in several cases, one for each symbol it lacks, as "no-debug" does.
  struct Case {
    const char* variant;
    const char* missing;
  };
  const Case cases[] = {{"no-initlib", "GCInitLib"},
                        {"no-initlib-shared", "GCInitLibShared"},
                        {"no-stacked", "DSGetBufferInfoStacked"},
                        {"no-debug", "ObjectTrackerCount"},
                        {"no-debug", "HandleMapCount"}};
  for (const auto& c : cases) {
    Producer v(cti_path(c.variant));
    // Without this check a library that failed to load would look like one with missing symbols.
    ASSERT_NE(v.handle, nullptr) << c.variant;
    EXPECT_EQ(dlsym(v.handle, c.missing), nullptr) << c.variant << " exports " << c.missing;
    EXPECT_NE(v.GCGetInfo, nullptr) << c.variant;
    EXPECT_NE(v.DSGetBufferInfo, nullptr) << c.variant;
  }
  Producer full;
  EXPECT_NE(full.DSGetBufferInfoStacked, nullptr);
  EXPECT_NE(full.ObjectTrackerCount, nullptr);
  EXPECT_NE(full.GCInitLib, nullptr);
  EXPECT_NE(full.GCInitLibShared, nullptr);
}

TEST(VirtcamLibrary, FailingSharedInitialisationVariant) {
  Producer p(cti_path("initlib-shared-fails"));
  ASSERT_NE(p.GCInitLibShared, nullptr);
  EXPECT_EQ(p.GCInitLibShared(), GC_ERR_RESOURCE_IN_USE);
  TL_HANDLE tl = nullptr;
  // The refused shared initialisation must not leave the library half open, so TLOpen still
  // reports it as uninitialised.
  EXPECT_EQ(p.TLOpen(&tl), GC_ERR_NOT_INITIALIZED);
  // The plain initialisation still works in that build.
  EXPECT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}

// Drops the library in the middle of an acquisition, twice. Session cannot be used, as its
// destructor calls GCCloseLib, so the steps are written out and the handles are left open on
// purpose.
TEST(VirtcamLibrary, UnloadingWithoutCloseEndsTheProducersThreads) {
  for (int round = 0; round < 2; ++round) {
    Producer p;
    // The first device streams; the second is due after 100 seconds, which keeps a timed change
    // pending when the library is unloaded.
    setenv("OVK_VIRTCAM_SCENARIO",
           R"({"interfaces": [{"id": "g", "type": "GEV", "devices": [{"serial": "1", "width": 64, "height": 8,
               "frame_rate": 0}, {"serial": "2", "appear_at_ms": 100000}]}]})",
           1);
    // Exclusive initialisation fails when the first round left state behind.
    ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS) << "round " << round;
    TL_HANDLE tl = nullptr;
    IF_HANDLE itf = nullptr;
    DEV_HANDLE dev = nullptr;
    DS_HANDLE ds = nullptr;
    PORT_HANDLE remote = nullptr;
    ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLOpenInterface(tl, "g", &itf), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);
    // The scenario gives no device id, so it is formed from the interface id and the serial: "g"
    // and "1" make "g-1".
    ASSERT_EQ(p.IFOpenDevice(itf, "g-1", DEVICE_ACCESS_EXCLUSIVE, &dev), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
    for (int i = 0; i < 2; ++i) {
      BUFFER_HANDLE b = nullptr;
      ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, 512, nullptr, &b), GC_ERR_SUCCESS);
      ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(p.DSStartAcquisition(ds, 0, GENTL_INFINITE), GC_ERR_SUCCESS);
    uint32_t one = 1;
    size_t four = 4;
    ASSERT_EQ(p.GCWritePort(remote, reg::kAcquisitionStart, &one, &four), GC_ERR_SUCCESS);
    unsetenv("OVK_VIRTCAM_SCENARIO");
  }  // dlclose with the frame thread and the scheduler running
}

TEST(VirtcamLibrary, ClosingWhileTimedChangesFire) {
  // Interfaces and devices that come and go every millisecond while the library
  // is closed: the close must neither hang nor leave a thread behind.
  std::string devices, interfaces;
  // Spreads the changes over the first 8 ms. For i = 6 the device appears at 6 % 5 = 1 ms and goes
  // at 2 + 6 % 7 = 8 ms; the interface appears at 6 % 4 = 2 ms and goes at 3 + 6 % 3 = 3 ms.
  for (int i = 0; i < 20; ++i) {
    devices += std::string(i ? "," : "") + R"({"serial": "d)" + std::to_string(i) + R"(", "appear_at_ms": )" +
               std::to_string(i % 5) + R"(, "disappear_at_ms": )" + std::to_string(2 + i % 7) + "}";
    // The comma always comes first here, because interface "g" stands before these in the list.
    interfaces += R"(,{"id": "i)" + std::to_string(i) + R"(", "appear_at_ms": )" + std::to_string(i % 4) +
                  R"(, "disappear_at_ms": )" + std::to_string(3 + i % 3) + "}";
  }
  const std::string scenario =
      R"({"interfaces": [{"id": "g", "type": "GEV", "devices": [)" + devices + "]}" + interfaces + "]}";
  Producer p;
  for (int round = 0; round < 20; ++round) {
    setenv("OVK_VIRTCAM_SCENARIO", scenario.c_str(), 1);
    ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
    TL_HANDLE tl = nullptr;
    IF_HANDLE itf = nullptr;
    EVENT_HANDLE e = nullptr;
    ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
    // The handle is not used afterwards; the registration is there so that the changes have an
    // event to feed.
    ASSERT_EQ(p.GCRegisterEvent(tl, EVENT_MODULE, &e), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLOpenInterface(tl, "g", &itf), GC_ERR_SUCCESS);
    ASSERT_EQ(p.GCRegisterEvent(itf, EVENT_MODULE, &e), GC_ERR_SUCCESS);
    // Waits 0 to 3.5 ms in steps of half a millisecond, so that the rounds close the library at
    // different points among the changes.
    std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 8)));
    ASSERT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(p.ObjectTrackerCount(), 0u);
  }
  unsetenv("OVK_VIRTCAM_SCENARIO");
}
