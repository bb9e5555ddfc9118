// A data stream: announced buffers, the input pool, the output queue (the
// NEW_BUFFER event) and the frame thread that fills buffers with test images.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "buffer.h"
#include "camera.h"
#include "event_feeder.h"
#include "event_source.h"
#include "futex_word.h"
#include "ring_queue.h"
#include "spin.h"

namespace virtcam {

class Device;

class DataStream : public Object, public EventSource, public EventFeeder {
 public:
  static std::shared_ptr<DataStream> create(const std::string& id, std::shared_ptr<Device> parent);
  DataStream(const std::string& id, std::shared_ptr<Device> parent);
  ~DataStream() override;

  void* announce(void* memory, size_t size, void* user);
  void* alloc_and_announce(size_t size, void* user);
  void revoke(void* buffer, void** memory, void** user);
  void queue(void* buffer);
  void flush(GenTL::ACQ_QUEUE_TYPE operation);
  void start(GenTL::ACQ_START_FLAGS flags, uint64_t count);
  void stop(GenTL::ACQ_STOP_FLAGS flags);
  void* buffer_id(uint32_t index) const;

  InfoValue info(GenTL::STREAM_INFO_CMD command) const;
  InfoValue buffer_info(void* buffer, GenTL::BUFFER_INFO_CMD command) const;
  void buffer_info_stacked(void* buffer, GenTL::DS_BUFFER_INFO_STACKED* entries, size_t count) const;
  void chunk_data(void* buffer, GenTL::SINGLE_CHUNK_DATA* chunks, size_t* count) const;
  std::shared_ptr<Device> parent() const { return parent_.lock(); }
  const std::string& id() const { return id_; }

  struct Counters {
    uint64_t announced, delivered, underrun;
  };
  Counters counters() const;
  // Process-wide buffer bookkeeping (the BufferCounts debug export).
  static GenTL::VIRTCAM_BUFFER_COUNTS buffer_counts();

  void wake();
  // A consumer waiting for a frame at a fixed frame rate keeps the frame clock on its own thread.
  bool feed(const Event& event, Clock::time_point deadline, const std::atomic<uint64_t>& signals,
            uint64_t seen) override;
  void interrupt() override;
  void halt();   // the device was lost: acquisition ends without joining the thread
  void close();  // stops the thread, revokes every buffer

 protected:
  size_t event_size_max(GenTL::EVENT_TYPE type) const override;
  void on_registered(const std::shared_ptr<Event>& event) override;
  void on_unregistering(const std::shared_ptr<Event>& event) override;

 private:
  std::shared_ptr<Buffer> find_buffer(void* handle) const;
  void* add_buffer(std::shared_ptr<Buffer> buffer);
  InfoValue buffer_info_locked(const Buffer& b, GenTL::BUFFER_INFO_CMD command) const;
  void output_push_locked(Buffer* b);
  std::vector<Buffer*> output_take_all_locked();
  void output_remove_locked(Buffer* b);
  size_t output_size_locked() const;
  void stop_thread();
  void run();
  void notify_all();
  bool camera_ready() const;
  // Counts the frame that is due now on the frame clock.
  void advance_clock_locked(const FrameSettings& s, Clock::time_point now);
  // Fills the front buffer of the input pool and delivers it; false when a stop came meanwhile.
  bool produce_locked(std::unique_lock<std::mutex>& lock, const FrameSettings& s, uint64_t generation);
  // One step of a consumer's feed at a fixed frame rate or free-running; true when it made the frame.
  bool feed_paced_locked(std::unique_lock<std::mutex>& lock, const FrameSettings& s, uint64_t generation,
                         Clock::time_point deadline);
  bool feed_free_locked(std::unique_lock<std::mutex>& lock, const FrameSettings& s, uint64_t generation,
                        Clock::time_point deadline);
  void fill(Buffer& b, const FrameSettings& s, uint64_t frame_id, uint64_t timestamp, FillInfo& info) const;

  const std::string id_;
  std::weak_ptr<Device> parent_;
  std::shared_ptr<Camera> camera_;
  std::shared_ptr<DeviceState> state_;
  bool defines_payload_size_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;       // wakes the frame thread
  std::condition_variable fill_cv_;  // a fill ended
  ovk::util::FutexWord pace_word_;   // wakes a consumer that keeps the frame clock
  std::vector<std::shared_ptr<Buffer>> buffers_;
  ovk::util::RingQueue<Buffer*> input_;
  std::atomic<uint64_t> queue_signals_{0};  // counts queue calls, for the spinning frame thread
  SpinGate queue_spin_;
  ovk::util::RingQueue<Buffer*> pending_output_;  // output queue while no NEW_BUFFER event is registered
  std::shared_ptr<Event> new_buffer_event_;

  bool acquiring_ = false;
  bool waiting_for_buffer_ = false;  // the frame thread blocks until a queue call
  bool quit_ = false;
  bool closed_ = false;
  uint64_t to_acquire_ = 0;
  uint64_t acquired_ = 0;
  uint64_t next_frame_id_ = 0;
  uint64_t delivered_ = 0;
  uint64_t transmission_errors_ = 0;  // delivered frames that lost packets
  uint64_t underrun_ = 0;
  uint64_t started_ = 0;
  uint64_t generation_ = 0;  // counts starts, so that a stop ends the waits of its start
  bool lose_reported_ = false;
  bool producing_ = false;  // a frame is being filled, by the frame thread or by a consumer
  // The frame clock: when the next frame is due at a fixed frame rate. It
  // starts on the frame thread once the camera is ready.
  bool clock_running_ = false;
  Clock::time_point next_due_{};
  // While a consumer keeps the frame clock (it waits for the next frame, or
  // has just taken one and comes back for the next), the frame thread sleeps
  // until this time; it takes the clock back only when the consumer stays away.
  std::atomic<bool> feed_hint_{false};  // consumer_may_feed, as the frame thread last saw it
  bool pacer_waiting_ = false;
  // A free-running consumer waits for a queue call. Only that call clears it,
  // as it wakes every such waiter: another waiter's return must not.
  bool pacer_wants_buffer_ = false;
  Clock::time_point pacer_lease_{};
  std::thread thread_;
};

}  // namespace virtcam
