/*
 * Drives a virtual camera through the GenTL producer calls and checks what a consumer sees:
 * queues, frame ids, counters, locks and ends of waits. Each test builds its own Producer and a
 * session on a camera described in JSON, then usually announces and queues buffers, starts the
 * stream and the camera, and takes frames through the new-buffer event. A buffer circulates from
 * the input pool to the output queue, to the test, and back by DSQueueBuffer. The event must be
 * registered before frames can be fetched. Two frame clocks are covered: frame_rate 0, where
 * exposure waits for a buffer, and a fixed rate, where a frame without a buffer is lost.
 */
#include <sched.h>

#include <future>
#include <set>
#include <string>
#include <thread>

#include "producer.h"

using namespace vctest;

namespace {

// The numbers recur in the tests: 64 x 32 at one byte per pixel gives a payload of 2048 bytes, the
// sensor size bounds the width and height writes, and buf_announce_min is read back from the
// stream. A frame_rate of 0 makes the camera free-running, so it is paced by the buffers it gets.
constexpr const char* kSmallCamera = R"({"interfaces": [{"id": "g", "type": "GEV",
  "devices": [{"serial": "S1", "width": 64, "height": 32, "sensor_width": 5472, "sensor_height": 3648,
               "frame_rate": 0, "buf_announce_min": 2}]}]})";

// Adds the announce, queue, start and stop order to a session. The helpers use ASSERT macros,
// which return only from the helper itself, so after a failure in one of them the test body still
// runs on.
struct Streaming : Session {
  using Session::Session;
  // Handles in announcement order; index i belongs to user pointer i + 1.
  std::vector<BUFFER_HANDLE> buffers;
  // Set by prepare; a test that announces its own buffers has to register the event and store it
  // here itself.
  EVENT_HANDLE event = nullptr;

  // Opens the stream if needed, registers the event, then announces and queues count buffers. A
  // size of 0 stands for the camera's present payload. No acquisition starts here, so a test can
  // still move the buffers between queues or change how it starts.
  void prepare(size_t count, size_t size = 0) {
    if (!ds) open_stream();
    event = register_new_buffer();
    // The payload is read at this moment, so registers that change the image format must be
    // written before prepare. A buffer announced earlier keeps its old size.
    if (!size) size = read_u32(reg::kPayloadSize);
    for (size_t i = 0; i < count; ++i) {
      BUFFER_HANDLE b = nullptr;
      // The user pointer is just a number, i + 1, and is not dereferenced. Starting at 1 keeps it
      // apart from null; the stacked query test relies on the first buffer carrying 1.
      ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, size, reinterpret_cast<void*>(i + 1), &b), GC_ERR_SUCCESS);
      ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
      buffers.push_back(b);
    }
  }
  // The stream starts first, so it is ready to take frames when the camera begins to expose. The
  // stream has no frame limit here; any limit comes from the camera's acquisition mode.
  void start() {
    ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    ASSERT_EQ(write_u32(reg::kAcquisitionStart, 1), GC_ERR_SUCCESS);
  }
  // The reverse order of start: the camera stops making frames before the stream stops taking
  // them.
  void stop() {
    ASSERT_EQ(write_u32(reg::kAcquisitionStop, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  }
};

// The camera stamps the frame id into the first 8 image bytes, in the byte order of the host.
// Copying it out avoids reading a uint64_t through a byte pointer.
uint64_t frame_id_in_image(const uint8_t* base) {
  uint64_t id;
  std::memcpy(&id, base, 8);
  return id;
}

}  // namespace

// One stream serves every format, so each round has to stop the camera before the next format
// write, which is refused during acquisition. Each round also revokes its buffer, because the next
// payload may have another size.
TEST(VirtcamStream, FramesCarryTheirIdAndThePatternInEveryPixelFormat) {
  Producer p;
  Streaming s(p, kSmallCamera);
  s.open_stream();
  const char* formats[] = {"Mono8",  "Mono10p", "Mono12p",  "Mono16",   "BayerRG8",       "BayerGB8",          "BayerRG12p",
                           "BayerRG16", "RGB8", "BGRa8", "YUV422_8", "PolarizedMono8", "PolarizedBayerBG8", "PolarizedMono16"};
  // Parallel to formats: entry f of one belongs to entry f of the other, so both must be extended
  // together.
  const uint32_t codes[] = {0x01080001, 0x010A0046, 0x010C0047, 0x01100007, 0x01080009, 0x0108000A, 0x010C0059,
                            0x0110002F, 0x02180014, 0x02200017, 0x02100032, 0x8108000A, 0x8108000D, 0x8110000C};
  s.event = s.register_new_buffer();
  for (size_t f = 0; f < std::size(formats); ++f) {
    SCOPED_TRACE(formats[f]);
    ASSERT_EQ(s.write_u32(reg::kPixelFormat, codes[f]), GC_ERR_SUCCESS);
    // Bits 16 to 23 of a pixel format code hold the bits per pixel: 0x010A0046 gives 0x0A, so 10
    // for Mono10p.
    const uint32_t bits = (codes[f] >> 16) & 0xFF;
    const uint32_t payload = s.read_u32(reg::kPayloadSize);
    // Each line is rounded up to whole bytes before it is multiplied by the 32 lines. For Mono10p,
    // 64 * 10 = 640 bits make 80 bytes a line and 2560 in total.
    EXPECT_EQ(payload, (64 * bits + 7) / 8 * 32);
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(p.DSAllocAndAnnounceBuffer(s.ds, payload, nullptr, &b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
    s.start();
    BUFFER_HANDLE got = s.next_buffer(s.event);
    ASSERT_EQ(got, b);
    s.stop();
    const auto* base = s.buffer_info<uint8_t*>(b, BUFFER_INFO_BASE, INFO_DATATYPE_PTR);
    const uint64_t id = s.buffer_info<uint64_t>(b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64);
    EXPECT_EQ(frame_id_in_image(base), id);
    EXPECT_EQ(s.buffer_info<uint64_t>(b, BUFFER_INFO_PIXELFORMAT, INFO_DATATYPE_UINT64), codes[f]);
    EXPECT_EQ(s.buffer_info<size_t>(b, BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET), payload);
    EXPECT_EQ(s.buffer_info<size_t>(b, BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET), 64u);
    EXPECT_EQ(s.buffer_info<size_t>(b, BUFFER_INFO_HEIGHT, INFO_DATATYPE_SIZET), 32u);
    // Line y holds the byte frame id + y (beyond the stamped first 8 bytes).
    const uint32_t pitch = payload / 32;
    EXPECT_EQ(base[pitch * 5 + 3], static_cast<uint8_t>(id + 5));
    EXPECT_EQ(base[8], static_cast<uint8_t>(id));
    // Starts as a non-null pointer, so the null expected below can only come from the revoke call
    // writing back what was given at announcement.
    void* user = &s;
    ASSERT_EQ(p.DSRevokeBuffer(s.ds, b, nullptr, &user), GC_ERR_SUCCESS);
    EXPECT_EQ(user, nullptr);
  }
}

TEST(VirtcamStream, BothAnnouncePathsAndEveryBufferComesBack) {
  Producer p;
  Streaming s(p, kSmallCamera);
  s.open_stream();
  EXPECT_EQ(s.stream_info<size_t>(STREAM_INFO_BUF_ANNOUNCE_MIN, INFO_DATATYPE_SIZET), 2u);
  const size_t payload = s.stream_info<size_t>(STREAM_INFO_PAYLOAD_SIZE, INFO_DATATYPE_SIZET);
  ASSERT_EQ(payload, 64u * 32u);
  // Memory owned by the test. Both the inner data and the addresses of the vectors are handed out,
  // the latter as user pointers, so neither level may be resized until the buffers are revoked.
  std::vector<std::vector<uint8_t>> memory(3, std::vector<uint8_t>(payload));
  std::set<BUFFER_HANDLE> announced;
  for (size_t i = 0; i < memory.size(); ++i) {
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(p.DSAnnounceBuffer(s.ds, memory[i].data(), payload, &memory[i], &b), GC_ERR_SUCCESS);
    announced.insert(b);
  }
  BUFFER_HANDLE dup = nullptr;
  // The same memory may not be announced a second time while its first buffer exists; the count of
  // 5 checked below shows that the refused call added nothing.
  EXPECT_EQ(p.DSAnnounceBuffer(s.ds, memory[0].data(), payload, nullptr, &dup), GC_ERR_RESOURCE_IN_USE);
  for (int i = 0; i < 2; ++i) {
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(p.DSAllocAndAnnounceBuffer(s.ds, payload, nullptr, &b), GC_ERR_SUCCESS);
    announced.insert(b);
  }
  ASSERT_EQ(s.stream_info<size_t>(STREAM_INFO_NUM_ANNOUNCED, INFO_DATATYPE_SIZET), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(p.DSGetBufferID(s.ds, i, &b), GC_ERR_SUCCESS);
    EXPECT_TRUE(announced.count(b));
    ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
  }
  // All five buffers were just queued, so whichever handle the set lists first is already in the
  // input pool.
  EXPECT_EQ(p.DSQueueBuffer(s.ds, *announced.begin()), GC_ERR_RESOURCE_IN_USE);
  s.event = s.register_new_buffer();
  s.max_rate();
  s.start();
  // Requeue 200 frames; every announced buffer takes part and the ids follow each other.
  std::set<BUFFER_HANDLE> seen;
  uint64_t last = 0;
  for (int i = 0; i < 200; ++i) {
    BUFFER_HANDLE b = s.next_buffer(s.event);
    ASSERT_NE(b, nullptr);
    seen.insert(b);
    const uint64_t id = s.buffer_info<uint64_t>(b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64);
    // Ids count from 1, so 0 means that no frame has come yet and the first one has nothing to be
    // compared with.
    if (last) {
      EXPECT_EQ(id, last + 1);
    }
    last = id;
    ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
  }
  // Comparing the sets proves both directions: each announced buffer came back at least once, and
  // no unknown handle was delivered.
  EXPECT_EQ(seen, announced);
  s.stop();
  // Stopping put the buffer in fill back: all five are in the input pool or the output queue.
  auto q = read_value<GENTL_QUEUE_SIZES>(
      [&](INFO_DATATYPE* t, void* b, size_t* n) { return p.DSGetInfo(s.ds, STREAM_INFO_CUSTOM_QUEUE_SIZES, t, b, n); },
      INFO_DATATYPE_CUSTOM_QUEUE_SIZES);
  EXPECT_EQ(q.num_announced, 5u);
  // Frames may finish between the last requeue and the stop, so the split between the two queues
  // varies from run to run. Only the sum is fixed.
  EXPECT_EQ(q.num_queued + q.num_await_delivery, 5u);
  // Moves the buffers that are still empty behind the filled ones, so the loop below can collect
  // all five through the event although acquisition has stopped.
  ASSERT_EQ(p.DSFlushQueue(s.ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
  EXPECT_EQ(s.stream_info<size_t>(STREAM_INFO_NUM_QUEUED, INFO_DATATYPE_SIZET), 0u);
  EXPECT_EQ(s.stream_info<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY, INFO_DATATYPE_SIZET), 5u);
  // Revoking hands back the memory and the user pointer.
  for (int i = 0; i < 5; ++i) {
    BUFFER_HANDLE b = s.next_buffer(s.event, 100);
    ASSERT_NE(b, nullptr);
    void* mem = nullptr;
    void* user = nullptr;
    ASSERT_EQ(p.DSRevokeBuffer(s.ds, b, &mem, &user), GC_ERR_SUCCESS);
    // The three buffers on the test's own memory carry the address of their vector; the two
    // allocated by the producer were announced with null.
    if (user) {
      EXPECT_EQ(static_cast<std::vector<uint8_t>*>(user)->data(), mem);
    } else {
      EXPECT_EQ(mem, nullptr);  // producer memory is gone with the buffer
    }
    announced.erase(b);
  }
  EXPECT_EQ(s.next_buffer(s.event, 10), nullptr);
  EXPECT_EQ(p.last_error().first, GC_ERR_TIMEOUT);
  EXPECT_TRUE(announced.empty());
  EXPECT_EQ(s.stream_info<size_t>(STREAM_INFO_NUM_ANNOUNCED, INFO_DATATYPE_SIZET), 0u);
}

// Nothing is acquired here, so only the flush calls move the four buffers and the counts after
// each step are exact.
TEST(VirtcamStream, FlushOperationsMoveBuffersBetweenQueues) {
  Producer p;
  Streaming s(p, kSmallCamera);
  s.prepare(4);
  const auto queued = [&] { return s.stream_info<size_t>(STREAM_INFO_NUM_QUEUED, INFO_DATATYPE_SIZET); };
  const auto waiting = [&] { return s.stream_info<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY, INFO_DATATYPE_SIZET); };
  EXPECT_EQ(queued(), 4u);
  ASSERT_EQ(p.DSFlushQueue(s.ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
  EXPECT_EQ(waiting(), 4u);
  ASSERT_EQ(p.DSFlushQueue(s.ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
  EXPECT_EQ(queued(), 4u);
  EXPECT_EQ(waiting(), 0u);
  // Discarding empties both queues but leaves the buffers announced. They are then in no queue,
  // which is the state that ACQ_QUEUE_UNQUEUED_TO_INPUT collects from.
  ASSERT_EQ(p.DSFlushQueue(s.ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  EXPECT_EQ(queued(), 0u);
  ASSERT_EQ(p.DSFlushQueue(s.ds, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
  EXPECT_EQ(queued(), 4u);
  ASSERT_EQ(p.DSFlushQueue(s.ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSFlushQueue(s.ds, ACQ_QUEUE_OUTPUT_DISCARD), GC_ERR_SUCCESS);
  EXPECT_EQ(waiting(), 0u);
  EXPECT_EQ(p.DSFlushQueue(s.ds, 17), GC_ERR_INVALID_PARAMETER);
  // Without a registered event the output queue still counts its buffers.
  ASSERT_EQ(p.GCUnregisterEvent(s.ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSFlushQueue(s.ds, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSFlushQueue(s.ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
  EXPECT_EQ(waiting(), 4u);
  // Registering anew must keep the four buffers already waiting. From here the new handle e has to
  // be used, as s.event belongs to the event that was unregistered.
  EVENT_HANDLE e = s.register_new_buffer();
  EXPECT_EQ(waiting(), 4u);
  BUFFER_HANDLE b = s.next_buffer(e, 100);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(s.buffer_info<uint8_t>(b, BUFFER_INFO_NEW_DATA, INFO_DATATYPE_BOOL8));  // flushed, never filled
  EXPECT_EQ(waiting(), 3u);
}

// At 500 frames/s a frame is due every 2 ms. While the test holds the only buffer for 100 ms,
// about 50 frames find none; the check asks for just 3, which leaves room for a slow machine.
TEST(VirtcamStream, UnderrunsWhenNoBufferIsQueued) {
  Producer p;
  Streaming s(p, R"({"interfaces": [{"id": "g", "type": "U3V", "devices": [{"serial": "S", "width": 64, "height": 8,
    "frame_rate": 500}]}]})");
  s.prepare(1);
  s.start();
  BUFFER_HANDLE b = s.next_buffer(s.event);
  ASSERT_NE(b, nullptr);
  const uint64_t first = s.buffer_info<uint64_t>(b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const uint64_t underruns = s.stream_info<uint64_t>(STREAM_INFO_NUM_UNDERRUN, INFO_DATATYPE_UINT64);
  EXPECT_GE(underruns, 3u);
  ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
  // With one announced buffer, the same handle must come back, filled by a later frame.
  ASSERT_EQ(s.next_buffer(s.event), b);
  // Frames that found no buffer are lost, so the id jumps.
  EXPECT_GT(s.buffer_info<uint64_t>(b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64), first + underruns);
  EXPECT_EQ(s.stream_info<uint64_t>(STREAM_INFO_NUM_DELIVERED, INFO_DATATYPE_UINT64), 2u);
  EXPECT_TRUE(s.stream_info<uint8_t>(STREAM_INFO_IS_GRABBING, INFO_DATATYPE_BOOL8));
  // The U3V stream defines the payload size.
  EXPECT_TRUE(s.stream_info<uint8_t>(STREAM_INFO_DEFINES_PAYLOADSIZE, INFO_DATATYPE_BOOL8));
  s.stop();
  EXPECT_FALSE(s.stream_info<uint8_t>(STREAM_INFO_IS_GRABBING, INFO_DATATYPE_BOOL8));
}

TEST(VirtcamStream, FreeRunningWaitForABufferIsNoUnderrun) {
  // Without a frame rate the camera exposes only when a buffer is there, so
  // waiting for one loses no frame.
  Producer p;
  Streaming s(p, kSmallCamera);
  s.prepare(1);
  s.start();
  BUFFER_HANDLE b = s.next_buffer(s.event);
  ASSERT_NE(b, nullptr);
  const uint64_t first = s.buffer_info<uint64_t>(b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64);
  // Long enough for several frames, had the camera kept exposing without a buffer.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
    ASSERT_EQ(s.next_buffer(s.event), b);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Each round queues one buffer and so permits exactly one frame. Three rounds advance the id by
  // 3, and the frame taken before them makes four delivered.
  EXPECT_EQ(s.buffer_info<uint64_t>(b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64), first + 3);
  EXPECT_EQ(s.stream_info<uint64_t>(STREAM_INFO_NUM_DELIVERED, INFO_DATATYPE_UINT64), 4u);
  EXPECT_EQ(s.stream_info<uint64_t>(STREAM_INFO_NUM_UNDERRUN, INFO_DATATYPE_UINT64), 0u);
  s.stop();
}

TEST(VirtcamStream, AWaiterThatGivesUpLeavesAnotherWaiterWokenByTheNextBuffer) {
  // Two consumers wait on one event for a free-running frame; the one that
  // gives up first must not leave the other asleep when a buffer comes.
  Producer p;
  Streaming s(p, kSmallCamera);
  s.prepare(1);
  s.start();
  BUFFER_HANDLE b = s.next_buffer(s.event);
  ASSERT_NE(b, nullptr);
  // This waiter has no timeout, and the only buffer is held by the test, so nothing but the later
  // queue call can give it a frame.
  auto patient = std::async(std::launch::async, [&] { return s.next_buffer(s.event, GENTL_INFINITE); });
  // Gives the other thread time to enter its wait first, so that two waiters overlap when this one
  // gives up after 30 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(s.next_buffer(s.event, 30), nullptr);
  ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
  const bool delivered = patient.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Ends the endless wait if the wakeup got lost. Without it patient.get() would block and the
  // test would hang instead of failing.
  if (!delivered) p.EventKill(s.event);
  EXPECT_TRUE(delivered);
  EXPECT_EQ(patient.get(), b);
  s.stop();
}

// Two separate limits are tested: the frame count given to DSStartAcquisition, which ends the
// stream, and the camera's single frame mode, which ends the exposure.
TEST(VirtcamStream, StartWithACountAndSingleFrameMode) {
  Producer p;
  Streaming s(p, kSmallCamera);
  s.prepare(8);
  ASSERT_EQ(p.DSStartAcquisition(s.ds, ACQ_START_FLAGS_DEFAULT, 3), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DSStartAcquisition(s.ds, ACQ_START_FLAGS_DEFAULT, 3), GC_ERR_RESOURCE_IN_USE);
  // No frame before the camera is told to acquire.
  EXPECT_EQ(s.next_buffer(s.event, 30), nullptr);
  ASSERT_EQ(s.write_u32(reg::kAcquisitionStart, 1), GC_ERR_SUCCESS);
  for (int i = 0; i < 3; ++i) EXPECT_NE(s.next_buffer(s.event), nullptr);
  // Five of the eight buffers are still queued, so it is the count of 3 and not a lack of buffers
  // that holds back a fourth frame.
  EXPECT_EQ(s.next_buffer(s.event, 30), nullptr);
  EXPECT_FALSE(s.stream_info<uint8_t>(STREAM_INFO_IS_GRABBING, INFO_DATATYPE_BOOL8));
  // The stream has already ended on its count, so only the camera is stopped. The next start
  // succeeds without a DSStopAcquisition in between.
  ASSERT_EQ(s.write_u32(reg::kAcquisitionStop, 1), GC_ERR_SUCCESS);

  // SingleFrame: the camera stops itself after one frame.
  ASSERT_EQ(s.write_u32(reg::kAcquisitionMode, 1), GC_ERR_SUCCESS);
  s.start();
  EXPECT_NE(s.next_buffer(s.event), nullptr);
  EXPECT_EQ(s.next_buffer(s.event, 30), nullptr);
  s.stop();
}

TEST(VirtcamStream, ACountIsNeverExceededWhileTheFrameThreadAndAWaitingConsumerRace) {
  // On one CPU the consumer woken by a frame runs at once, while the thread
  // that made the frame has not yet counted it: it must still be counted.
  cpu_set_t saved;
  // The mask is narrowed before the producer exists, because on Linux a new thread inherits the
  // affinity of the thread that creates it. The frame thread thereby shares the one CPU with the
  // consumer.
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // Puts the old mask back on every way out, including the early return of a failed ASSERT. Being
  // declared before the producer and the session, it is destroyed after them.
  struct Restore {
    cpu_set_t& set;
    ~Restore() { sched_setaffinity(0, sizeof set, &set); }
  } restore{saved};

  Producer p;
  Streaming s(p, kSmallCamera);
  s.prepare(8);
  for (uint32_t count : {1u, 3u}) {
    // Mode 1 stops after a single frame; mode 2 takes its limit from kAcquisitionFrameCount. The
    // stream itself is started without a limit, so the camera alone must keep to the count.
    ASSERT_EQ(s.write_u32(reg::kAcquisitionMode, count == 1 ? 1 : 2), GC_ERR_SUCCESS);
    ASSERT_EQ(s.write_u32(reg::kAcquisitionFrameCount, count), GC_ERR_SUCCESS);
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(testing::Message() << "count " << count << ", round " << round);
      s.start();
      for (uint32_t i = 0; i < count; ++i) {
        BUFFER_HANDLE b = s.next_buffer(s.event);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
      }
      // All buffers are queued again, so a frame beyond the count would find one and show up
      // within these 5 ms.
      BUFFER_HANDLE extra = s.next_buffer(s.event, 5);
      EXPECT_EQ(extra, nullptr);
      // A surplus buffer goes back to the pool, so one failed round does not leave the later ones
      // short of buffers.
      if (extra) {
        ASSERT_EQ(p.DSQueueBuffer(s.ds, extra), GC_ERR_SUCCESS);
      }
      s.stop();
    }
  }
}

TEST(VirtcamStream, SoftwareTrigger) {
  Producer p;
  Streaming s(p, kSmallCamera);
  s.prepare(4);
  ASSERT_EQ(s.write_u32(reg::kTriggerMode, 1), GC_ERR_SUCCESS);
  // The write is accepted but must not be remembered: after the start below, the first wait still
  // has to run into its timeout.
  EXPECT_EQ(s.write_u32(reg::kTriggerSoftware, 1), GC_ERR_SUCCESS);  // not acquiring: no effect
  s.start();
  EXPECT_EQ(s.next_buffer(s.event, 30), nullptr);
  // Two triggers in a row, with no wait between them, must give two frames; neither may swallow
  // the other.
  ASSERT_EQ(s.write_u32(reg::kTriggerSoftware, 1), GC_ERR_SUCCESS);
  ASSERT_EQ(s.write_u32(reg::kTriggerSoftware, 1), GC_ERR_SUCCESS);
  EXPECT_NE(s.next_buffer(s.event), nullptr);
  EXPECT_NE(s.next_buffer(s.event), nullptr);
  EXPECT_EQ(s.next_buffer(s.event, 30), nullptr);
  EXPECT_EQ(s.read_u32(reg::kTriggerSoftware), 0u);  // self-clearing
  s.stop();
}

TEST(VirtcamStream, PayloadFollowsFormatAndImageFormatLocks) {
  Producer p;
  Streaming s(p, kSmallCamera);
  s.open_stream();
  EXPECT_EQ(s.read_u32(reg::kPayloadSize), 64u * 32u);
  ASSERT_EQ(s.write_u32(reg::kWidth, 5472), GC_ERR_SUCCESS);
  ASSERT_EQ(s.write_u32(reg::kHeight, 3648), GC_ERR_SUCCESS);
  ASSERT_EQ(s.write_u32(reg::kPixelFormat, 0x02200017), GC_ERR_SUCCESS);  // BGRa8
  // The full sensor at 4 bytes per pixel is 79,847,424 bytes, which still fits the 32-bit
  // register.
  EXPECT_EQ(s.read_u32(reg::kPayloadSize), 5472u * 3648u * 4u);
  // 5480 is a multiple of 8, so only the sensor width of 5472 can be the reason for the refusal.
  EXPECT_EQ(s.write_u32(reg::kWidth, 5480), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(s.write_u32(reg::kWidth, 100), GC_ERR_INVALID_PARAMETER);  // not a multiple of 8
  EXPECT_EQ(s.write_u32(reg::kPixelFormat, 0x12345678), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(s.write_u32(reg::kSensorWidth, 1), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(s.write_u32(reg::kDeviceReset, 1), GC_ERR_ACCESS_DENIED);
  ASSERT_EQ(s.write_u32(reg::kWidth, 64), GC_ERR_SUCCESS);
  ASSERT_EQ(s.write_u32(reg::kHeight, 32), GC_ERR_SUCCESS);
  ASSERT_EQ(s.write_u32(reg::kPixelFormat, 0x01080001), GC_ERR_SUCCESS);

  ASSERT_EQ(s.write_u32(reg::kTLParamsLocked, 1), GC_ERR_SUCCESS);
  // A width of 128 is valid in itself, so the refusal comes from the lock. The error code differs
  // too: access denied here, invalid parameter for a bad value.
  EXPECT_EQ(s.write_u32(reg::kWidth, 128), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(s.write_u32(reg::kPixelFormat, 0x01100007), GC_ERR_ACCESS_DENIED);
  ASSERT_EQ(s.write_u32(reg::kTLParamsLocked, 0), GC_ERR_SUCCESS);
  // Acquisition locks the image format by itself, even though kTLParamsLocked is 0 again and no
  // stream was started.
  ASSERT_EQ(s.write_u32(reg::kAcquisitionStart, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(s.write_u32(reg::kHeight, 64), GC_ERR_ACCESS_DENIED);
  ASSERT_EQ(s.write_u32(reg::kAcquisitionStop, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(s.write_u32(reg::kHeight, 64), GC_ERR_SUCCESS);
  EXPECT_EQ(s.read_u32(reg::kAcquisitionStart), 0u);
}

TEST(VirtcamStream, StackedQueryAgreesWithSingleQueries) {
  Producer p;
  Streaming s(p, kSmallCamera);
  s.prepare(2);
  s.start();
  BUFFER_HANDLE b = s.next_buffer(s.event);
  ASSERT_NE(b, nullptr);
  s.stop();
  struct Item {
    BUFFER_INFO_CMD cmd;
    INFO_DATATYPE type;
    size_t size;
  };
  // The last entry asks for an unknown command. It must fail in its own iResult while the call as
  // a whole and the entries before it succeed.
  const Item items[] = {{BUFFER_INFO_NEW_DATA, INFO_DATATYPE_BOOL8, 1},  {BUFFER_INFO_BASE, INFO_DATATYPE_PTR, 8},
                        {BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET, 8}, {BUFFER_INFO_SIZE, INFO_DATATYPE_SIZET, 8},
                        {BUFFER_INFO_USER_PTR, INFO_DATATYPE_PTR, 8},   {BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET, 8},
                        {BUFFER_INFO_PIXELFORMAT, INFO_DATATYPE_UINT64, 8}, {BUFFER_INFO_XPADDING, INFO_DATATYPE_SIZET, 8},
                        {BUFFER_INFO_CONTAINS_CHUNKDATA, INFO_DATATYPE_BOOL8, 1},
                        {BUFFER_INFO_CHUNKLAYOUTID, INFO_DATATYPE_UINT64, 8}, {BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64, 8},
                        {BUFFER_INFO_TIMESTAMP_NS, INFO_DATATYPE_UINT64, 8}, {999, INFO_DATATYPE_UINT64, 8}};
  constexpr size_t n = std::size(items);
  // Zeroed because a BOOL8 answer writes one byte only; the other seven must be 0 for the
  // comparison with the single query, which starts from 0 as well.
  uint64_t values[n] = {};
  DS_BUFFER_INFO_STACKED entries[n];
  // The entry is packed: 4 + 4 + 8 + 8 + 4 = 28 bytes. With natural alignment it would be 32, and
  // the producer would read the second entry at the wrong place.
  static_assert(sizeof entries[0] == 28);
  // The type starts as 0 and the result as 1, so the checks below pass only if the call has
  // written both.
  for (size_t i = 0; i < n; ++i)
    entries[i] = {items[i].cmd, 0, reinterpret_cast<uint8_t*>(&values[i]), items[i].size, 1};
  ASSERT_EQ(p.DSGetBufferInfoStacked(s.ds, b, entries, n), GC_ERR_SUCCESS);
  for (size_t i = 0; i + 1 < n; ++i) {
    SCOPED_TRACE(items[i].cmd);
    EXPECT_EQ(entries[i].iResult, GC_ERR_SUCCESS);
    EXPECT_EQ(entries[i].iType, items[i].type);
    uint64_t single = 0;
    INFO_DATATYPE type = 0;
    // The size is both input and output, so it is set afresh for each query.
    size_t size = items[i].size;
    ASSERT_EQ(p.DSGetBufferInfo(s.ds, b, items[i].cmd, &type, &single, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(single, values[i]);
  }
  EXPECT_EQ(entries[n - 1].iResult, GC_ERR_INVALID_PARAMETER);
  // Item 4 is the user pointer. The value 1 belongs to the buffer announced first, so the pool
  // hands out buffers in the order they were queued.
  EXPECT_EQ(values[4], 1u);  // the user pointer given at announcement
}

TEST(VirtcamStream, ChunkDataFollowsTheImage) {
  Producer p;
  Streaming s(p, R"({"interfaces": [{"id": "g", "type": "GEV", "devices": [{"serial": "S", "width": 64, "height": 4,
    "frame_rate": 0, "chunks": true}]}]})");
  s.open_stream();
  const uint32_t payload = s.read_u32(reg::kPayloadSize);
  // The image takes 64 * 4 = 256 bytes and each of the three chunks 16, of which 8 are data,
  // making 304 in total.
  EXPECT_EQ(payload, 64u * 4u + 3u * 16u);
  s.prepare(2, payload);
  s.start();
  BUFFER_HANDLE b = s.next_buffer(s.event);
  ASSERT_NE(b, nullptr);
  s.stop();
  EXPECT_TRUE(s.buffer_info<uint8_t>(b, BUFFER_INFO_CONTAINS_CHUNKDATA, INFO_DATATYPE_BOOL8));
  EXPECT_NE(s.buffer_info<uint64_t>(b, BUFFER_INFO_CHUNKLAYOUTID, INFO_DATATYPE_UINT64), 0u);
  size_t count = 0;
  // A null array asks for the number of chunks only; the second call fills an array of that size.
  ASSERT_EQ(p.DSGetBufferChunkData(s.ds, b, nullptr, &count), GC_ERR_SUCCESS);
  ASSERT_EQ(count, 3u);
  std::vector<SINGLE_CHUNK_DATA> chunks(count);
  ASSERT_EQ(p.DSGetBufferChunkData(s.ds, b, chunks.data(), &count), GC_ERR_SUCCESS);
  const auto* base = s.buffer_info<uint8_t*>(b, BUFFER_INFO_BASE, INFO_DATATYPE_PTR);
  EXPECT_EQ(chunks[0].ChunkID, 0x1001u);
  // The first chunk starts right behind the 256 image bytes. Offsets count from the buffer base,
  // not from the end of the image.
  EXPECT_EQ(chunks[0].ChunkOffset, 256);
  EXPECT_EQ(chunks[0].ChunkLength, 8u);
  uint64_t id = 0;
  std::memcpy(&id, base + chunks[0].ChunkOffset, 8);
  EXPECT_EQ(id, s.buffer_info<uint64_t>(b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64));
  double exposure = 0;
  std::memcpy(&exposure, base + chunks[1].ChunkOffset, 8);
  EXPECT_EQ(exposure, 5000.0);
  uint64_t ts = 0;
  std::memcpy(&ts, base + chunks[2].ChunkOffset, 8);
  EXPECT_EQ(ts, s.buffer_info<uint64_t>(b, BUFFER_INFO_TIMESTAMP_NS, INFO_DATATYPE_UINT64));
  // Chunk mode is part of the image format and locks with it.
  ASSERT_EQ(s.write_u32(reg::kTLParamsLocked, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(s.write_u32(reg::kChunkModeActive, 0), GC_ERR_ACCESS_DENIED);
}

TEST(VirtcamStream, IncompleteFramesAndPaddingOnDemand) {
  Producer p;
  Streaming s(p, R"({"interfaces": [{"id": "g", "type": "GEV", "devices": [{"serial": "S", "width": 64, "height": 8,
    "frame_rate": 0, "incomplete_every": 2, "x_padding": 4}]}]})");
  s.prepare(2);
  // The padding of 4 bytes is added to each line: (64 + 4) * 8 = 544.
  const size_t payload = (64 + 4) * 8;
  EXPECT_EQ(s.read_u32(reg::kPayloadSize), payload);
  s.start();
  int incomplete = 0;
  for (int i = 0; i < 6; ++i) {
    BUFFER_HANDLE b = s.next_buffer(s.event);
    ASSERT_NE(b, nullptr);
    const bool inc = s.buffer_info<uint8_t>(b, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8);
    const size_t filled = s.buffer_info<size_t>(b, BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET);
    EXPECT_EQ(s.buffer_info<size_t>(b, BUFFER_INFO_XPADDING, INFO_DATATYPE_SIZET), 4u);
    EXPECT_EQ(inc, filled < payload);
    incomplete += inc;
    ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
  }
  // Six frames with successive ids hold three even ones, wherever the row starts.
  EXPECT_EQ(incomplete, 3);
  s.stop();
  // Frame ids count from 1 and every second frame lost packets: half of the
  // delivered frames count as transmission errors.
  const auto delivered = s.stream_info<uint64_t>(STREAM_INFO_NUM_DELIVERED, INFO_DATATYPE_UINT64);
  const auto errors = s.stream_info<uint64_t>(STREAM_INFO_CUSTOM_NUM_TRANSMISSION_ERROR, INFO_DATATYPE_UINT64);
  EXPECT_GE(errors, 3u);
  // The camera goes on filling requeued buffers, so more than six frames may be delivered by the
  // stop. The division rounds down as the count does: of ids 1 to 7, the three even ones are
  // incomplete, and 7 / 2 is 3.
  EXPECT_EQ(errors, delivered / 2);
}

TEST(VirtcamStream, TenThousandFramesAtMaximumRateWithoutLossOrDuplicates) {
  Producer p;
  Streaming s(p, kSmallCamera);
  s.prepare(8);
  s.start();
  uint64_t expected = 0;
  const int frames = 10000;
  for (int i = 0; i < frames; ++i) {
    BUFFER_HANDLE b = s.next_buffer(s.event);
    ASSERT_NE(b, nullptr) << "frame " << i;
    const uint64_t id = s.buffer_info<uint64_t>(b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64);
    // The first id is taken as it comes; from then on each frame must be exactly one higher, which
    // rules out a lost as well as a repeated frame.
    if (i == 0) expected = id;
    ASSERT_EQ(id, expected) << "frame " << i;
    ++expected;
    ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
  }
  s.stop();
  // Frames finished after the last one was taken also count, so the total may exceed 10000.
  EXPECT_GE(s.stream_info<uint64_t>(STREAM_INFO_NUM_DELIVERED, INFO_DATATYPE_UINT64), uint64_t(frames));
}

TEST(VirtcamStream, BufferTooSmallForThePayload) {
  Producer p;
  Streaming s(p, kSmallCamera);
  // 640 bytes against a payload of 2048: the frame is still delivered, cut off at the end of the
  // buffer and marked incomplete.
  s.prepare(1, 64 * 10);
  s.start();
  BUFFER_HANDLE b = s.next_buffer(s.event);
  ASSERT_NE(b, nullptr);
  s.stop();
  EXPECT_TRUE(s.buffer_info<uint8_t>(b, BUFFER_INFO_DATA_LARGER_THAN_BUFFER, INFO_DATATYPE_BOOL8));
  EXPECT_TRUE(s.buffer_info<uint8_t>(b, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8));
  EXPECT_EQ(s.buffer_info<size_t>(b, BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET), 64u * 10u);
  // Cut short by the consumer's buffer, not on the wire.
  EXPECT_EQ(s.stream_info<uint64_t>(STREAM_INFO_CUSTOM_NUM_TRANSMISSION_ERROR, INFO_DATATYPE_UINT64), 0u);
}

TEST(VirtcamStream, BufferCountsShowTwiceQueuedAndLeftBehindBuffers) {
  Producer p;
  ASSERT_NE(p.BufferCounts, nullptr);
  VIRTCAM_BUFFER_COUNTS before{}, after{};
  // The test compares differences between two readings, so counts left by earlier use of the
  // producer do not matter.
  p.BufferCounts(&before);
  {
    Streaming s(p, kSmallCamera);
    s.prepare(3);
    // Queued once more while it waits in the input pool: refused and counted.
    EXPECT_EQ(p.DSQueueBuffer(s.ds, s.buffers[0]), GC_ERR_RESOURCE_IN_USE);
    void* user = nullptr;
    // Takes the buffers out of the input pool, so that the revoke below does not meet a queued
    // buffer.
    ASSERT_EQ(p.DSFlushQueue(s.ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSRevokeBuffer(s.ds, s.buffers[2], nullptr, &user), GC_ERR_SUCCESS);
    // The stream closes with two of the three buffers still announced; these are the two counted
    // as leaked below.
    ASSERT_EQ(p.DSClose(s.ds), GC_ERR_SUCCESS);
    s.ds = nullptr;
  }
  p.BufferCounts(&after);
  EXPECT_EQ(after.announced - before.announced, 3u);
  // The refused second queue call appears in queued_twice only, so queued grows by 3 and not by 4.
  EXPECT_EQ(after.queued - before.queued, 3u);
  EXPECT_EQ(after.queued_twice - before.queued_twice, 1u);
  EXPECT_EQ(after.returned - before.returned, 1u);
  EXPECT_EQ(after.leaked - before.leaked, 2u);
}

// At a fixed frame rate a consumer waiting in EventGetData keeps the frame
// clock: the frame is made on its thread when due. The waits below must still
// end as a wait on the event does.
namespace {

// A small camera at a fixed frame rate.
std::string paced_camera(int frames_per_second, const char* type = "GEV") {
  // The rate has to be above 0, since 0 would give a free-running camera without a frame clock.
  return std::string(R"({"interfaces": [{"id": "g", "type": ")") + type +
         R"(", "devices": [{"serial": "S1", "width": 64, "height": 8, "frame_rate": )" +
         std::to_string(frames_per_second) + "}]}]}";
}

}  // namespace

TEST(VirtcamStream, ATimeoutEndsAWaitOnThePacedFrameClock) {
  Producer p;
  Streaming s(p, paced_camera(1));
  s.prepare(2);
  s.start();
  ASSERT_NE(s.next_buffer(s.event), nullptr);  // the first frame comes at the start
  // The next one is a second away.
  EXPECT_EQ(s.next_buffer(s.event, 30), nullptr);
  EXPECT_EQ(p.last_error().first, GC_ERR_TIMEOUT);
  // One of the two buffers is still queued, so a frame could have been made; the timeout must not
  // bring the next one forward.
  EXPECT_EQ(s.stream_info<uint64_t>(STREAM_INFO_NUM_DELIVERED, INFO_DATATYPE_UINT64), 1u);
  s.stop();
}

TEST(VirtcamStream, KillAndUnregisterEndAWaitOnTheConsumersThread) {
  // Paced, the next frame is a second away; free-running, the only buffer is
  // held, so the waiting thread waits for a queue call.
  for (const bool free_running : {false, true}) {
    Producer p;
    Streaming s(p, free_running ? std::string(kSmallCamera) : paced_camera(1));
    // Free-running, the single buffer is the one held, so no further frame can be made. Paced, two
    // more stay queued and only the clock holds back the next frame.
    s.prepare(free_running ? 1 : 3);
    s.start();
    BUFFER_HANDLE held = s.next_buffer(s.event);
    ASSERT_NE(held, nullptr);
    // The kill comes first because the event survives it and can be waited on again, whereas
    // unregistering ends the event.
    for (const bool unregister : {false, true}) {
      std::atomic<bool> done{false};
      // Starts at a value that is neither success nor abort, so it cannot pass for an answer.
      std::atomic<GC_ERROR> result{1};
      std::thread waiter([&] {
        S_EVENT_NEW_BUFFER data;
        size_t size = sizeof data;
        result = p.EventGetData(s.event, &data, &size, GENTL_INFINITE);
        done = true;
      });
      // Lets the waiter get into its wait. Both passes need well under the second that separates
      // two paced frames.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      if (unregister)
        ASSERT_EQ(p.GCUnregisterEvent(s.ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
      else
        ASSERT_EQ(p.EventKill(s.event), GC_ERR_SUCCESS);
      // A wait the kill did not reach ends with the next frame: the buffer comes back.
      for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // After up to 5 seconds a paced wait would have ended with a frame, but a free-running one
      // would last for ever. Queueing the held buffer ends it, so the join below returns and the
      // failure is reported.
      if (!done && free_running) {
        EXPECT_EQ(p.DSQueueBuffer(s.ds, held), GC_ERR_SUCCESS);
        held = nullptr;
      }
      waiter.join();
      const std::string what = std::string(free_running ? "free-running" : "paced") + (unregister ? ", unregister" : ", kill");
      EXPECT_EQ(result.load(), GC_ERR_ABORT) << what;
      // Ended at once, not with the next frame.
      EXPECT_EQ(s.stream_info<uint64_t>(STREAM_INFO_NUM_DELIVERED, INFO_DATATYPE_UINT64), 1u) << what;
    }
    s.stop();
  }
}

TEST(VirtcamStream, FramesDueWhileTheConsumerStaysAwayAreMadeOnTime) {
  // The consumer takes one frame and then does not wait for a while: the
  // frames due meanwhile are made by the camera's own thread at their time
  // (give or take a short hold-off), not all at once when it comes back.
  Producer p;
  Streaming s(p, paced_camera(100));
  s.prepare(8);
  s.start();
  ASSERT_NE(s.next_buffer(s.event), nullptr);
  ASSERT_NE(s.next_buffer(s.event), nullptr);  // this one is made on the waiting thread
  // 250 ms at 100 frames/s are about 25 frames. Two of the eight buffers are held by the test, so
  // the first six frames fill the rest and later ones are lost.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  std::vector<uint64_t> stamps, ids;
  for (int i = 0; i < 6; ++i) {
    // A timeout of 0 accepts only buffers that are already filled, so a frame made on the
    // consumer's return would not do.
    BUFFER_HANDLE b = s.next_buffer(s.event, 0);
    ASSERT_NE(b, nullptr) << i;
    stamps.push_back(s.buffer_info<uint64_t>(b, BUFFER_INFO_TIMESTAMP_NS, INFO_DATATYPE_UINT64));
    ids.push_back(s.buffer_info<uint64_t>(b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64));
  }
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
  // Six frames 10 ms apart span 50 ms; made together on the return they would span nothing.
  EXPECT_GE(stamps.back() - stamps.front(), 20'000'000u);
  s.stop();
}

TEST(VirtcamStream, PacedFramesStayInOrderWhetherTheConsumerWaitsOrStaysAway) {
  Producer p;
  Streaming s(p, paced_camera(500, "U3V"));
  s.prepare(4);
  s.start();
  uint64_t last = 0;
  for (int i = 0; i < 200; ++i) {
    BUFFER_HANDLE b = s.next_buffer(s.event);
    ASSERT_NE(b, nullptr) << "frame " << i;
    const uint64_t id = s.buffer_info<uint64_t>(b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64);
    // Only a rising id is required, since the frames lost during the pauses leave gaps.
    ASSERT_GT(id, last) << "frame " << i;
    last = id;
    // Now and then longer away than the camera leaves its clock to the consumer.
    if (i % 40 == 39) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ASSERT_EQ(p.DSQueueBuffer(s.ds, b), GC_ERR_SUCCESS);
  }
  s.stop();
  // Every frame the camera exposed was delivered or lost, none twice.
  const auto delivered = s.stream_info<uint64_t>(STREAM_INFO_NUM_DELIVERED, INFO_DATATYPE_UINT64);
  const auto lost = s.stream_info<uint64_t>(STREAM_INFO_NUM_UNDERRUN, INFO_DATATYPE_UINT64);
  EXPECT_GE(delivered, 200u);
  // With one buffer held, three are free: of the 20 frames due in 40 ms, 3 are filled and 17 lost.
  // The loop pauses five times in its 200 rounds, so about 85 are expected and 50 required.
  EXPECT_GE(lost, 5u * 10u);  // each 40 ms away at 500 frames/s loses about 17
  // Ids count from 1, so at least last frames were exposed, and each must be in one of the two
  // counters. Frames made after the last one taken can make the sum larger.
  EXPECT_GE(delivered + lost, last);
}
