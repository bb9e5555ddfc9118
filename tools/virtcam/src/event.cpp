/*
 * Queues data blocks and hands each to one waiting thread. push stores a block under mutex_ and
 * signals; get_data first lets the feeder make a block on the waiting thread, then spins, then
 * blocks on the condition variable. Such a thread may thus be in any of three places, so kill and
 * close raise signals_, notify cv_ and interrupt the feeder. The encode functions lay blocks out
 * as data_info reads them back.
 */
#include "event.h"

#include <chrono>
#include <cstring>

#include "library.h"
#include "spin.h"

namespace virtcam {

Event::Event(GenTL::EVENT_TYPE type, size_t size_max) : Object(Kind::Event), type_(type), size_max_(size_max) {}

Event::~Event() = default;

namespace {

// Upper limit of the blocks whose storage is kept for reuse.
constexpr size_t kSpareBlocks = 64;

}  // namespace

void Event::push(std::string_view data) {
  {
    std::lock_guard lock(mutex_);
    // A block pushed after the close is dropped and not counted as fired.
    if (closed_) return;
    std::string block;
    if (!spare_.empty()) {
      block = std::move(spare_.back());
      spare_.pop_back();
    }
    // assign reuses the capacity of a recycled block, so a steady flow of equal-sized blocks needs
    // no new allocation here.
    block.assign(data);
    queue_.push_back(std::move(block));
    ++fired_;
    spin_.signal();
    signals_.fetch_add(1, std::memory_order_release);
  }
  // Notified after the unlock, so the woken thread doesn't run straight into a held mutex.
  cv_.notify_one();
}

void Event::get_data(void* buffer, size_t* size, uint64_t timeout_ms) {
  if (!size) fail(GenTL::GC_ERR_INVALID_PARAMETER, "piSize is NULL");
  std::unique_lock lock(mutex_);
  // Counts the caller through the feed as well, where the lock is released, so that kill sees it
  // as a waiter.
  ++waiters_;
  struct Leave {
    uint32_t& n;
    ~Leave() { --n; }
  } leave{waiters_};  // destroyed while the lock is held (declared after it)
  const auto ready = [&] { return closed_ || kills_ > 0 || !queue_.empty(); };
  if (!ready() && timeout_ms != 0 && !feeder_.expired()) timeout_ms = feed_locked(lock, timeout_ms);
  // Tested again because the feed may have queued a block or used up the time. With 0 left,
  // wait_locked reports the timeout at once unless something is ready.
  if (!ready() && timeout_ms != 0) {
    const auto began = SpinGate::Clock::now();
    spin_.spin_before_blocking(lock, signals_);
    wait_locked(lock, timeout_ms);
    // Not reached on a timeout, since wait_locked throws then.
    spin_.waited_since(began);
  } else {
    wait_locked(lock, timeout_ms);
  }
  // A kill wins over queued data and ends one wait: with two waiters and one kill, the second
  // finds nothing ready and waits on.
  if (kills_ > 0) {
    --kills_;
    fail(GenTL::GC_ERR_ABORT, "Wait aborted by EventKill");
  }
  // Blocks still queued at the close are handed out first; the abort comes once the queue is
  // empty.
  if (closed_ && queue_.empty()) fail(GenTL::GC_ERR_ABORT, "Event was unregistered");
  const std::string& front = queue_.front();
  // A size query waits like any other call but leaves the block queued for the next one.
  if (buffer == nullptr) {
    *size = front.size();
    return;
  }
  // The needed size is reported and the block stays at the front, so a retry with a larger buffer
  // gets the same data.
  if (*size < front.size()) {
    *size = front.size();
    fail(GenTL::GC_ERR_BUFFER_TOO_SMALL, "Event data needs " + std::to_string(front.size()) + " bytes");
  }
  std::memcpy(buffer, front.data(), front.size());
  *size = front.size();
  // Must run before the move below, as front refers to the block inside the queue.
  if (on_delivered) on_delivered(front);
  if (spare_.size() < kSpareBlocks) {
    // Reserved once at full size, so that later returns of storage never reallocate the list.
    if (spare_.capacity() == 0) spare_.reserve(kSpareBlocks);
    spare_.push_back(std::move(queue_.front()));
  }
  queue_.pop_front();
}

void Event::wait_locked(std::unique_lock<std::mutex>& lock, uint64_t timeout_ms) {
  const auto ready = [&] { return closed_ || kills_ > 0 || !queue_.empty(); };
  if (timeout_ms == GENTL_INFINITE) {
    cv_.wait(lock, ready);
    return;
  }
  // Long timeouts saturate instead of overflowing the clock.
  const auto limit = std::min<uint64_t>(timeout_ms, uint64_t{1} << 40);
  // The cap of 2^40 ms is about 35 years, or 1.1e18 ns, which still fits a signed 64-bit
  // nanosecond count.
  if (!cv_.wait_for(lock, std::chrono::milliseconds(limit), ready))
    fail(GenTL::GC_ERR_TIMEOUT, "Timeout waiting for event data");
}

uint64_t Event::feed_locked(std::unique_lock<std::mutex>& lock, uint64_t timeout_ms) {
  using Clock = EventFeeder::Clock;
  const auto ready = [&] { return closed_ || kills_ > 0 || !queue_.empty(); };
  // Timeouts beyond a few weeks count as no deadline here; what is left of them stays as it was.
  const bool far = timeout_ms >= (uint64_t{1} << 31);
  // 2^31 ms is about 25 days. From there on the feeder gets no deadline and the caller's timeout
  // is returned unchanged, so an infinite wait stays infinite.
  const auto deadline = far ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::weak_ptr<EventFeeder> weak = feeder_;
  while (!ready()) {
    // Read before the unlock: a push, kill or close that slips in before feed starts then differs
    // from seen and can't be missed.
    const uint64_t seen = signals_.load(std::memory_order_acquire);
    lock.unlock();
    bool fed = false;
    // The feeder's last reference must not go with the event's lock held.
    if (auto feeder = weak.lock()) fed = feeder->feed(*this, deadline, signals_, seen);
    lock.lock();
    if (!fed || Clock::now() >= deadline) break;
  }
  if (far) return timeout_ms;
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounded up, so 0.3 ms left becomes 1 and not 0, which would turn the remaining wait into a
  // mere poll.
  return static_cast<uint64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void Event::set_feeder(std::weak_ptr<EventFeeder> feeder) {
  std::lock_guard lock(mutex_);
  feeder_ = std::move(feeder);
}

void Event::interrupt_feeder() {
  std::weak_ptr<EventFeeder> weak;
  {
    std::lock_guard lock(mutex_);
    weak = feeder_;
  }
  // Called without mutex_, so the feeder can take its own locks without nesting them inside the
  // event's.
  if (auto feeder = weak.lock()) feeder->interrupt();
}

void Event::kill() {
  {
    std::lock_guard lock(mutex_);
    // With nobody waiting, the kill is dropped unless latching is on; a latched kill aborts the
    // next get_data instead.
    if (waiters_ == 0 && !Library::get().kill_latching.load()) return;
    ++kills_;
    signals_.fetch_add(1, std::memory_order_release);
  }
  cv_.notify_all();
  interrupt_feeder();
}

void Event::flush() {
  std::lock_guard lock(mutex_);
  // Discards the blocks without on_delivered; the fired count keeps them.
  queue_.clear();
}

ovk::util::RingQueue<std::string> Event::take_all() {
  std::lock_guard lock(mutex_);
  return std::exchange(queue_, {});
}

size_t Event::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void Event::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    signals_.fetch_add(1, std::memory_order_release);
  }
  cv_.notify_all();
  interrupt_feeder();
}

InfoValue Event::info(GenTL::EVENT_INFO_CMD command) const {
  std::lock_guard lock(mutex_);
  switch (command) {
    case GenTL::EVENT_EVENT_TYPE:
      return info_value<int32_t>(GenTL::INFO_DATATYPE_INT32, type_);
    case GenTL::EVENT_NUM_IN_QUEUE:
      return info_value<size_t>(GenTL::INFO_DATATYPE_SIZET, queue_.size());
    case GenTL::EVENT_NUM_FIRED:
      return info_value<uint64_t>(GenTL::INFO_DATATYPE_UINT64, fired_);
    case GenTL::EVENT_SIZE_MAX:
    case GenTL::EVENT_INFO_DATA_SIZE_MAX:
      return info_value<size_t>(GenTL::INFO_DATATYPE_SIZET, size_max_);
    default:
      fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown event information command " + std::to_string(command));
  }
}

namespace {

// Copies the bytes out, because the fields in a consumer's buffer need not be aligned for their
// type.
template <class T>
T read_at(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

}  // namespace

InfoValue Event::data_info(const void* data, size_t size, GenTL::EVENT_DATA_INFO_CMD command) const {
  if (!data) fail(GenTL::GC_ERR_INVALID_PARAMETER, "pInBuffer is NULL");
  const auto* p = static_cast<const uint8_t*>(data);
  switch (type_) {
    case GenTL::EVENT_NEW_BUFFER: {
      if (size < sizeof(GenTL::S_EVENT_NEW_BUFFER)) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Event data too short");
      auto e = read_at<GenTL::S_EVENT_NEW_BUFFER>(p);
      if (command == GenTL::EVENT_DATA_ID) return info_value<void*>(GenTL::INFO_DATATYPE_PTR, e.BufferHandle);
      if (command == GenTL::EVENT_DATA_VALUE) return info_value<void*>(GenTL::INFO_DATATYPE_PTR, e.pUserPointer);
      break;
    }
    case GenTL::EVENT_ERROR: {
      if (size < 8) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Event data too short");
      const auto code = read_at<int32_t>(p);
      const auto length = read_at<uint32_t>(p + 4);
      // Subtracting from size can't wrap, as size is at least 8 here. Size may exceed the block: a
      // 264-byte buffer holding 5 bytes of text passes.
      if (length > size - 8) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Event data too short");
      if (command == GenTL::EVENT_DATA_ID) return info_value<int32_t>(GenTL::INFO_DATATYPE_INT32, code);
      if (command == GenTL::EVENT_DATA_VALUE)
        return info_string(std::string_view(reinterpret_cast<const char*>(p + 8), length));
      if (command == GenTL::EVENT_DATA_NUMID)
        return info_value<uint64_t>(GenTL::INFO_DATATYPE_UINT64, static_cast<uint64_t>(static_cast<int64_t>(code)));
      // A command that no case answers leaves the switch and fails at the end.
      break;
    }
    default: {
      if (size < 12) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Event data too short");
      const auto id = read_at<uint64_t>(p);
      const auto length = read_at<uint32_t>(p + 8);
      if (length > size - 12) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Event data too short");
      if (command == GenTL::EVENT_DATA_NUMID) return info_value<uint64_t>(GenTL::INFO_DATATYPE_UINT64, id);
      if (command == GenTL::EVENT_DATA_ID) {
        // 64 bits give at most 16 hex digits, so the text and its terminator fit; id 36865 becomes
        // "9001".
        char text[24];
        std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(id));
        return info_string(text);
      }
      if (command == GenTL::EVENT_DATA_VALUE) return info_bytes(GenTL::INFO_DATATYPE_BUFFER, p + 12, length);
      break;
    }
  }
  fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown event data command " + std::to_string(command));
}

std::string encode_new_buffer(void* buffer, void* user) {
  GenTL::S_EVENT_NEW_BUFFER e{buffer, user};
  return std::string(reinterpret_cast<const char*>(&e), sizeof e);
}

// Layout: 4 bytes code, 4 bytes length, then the text without terminator. Text is cut at 256
// bytes, so a block never exceeds kErrorEventSize, 264.
std::string encode_error(GenTL::GC_ERROR code, std::string_view text) {
  text = text.substr(0, kErrorTextMax);
  std::string s(8 + text.size(), '\0');
  const auto length = static_cast<uint32_t>(text.size());
  std::memcpy(s.data(), &code, 4);
  std::memcpy(s.data() + 4, &length, 4);
  std::memcpy(s.data() + 8, text.data(), text.size());
  return s;
}

std::string encode_message(uint64_t id, const void* data, size_t size) {
  size = std::min(size, kMessageDataMax);
  std::string s(12 + size, '\0');
  const auto length = static_cast<uint32_t>(size);
  std::memcpy(s.data(), &id, 8);
  std::memcpy(s.data() + 8, &length, 4);
  // An empty message may come with a null pointer, which memcpy must not be given.
  if (size) std::memcpy(s.data() + 12, data, size);
  return s;
}

}  // namespace virtcam
