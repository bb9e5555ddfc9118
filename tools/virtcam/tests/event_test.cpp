/*
 * Exercises the producer's event interface against simulated cameras. A test gives a scenario to
 * Session, opens the handle chain as far as it needs, registers an event on one of those handles
 * and blocks in EventGetData. What a wait returns is raw bytes; read_message passes them back to
 * the producer, which splits them into an id and a value. The tests cover waits that end by data,
 * timeout or kill, devices and interfaces that vanish or appear, and several threads working on
 * one open device.
 */
#include <atomic>
#include <thread>

#include "producer.h"

using namespace vctest;

namespace {

// One decoded event: the numeric id and a copy of its payload, independent of the raw event data
// it came from.
struct Message {
  uint64_t id = 0;
  std::vector<uint8_t> value;
};

// Decodes event data with the producer's own EventGetDataInfo, so callers need not know the byte
// layout. The checks are EXPECTs: after a failed read the test is marked as failed, but a message
// is still returned.
Message read_message(Producer& p, EVENT_HANDLE e, const std::vector<uint8_t>& data) {
  Message m;
  // The numeric id is read as UINT64. EVENT_DATA_ID would not do here, as its type depends on the
  // event: INT32 for the error event and a string for the remote device event in the tests below.
  m.id = read_value<uint64_t>([&](INFO_DATATYPE* t, void* b, size_t* n) {
    return p.EventGetDataInfo(e, data.data(), data.size(), EVENT_DATA_NUMID, t, b, n);
  }, INFO_DATATYPE_UINT64);
  INFO_DATATYPE type = 0;
  size_t size = 0;
  EXPECT_EQ(p.EventGetDataInfo(e, data.data(), data.size(), EVENT_DATA_VALUE, &type, nullptr, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(type, INFO_DATATYPE_BUFFER);
  // The call with the null buffer has set size to the payload length. The vector must have that
  // length before the second call, which takes size as the capacity of the buffer.
  m.value.resize(size);
  EXPECT_EQ(p.EventGetDataInfo(e, data.data(), data.size(), EVENT_DATA_VALUE, &type, m.value.data(), &size),
            GC_ERR_SUCCESS);
  return m;
}

// Asks the registration itself for its largest event, so a buffer of this size fits whatever kind
// of event the handle stands for.
size_t size_max(Producer& p, EVENT_HANDLE e) {
  return read_value<size_t>([&](INFO_DATATYPE* t, void* b, size_t* n) { return p.EventGetInfo(e, EVENT_SIZE_MAX, t, b, n); },
                            INFO_DATATYPE_SIZET);
}

// Waits like a consumer's event thread: the whole buffer of EVENT_SIZE_MAX bytes.
std::vector<uint8_t> wait(Producer& p, EVENT_HANDLE e, uint64_t timeout_ms, GC_ERROR expected = GC_ERR_SUCCESS) {
  // The vector keeps its full length even when the event is shorter, because the delivered length
  // stays in the local size. Callers therefore decode with data.size(), the maximum. After a
  // timeout or an abort the vector is returned as well, and its content then has no meaning.
  std::vector<uint8_t> data(size_max(p, e));
  size_t size = data.size();
  EXPECT_EQ(p.EventGetData(e, data.data(), &size, timeout_ms), expected);
  return data;
}

}  // namespace

// Follows one new-buffer registration through its life: refused duplicates, a wait that times out,
// a kill during a wait, a kill before a wait, and unregistration. Acquisition is never started, so
// no frame can end a wait by accident.
TEST(VirtcamEvents, KillEndsAPendingWaitAndTimeoutsReportTimeout) {
  Producer p;
  Session s(p);
  s.open_stream();
  EVENT_HANDLE e = s.register_new_buffer();
  EVENT_HANDLE twice = nullptr;
  // An event type can be registered once per module, so the second attempt is refused. The next
  // call asks the data stream for an event type that it does not offer, which gives a different
  // code.
  EXPECT_EQ(p.GCRegisterEvent(s.ds, EVENT_NEW_BUFFER, &twice), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(p.GCRegisterEvent(s.ds, EVENT_REMOTE_DEVICE, &twice), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(size_max(p, e), sizeof(S_EVENT_NEW_BUFFER));

  wait(p, e, 20, GC_ERR_TIMEOUT);
  EXPECT_EQ(p.last_error().first, GC_ERR_TIMEOUT);

  // Both start at 1, which differs from the expected GC_ERR_ABORT, so a waiter that never stored
  // its result would fail the checks.
  std::atomic<GC_ERROR> result{1};
  std::atomic<GC_ERROR> thread_error{1};
  std::thread waiter([&] {
    S_EVENT_NEW_BUFFER data;
    size_t size = sizeof data;
    result = p.EventGetData(e, &data, &size, GENTL_INFINITE);
    // The last error is kept per thread, so the waiter has to read it itself; the main thread
    // would see its own error instead.
    thread_error = p.last_error().first;
  });
  // Gives the waiter time to block. The result does not depend on it: a kill that arrives before
  // the wait is kept and ends the next wait with the same code.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(p.EventKill(e), GC_ERR_SUCCESS);
  waiter.join();
  EXPECT_EQ(result.load(), GC_ERR_ABORT);
  EXPECT_EQ(thread_error.load(), GC_ERR_ABORT);

  // A kill with no waiter ends the next wait, once.
  ASSERT_EQ(p.EventKill(e), GC_ERR_SUCCESS);
  wait(p, e, 1000, GC_ERR_ABORT);
  wait(p, e, 10, GC_ERR_TIMEOUT);

  // Unregistering ends the registration: the handle is gone.
  ASSERT_EQ(p.GCUnregisterEvent(s.ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
  EXPECT_EQ(p.EventKill(e), GC_ERR_INVALID_HANDLE);
  // The stream handle is still valid and just has nothing registered any more, hence
  // GC_ERR_NOT_AVAILABLE and not GC_ERR_INVALID_HANDLE.
  EXPECT_EQ(p.GCUnregisterEvent(s.ds, EVENT_NEW_BUFFER), GC_ERR_NOT_AVAILABLE);
}

// Lets a device disappear in the middle of an acquisition and checks each place where a consumer
// can notice it: the error event on the device, the module event on the interface, the refreshed
// device list and the codes of later calls.
TEST(VirtcamEvents, DeviceLostAfterFramesGivesTheErrorEventAndFailingCalls) {
  Producer p;
  Session s(p, R"({"interfaces": [{"id": "g", "type": "GEV", "devices": [{"serial": "L", "width": 64, "height": 8,
    "frame_rate": 0, "lost_after_frames": 5}]}]})");
  s.open_stream();
  EVENT_HANDLE error = nullptr;
  // The events are registered before acquisition starts, so the loss cannot happen before there is
  // a registration to receive it.
  ASSERT_EQ(p.GCRegisterEvent(s.dev, EVENT_ERROR, &error), GC_ERR_SUCCESS);
  EVENT_HANDLE module = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(s.itf, EVENT_MODULE, &module), GC_ERR_SUCCESS);
  EVENT_HANDLE nb = s.register_new_buffer();
  for (int i = 0; i < 4; ++i) {
    BUFFER_HANDLE b = nullptr;
    // One frame is 64 x 8 pixels at one byte each, so 512 bytes hold it exactly.
    ASSERT_EQ(p.DSAllocAndAnnounceBuffer(s.ds, 512, nullptr, &b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
  }
  ASSERT_EQ(p.DSStartAcquisition(s.ds, 0, GENTL_INFINITE), GC_ERR_SUCCESS);
  ASSERT_EQ(s.write_u32(reg::kAcquisitionStart, 1), GC_ERR_SUCCESS);
  // Takes the five frames that lost_after_frames allows. Four buffers cannot carry five frames, so
  // each one goes back into the queue.
  for (int i = 0; i < 5; ++i) {
    BUFFER_HANDLE b = s.next_buffer(nb);
    ASSERT_NE(b, nullptr);
    // By the fifth round the device may already be lost, so the result of this call is left open.
    p.DSQueueBuffer(s.ds, b);
  }
  const auto data = wait(p, error, 5000);
  // For the error event the id is the error code as an INT32 and the value is the message text.
  EXPECT_EQ(read_value<int32_t>([&](INFO_DATATYPE* t, void* b, size_t* n) {
              return p.EventGetDataInfo(error, data.data(), data.size(), EVENT_DATA_ID, t, b, n);
            }, INFO_DATATYPE_INT32),
            GC_ERR_CUSTOM_ID);
  EXPECT_NE(read_string([&](INFO_DATATYPE* t, void* b, size_t* n) {
              return p.EventGetDataInfo(error, data.data(), data.size(), EVENT_DATA_VALUE, t, b, n);
            }).find("lost"),
            std::string::npos);
  // A size that does not fit the item is refused.
  int32_t code = 0;
  INFO_DATATYPE type = 0;
  size_t two = 2;
  EXPECT_EQ(p.EventGetDataInfo(error, data.data(), data.size(), EVENT_DATA_ID, &type, &code, &two),
            GC_ERR_BUFFER_TOO_SMALL);

  // The interface reports that its device list changed, and the device is gone from it.
  const auto change = read_message(p, module, wait(p, module, 5000));
  // The interface sends 0x4002 when its device list changes; the transport layer sends 0x4001 for
  // its interface list, as a test below shows.
  EXPECT_EQ(change.id, 0x4002u);
  uint32_t n = 0;
  // The number of devices is that of the last list update, so the list has to be refreshed before
  // the count can show the loss.
  ASSERT_EQ(p.IFUpdateDeviceList(s.itf, nullptr, 1000), GC_ERR_SUCCESS);
  ASSERT_EQ(p.IFGetNumDevices(s.itf, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 0u);

  uint32_t value = 0;
  size_t size = 4;
  // The handles of a lost device stay valid. Calls that need the camera fail with GC_ERR_IO, not
  // with GC_ERR_INVALID_HANDLE.
  EXPECT_EQ(p.GCReadPort(s.remote, reg::kWidth, &value, &size), GC_ERR_IO);
  EXPECT_EQ(p.DSStartAcquisition(s.ds, 0, GENTL_INFINITE), GC_ERR_IO);
  EXPECT_FALSE(s.stream_info<uint8_t>(STREAM_INFO_IS_GRABBING, INFO_DATATYPE_BOOL8));
  // Stopping and closing still work, so that a consumer can clean up.
  EXPECT_EQ(p.DSStopAcquisition(s.ds, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DevClose(s.dev), GC_ERR_SUCCESS);
}

// Checks that an event sent by the camera itself reaches the consumer and describes the same frame
// as the buffer delivered with it.
TEST(VirtcamEvents, RemoteDeviceEventCarriesExposureEndData) {
  Producer p;
  Session s(p, R"({"interfaces": [{"id": "g", "type": "U3V", "devices": [{"serial": "R", "width": 64, "height": 8,
    "frame_rate": 0}]}]})");
  s.open_stream();
  EVENT_HANDLE remote = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(s.dev, EVENT_REMOTE_DEVICE, &remote), GC_ERR_SUCCESS);
  // Registration on the local device and notification in the camera are separate steps; both are
  // done before the first frame is requested.
  ASSERT_EQ(s.write_u32(reg::kEventNotification, 1), GC_ERR_SUCCESS);
  EVENT_HANDLE nb = s.register_new_buffer();
  BUFFER_HANDLE b = nullptr;
  ASSERT_EQ(p.DSAllocAndAnnounceBuffer(s.ds, 512, nullptr, &b), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
  // Asks for a single frame, so the one event must belong to the one buffer.
  ASSERT_EQ(p.DSStartAcquisition(s.ds, 0, 1), GC_ERR_SUCCESS);
  ASSERT_EQ(s.write_u32(reg::kAcquisitionStart, 1), GC_ERR_SUCCESS);
  ASSERT_EQ(s.next_buffer(nb), b);
  const auto m = read_message(p, remote, wait(p, remote, 5000));
  EXPECT_EQ(m.id, 0x9001u);
  ASSERT_EQ(m.value.size(), 16u);
  // The payload is two 64-bit numbers, the timestamp in nanoseconds and then the frame id. The
  // buffer has not been queued again, so its information still describes that frame and can be
  // compared.
  uint64_t fields[2];
  std::memcpy(fields, m.value.data(), 16);
  EXPECT_EQ(fields[0], s.buffer_info<uint64_t>(b, BUFFER_INFO_TIMESTAMP_NS, INFO_DATATYPE_UINT64));
  EXPECT_EQ(fields[1], s.buffer_info<uint64_t>(b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64));
  EXPECT_EQ(read_string([&](INFO_DATATYPE* t, void* v, size_t* n) {
              // Event data built by hand: 8 bytes of id, 4 bytes of payload length and 16 payload
              // bytes left at zero, 28 in all. The id as text is hexadecimal without a prefix, so
              // 0x9001 reads as "9001".
              std::vector<uint8_t> d(12 + 16);
              uint64_t id = 0x9001;
              uint32_t len = 16;
              std::memcpy(d.data(), &id, 8);
              std::memcpy(d.data() + 8, &len, 4);
              return p.EventGetDataInfo(remote, d.data(), d.size(), EVENT_DATA_ID, t, v, n);
            }),
            "9001");
}

// Three timed changes follow one another: device "late" appears at 300 ms, interface "h" appears
// at 500 ms and goes at 800 ms. The counts checked between two waits rely on the next change being
// 200 or 300 ms away.
TEST(VirtcamEvents, DevicesAndInterfacesComeAndGoAtRunTime) {
  Producer p;
  Session s(p, R"({"interfaces": [
    {"id": "g", "type": "GEV", "devices": [{"serial": "early"}, {"serial": "late", "appear_at_ms": 300}]},
    {"id": "h", "type": "GEV", "appear_at_ms": 500, "disappear_at_ms": 800, "devices": []}]})");
  EVENT_HANDLE tl_event = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(s.tl, EVENT_MODULE, &tl_event), GC_ERR_SUCCESS);
  uint32_t n = 0;
  ASSERT_EQ(p.TLUpdateInterfaceList(s.tl, nullptr, 1000), GC_ERR_SUCCESS);
  ASSERT_EQ(p.TLGetNumInterfaces(s.tl, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 1u);
  s.open_interface(0);
  EVENT_HANDLE if_event = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(s.itf, EVENT_MODULE, &if_event), GC_ERR_SUCCESS);
  ASSERT_EQ(p.IFUpdateDeviceList(s.itf, nullptr, 1000), GC_ERR_SUCCESS);
  ASSERT_EQ(p.IFGetNumDevices(s.itf, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 1u);

  // An event announces a change but does not refresh the list. The update after it does that and
  // reports through its flag that something differed.
  EXPECT_EQ(read_message(p, if_event, wait(p, if_event, 5000)).id, 0x4002u);
  bool8_t changed = 0;
  ASSERT_EQ(p.IFUpdateDeviceList(s.itf, &changed, 1000), GC_ERR_SUCCESS);
  EXPECT_TRUE(changed);
  ASSERT_EQ(p.IFGetNumDevices(s.itf, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 2u);

  EXPECT_EQ(read_message(p, tl_event, wait(p, tl_event, 5000)).id, 0x4001u);
  ASSERT_EQ(p.TLUpdateInterfaceList(s.tl, &changed, 1000), GC_ERR_SUCCESS);
  EXPECT_TRUE(changed);
  ASSERT_EQ(p.TLGetNumInterfaces(s.tl, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 2u);
  // The second transport layer event is "h" going away; the refreshed count falls from 2 back to
  // 1.
  EXPECT_EQ(read_message(p, tl_event, wait(p, tl_event, 5000)).id, 0x4001u);
  ASSERT_EQ(p.TLUpdateInterfaceList(s.tl, &changed, 1000), GC_ERR_SUCCESS);
  ASSERT_EQ(p.TLGetNumInterfaces(s.tl, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 1u);
}

// Three threads read and write registers and query the stream while the main thread cycles 2000
// frames through four buffers, so the calls overlap on the same device and stream.
TEST(VirtcamEvents, ManyThreadsUseOneDeviceAtOnce) {
  Producer p;
  Session s(p, R"({"interfaces": [{"id": "g", "type": "GEV", "devices": [{"serial": "T", "width": 64, "height": 8,
    "frame_rate": 0}]}]})");
  s.open_stream();
  EVENT_HANDLE nb = s.register_new_buffer();
  for (int i = 0; i < 4; ++i) {
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(p.DSAllocAndAnnounceBuffer(s.ds, 512, nullptr, &b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
  }
  ASSERT_EQ(p.DSStartAcquisition(s.ds, 0, GENTL_INFINITE), GC_ERR_SUCCESS);
  ASSERT_EQ(s.write_u32(reg::kAcquisitionStart, 1), GC_ERR_SUCCESS);
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!done) {
        uint32_t v = 0;
        size_t size = 4;
        EXPECT_EQ(p.GCReadPort(s.remote, reg::kPayloadSize, &v, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(v, 512u);
        // The number is dropped because it changes all the time, but read_value still checks the
        // result code, the type and the size.
        s.stream_info<size_t>(STREAM_INFO_NUM_QUEUED, INFO_DATATYPE_SIZET);
        uint64_t x = 0;
        // The size is passed by pointer and was 4 for the read above, so it is set anew for the
        // 8-byte write.
        size = 8;
        EXPECT_EQ(p.GCWritePort(s.remote, 0x1600, &x, &size), GC_ERR_SUCCESS);
      }
    });
  for (int i = 0; i < 2000; ++i) {
    BUFFER_HANDLE b = s.next_buffer(nb);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
  }
  // The flag must be set before the joins, or the readers would loop forever. They have to end
  // before DevClose, since they use the remote port and the stream.
  done = true;
  for (auto& t : readers) t.join();
  // Closing the device with its stream running and buffers queued cleans everything up.
  EXPECT_EQ(p.DevClose(s.dev), GC_ERR_SUCCESS);
}

// A camera unplugged while open and plugged in again under the same id: the
// lost one stays lost for its old handle, the new one opens.
TEST(VirtcamEvents, ADeviceThatComesBackUnderItsIdOpensAgain) {
  Producer p;
  // This entry point is not a member of Producer, so it is looked up by name in the same loaded
  // library. It takes JSON and changes the set of devices while the library runs, whereas a
  // scenario is applied at initialisation.
  auto control = reinterpret_cast<GC_ERROR (*)(const char*)>(dlsym(p.handle, "VirtcamControl"));
  ASSERT_NE(control, nullptr);
  Session s(p, R"({"interfaces": [{"id": "g", "type": "GEV", "devices": [{"id": "g-1", "serial": "1"}]}]})");
  s.open_device();
  ASSERT_EQ(control(R"({"op": "remove_device", "id": "g-1"})"), GC_ERR_SUCCESS);
  uint32_t value = 0;
  size_t size = sizeof value;
  EXPECT_EQ(p.GCReadPort(s.remote, 0x0, &value, &size), GC_ERR_IO);
  ASSERT_EQ(control(R"({"op": "add_device", "interface": "g", "device": {"id": "g-1", "serial": "1"}})"),
            GC_ERR_SUCCESS);
  ASSERT_EQ(p.IFUpdateDeviceList(s.itf, nullptr, 1000), GC_ERR_SUCCESS);
  uint32_t n = 0;
  ASSERT_EQ(p.IFGetNumDevices(s.itf, &n), GC_ERR_SUCCESS);
  // The returned device is listed once, even though the handle of the lost one is still open.
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(p.DevClose(s.dev), GC_ERR_SUCCESS);
  // The old handle is closed, so the session must not keep it. The new one lives in a separate
  // variable and is closed by the test.
  s.dev = nullptr;
  DEV_HANDLE again = nullptr;
  ASSERT_EQ(p.IFOpenDevice(s.itf, "g-1", DEVICE_ACCESS_EXCLUSIVE, &again), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DevClose(again), GC_ERR_SUCCESS);
}
