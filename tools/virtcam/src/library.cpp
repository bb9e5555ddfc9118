/*
 * Owns the process-wide state: scenario, faults, scheduler, the simulated world and the one
 * transport layer. The first init loads the scenario and builds the world, and the last close
 * takes it all down. lifecycle_mutex_ serialises these two, mutex_ guards the counters and the
 * transport layer, and world_mutex guards interfaces and devices. Timed work changes the world
 * under its lock and notifies open modules after releasing it.
 */
#include "library.h"

#include <dlfcn.h>

#include "device.h"
#include "interface.h"
#include "object.h"
#include "transport_layer.h"

namespace virtcam {

Library& Library::get() {
  static Library library;
  return library;
}

// The tables the modules use at shutdown are made first, so that they are destroyed after the library.
Library::Library() {
  HandleTable::instance();
  init_last_errors();
}

Library::~Library() { unload(); }

void Library::init(bool shared) {
  std::lock_guard lifecycle(lifecycle_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (init_count_ > 0) {
      // Sharing needs both sides to agree: a shared init fails after an exclusive one, and an
      // exclusive init fails after any other.
      if (!shared || exclusive_) fail(GenTL::GC_ERR_RESOURCE_IN_USE, "Library is already initialised");
      ++init_count_;
      return;
    }
  }
  Dl_info info{};
  // Looks up the file that contains this very function, which gives the path of the loaded
  // library.
  if (dladdr(reinterpret_cast<void*>(&Library::get), &info) && info.dli_fname) path_name_ = info.dli_fname;
  scenario_ = Scenario::from_environment();
  faults_.load(scenario_.faults);
  start_ = std::chrono::steady_clock::now();
  scheduler_ = std::make_unique<Scheduler>();
  build_world();
  std::lock_guard lock(mutex_);
  exclusive_ = !shared;
  // Set last, so the library does not count as initialised before the world is complete, and an
  // exception while loading leaves the count at 0.
  init_count_ = 1;
}

void Library::build_world() {
  std::lock_guard lock(world_mutex);
  interfaces.clear();
  for (const auto& ic : scenario_.interfaces) {
    auto itf = std::make_shared<InterfaceState>();
    itf->cfg = ic;
    // A negative time means present from the start. With 500 the interface stays hidden until 500
    // ms after start_; devices follow the same rule.
    itf->present = ic.appear_at_ms < 0;
    for (const auto& dc : ic.devices) {
      auto dev = std::make_shared<DeviceState>();
      dev->cfg = dc;
      dev->present = dc.appear_at_ms < 0;
      dev->user_name = dc.user_name;
      dev->firmware = dc.firmware;
      itf->devices.push_back(dev);
      const auto at = [&](int64_t ms) { return start_ + std::chrono::milliseconds(ms); };
      if (dc.appear_at_ms >= 0)
        scheduler_->at(at(dc.appear_at_ms), [this, itf, dev] {
          {
            std::lock_guard l(world_mutex);
            // A lost device stays lost: a later appearance does not bring it back.
            if (dev->lost) return;
            dev->present = true;
          }
          notify_device_list_changed(itf);
        });
      if (dc.disappear_at_ms >= 0)
        scheduler_->at(at(dc.disappear_at_ms), [this, dev] { lose_device(dev, "Device was unplugged"); });
    }
    if (ic.appear_at_ms >= 0)
      scheduler_->at(start_ + std::chrono::milliseconds(ic.appear_at_ms), [this, itf] {
        {
          std::lock_guard l(world_mutex);
          itf->present = true;
        }
        notify_interface_list_changed();
      });
    if (ic.disappear_at_ms >= 0)
      scheduler_->at(start_ + std::chrono::milliseconds(ic.disappear_at_ms), [this, itf] {
        {
          std::lock_guard l(world_mutex);
          itf->present = false;
        }
        notify_interface_list_changed();
      });
    interfaces.push_back(itf);
  }
}

// Calls must balance: after three shared inits, only the third close shuts down.
void Library::close() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (init_count_ == 0) fail(GenTL::GC_ERR_NOT_INITIALIZED, "GCInitLib was not called");
    if (--init_count_ > 0) return;
  }
  shut_down();
}

// Ignores the count and does nothing when it is already 0, so the destructor can run it after a
// normal close.
void Library::unload() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (init_count_ == 0) return;
    init_count_ = 0;
  }
  shut_down();
}

// Runs with the lifecycle lock only: timed work that is running may still need
// the library's other locks while the scheduler waits for it.
void Library::shut_down() {
  // Stopped first so that no timed work runs while modules close, but destroyed only after them.
  if (scheduler_) scheduler_->stop();
  std::shared_ptr<TransportLayer> tl;
  {
    std::lock_guard lock(mutex_);
    // Moved out under the lock and closed without it, as in transport_layer_closed.
    tl = std::move(tl_);
    tl_open_count_ = 0;
    exclusive_ = false;
  }
  if (tl) tl->close();
  scheduler_.reset();
  {
    std::lock_guard lock(world_mutex);
    interfaces.clear();
  }
  faults_.clear();
  kill_latching = true;
  get_data_delay_ms = 0;
}

void Library::require_init() const {
  if (!initialised()) fail(GenTL::GC_ERR_NOT_INITIALIZED, "GCInitLib was not called");
}

// Repeated opens return the same module and raise the count, so each needs its own close.
std::shared_ptr<TransportLayer> Library::open_transport_layer() {
  std::lock_guard lock(mutex_);
  if (init_count_ == 0) fail(GenTL::GC_ERR_NOT_INITIALIZED, "GCInitLib was not called");
  if (!tl_) {
    tl_ = TransportLayer::create(scenario_.tl);
    tl_open_count_ = 0;
  }
  ++tl_open_count_;
  return tl_;
}

void Library::transport_layer_closed() {
  std::shared_ptr<TransportLayer> closing;
  {
    std::lock_guard lock(mutex_);
    if (--tl_open_count_ > 0) return;
    closing = std::move(tl_);
  }
  if (closing) closing->close();
}

void Library::notify_interface_list_changed() {
  std::shared_ptr<TransportLayer> tl;
  {
    std::lock_guard lock(mutex_);
    tl = tl_;
  }
  if (tl) tl->interface_list_changed();
}

void Library::notify_device_list_changed(const std::shared_ptr<InterfaceState>& itf) {
  std::shared_ptr<Interface> open;
  {
    std::lock_guard lock(world_mutex);
    open = itf->open.lock();
  }
  if (open) open->device_list_changed();
}

void Library::lose_device(const std::shared_ptr<DeviceState>& dev, const std::string& reason) {
  std::shared_ptr<Device> device;
  std::shared_ptr<InterfaceState> owner;
  {
    std::lock_guard lock(world_mutex);
    // Only the first loss counts; a second report neither changes the reason nor notifies again.
    if (dev->lost) return;
    dev->lost = true;
    dev->present = false;
    // The strong reference keeps an open device alive for the call to lose() after the lock is
    // released.
    device = dev->open.lock();
    for (auto& itf : interfaces)
      for (auto& d : itf->devices)
        if (d == dev) owner = itf;
  }
  if (device) device->lose(reason);
  if (owner) notify_device_list_changed(owner);
}

}  // namespace virtcam
