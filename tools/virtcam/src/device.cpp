/*
 * Runs one opened camera as a device module: it answers information queries, opens data streams by
 * id and offers a register map with identity and stream counters. The constructor fills the
 * registers and makes the camera; create then adds what needs an owning pointer, namely the change
 * callback, the handles and a timed loss. Open streams sit in streams_ under mutex_, and code that
 * wakes, halts or counts them copies the pointers first and works without that lock. Loss halts
 * the streams but leaves them open; close ends them, the events and the handles.
 */
#include "device.h"

#include "camera.h"
#include "data_stream.h"
#include "interface.h"
#include "library.h"

namespace virtcam {

namespace {

// The four strings take 64 bytes each, so they start 0x40 apart and end where kRegType begins at
// 0x100. The 64-bit registers start at 0x110 and stay 8 bytes apart.
constexpr uint64_t kRegDeviceID = 0x0000, kRegVendor = 0x0040, kRegModel = 0x0080, kRegSerial = 0x00C0;
constexpr uint64_t kRegType = 0x0100, kRegAccess = 0x0104, kRegResend = 0x0108, kRegFrequency = 0x0110;
constexpr uint64_t kRegAnnounced = 0x0118, kRegDelivered = 0x0120, kRegLost = 0x0128;

std::string stream_id(uint32_t index) { return "Stream" + std::to_string(index); }

}  // namespace

// Use this instead of the constructor: a weak pointer to the device can only be taken once a
// shared_ptr owns it.
std::shared_ptr<Device> Device::create(std::shared_ptr<DeviceState> state, std::shared_ptr<Interface> parent) {
  auto device = std::make_shared<Device>(state, parent);
  std::weak_ptr<Device> weak = device;
  // The device owns the camera and the camera owns this callback, so a shared pointer here would
  // form a cycle and keep both alive.
  device->camera_->on_change = [weak] {
    if (auto d = weak.lock()) d->wake_streams();
  };
  {
    std::lock_guard lock(Library::get().world_mutex);
    state->open = device;
  }
  HandleTable::instance().add(device);
  HandleTable::instance().add(device->camera_);
  // A negative delay means the device is never lost by timer; 0 schedules the loss at once. The
  // weak pointer makes the task do nothing if the device is gone by then.
  if (state->cfg.lost_after_ms >= 0) {
    Library::get().scheduler().after(std::chrono::milliseconds(state->cfg.lost_after_ms), [weak] {
      if (auto d = weak.lock()) Library::get().lose_device(d->shared_state(), "Device stopped answering");
    });
  }
  return device;
}

Device::Device(std::shared_ptr<DeviceState> state, std::shared_ptr<Interface> parent)
    : Object(Kind::Device), state_(std::move(state)), parent_(parent) {
  const auto& cfg = state_->cfg;
  identity_ = {cfg.id, cfg.vendor, cfg.model, cfg.tl_type, "Device", "DevicePort", cfg.version};
  regs_.map(0, 0x200, true);
  regs_.set_string(kRegDeviceID, 64, cfg.id);
  regs_.set_string(kRegVendor, 64, cfg.vendor);
  regs_.set_string(kRegModel, 64, cfg.model);
  regs_.set_string(kRegSerial, 64, cfg.serial);
  regs_.set_u32(kRegType, cfg.tl_type == "GEV" ? 1 : 2);
  regs_.set_u32(kRegAccess, GenTL::DEVICE_ACCESS_STATUS_OPEN_READWRITE);
  regs_.set_u64(kRegFrequency, cfg.timestamp_frequency);
  install_document("virtcam_device", cfg.device_urls);
  camera_ = std::make_shared<Camera>(state_);
}

Device::~Device() = default;

const std::string& Device::id() const { return state_->cfg.id; }

InfoValue Device::static_info(const DeviceState& state, GenTL::DEVICE_INFO_CMD command) {
  // The lost flag, the open pointer and the user name can change while other threads ask, so the
  // whole answer is built under the world lock.
  std::lock_guard lock(Library::get().world_mutex);
  const auto& cfg = state.cfg;
  switch (command) {
    case GenTL::DEVICE_INFO_ID: return info_string(cfg.id);
    case GenTL::DEVICE_INFO_VENDOR: return info_string(cfg.vendor);
    case GenTL::DEVICE_INFO_MODEL: return info_string(cfg.model);
    case GenTL::DEVICE_INFO_TLTYPE: return info_string(cfg.tl_type);
    case GenTL::DEVICE_INFO_DISPLAYNAME: return info_string(cfg.vendor + " " + cfg.model + " (" + cfg.serial + ")");
    case GenTL::DEVICE_INFO_ACCESS_STATUS: {
      // Loss is tested first, so a lost device reports no access even while it is still open.
      // Otherwise a live open pointer means that a Device exists for this state.
      int32_t status = state.lost ? GenTL::DEVICE_ACCESS_STATUS_NOACCESS
                       : state.open.expired() ? GenTL::DEVICE_ACCESS_STATUS_READWRITE
                                              : GenTL::DEVICE_ACCESS_STATUS_OPEN_READWRITE;
      return info_value<int32_t>(GenTL::INFO_DATATYPE_INT32, status);
    }
    case GenTL::DEVICE_INFO_USER_DEFINED_NAME: return info_string(state.user_name);
    case GenTL::DEVICE_INFO_SERIAL_NUMBER: return info_string(cfg.serial);
    case GenTL::DEVICE_INFO_VERSION: return info_string(cfg.version);
    case GenTL::DEVICE_INFO_TIMESTAMP_FREQUENCY:
      return info_value<uint64_t>(GenTL::INFO_DATATYPE_UINT64, cfg.timestamp_frequency);
    default: fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown device information command " + std::to_string(command));
  }
}

InfoValue Device::info(GenTL::DEVICE_INFO_CMD command) const { return static_info(*state_, command); }

uint32_t Device::num_data_streams() const { return state_->cfg.data_streams; }

std::string Device::data_stream_id(uint32_t index) const {
  if (index >= state_->cfg.data_streams)
    fail(GenTL::GC_ERR_INVALID_INDEX, "No data stream with index " + std::to_string(index));
  return stream_id(index);
}

std::shared_ptr<DataStream> Device::open_data_stream(const std::string& id) {
  check_alive();
  bool known = false;
  // Ids are rebuilt and compared rather than parsed: with two streams only Stream0 and Stream1
  // match, and Stream01 is refused.
  for (uint32_t i = 0; i < state_->cfg.data_streams; ++i) known = known || stream_id(i) == id;
  if (!known) fail(GenTL::GC_ERR_INVALID_ID, "Unknown data stream '" + id + "'");
  // The lock spans the check, the creation and the insertion, so two threads can't both open the
  // same id.
  std::lock_guard lock(mutex_);
  if (streams_.count(id)) fail(GenTL::GC_ERR_RESOURCE_IN_USE, "Data stream '" + id + "' is already open");
  auto ds = DataStream::create(id, std::static_pointer_cast<Device>(shared_from_this()));
  streams_[id] = ds;
  return ds;
}

void Device::data_stream_closed(const std::string& id) {
  std::lock_guard lock(mutex_);
  streams_.erase(id);
}

void Device::check_alive() const {
  if (lost()) fail(GenTL::GC_ERR_IO, "Device has been lost");
}

bool Device::lost() const { return lost_.load(std::memory_order_acquire); }

void Device::lose(const std::string& reason) {
  // The exchange lets just the first caller through, so the streams are halted and the error event
  // is fired once, with the first reason.
  if (lost_.exchange(true)) return;
  camera_->set_lost();
  std::vector<std::shared_ptr<DataStream>> streams;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, ds] : streams_) streams.push_back(ds);
  }
  // Halting runs on the copies without mutex_, which leaves the lock free for calls such as
  // data_stream_closed.
  for (auto& ds : streams) ds->halt();
  fire(GenTL::EVENT_ERROR, encode_error(GenTL::GC_ERR_CUSTOM_ID, reason));
}

void Device::wake_streams() {
  std::vector<std::shared_ptr<DataStream>> streams;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, ds] : streams_) streams.push_back(ds);
  }
  for (auto& ds : streams) ds->wake();
}

void Device::close() {
  // Later calls return here, even while the first is still closing.
  if (closed_.exchange(true)) return;
  std::map<std::string, std::shared_ptr<DataStream>> streams;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the map first, so a wake or a counter read from now on finds no streams,
    // and data_stream_closed has nothing left to erase.
    streams.swap(streams_);
  }
  for (auto& [id, ds] : streams) ds->close();
  close_events();
  HandleTable::instance().remove(camera_->handle());
  camera_->on_change = nullptr;
  {
    std::lock_guard lock(Library::get().world_mutex);
    // The state may already point to a newer Device for the same camera; only this device's own
    // entry is cleared.
    if (state_->open.lock().get() == this) state_->open.reset();
  }
  HandleTable::instance().remove(handle());
}

size_t Device::event_size_max(GenTL::EVENT_TYPE type) const {
  if (type == GenTL::EVENT_ERROR) return kErrorEventSize;
  if (type == GenTL::EVENT_REMOTE_DEVICE || type == GenTL::EVENT_MODULE) return kMessageEventSize;
  fail(GenTL::GC_ERR_NOT_IMPLEMENTED, "Event type " + std::to_string(type) + " is not offered by the device");
}

// Refreshes the counters whatever address is read. They are sums over the streams open now, so a
// closed stream's share drops out: streams with 100 and 40 delivered frames give 140, and 40 once
// the first is closed.
void Device::before_read(uint64_t address, size_t size) {
  (void)address;
  (void)size;
  uint64_t announced = 0, delivered = 0, underrun = 0;
  std::vector<std::shared_ptr<DataStream>> streams;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, ds] : streams_) streams.push_back(ds);
  }
  for (auto& ds : streams) {
    const auto c = ds->counters();
    announced += c.announced;
    delivered += c.delivered;
    underrun += c.underrun;
  }
  regs_.set_u64(kRegAnnounced, announced);
  regs_.set_u64(kRegDelivered, delivered);
  regs_.set_u64(kRegLost, underrun);
  regs_.set_u32(kRegResend, 0);
}

void Device::check_write(uint64_t address, const uint8_t* data, size_t size) {
  (void)address;
  (void)data;
  (void)size;
  fail(GenTL::GC_ERR_ACCESS_DENIED, "The device module's registers are read-only");
}

}  // namespace virtcam
