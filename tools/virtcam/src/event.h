// A registered event: a queue of data blocks that EventGetData hands out one at
// a time, with timeout and EventKill. Each block is self-describing (see the
// encode functions) because consumers pass the whole buffer of EVENT_SIZE_MAX
// bytes back to EventGetDataInfo.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "event_feeder.h"
#include "info_value.h"
#include "object.h"
#include "ring_queue.h"
#include "spin.h"

namespace virtcam {

class Event : public Object {
 public:
  Event(GenTL::EVENT_TYPE type, size_t size_max);
  ~Event() override;

  GenTL::EVENT_TYPE type() const { return type_; }
  size_t size_max() const { return size_max_; }

  void push(std::string_view data);
  // Blocks until data, a kill, the timeout (-1011) or the end of the registration (-1012).
  void get_data(void* buffer, size_t* size, uint64_t timeout_ms);
  void kill();
  void flush();
  // Called with the event's lock held when a block leaves the queue without being delivered.
  template <class Pred>
  void remove_if(Pred pred) {
    std::lock_guard lock(mutex_);
    queue_.erase_if(pred);
  }
  template <class Fn>
  void for_each(Fn fn) const {
    std::lock_guard lock(mutex_);
    for (const auto& d : queue_) fn(d);
  }
  ovk::util::RingQueue<std::string> take_all();
  size_t queued() const;
  void close();  // wakes every waiter with -1012; later waits fail the same way

  InfoValue info(GenTL::EVENT_INFO_CMD command) const;
  InfoValue data_info(const void* data, size_t size, GenTL::EVENT_DATA_INFO_CMD command) const;

  // Runs, under the event's lock, for every block handed out by get_data.
  std::function<void(const std::string&)> on_delivered;

  // The source that may make blocks on a waiting thread; empty: none.
  void set_feeder(std::weak_ptr<EventFeeder> feeder);

 private:
  // Waits with the lock held until a block, a kill or the close comes; throws the timeout.
  void wait_locked(std::unique_lock<std::mutex>& lock, uint64_t timeout_ms);
  // Lets the feeder make the block on this thread while it can; the timeout left afterwards.
  uint64_t feed_locked(std::unique_lock<std::mutex>& lock, uint64_t timeout_ms);
  void interrupt_feeder();

  GenTL::EVENT_TYPE type_;
  size_t size_max_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  ovk::util::RingQueue<std::string> queue_;
  // Blocks handed out keep their storage here for the next push: a stream's
  // NEW_BUFFER blocks are one allocation larger than a short string's.
  std::vector<std::string> spare_;
  std::atomic<uint64_t> signals_{0};  // counts pushes, kills and the close, for spinning waiters
  SpinGate spin_;
  std::weak_ptr<EventFeeder> feeder_;
  uint64_t kills_ = 0;
  uint32_t waiters_ = 0;
  uint64_t fired_ = 0;
  bool closed_ = false;
};

// Data blocks of the event types.
std::string encode_new_buffer(void* buffer, void* user);
std::string encode_error(GenTL::GC_ERROR code, std::string_view text);
std::string encode_message(uint64_t id, const void* data, size_t size);  // remote-device and module events

inline constexpr size_t kErrorTextMax = 256;
inline constexpr size_t kMessageDataMax = 256;
inline constexpr size_t kErrorEventSize = 8 + kErrorTextMax;
inline constexpr size_t kMessageEventSize = 12 + kMessageDataMax;

}  // namespace virtcam
