// An interface module (a GigE Vision network adapter or a USB3 Vision host
// controller): lists and opens its devices and offers the firmware update.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_list.h"
#include "event_source.h"
#include "object.h"
#include "port.h"
#include "scenario.h"

namespace virtcam {

// Declares the module between the transport layer and its devices: Port supplies the registers,
// EventSource the events, and ChildList tracks the devices. The scenario's view of the interface
// lives in a shared InterfaceState, while the module holds only what belongs to an open interface.
// Methods ending in _locked expect port_mutex_ to be held.
struct InterfaceState;
struct DeviceState;
class TransportLayer;
class Device;

class Interface : public Object, public Port, public EventSource {
 public:
  // Use this instead of the constructor: it also links the module to its state and registers its
  // handle.
  static std::shared_ptr<Interface> create(std::shared_ptr<InterfaceState> state,
                                           std::shared_ptr<TransportLayer> parent);
  Interface(std::shared_ptr<InterfaceState> state, std::shared_ptr<TransportLayer> parent);
  ~Interface() override;

  static InfoValue static_info(const InterfaceConfig& cfg, GenTL::INTERFACE_INFO_CMD command);
  InfoValue info(GenTL::INTERFACE_INFO_CMD command) const;
  const std::string& id() const;

  bool update_device_list();
  uint32_t num_devices() const;
  std::string device_id(uint32_t index) const;
  InfoValue device_info(const std::string& id, GenTL::DEVICE_INFO_CMD command) const;
  std::shared_ptr<Device> open_device(const std::string& id, GenTL::DEVICE_ACCESS_FLAGS flags);
  void device_closed(const std::string& id);
  // Null once the transport layer is gone, as the link to it is weak.
  std::shared_ptr<TransportLayer> parent() const { return parent_.lock(); }

  void device_list_changed();
  void close();

 protected:
  size_t event_size_max(GenTL::EVENT_TYPE type) const override;
  void before_read(uint64_t address, size_t size) override;
  void check_write(uint64_t address, const uint8_t* data, size_t size) override;
  void after_write(uint64_t address, size_t size) override;

 private:
  std::shared_ptr<DeviceState> find_device(const std::string& id) const;  // takes world_mutex
  std::vector<std::string> present_device_ids() const;
  void refresh_selected_locked();
  void load_package_locked();
  void reset_firmware_state_locked();
  void start_firmware_update_locked();
  void firmware_step(int step);
  void set_firmware_state(uint32_t state, uint32_t percent, const std::string& text);

  std::shared_ptr<InterfaceState> state_;
  std::weak_ptr<TransportLayer> parent_;
  ChildList<Device> devices_{"device"};
  // Counts device list changes; each event carries the new number.
  uint32_t list_changes_ = 0;

  // The package fields are replaced together whenever the package file register is written.
  std::string package_version_;
  bool package_valid_ = false;
  bool package_fail_ = false;
  bool package_stall_ = false;
  std::vector<std::string> package_models_;
  // The device chosen when the update started, null if the selector matched none.
  std::shared_ptr<DeviceState> update_target_;
  // True from the upload write until a final state; meanwhile a second upload is refused.
  bool updating_ = false;
};

}  // namespace virtcam
