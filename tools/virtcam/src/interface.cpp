/*
 * Serves a virtual interface through a register map in which selector registers pick a device, a
 * subnet or a package model and the result registers show the pick. Listing takes a snapshot of
 * the present devices; opening checks that list first and then the live state. A write to the
 * upload register starts a firmware update that runs as timed steps on the library's scheduler.
 * Registers and package fields are guarded by port_mutex_, the scenario's devices by world_mutex;
 * where both are held, port_mutex_ is taken first.
 */
#include "interface.h"

#include <algorithm>
#include <fstream>

#include "device.h"
#include "firmware_package.h"
#include "library.h"
#include "transport_layer.h"

namespace virtcam {

namespace {

// Byte offsets in the 0x600-byte map. Text registers span 64 bytes, so kRegModels at 0x0508 ends
// where kRegModelOverride starts at 0x0548; the package file name spans 256. The range tests in
// before_read and check_write rely on this order, so check them when a register moves.
constexpr uint64_t kRegInterfaceID = 0x0000, kRegInterfaceType = 0x0040;
constexpr uint64_t kRegUpdateList = 0x0084, kRegSelector = 0x0088, kRegSelectorMax = 0x008C;
constexpr uint64_t kRegDeviceID = 0x0100, kRegVendor = 0x0140, kRegModel = 0x0180, kRegSerial = 0x01C0;
constexpr uint64_t kRegVersion = 0x0200, kRegUserID = 0x0240, kRegAccess = 0x0280, kRegReachable = 0x0284;
constexpr uint64_t kRegIP = 0x0288, kRegMask = 0x028C, kRegGateway = 0x0290, kRegMAC = 0x0298;
constexpr uint64_t kRegMTU = 0x02A0, kRegSubnetSelector = 0x02A4, kRegSubnetSelectorMax = 0x02A8;
constexpr uint64_t kRegSubnetIP = 0x02AC, kRegSubnetMask = 0x02B0, kRegInterfaceMAC = 0x02B8;
constexpr uint64_t kRegListChanged = 0x02C0;
constexpr uint64_t kRegPackageFile = 0x0400, kRegModelsSelector = 0x0500, kRegModelsSelectorMax = 0x0504;
constexpr uint64_t kRegModels = 0x0508, kRegModelOverride = 0x0548, kRegPercent = 0x0588;
constexpr uint64_t kRegProgress = 0x0590, kRegState = 0x05D0, kRegUpload = 0x05D4;
constexpr uint64_t kEventDeviceListChanged = 0x4002, kEventFirmwareUpdate = 0x4003;

// These numbers go out both in kRegState and as the payload of the firmware event.
enum FirmwareState : uint32_t { NotStarted = 0, Running = 1, Success = 2, Unsupported = 3, ModelNotSupported = 4, DeviceNotFound = 5,
                                WriteFailed = 6 };

// Reads fields that timed work changes, so the caller holds world_mutex. A lost device reports no
// access even while a module is still open on it.
uint32_t access_status(const DeviceState& d) {
  if (d.lost) return GenTL::DEVICE_ACCESS_STATUS_NOACCESS;
  return d.open.expired() ? GenTL::DEVICE_ACCESS_STATUS_READWRITE : GenTL::DEVICE_ACCESS_STATUS_OPEN_READWRITE;
}

}  // namespace

// The links are made here and not in the constructor because they need the finished shared_ptr.
// state->open lets the library reach the open module for notifications.
std::shared_ptr<Interface> Interface::create(std::shared_ptr<InterfaceState> state,
                                             std::shared_ptr<TransportLayer> parent) {
  auto itf = std::make_shared<Interface>(state, parent);
  {
    std::lock_guard lock(Library::get().world_mutex);
    state->open = itf;
  }
  HandleTable::instance().add(itf);
  return itf;
}

Interface::Interface(std::shared_ptr<InterfaceState> state, std::shared_ptr<TransportLayer> parent)
    : Object(Kind::Interface), state_(std::move(state)), parent_(parent) {
  const auto& cfg = state_->cfg;
  identity_ = {cfg.id, "OVK", cfg.display_name, cfg.type, "Interface", "IFPort", "1.0"};
  regs_.map(0, 0x600, true);
  regs_.set_string(kRegInterfaceID, 64, cfg.id);
  regs_.set_u32(kRegInterfaceType, cfg.type == "GEV" ? 1 : 2);
  regs_.set_u32(kRegMTU, cfg.mtu);
  regs_.set_u64(kRegInterfaceMAC, cfg.mac);
  // The highest index, not the count: three subnets give 2, and both none and one give 0.
  regs_.set_u32(kRegSubnetSelectorMax, cfg.subnets.empty() ? 0 : static_cast<uint32_t>(cfg.subnets.size() - 1));
  install_document(cfg.type == "GEV" ? "virtcam_interface_gev" : "virtcam_interface_u3v", cfg.urls);
  // Comes last because it fills device registers, which need the map above.
  update_device_list();
}

Interface::~Interface() = default;

const std::string& Interface::id() const { return state_->cfg.id; }

// Needs only the configuration, so an interface can be described without a module being open for
// it.
InfoValue Interface::static_info(const InterfaceConfig& cfg, GenTL::INTERFACE_INFO_CMD command) {
  switch (command) {
    case GenTL::INTERFACE_INFO_ID: return info_string(cfg.id);
    case GenTL::INTERFACE_INFO_DISPLAYNAME: return info_string(cfg.display_name);
    case GenTL::INTERFACE_INFO_TLTYPE: return info_string(cfg.type);
    default: fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown interface information command " + std::to_string(command));
  }
}

InfoValue Interface::info(GenTL::INTERFACE_INFO_CMD command) const { return static_info(state_->cfg, command); }

// Timed work flips the present flags, hence the lock. Lost devices drop out as well, since losing
// a device clears its flag.
std::vector<std::string> Interface::present_device_ids() const {
  std::vector<std::string> ids;
  std::lock_guard lock(Library::get().world_mutex);
  for (const auto& d : state_->devices)
    if (d->present) ids.push_back(d->cfg.id);
  return ids;
}

// Returns whether the list changed. The list is a snapshot: a device that appears later is not
// added until the next call or a write to kRegUpdateList.
bool Interface::update_device_list() {
  const bool changed = devices_.set_listed(present_device_ids());
  std::lock_guard lock(port_mutex_);
  refresh_selected_locked();
  return changed;
}

uint32_t Interface::num_devices() const { return devices_.count(); }

std::string Interface::device_id(uint32_t index) const { return devices_.id(index); }

// Compares ids only, so absent and lost devices are found too; open_device checks presence itself.
std::shared_ptr<DeviceState> Interface::find_device(const std::string& id) const {
  std::lock_guard lock(Library::get().world_mutex);
  for (const auto& d : state_->devices)
    if (d->cfg.id == id) return d;
  return nullptr;
}

InfoValue Interface::device_info(const std::string& id, GenTL::DEVICE_INFO_CMD command) const {
  auto dev = find_device(id);
  if (!dev) fail(GenTL::GC_ERR_INVALID_ID, "Unknown device '" + id + "'");
  return Device::static_info(*dev, command);
}

std::shared_ptr<Device> Interface::open_device(const std::string& id, GenTL::DEVICE_ACCESS_FLAGS flags) {
  // Read-only, control and exclusive are neighbours in the GenTL enumeration, so a range test
  // accepts just these three.
  if (flags < GenTL::DEVICE_ACCESS_READONLY || flags > GenTL::DEVICE_ACCESS_EXCLUSIVE)
    fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unsupported access flags " + std::to_string(flags));
  if (!devices_.is_listed(id)) fail(GenTL::GC_ERR_INVALID_ID, "Unknown device '" + id + "'");
  auto dev = find_device(id);
  if (!dev) fail(GenTL::GC_ERR_INVALID_ID, "Unknown device '" + id + "'");
  {
    std::lock_guard lock(Library::get().world_mutex);
    // The list may be older than the world: a device that was listed and has since gone ends here
    // as not available, while an unlisted one was refused above as an invalid id.
    if (!dev->present || dev->lost) fail(GenTL::GC_ERR_NOT_AVAILABLE, "Device '" + id + "' is not reachable");
    if (!dev->open.expired()) fail(GenTL::GC_ERR_RESOURCE_IN_USE, "Device '" + id + "' is already open");
  }
  auto device = Device::create(dev, std::static_pointer_cast<Interface>(shared_from_this()));
  // Recorded so that close() can close the devices still open.
  devices_.opened(id, device);
  return device;
}

void Interface::device_closed(const std::string& id) { devices_.closed(id); }

// The counter is copied under the lock and the event fired after its release, so the event carries
// the number of this change even if another follows at once.
void Interface::device_list_changed() {
  uint32_t counter;
  {
    std::lock_guard lock(port_mutex_);
    counter = ++list_changes_;
    regs_.set_u32(kRegListChanged, counter);
  }
  fire(GenTL::EVENT_MODULE, encode_message(kEventDeviceListChanged, &counter, sizeof counter));
}

// Devices still open are closed first, while the interface's events and handle exist.
void Interface::close() {
  for (auto& [id, dev] : devices_.take_open()) dev->close();
  close_events();
  {
    std::lock_guard lock(Library::get().world_mutex);
    // Cleared only while it still points to this module, so a link to another module opened on the
    // same state survives.
    if (state_->open.lock().get() == this) state_->open.reset();
  }
  HandleTable::instance().remove(handle());
}

size_t Interface::event_size_max(GenTL::EVENT_TYPE type) const {
  if (type == GenTL::EVENT_MODULE) return kMessageEventSize;
  if (type == GenTL::EVENT_ERROR) return kErrorEventSize;
  fail(GenTL::GC_ERR_NOT_IMPLEMENTED, "Event type " + std::to_string(type) + " is not offered by the interface");
}

// Rewrites the registers that depend on a selector; the caller holds port_mutex_. A selector past
// the end of its list is no error here: its registers become empty or 0.
void Interface::refresh_selected_locked() {
  const std::vector<std::string> ids = devices_.listed();
  // A configured maximum of 0 or more replaces the real one. With two devices listed and a maximum
  // of 5, kRegSelectorMax reads 5, check_write lets 2 to 5 through, and those selections show a
  // blank device.
  const int64_t forced_max = state_->cfg.device_selector_max;
  const uint32_t listed_max = ids.empty() ? 0 : static_cast<uint32_t>(ids.size() - 1);
  regs_.set_u32(kRegSelectorMax, forced_max >= 0 ? static_cast<uint32_t>(forced_max) : listed_max);
  const uint32_t sel = regs_.u32(kRegSelector);
  // find_device takes world_mutex itself, so it has to run before the lock on the next line.
  std::shared_ptr<DeviceState> dev = sel < ids.size() ? find_device(ids[sel]) : nullptr;
  std::lock_guard lock(Library::get().world_mutex);
  regs_.set_string(kRegDeviceID, 64, dev ? dev->cfg.id : "");
  regs_.set_string(kRegVendor, 64, dev ? dev->cfg.vendor : "");
  regs_.set_string(kRegModel, 64, dev ? dev->cfg.model : "");
  regs_.set_string(kRegSerial, 64, dev ? dev->cfg.serial : "");
  regs_.set_string(kRegVersion, 64, dev ? dev->cfg.version : "");
  regs_.set_string(kRegUserID, 64, dev ? dev->user_name : "");
  regs_.set_u32(kRegAccess, dev ? access_status(*dev) : 0);
  // 1 means present, 2 means listed but gone, 0 means no device is selected.
  regs_.set_u32(kRegReachable, dev ? (dev->present ? 1 : 2) : 0);
  regs_.set_u32(kRegIP, dev ? dev->cfg.ip : 0);
  regs_.set_u32(kRegMask, dev ? dev->cfg.subnet_mask : 0);
  regs_.set_u32(kRegGateway, dev ? dev->cfg.gateway : 0);
  regs_.set_u64(kRegMAC, dev ? dev->cfg.mac : 0);
  const auto& subnets = state_->cfg.subnets;
  const uint32_t ss = regs_.u32(kRegSubnetSelector);
  regs_.set_u32(kRegSubnetIP, ss < subnets.size() ? subnets[ss].ip : 0);
  regs_.set_u32(kRegSubnetMask, ss < subnets.size() ? subnets[ss].mask : 0);
  const uint32_t ms = regs_.u32(kRegModelsSelector);
  regs_.set_u32(kRegModelsSelectorMax, package_models_.empty() ? 0 : static_cast<uint32_t>(package_models_.size() - 1));
  regs_.set_string(kRegModels, 64, ms < package_models_.size() ? package_models_[ms] : "");
}

// Refreshes the device and model registers just before they are read, so changes made by timed
// work show without a new selection. The package file name, model override and update progress are
// served as last stored.
void Interface::before_read(uint64_t address, size_t size) {
  (void)size;
  if (address < 0x0400 || (address >= kRegModelsSelector && address < kRegModelOverride)) refresh_selected_locked();
}

// Refuses a write by throwing.
void Interface::check_write(uint64_t address, const uint8_t* data, size_t size) {
  uint32_t value = 0;
  // At most four bytes go into a zeroed value, so a shorter write leaves no undefined bytes in it.
  std::memcpy(&value, data, std::min<size_t>(size, 4));
  if (address == kRegSelector) {
    const int64_t forced_max = state_->cfg.device_selector_max;
    // Index 0 is accepted even when the list is empty. Otherwise three listed devices allow 0 to
    // 2, while a configured maximum is itself still allowed.
    if (value > 0 && (forced_max >= 0 ? value > forced_max : value >= devices_.count()))
      fail(GenTL::GC_ERR_INVALID_PARAMETER, "DeviceSelector " + std::to_string(value) + " is out of range");
  } else if (address == kRegSubnetSelector) {
    if (value > 0 && value >= state_->cfg.subnets.size())
      fail(GenTL::GC_ERR_INVALID_PARAMETER, "Subnet selector out of range");
  } else if (address == kRegModelsSelector) {
    if (value > 0 && value >= package_models_.size()) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Model selector out of range");
  } else if (address == kRegPackageFile) {
    // The text may fill the whole write without a terminator, so the search for its end is bounded
    // by size.
    std::string path(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    // The empty name clears the package, so a saved interface map restores.
    if (!path.empty() && !std::ifstream(path)) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Firmware package '" + path + "' cannot be read");
  } else if (address == kRegUpload) {
    if (updating_) fail(GenTL::GC_ERR_BUSY, "A firmware update is running");
    if (regs_.string_at(kRegPackageFile, 256).empty()) fail(GenTL::GC_ERR_INVALID_PARAMETER, "No firmware package set");
  } else if (address == kRegModelOverride) {
    std::string model(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    // An empty name is accepted and means that the device's own model is used.
    if (!model.empty() && std::find(package_models_.begin(), package_models_.end(), model) == package_models_.end())
      fail(GenTL::GC_ERR_INVALID_PARAMETER, "Model '" + model + "' is not in the firmware package");
  } else if (address >= kRegModels && address < kRegModelOverride) {
    fail(GenTL::GC_ERR_ACCESS_DENIED, "Register is read-only");
  } else if ((address >= kRegDeviceID && address < kRegMTU + 4) || address == kRegSelectorMax ||
             address == kRegListChanged || (address >= kRegPercent && address < kRegUpload)) {
    // kRegMTU + 4 is 0x02A4, the writable subnet selector, so the first range ends just before it.
    fail(GenTL::GC_ERR_ACCESS_DENIED, "Register is read-only");
  }
}

void Interface::after_write(uint64_t address, size_t size) {
  (void)size;
  // A new selection drops the result of the last update, but a running update keeps its progress
  // visible.
  if (address == kRegSelector && !updating_) reset_firmware_state_locked();
  if (address == kRegUpdateList) {
    // The register acts as a command and returns to 0 once taken, as kRegUpload does below.
    regs_.set_u32(kRegUpdateList, 0);
    // Does the listing part of update_device_list, which cannot be called here because it would
    // take port_mutex_ a second time.
    devices_.set_listed(present_device_ids());
  } else if (address == kRegPackageFile) {
    load_package_locked();
    if (!updating_) reset_firmware_state_locked();
  } else if (address == kRegUpload) {
    regs_.set_u32(kRegUpload, 0);
    start_firmware_update_locked();
  }
  // Comes last, since the steps above may have changed the device list or the models.
  refresh_selected_locked();
}

// A file that opens but does not parse is not refused here: package_valid_ turns false and a later
// update of a device ends as Unsupported. Every package field is replaced, so nothing of the
// previous package stays behind.
void Interface::load_package_locked() {
  const auto package = read_firmware_package(regs_.string_at(kRegPackageFile, 256));
  package_valid_ = package.has_value();
  package_models_ = package ? package->models : std::vector<std::string>{};
  package_version_ = package ? package->version : std::string();
  package_fail_ = package && package->fail;
  package_stall_ = package && package->stall;
}

void Interface::reset_firmware_state_locked() {
  regs_.set_u32(kRegState, NotStarted);
  regs_.set_u32(kRegPercent, 0);
  regs_.set_string(kRegProgress, 64, "");
}

// Fixes the target now, so a later change of the selector does not redirect the update. A selector
// without a device leaves the target null, which step 0 reports as DeviceNotFound.
void Interface::start_firmware_update_locked() {
  const uint32_t sel = regs_.u32(kRegSelector);
  const std::string id = devices_.id_or_empty(sel);
  update_target_ = id.empty() ? nullptr : find_device(id);
  updating_ = true;
  regs_.set_u32(kRegState, Running);
  regs_.set_u32(kRegPercent, 0);
  regs_.set_string(kRegProgress, 64, "Starting");
  // The shared pointer keeps the interface alive until the step runs. The step is scheduled, not
  // called, because it takes port_mutex_, which is held here.
  auto self = std::static_pointer_cast<Interface>(shared_from_this());
  Library::get().scheduler().after(std::chrono::milliseconds(10), [self] { self->firmware_step(0); });
}

void Interface::set_firmware_state(uint32_t state, uint32_t percent, const std::string& text) {
  {
    std::lock_guard lock(port_mutex_);
    regs_.set_u32(kRegState, state);
    regs_.set_u32(kRegPercent, percent);
    regs_.set_string(kRegProgress, 64, text);
    // Any state but Running ends the update. A stalled package never gets that far, so later
    // uploads are still refused as busy.
    if (state != Running) updating_ = false;
  }
  fire(GenTL::EVENT_MODULE, encode_message(kEventFirmwareUpdate, &state, sizeof state));
}

// Steps 0 to 3 report 0, 25, 50 and 75 percent, and step 4 stores the version and reports 100. A
// package marked to fail reports 0 and 25, then WriteFailed at 50 in step 2.
void Interface::firmware_step(int step) {
  std::shared_ptr<DeviceState> target;
  bool valid;
  std::vector<std::string> models;
  std::string override_model, version;
  bool write_fails, stalls;
  {
    // The values are copied and the lock released first, because set_firmware_state takes
    // port_mutex_ again.
    std::lock_guard lock(port_mutex_);
    target = update_target_;
    valid = package_valid_;
    models = package_models_;
    override_model = regs_.string_at(kRegModelOverride, 64);
    version = package_version_;
    write_fails = package_fail_;
    stalls = package_stall_;
  }
  // Only the first step validates; a failed check ends the update, so later steps can count on a
  // target.
  if (step == 0) {
    if (!target) return set_firmware_state(DeviceNotFound, 0, "Device not found");
    if (!valid) return set_firmware_state(Unsupported, 0, "Unsupported package");
    std::string model;
    {
      std::lock_guard lock(Library::get().world_mutex);
      // The configured model is used unless an override was written; either one must be named in
      // the package.
      model = override_model.empty() ? target->cfg.model : override_model;
    }
    if (std::find(models.begin(), models.end(), model) == models.end())
      return set_firmware_state(ModelNotSupported, 0, "Model not in package");
  }
  if (write_fails && step == 2) return set_firmware_state(WriteFailed, 50, "Write failed");
  if (step >= 4) {
    {
      std::lock_guard lock(Library::get().world_mutex);
      target->firmware = version;
    }
    return set_firmware_state(Success, 100, "Done");
  }
  set_firmware_state(Running, static_cast<uint32_t>(step * 25), "Writing block " + std::to_string(step + 1) + " of 4");
  if (stalls && step == 1) return;  // the upload goes quiet and never ends
  auto self = std::static_pointer_cast<Interface>(shared_from_this());
  Library::get().scheduler().after(std::chrono::milliseconds(10), [self, step] { self->firmware_step(step + 1); });
}

}  // namespace virtcam
