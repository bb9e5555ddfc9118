// The tests' control over a running producer. One JSON command per call:
//   {"op": "add_interface", "interface": {...}}           a scenario interface; raises the TL's MODULE event
//   {"op": "remove_interface", "id": "GEV1"}              the interface leaves the list; MODULE event
//   {"op": "add_device", "interface": "GEV0", "device": {...}}  raises the interface's MODULE event; replaces a lost device of the same id
//   {"op": "remove_device", "id": "GEV0-31000001"}        unplugged: an open device is lost; MODULE event
//   {"op": "fire", "module": "TL" | interface id | device id, "type": 5, "event_id": 16386, "data": [1, 2]}
//   {"op": "fire", "module": ..., "type": 0, "code": -10000, "text": "..."}   an ERROR event
//   {"op": "set", "kill_latching": false, "get_data_delay_ms": 20}
//   {"op": "faults", "list": [...]}                       replaces the fault table
#include <algorithm>

#include "device.h"
#include "event.h"
#include "gc_error.h"
#include "interface.h"
#include "library.h"
#include "transport_layer.h"

namespace virtcam {

namespace {

std::shared_ptr<InterfaceState> find_interface_locked(const std::vector<std::shared_ptr<InterfaceState>>& list,
                                                      const std::string& id) {
  for (const auto& itf : list)
    if (itf->cfg.id == id) return itf;
  return nullptr;
}

}  // namespace

void Library::control(const nlohmann::json& command) {
  require_init();
  const std::string op = command.value("op", std::string{});
  if (op == "add_interface") {
    {
      std::lock_guard lock(world_mutex);
      auto itf = std::make_shared<InterfaceState>();
      itf->cfg = interface_from_json(command.at("interface"), interfaces.size());
      if (find_interface_locked(interfaces, itf->cfg.id))
        fail(GenTL::GC_ERR_INVALID_ID, "Interface '" + itf->cfg.id + "' exists");
      for (const auto& dc : itf->cfg.devices) {
        auto dev = std::make_shared<DeviceState>();
        dev->cfg = dc;
        dev->user_name = dc.user_name;
        dev->firmware = dc.firmware;
        itf->devices.push_back(dev);
      }
      interfaces.push_back(itf);
    }
    notify_interface_list_changed();
  } else if (op == "remove_interface") {
    {
      std::lock_guard lock(world_mutex);
      auto itf = find_interface_locked(interfaces, command.at("id").get<std::string>());
      if (!itf) fail(GenTL::GC_ERR_INVALID_ID, "No such interface");
      itf->present = false;
    }
    notify_interface_list_changed();
  } else if (op == "add_device") {
    std::shared_ptr<InterfaceState> itf;
    {
      std::lock_guard lock(world_mutex);
      itf = find_interface_locked(interfaces, command.at("interface").get<std::string>());
      if (!itf) fail(GenTL::GC_ERR_INVALID_ID, "No such interface");
      auto dev = std::make_shared<DeviceState>();
      dev->cfg = device_from_json(command.at("device"), itf->cfg, itf->devices.size());
      dev->user_name = dev->cfg.user_name;
      dev->firmware = dev->cfg.firmware;
      // A device plugged in again replaces the record its loss left behind,
      // so that opening by its id reaches the new one.
      std::erase_if(itf->devices, [&](const std::shared_ptr<DeviceState>& d) { return d->cfg.id == dev->cfg.id && d->lost; });
      itf->devices.push_back(dev);
    }
    notify_device_list_changed(itf);
  } else if (op == "remove_device") {
    std::shared_ptr<DeviceState> dev;
    {
      std::lock_guard lock(world_mutex);
      const auto id = command.at("id").get<std::string>();
      for (const auto& itf : interfaces)
        for (const auto& d : itf->devices)
          if (d->cfg.id == id && !d->lost) dev = d;
      if (!dev) fail(GenTL::GC_ERR_INVALID_ID, "No such device");
    }
    lose_device(dev, "Device was unplugged");
  } else if (op == "fire") {
    const std::string module = command.at("module").get<std::string>();
    const auto type = command.value("type", int32_t{GenTL::EVENT_MODULE});
    std::string data;
    if (type == GenTL::EVENT_ERROR) {
      data = encode_error(command.value("code", int32_t{GenTL::GC_ERR_ERROR}), command.value("text", std::string{}));
    } else {
      const auto bytes = command.value("data", std::vector<uint8_t>{});
      data = encode_message(command.at("event_id").get<uint64_t>(), bytes.data(), bytes.size());
    }
    EventSource* source = nullptr;
    std::shared_ptr<void> keep;
    if (module == "TL") {
      std::lock_guard lock(mutex_);
      keep = tl_;
      source = tl_.get();
    } else {
      std::lock_guard lock(world_mutex);
      for (const auto& itf : interfaces) {
        if (itf->cfg.id == module) {
          auto open = itf->open.lock();
          keep = open;
          source = open.get();
        }
        for (const auto& d : itf->devices)
          if (d->cfg.id == module) {
            auto open = d->open.lock();
            keep = open;
            source = open.get();
          }
      }
    }
    if (!source) fail(GenTL::GC_ERR_INVALID_ID, "Module '" + module + "' is not open");
    source->fire(type, std::move(data));
  } else if (op == "set") {
    if (command.contains("kill_latching")) kill_latching = command.at("kill_latching").get<bool>();
    if (command.contains("get_data_delay_ms")) get_data_delay_ms = command.at("get_data_delay_ms").get<int>();
  } else if (op == "faults") {
    faults_.load(command.at("list"));
  } else {
    fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown control operation '" + op + "'");
  }
}

}  // namespace virtcam
