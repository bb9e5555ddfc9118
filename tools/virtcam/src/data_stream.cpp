/*
 * Takes empty buffers from the application, fills them with simulated camera frames and hands them
 * back through a new-buffer event. A buffer moves from announced to input_, is filled in
 * produce_locked, then waits in pending_output_ or the registered event until it is delivered and
 * can be queued again. Frames are made by the frame thread in run, or by a consumer whose wait
 * enters feed; producing_ lets one of them fill at a time, and pacer_lease_ holds the frame thread
 * back meanwhile. mutex_ guards this state but is released while pixels are written, so
 * generation_ marks a fill that a start or stop has overtaken.
 */
#include "data_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "device.h"
#include "library.h"
#include "pixel_format.h"
#include "spin.h"

namespace virtcam {

namespace {

using Clock = std::chrono::steady_clock;
// Largest lag the frame clock catches up on. At 100 frames per second that is 25 frames back to
// back; beyond it the missed frame times are skipped, without using frame ids or counting as
// underruns.
constexpr auto kMaxCatchUp = std::chrono::milliseconds(250);
// How long the frame thread leaves the frame clock to a consumer that took a
// frame and has not come back for the next: frames due meanwhile are made, at
// the latest, this much later. The frame thread wakes about this often to look.
constexpr auto kPacerLease = std::chrono::milliseconds(20);
// Free-running, a consumer fills the frames it waits for only while a fill
// costs less than a hand-over between threads; larger images are filled on
// the frame thread, alongside the consumer's work on the frame before.
constexpr uint64_t kFeedFreeRunningMaxBytes = 128 * 1024;

// Whether a consumer waiting for frames may make them on its own thread.
bool consumer_may_feed(const FrameSettings& s) {
  // A frame rate of 0 or less means free-running. A free-running payload of 76800 bytes may be
  // filled by the consumer, one of 307200 bytes may not; with a frame rate set, size does not
  // matter.
  return !s.trigger_mode && (s.frame_rate > 0 || s.payload_size <= kFeedFreeRunningMaxBytes);
}

// Reads the buffer back out of an event payload. The payload must be a complete S_EVENT_NEW_BUFFER
// block, and the buffer must still exist, since the block holds a bare pointer.
Buffer* buffer_of(const std::string& payload) {
  GenTL::S_EVENT_NEW_BUFFER e;
  // Copied rather than cast, because the bytes of a string need not be aligned for the struct.
  std::memcpy(&e, payload.data(), sizeof e);
  // The handle is the address of the Object base, so the cast goes through Object first; going
  // straight from void* to Buffer* would skip any pointer adjustment.
  return static_cast<Buffer*>(static_cast<Object*>(e.BufferHandle));
}

template <class T>
InfoValue sizet(T v) {
  return info_value<size_t>(GenTL::INFO_DATATYPE_SIZET, static_cast<size_t>(v));
}
InfoValue u64(uint64_t v) { return info_value<uint64_t>(GenTL::INFO_DATATYPE_UINT64, v); }
InfoValue bool8(bool v) { return info_value<uint8_t>(GenTL::INFO_DATATYPE_BOOL8, v ? 1 : 0); }
InfoValue ptr(const void* v) { return info_value<const void*>(GenTL::INFO_DATATYPE_PTR, v); }

// Totals over the streams of the whole process. They are atomics because streams with different
// mutexes update them at the same time.
struct BufferCounters {
  std::atomic<uint64_t> announced{0}, queued{0}, returned{0}, queued_twice{0}, leaked{0};
};
BufferCounters& counts() {
  static BufferCounters c;
  return c;
}

}  // namespace

// The handle is registered once the shared_ptr exists, so the table can share ownership of a
// finished object.
std::shared_ptr<DataStream> DataStream::create(const std::string& id, std::shared_ptr<Device> parent) {
  auto ds = std::make_shared<DataStream>(id, parent);
  HandleTable::instance().add(ds);
  return ds;
}

// The parent must not be null: its camera and shared state are taken here and kept. The device
// itself is reached later through parent_.lock(), which can come back empty.
DataStream::DataStream(const std::string& id, std::shared_ptr<Device> parent)
    : Object(Kind::DataStream),
      id_(id),
      parent_(parent),
      camera_(parent->camera()),
      state_(parent->shared_state()) {
  const auto& cfg = state_->cfg;
  // An explicit setting wins; without one, the value is true for the "U3V" transport layer type
  // and false for the others.
  defines_payload_size_ = cfg.defines_payload_size.value_or(cfg.tl_type == "U3V");
  next_frame_id_ = 1;
}

// The thread has to be joined before its std::thread member is destroyed, or the program would
// terminate.
DataStream::~DataStream() { stop_thread(); }

size_t DataStream::event_size_max(GenTL::EVENT_TYPE type) const {
  if (type == GenTL::EVENT_NEW_BUFFER) return sizeof(GenTL::S_EVENT_NEW_BUFFER);
  if (type == GenTL::EVENT_ERROR) return kErrorEventSize;
  fail(GenTL::GC_ERR_NOT_IMPLEMENTED, "Event type " + std::to_string(type) + " is not offered by the data stream");
}

// Makes the event the output queue of the stream. Other event types need no work here.
void DataStream::on_registered(const std::shared_ptr<Event>& event) {
  if (event->type() != GenTL::EVENT_NEW_BUFFER) return;
  // Delivery is what makes a buffer queueable again: queue refuses one that is still in the Output
  // state.
  event->on_delivered = [](const std::string& payload) {
    buffer_of(payload)->state.store(BufferState::Delivered, std::memory_order_release);
  };
  std::lock_guard lock(mutex_);
  // Frames finished before registration go in first. The lock is held until the event becomes the
  // output queue, so a newer frame cannot overtake them.
  for (Buffer* b : pending_output_) event->push(encode_new_buffer(b->handle(), b->user));
  pending_output_.clear();
  new_buffer_event_ = event;
  event->set_feeder(std::static_pointer_cast<DataStream>(shared_from_this()));
}

// Undoes on_registered: undelivered frames move back to pending_output_ in order and keep their
// Output state, so a later registration still delivers them.
void DataStream::on_unregistering(const std::shared_ptr<Event>& event) {
  if (event->type() != GenTL::EVENT_NEW_BUFFER) return;
  {
    std::lock_guard lock(mutex_);
    // A different event may be the current output queue by now; it must not lose its frames.
    if (new_buffer_event_ != event) return;
    event->set_feeder({});
    for (const auto& payload : event->take_all()) pending_output_.push_back(buffer_of(payload));
    new_buffer_event_.reset();
  }
  // A consumer feeding this event goes back to waiting on the event itself.
  pace_word_.wake_all();
}

void DataStream::output_push_locked(Buffer* b) {
  // The state is set before the push. Once pushed, the buffer may be delivered at once on another
  // thread, and a late store of Output would overwrite Delivered and make queue refuse it.
  b->state.store(BufferState::Output, std::memory_order_release);
  if (new_buffer_event_) {
    // Once per frame: the block is built in place, not as a string of its own.
    const GenTL::S_EVENT_NEW_BUFFER e{b->handle(), b->user};
    new_buffer_event_->push(std::string_view(reinterpret_cast<const char*>(&e), sizeof e));
    return;
  }
  pending_output_.push_back(b);
}

// Empties the output queue, oldest first. The buffers keep the Output state, so the caller must
// give them a new one.
std::vector<Buffer*> DataStream::output_take_all_locked() {
  std::vector<Buffer*> out(pending_output_.begin(), pending_output_.end());
  pending_output_.clear();
  if (new_buffer_event_)
    for (const auto& payload : new_buffer_event_->take_all()) out.push_back(buffer_of(payload));
  return out;
}

// Needed before a buffer goes away, since both places hold it as a bare pointer.
void DataStream::output_remove_locked(Buffer* b) {
  ovk::util::erase(pending_output_, b);
  if (new_buffer_event_) new_buffer_event_->remove_if([b](const std::string& p) { return buffer_of(p) == b; });
}

// One container is enough to count: registering an event empties pending_output_, and while it is
// registered new frames go to the event.
size_t DataStream::output_size_locked() const {
  return new_buffer_event_ ? new_buffer_event_->queued() : pending_output_.size();
}

// The returned shared_ptr keeps the buffer alive for the caller even if it is revoked on another
// thread meanwhile.
std::shared_ptr<Buffer> DataStream::find_buffer(void* handle) const {
  auto b = HandleTable::instance().get<Buffer>(handle, Kind::Buffer);
  if (b->stream != this) fail(GenTL::GC_ERR_INVALID_HANDLE, "Buffer belongs to another data stream");
  return b;
}

void* DataStream::add_buffer(std::shared_ptr<Buffer> buffer) {
  std::lock_guard lock(mutex_);
  // Tested under the same lock in which close sets the flag and empties buffers_, so no buffer can
  // slip in behind it.
  if (closed_) fail(GenTL::GC_ERR_INVALID_HANDLE, "Data stream is closed");
  buffers_.push_back(buffer);
  HandleTable::instance().add(buffer);
  counts().announced.fetch_add(1, std::memory_order_relaxed);
  return buffer->handle();
}

// Registers memory owned by the application; the null storage argument marks it as such, and
// revoke hands the address back.
void* DataStream::announce(void* memory, size_t size, void* user) {
  if (auto p = parent()) p->check_alive();
  if (!memory) fail(GenTL::GC_ERR_INVALID_PARAMETER, "pBuffer is NULL");
  if (size == 0) fail(GenTL::GC_ERR_INVALID_PARAMETER, "iSize is 0");
  {
    std::lock_guard lock(mutex_);
    for (const auto& b : buffers_)
      if (b->base == memory) fail(GenTL::GC_ERR_RESOURCE_IN_USE, "This memory is already announced");
  }
  return add_buffer(std::make_shared<Buffer>(this, static_cast<uint8_t*>(memory), size, user, nullptr));
}

void* DataStream::alloc_and_announce(size_t size, void* user) {
  if (auto p = parent()) p->check_alive();
  if (size == 0) fail(GenTL::GC_ERR_INVALID_PARAMETER, "iSize is 0");
  // The trailing parentheses zero the memory. With nothrow a failed allocation gives null, which
  // becomes a GenTL error code instead of a bad_alloc.
  std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[size]());
  if (!storage) fail(GenTL::GC_ERR_OUT_OF_MEMORY, "Cannot allocate " + std::to_string(size) + " bytes");
  // Read before the call below, since the order in which arguments are evaluated is not fixed and
  // storage may already be moved from.
  uint8_t* base = storage.get();
  return add_buffer(std::make_shared<Buffer>(this, base, size, user, std::move(storage)));
}

// Takes a buffer out of the stream in whatever state it is, waiting first if a frame is being
// written into it.
void DataStream::revoke(void* handle, void** memory, void** user) {
  auto b = find_buffer(handle);
  {
    std::unique_lock lock(mutex_);
    // The fill runs without the mutex and writes through a bare pointer, so the memory has to stay
    // until it ends. Both outcomes of produce_locked notify fill_cv_.
    fill_cv_.wait(lock, [&] { return b->state.load() != BufferState::Filling; });
    ovk::util::erase(input_, b.get());
    output_remove_locked(b.get());
    std::erase(buffers_, b);
  }
  HandleTable::instance().remove(b->handle());
  counts().returned.fetch_add(1, std::memory_order_relaxed);
  // Memory the stream allocated goes away with the buffer, so null is reported for it; the
  // application's own memory is returned to it.
  if (memory) *memory = b->storage ? nullptr : b->base;
  if (user) *user = b->user;
}

// Accepts a buffer that is announced or delivered. It joins the end of input_, so buffers are
// filled in the order they were queued.
void DataStream::queue(void* handle) {
  auto b = find_buffer(handle);
  if (auto p = parent()) p->check_alive();
  bool wake_pacer = false, wake_frame_thread = false;
  {
    std::lock_guard lock(mutex_);
    const BufferState s = b->state.load();
    // In these states the buffer is already in a queue or being written. A second entry would let
    // one buffer be filled while it waits for delivery.
    if (s == BufferState::Queued || s == BufferState::Filling || s == BufferState::Output) {
      counts().queued_twice.fetch_add(1, std::memory_order_relaxed);
      fail(GenTL::GC_ERR_RESOURCE_IN_USE, "Buffer is already queued");
    }
    counts().queued.fetch_add(1, std::memory_order_relaxed);
    b->state.store(BufferState::Queued, std::memory_order_release);
    input_.push_back(b.get());
    queue_spin_.signal();
    queue_signals_.fetch_add(1, std::memory_order_release);
    // The request holds for one wake-up: it is cleared here, and feed_free_locked sets it again
    // the next time it blocks.
    wake_pacer = std::exchange(pacer_wants_buffer_, false);
    // Only a frame thread that waits for a buffer needs waking; one that waits
    // for its next frame time would wake for nothing.
    wake_frame_thread = waiting_for_buffer_;
  }
  if (wake_pacer) pace_word_.wake_all();
  if (wake_frame_thread) cv_.notify_all();
}

// Moves buffers between the queues in bulk. A buffer being filled is in neither queue, so it is
// left alone and lands where produce_locked puts it.
void DataStream::flush(GenTL::ACQ_QUEUE_TYPE operation) {
  std::lock_guard lock(mutex_);
  switch (operation) {
    case GenTL::ACQ_QUEUE_INPUT_TO_OUTPUT:
      for (Buffer* b : input_) {
        // These buffers come out without an image; the flag lets the application tell them from
        // real frames.
        b->info.new_data = false;
        output_push_locked(b);
      }
      input_.clear();
      break;
    case GenTL::ACQ_QUEUE_OUTPUT_DISCARD:
      for (Buffer* b : output_take_all_locked()) b->state.store(BufferState::Announced);
      break;
    case GenTL::ACQ_QUEUE_ALL_TO_INPUT:
      for (Buffer* b : output_take_all_locked()) {
        b->state.store(BufferState::Queued);
        input_.push_back(b);
      }
      [[fallthrough]];
    case GenTL::ACQ_QUEUE_UNQUEUED_TO_INPUT:
      // Buffers moved over by the case above are Queued by now and are skipped, so none enters
      // input_ twice.
      for (const auto& b : buffers_) {
        const BufferState s = b->state.load();
        if (s == BufferState::Announced || s == BufferState::Delivered) {
          b->state.store(BufferState::Queued);
          input_.push_back(b.get());
        }
      }
      break;
    case GenTL::ACQ_QUEUE_ALL_DISCARD:
      for (Buffer* b : output_take_all_locked()) b->state.store(BufferState::Announced);
      for (Buffer* b : input_) b->state.store(BufferState::Announced);
      input_.clear();
      break;
    default:
      fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown flush operation " + std::to_string(operation));
  }
  notify_all();
}

// Begins a run of count frames. Frame ids and the delivered and underrun totals carry on from
// earlier runs; acquired_ alone starts again at 0.
void DataStream::start(GenTL::ACQ_START_FLAGS flags, uint64_t count) {
  if (flags != GenTL::ACQ_START_FLAGS_DEFAULT) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown start flags");
  if (count == 0) fail(GenTL::GC_ERR_INVALID_PARAMETER, "iNumToAcquire is 0");
  if (auto p = parent()) p->check_alive();
  {
    std::lock_guard lock(mutex_);
    if (acquiring_) fail(GenTL::GC_ERR_RESOURCE_IN_USE, "Acquisition is already running");
    acquiring_ = true;
    to_acquire_ = count;
    acquired_ = 0;
    ++generation_;
    // The frame thread then takes its first frame time as due at once. Consumers are kept out by
    // the cleared hint until that thread has looked at the new run.
    clock_running_ = false;
    feed_hint_.store(false, std::memory_order_relaxed);
    // The thread is created on the first start and sleeps between runs. It cannot get past its own
    // lock before this block ends.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  notify_all();
}

// Ends the run and waits for a fill in progress. Both flags lead to the same steps. Frames already
// finished stay in the output queue.
void DataStream::stop(GenTL::ACQ_STOP_FLAGS flags) {
  if (flags != GenTL::ACQ_STOP_FLAGS_DEFAULT && flags != GenTL::ACQ_STOP_FLAGS_KILL)
    fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown stop flags");
  std::unique_lock lock(mutex_);
  acquiring_ = false;
  ++generation_;
  notify_all();
  // The frame being filled goes back to the input pool before stop returns.
  fill_cv_.wait(lock, [&] {
    return std::none_of(buffers_.begin(), buffers_.end(),
                        [](const auto& b) { return b->state.load() == BufferState::Filling; });
  });
}

// Ends the run like stop but does not wait for a fill in progress; that buffer returns to input_
// when its fill ends.
void DataStream::halt() {
  {
    std::lock_guard lock(mutex_);
    acquiring_ = false;
    ++generation_;
  }
  notify_all();
}

// Called after a change made outside mutex_, such as in the camera. Taking the lock for a moment
// ensures that a thread which tested the old condition is already waiting, so the notification
// cannot fall between its test and its wait.
void DataStream::wake() {
  { std::lock_guard lock(mutex_); }
  notify_all();
}

void DataStream::interrupt() { wake(); }

// Reaches the three kinds of waiters: the frame thread, consumers waiting for a frame time or a
// buffer, and threads waiting for a fill to end.
void DataStream::notify_all() {
  cv_.notify_all();
  pace_word_.wake_all();
  fill_cv_.notify_all();
}

void DataStream::stop_thread() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    acquiring_ = false;
  }
  notify_all();
  // Joined without the mutex, which run needs to see quit_ and return. This must not be called on
  // the frame thread, which would wait for itself. A second call finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

// The order matters: the frame thread ends first, then the events close, and then the buffers they
// point to are let go.
void DataStream::close() {
  stop_thread();
  close_events();
  std::vector<std::shared_ptr<Buffer>> buffers;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // What is still announced here was not revoked by the application, so it counts as leaked.
    counts().leaked.fetch_add(buffers_.size(), std::memory_order_relaxed);
    // The list is emptied together with the queues of bare pointers; the handles are removed after
    // the lock is released.
    buffers.swap(buffers_);
    input_.clear();
    pending_output_.clear();
  }
  for (auto& b : buffers) HandleTable::instance().remove(b->handle());
  HandleTable::instance().remove(handle());
}

// The index follows the order of announcement. Revoking a buffer moves the later ones down by one.
void* DataStream::buffer_id(uint32_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= buffers_.size()) fail(GenTL::GC_ERR_INVALID_INDEX, "No buffer with index " + std::to_string(index));
  return buffers_[index]->handle();
}

// The five values are read one after another, so they need not belong to the same instant.
GenTL::VIRTCAM_BUFFER_COUNTS DataStream::buffer_counts() {
  const BufferCounters& c = counts();
  return {c.announced.load(), c.queued.load(), c.returned.load(), c.queued_twice.load(), c.leaked.load()};
}

DataStream::Counters DataStream::counters() const {
  std::lock_guard lock(mutex_);
  return {buffers_.size(), delivered_, underrun_};
}

InfoValue DataStream::info(GenTL::STREAM_INFO_CMD command) const {
  // Answered before the lock, since it depends on the camera and not on the state of the stream.
  if (command == GenTL::STREAM_INFO_PAYLOAD_SIZE) return sizet(camera_->payload_size());
  std::lock_guard lock(mutex_);
  switch (command) {
    case GenTL::STREAM_INFO_ID: return info_string(id_);
    case GenTL::STREAM_INFO_NUM_DELIVERED: return u64(delivered_);
    case GenTL::STREAM_INFO_NUM_UNDERRUN: return u64(underrun_);
    case GenTL::STREAM_INFO_NUM_ANNOUNCED: return sizet(buffers_.size());
    case GenTL::STREAM_INFO_NUM_QUEUED: return sizet(input_.size());
    case GenTL::STREAM_INFO_NUM_AWAIT_DELIVERY: return sizet(output_size_locked());
    case GenTL::STREAM_INFO_NUM_STARTED: return u64(started_);
    case GenTL::STREAM_INFO_IS_GRABBING: return bool8(acquiring_);
    case GenTL::STREAM_INFO_DEFINES_PAYLOADSIZE: return bool8(defines_payload_size_);
    case GenTL::STREAM_INFO_TLTYPE: return info_string(state_->cfg.tl_type);
    case GenTL::STREAM_INFO_NUM_CHUNKS_MAX: return sizet(3);
    case GenTL::STREAM_INFO_BUF_ANNOUNCE_MIN: return sizet(state_->cfg.buf_announce_min);
    case GenTL::STREAM_INFO_CUSTOM_NUM_TRANSMISSION_ERROR: return u64(transmission_errors_);
    case GenTL::STREAM_INFO_CUSTOM_QUEUE_SIZES: {
      GenTL::GENTL_QUEUE_SIZES q{buffers_.size(), input_.size(), output_size_locked()};
      return info_bytes(GenTL::INFO_DATATYPE_CUSTOM_QUEUE_SIZES, &q, sizeof q);
    }
    case GenTL::STREAM_INFO_CUSTOM_NUM_TRANSFORM_UNDERRUN: return u64(0);
    default: fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown data stream information command " + std::to_string(command));
  }
}

// Describes the last finished frame. A fill collects its results in a separate FillInfo, so while
// a buffer is being filled the values of its previous frame are reported.
InfoValue DataStream::buffer_info_locked(const Buffer& b, GenTL::BUFFER_INFO_CMD command) const {
  const FillInfo& i = b.info;
  const BufferState s = b.state.load();
  switch (command) {
    case GenTL::BUFFER_INFO_BASE: return ptr(b.base);
    case GenTL::BUFFER_INFO_SIZE: return sizet(b.size);
    case GenTL::BUFFER_INFO_USER_PTR: return ptr(b.user);
    case GenTL::BUFFER_INFO_TIMESTAMP: return u64(i.timestamp_ticks);
    case GenTL::BUFFER_INFO_NEW_DATA: return bool8(i.new_data);
    case GenTL::BUFFER_INFO_IS_QUEUED: return bool8(s == BufferState::Queued);
    case GenTL::BUFFER_INFO_IS_ACQUIRING: return bool8(s == BufferState::Filling);
    case GenTL::BUFFER_INFO_IS_INCOMPLETE: return bool8(i.incomplete);
    case GenTL::BUFFER_INFO_TLTYPE: return info_string(state_->cfg.tl_type);
    case GenTL::BUFFER_INFO_SIZE_FILLED: return sizet(i.size_filled);
    case GenTL::BUFFER_INFO_WIDTH: return sizet(i.width);
    case GenTL::BUFFER_INFO_HEIGHT: return sizet(i.height);
    case GenTL::BUFFER_INFO_XOFFSET: return sizet(i.x_offset);
    case GenTL::BUFFER_INFO_YOFFSET: return sizet(i.y_offset);
    case GenTL::BUFFER_INFO_XPADDING: return sizet(i.x_padding);
    case GenTL::BUFFER_INFO_YPADDING: return sizet(0);
    case GenTL::BUFFER_INFO_FRAMEID: return u64(i.frame_id);
    case GenTL::BUFFER_INFO_IMAGEPRESENT: return bool8(i.image_present);
    case GenTL::BUFFER_INFO_IMAGEOFFSET: return sizet(0);
    case GenTL::BUFFER_INFO_PAYLOADTYPE:
      return sizet(i.chunks.empty() ? GenTL::PAYLOAD_TYPE_IMAGE : GenTL::PAYLOAD_TYPE_CHUNK_DATA);
    case GenTL::BUFFER_INFO_PIXELFORMAT: return u64(i.pixel_format);
    case GenTL::BUFFER_INFO_PIXELFORMAT_NAMESPACE: return u64(GenTL::PIXELFORMAT_NAMESPACE_PFNC_32BIT);
    case GenTL::BUFFER_INFO_DELIVERED_IMAGEHEIGHT: return sizet(i.delivered_height);
    case GenTL::BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE: return sizet(i.chunk_payload);
    case GenTL::BUFFER_INFO_CHUNKLAYOUTID: return u64(i.chunk_layout_id);
    case GenTL::BUFFER_INFO_DATA_SIZE: return sizet(i.data_size);
    case GenTL::BUFFER_INFO_TIMESTAMP_NS: return u64(i.timestamp_ns);
    case GenTL::BUFFER_INFO_DATA_LARGER_THAN_BUFFER: return bool8(i.larger_than_buffer);
    case GenTL::BUFFER_INFO_CONTAINS_CHUNKDATA: return bool8(!i.chunks.empty());
    default: fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown buffer information command " + std::to_string(command));
  }
}

InfoValue DataStream::buffer_info(void* handle, GenTL::BUFFER_INFO_CMD command) const {
  auto b = find_buffer(handle);
  std::lock_guard lock(mutex_);
  return buffer_info_locked(*b, command);
}

// Answers a batch of queries under one lock, so the answers describe the same frame. A failing
// query is noted in its own entry and the rest still run.
void DataStream::buffer_info_stacked(void* handle, GenTL::DS_BUFFER_INFO_STACKED* entries, size_t count) const {
  if (!entries && count) fail(GenTL::GC_ERR_INVALID_PARAMETER, "pInfoStacked is NULL");
  auto b = find_buffer(handle);
  std::lock_guard lock(mutex_);
  for (size_t n = 0; n < count; ++n) {
    GenTL::DS_BUFFER_INFO_STACKED e;
    // The entry is worked on as a copy and written back at the end, which asks for no alignment of
    // the caller's array.
    std::memcpy(&e, &entries[n], sizeof e);
    try {
      const InfoValue v = buffer_info_locked(*b, e.iInfoCmd);
      e.iType = v.type;
      if (!e.pBuffer || e.iSize < v.bytes.size()) {
        e.iResult = e.pBuffer ? GenTL::GC_ERR_BUFFER_TOO_SMALL : GenTL::GC_ERR_INVALID_PARAMETER;
      } else {
        std::memcpy(e.pBuffer, v.bytes.data(), v.bytes.size());
        e.iResult = GenTL::GC_ERR_SUCCESS;
      }
      // Set even when nothing was copied, so the caller learns the size needed: a UINT64 query
      // with 4 bytes of room gets GC_ERR_BUFFER_TOO_SMALL and a size of 8.
      e.iSize = v.bytes.size();
    } catch (const GCError& error) {
      e.iResult = error.code();
    }
    std::memcpy(&entries[n], &e, sizeof e);
  }
}

// With a null chunks pointer only the number of chunks is returned, so the caller can size its
// array. If the array is too small, count is set to the number needed before the error.
void DataStream::chunk_data(void* handle, GenTL::SINGLE_CHUNK_DATA* chunks, size_t* count) const {
  if (!count) fail(GenTL::GC_ERR_INVALID_PARAMETER, "piNumChunks is NULL");
  auto b = find_buffer(handle);
  std::lock_guard lock(mutex_);
  const auto& list = b->info.chunks;
  if (!b->info.new_data && list.empty()) {
    *count = 0;
    return;
  }
  if (chunks) {
    if (*count < list.size()) {
      *count = list.size();
      fail(GenTL::GC_ERR_BUFFER_TOO_SMALL, "Room for " + std::to_string(list.size()) + " chunks needed");
    }
    std::copy(list.begin(), list.end(), chunks);
  }
  *count = list.size();
}

// Writes the image, then the enabled chunks behind it, and describes the result in info. It runs
// without the mutex, so it leaves b.info alone; produce_locked moves info in later.
void DataStream::fill(Buffer& b, const FrameSettings& s, uint64_t frame_id, uint64_t timestamp, FillInfo& info) const {
  const uint64_t lb = line_bytes(s.width, s.bits);
  const uint64_t pitch = lb + s.x_padding;
  uint32_t lines = s.height;
  info.larger_than_buffer = s.payload_size > b.size;
  // Only whole lines that fit are written. With a pitch of 640 bytes and a buffer of 100000, 156
  // lines or 99840 bytes are filled, and height still reports the full image.
  if (info.larger_than_buffer) lines = static_cast<uint32_t>(std::min<uint64_t>(s.height, pitch ? b.size / pitch : 0));
  fill_pattern(b.base, ImageLayout{s.width, lines, lb, s.x_padding}, s.pattern, frame_id);
  size_t filled = static_cast<size_t>(pitch * lines);
  info.chunks.clear();
  info.chunk_layout_id = 0;
  info.chunk_payload = 0;
  // A cut image gets no chunks. Otherwise they are written without a further bounds check, which
  // relies on payload_size including them.
  if (!info.larger_than_buffer) {
    uint64_t layout = 0;
    const uint64_t ids[3] = {kChunkIdFrameID, kChunkIdExposureTime, kChunkIdTimestamp};
    for (int c = 0; c < 3; ++c) {
      if (!s.chunk_enable[c]) continue;
      uint8_t* p = b.base + filled;
      if (c == 0) std::memcpy(p, &frame_id, 8);
      if (c == 1) std::memcpy(p, &s.exposure_us, 8);
      if (c == 2) std::memcpy(p, &timestamp, 8);
      // The trailer follows the value it describes: 8 bytes of data, then the id and the length as
      // two 32-bit words.
      const uint32_t trailer[2] = {static_cast<uint32_t>(ids[c]), 8};
      std::memcpy(p + 8, trailer, 8);
      info.chunks.push_back({ids[c], static_cast<ptrdiff_t>(filled), 8});
      filled += kChunkBytes;
      // One bit per chunk kind makes the layout id differ for different selections: frame id and
      // timestamp enabled give binary 101, or 5. No chunks leave it 0.
      layout |= uint64_t{1} << c;
    }
    if (layout) {
      info.chunk_layout_id = layout;
      info.chunk_payload = filled - static_cast<size_t>(pitch * lines);
    }
  }
  info.new_data = true;
  info.image_present = true;
  info.incomplete = info.larger_than_buffer;
  info.frame_id = frame_id;
  info.timestamp_ns = timestamp;
  // Scales nanoseconds to the configured tick rate: at 125000000 ticks per second, 8000 ns become
  // 1000 ticks.
  info.timestamp_ticks = static_cast<uint64_t>(static_cast<double>(timestamp) *
                                               static_cast<double>(state_->cfg.timestamp_frequency) / 1e9);
  info.width = s.width;
  info.height = s.height;
  info.delivered_height = lines;
  info.x_offset = s.offset_x;
  info.y_offset = s.offset_y;
  info.x_padding = s.x_padding;
  info.pixel_format = s.pixel_format;
  const uint32_t every = state_->cfg.incomplete_every;
  // Zero turns this off. Ids start at 1, so with 10 the frames 10, 20 and so on are affected. The
  // pixels are written in full; just the reported sizes shrink.
  if (every && frame_id % every == 0) {
    // A frame that lost half of its packets.
    info.incomplete = true;
    filled /= 2;
    info.delivered_height = lines / 2;
  }
  info.size_filled = filled;
  info.data_size = filled;
}

// Without requires_acquisition_start a camera that is not lost is ready. Otherwise it must have
// been started and still have frames to give.
bool DataStream::camera_ready() const {
  return !camera_->lost() &&
         (!state_->cfg.requires_acquisition_start || (camera_->acquiring() && camera_->has_frames_left()));
}

// Moves next_due_ to the frame after the one now due. The frame rate must be above 0.
void DataStream::advance_clock_locked(const FrameSettings& s, Clock::time_point now) {
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / s.frame_rate));
  // The sensor keeps its clock when the frame is made late: the frames due
  // meanwhile follow back to back. Only after a long stall does the clock restart.
  next_due_ += period;
  // With a 20 ms period, a frame due at 100 and made at 130 puts the next at 120, which is due at
  // once. Made at 500, the lag would be 380 ms, so the next is set to 520.
  if (now - next_due_ > kMaxCatchUp) next_due_ = now + period;
}

// Fills the oldest queued buffer and puts it out. Called with the lock held, input_ not empty and
// producing_ false; the lock is held again on return. Returns false if no frame came out.
bool DataStream::produce_locked(std::unique_lock<std::mutex>& lock, const FrameSettings& s, uint64_t generation) {
  // A camera that needs no start makes frames past its count, as before.
  bool counted = false;
  if (!camera_->claim_frame(counted) && state_->cfg.requires_acquisition_start) return false;
  Buffer* b = input_.front();
  input_.pop_front();
  b->state.store(BufferState::Filling, std::memory_order_release);
  const uint64_t frame_id = next_frame_id_++;
  ++started_;
  // Keeps the other producer away while the lock is open, so frames are put out in the order of
  // their ids. The Filling state in turn keeps revoke from freeing the memory.
  producing_ = true;
  lock.unlock();

  const uint64_t timestamp = camera_->timestamp_ns();
  FillInfo info;
  fill(*b, s, frame_id, timestamp, info);

  lock.lock();
  producing_ = false;
  // The run ended or a new one began during the fill. The claimed frame goes back to the camera
  // and the buffer to the front of input_, where it came from; its frame id stays used.
  if (generation != generation_ || !acquiring_) {
    if (counted) camera_->return_frame();
    b->state.store(BufferState::Queued, std::memory_order_release);
    input_.push_front(b);
    fill_cv_.notify_all();
    return false;
  }
  // A frame cut short by a buffer that is too small lost nothing on the wire.
  if (info.incomplete && !info.larger_than_buffer) ++transmission_errors_;
  b->info = std::move(info);
  output_push_locked(b);
  ++delivered_;
  ++acquired_;
  fill_cv_.notify_all();
  // A consumer waiting on the frame clock meanwhile has its frame now.
  if (pacer_waiting_) pace_word_.wake_all();
  // The last frame asked for ends the run here; the frame thread sees acquiring_ false and goes to
  // sleep.
  if (to_acquire_ != GENTL_INFINITE && acquired_ >= to_acquire_) acquiring_ = false;
  const int64_t lose_after = state_->cfg.lost_after_frames;
  // A negative setting means no loss. With 5 the fifth delivered frame triggers it, counted over
  // the life of the stream, and lose_reported_ keeps it to one time.
  const bool lose = !lose_reported_ && lose_after >= 0 && delivered_ >= static_cast<uint64_t>(lose_after);
  lose_reported_ = lose_reported_ || lose;
  // The calls below leave this class. Were one of them to come back and take mutex_, holding it
  // here would deadlock.
  lock.unlock();

  camera_->frame_done();
  if (s.exposure_end_event) {
    if (auto device = parent_.lock()) {
      const uint64_t data[2] = {timestamp, frame_id};
      device->fire(GenTL::EVENT_REMOTE_DEVICE, encode_message(kEventIdExposureEnd, data, sizeof data));
    }
  }
  if (lose) Library::get().lose_device(state_, "Device lost after " + std::to_string(lose_after) + " frames");
  lock.lock();
  return true;
}

// Lets a thread waiting on the event make the frame itself, saving a switch between threads. False
// means the caller should wait on the event in the usual way; true means it should look again,
// because of a frame, another signal or the deadline.
bool DataStream::feed(const Event& event, Clock::time_point deadline, const std::atomic<uint64_t>& signals,
                      uint64_t seen) {
  // Cheap refusal on every wait of a stream whose frames the frame thread makes.
  if (!feed_hint_.load(std::memory_order_relaxed)) return false;
  std::unique_lock lock(mutex_);
  bool kept_clock = false;
  // Leaving without a frame: the frame thread makes the frames again, from now.
  const auto give_back = [&] {
    pacer_waiting_ = false;
    if (!kept_clock) return;
    pacer_lease_ = {};
    cv_.notify_all();
  };
  for (;;) {
    lock.unlock();
    // Read again on each round without the stream lock, since settings can change while the
    // consumer waits.
    const FrameSettings s = camera_->settings();
    lock.lock();
    // Only a stream the frame thread has started is fed here; that thread
    // does everything else (triggers, cameras that get lost after a count).
    // Checked with the lock held from here to the wait, which a change wakes.
    const uint64_t generation = generation_;
    const bool free_running = s.frame_rate <= 0;
    const bool can_feed = !quit_ && acquiring_ && feed_hint_.load(std::memory_order_relaxed) &&
                          new_buffer_event_.get() == &event && state_->cfg.lost_after_frames < 0 &&
                          camera_ready() && consumer_may_feed(s) && (free_running || clock_running_);
    if (!can_feed) {
      give_back();
      return false;
    }
    // Something was signalled since the caller took its count, so an event may already be waiting
    // and making another frame would only delay it.
    if (signals.load(std::memory_order_acquire) != seen) {
      give_back();
      return true;
    }
    pacer_waiting_ = true;
    kept_clock = true;
    const bool made = free_running ? feed_free_locked(lock, s, generation, deadline)
                                   : feed_paced_locked(lock, s, generation, deadline);
    // The lease stays in place here: the consumer is expected back for its next frame within that
    // time.
    if (made) return true;
    if (Clock::now() >= deadline) {
      give_back();
      return true;
    }
  }
}

// One step of feeding at a fixed rate. False means no frame yet, and feed tests its conditions
// again, because they may have changed while the lock was open.
bool DataStream::feed_paced_locked(std::unique_lock<std::mutex>& lock, const FrameSettings& s, uint64_t generation,
                                   Clock::time_point deadline) {
  // The lease reaches past the coming frame time. With a frame due in 10 ms the frame thread holds
  // back for 30 ms, so it steps in 20 ms late if this consumer stays away.
  pacer_lease_ = std::max(pacer_lease_, next_due_ + kPacerLease);
  const auto now = Clock::now();
  if (producing_) {
    fill_cv_.wait_until(lock, deadline);
    return false;
  }
  if (now < next_due_) {
    if (now >= deadline) return false;
    // A futex word, not a condition variable: waking from one leaves the
    // stream's mutex marked as contended, one more futex call per frame.
    const uint32_t seen_wakes = pace_word_.value();
    lock.unlock();
    pace_word_.wait_until(seen_wakes, std::min(next_due_, deadline));
    lock.lock();
    return false;
  }
  // The frame time is used up before looking for a buffer, so a lost frame also moves the clock
  // on.
  advance_clock_locked(s, now);
  if (input_.empty()) {
    // The camera exposed a frame that had nowhere to go: it is lost.
    ++underrun_;
    ++next_frame_id_;
    return false;
  }
  pacer_waiting_ = false;  // not waiting while it fills: no wake for itself
  if (!produce_locked(lock, s, generation)) return false;
  // next_due_ already points at the following frame, so the lease covers the consumer's work until
  // then.
  pacer_lease_ = next_due_ + kPacerLease;
  return true;
}

// One step of feeding without a frame clock: the lease runs from the present moment, and an empty
// input_ means waiting, not a lost frame.
bool DataStream::feed_free_locked(std::unique_lock<std::mutex>& lock, const FrameSettings& s, uint64_t generation,
                                  Clock::time_point deadline) {
  // Free-running the camera fills a buffer as soon as one is queued: here,
  // with no other thread in between.
  pacer_lease_ = Clock::now() + kPacerLease;
  if (producing_) {
    fill_cv_.wait_until(lock, deadline);
    return false;
  }
  if (input_.empty()) {
    const auto began = SpinGate::Clock::now();
    queue_spin_.spin_before_blocking(lock, queue_signals_);
    // Tested again because a buffer may have arrived or the run may have ended during the spin;
    // blocking then could miss the wake-up.
    if (input_.empty() && generation == generation_ && !quit_ && acquiring_ && new_buffer_event_) {
      // Set under the lock before blocking, so the next queue call sees it and wakes this thread.
      pacer_wants_buffer_ = true;
      const uint32_t seen_wakes = pace_word_.value();
      lock.unlock();
      pace_word_.wait_until(seen_wakes, deadline);
      lock.lock();
    }
    queue_spin_.waited_since(began);
    return false;
  }
  pacer_waiting_ = false;
  if (!produce_locked(lock, s, generation)) return false;
  pacer_lease_ = Clock::now() + kPacerLease;
  return true;
}

// Body of the frame thread. After a wait it goes back to the top and tests everything again, so a
// wake-up for another reason or none does no harm.
void DataStream::run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!acquiring_) {
      clock_running_ = false;
      feed_hint_.store(false, std::memory_order_relaxed);
      cv_.wait(lock);
      continue;
    }
    const uint64_t generation = generation_;
    lock.unlock();
    const FrameSettings s = camera_->settings();
    lock.lock();
    // The settings were read with the lock open; if the run changed meanwhile they may be out of
    // date.
    if (quit_ || !acquiring_ || generation != generation_) continue;
    if (!camera_ready()) {
      // Stopping the clock makes the first frame due at once when the camera is ready again,
      // instead of catching up on the pause.
      clock_running_ = false;
      feed_hint_.store(false, std::memory_order_relaxed);
      cv_.wait(lock);
      continue;
    }
    // Tested before a trigger is taken or the clock moved, so neither is used up for a frame that
    // cannot be made yet.
    if (producing_) {
      // A consumer fills a frame: frames stay in order.
      fill_cv_.wait(lock);
      continue;
    }
    bool paced = false;
    // Opens feed to consumers once this thread has found the stream running and the camera ready.
    feed_hint_.store(consumer_may_feed(s), std::memory_order_relaxed);
    if (s.trigger_mode) {
      // Taking the trigger uses it up. From here on the frame counts as exposed, and without a
      // buffer it is an underrun.
      if (!camera_->take_trigger()) {
        cv_.wait(lock);
        continue;
      }
      paced = true;
    } else if (s.frame_rate > 0) {
      const auto now = Clock::now();
      if (!clock_running_) {
        next_due_ = now;
        pacer_lease_ = {};
        clock_running_ = true;
      }
      // A consumer has the clock. If it does not return in time, the lease runs out and this
      // thread makes the overdue frame.
      if (now < pacer_lease_) {
        cv_.wait_until(lock, pacer_lease_);
        continue;
      }
      if (now < next_due_) {
        cv_.wait_until(lock, next_due_);
        continue;
      }
      advance_clock_locked(s, now);
      paced = true;
    }
    if (!paced && Clock::now() < pacer_lease_) {
      // Free-running with a consumer that fills the frames itself.
      cv_.wait_until(lock, pacer_lease_);
      continue;
    }
    if (input_.empty()) {
      if (paced) {
        // The camera exposed a frame that had nowhere to go: it is lost.
        ++underrun_;
        ++next_frame_id_;
        continue;
      }
      // Free-running, the camera waits for a buffer: nothing is lost.
      const auto began = SpinGate::Clock::now();
      queue_spin_.spin_before_blocking(lock, queue_signals_);
      // Tells queue that this thread needs a wake-up. The flag and the test of input_ are under
      // the same lock, so a buffer queued in between is not missed.
      waiting_for_buffer_ = true;
      cv_.wait(lock, [&] { return quit_ || !acquiring_ || generation != generation_ || !input_.empty(); });
      waiting_for_buffer_ = false;
      queue_spin_.waited_since(began);
      continue;
    }
    // The result is not needed: with or without a frame, the next round decides from the current
    // state.
    produce_locked(lock, s, generation);
  }
}

}  // namespace virtcam
