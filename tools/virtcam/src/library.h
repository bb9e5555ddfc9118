// The producer as a whole: initialisation, the scenario, the simulated world of
// interfaces and devices, and the one transport layer.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fault_table.h"
#include "scenario.h"
#include "scheduler.h"

namespace virtcam {

class TransportLayer;
class Interface;
class Device;

struct DeviceState {
  DeviceConfig cfg;
  bool present = true;
  bool lost = false;
  std::string user_name;
  std::string firmware;
  std::weak_ptr<Device> open;
};

struct InterfaceState {
  InterfaceConfig cfg;
  bool present = true;
  std::vector<std::shared_ptr<DeviceState>> devices;
  std::weak_ptr<Interface> open;
};

class Library {
 public:
  static Library& get();

  void init(bool shared);
  void close();
  // The library is unloaded (or the process ends) without GCCloseLib: end every
  // thread while its code is still mapped.
  void unload();
  ~Library();
  void require_init() const;
  bool initialised() const { return init_count_.load(std::memory_order_acquire) > 0; }

  FaultTable& faults() { return faults_; }
  Scheduler& scheduler() { return *scheduler_; }
  const TransportLayerConfig& tl_config() const { return scenario_.tl; }
  const std::string& path_name() const { return path_name_; }
  std::chrono::steady_clock::time_point start_time() const { return start_; }

  std::shared_ptr<TransportLayer> open_transport_layer();
  void transport_layer_closed();

  // The world; every access holds world_mutex.
  std::mutex world_mutex;
  std::vector<std::shared_ptr<InterfaceState>> interfaces;

  // Tell the modules that see a change of the world.
  void notify_interface_list_changed();
  void notify_device_list_changed(const std::shared_ptr<InterfaceState>& itf);

  // Takes a device out of the world; an open device reports the loss.
  void lose_device(const std::shared_ptr<DeviceState>& dev, const std::string& reason);

  // The tests' control (export VirtcamControl): changes the world, fires events
  // and switches event behaviour while the producer runs. See control.cpp.
  void control(const nlohmann::json& command);

  // EventKill on an event nobody waits on is remembered for the next wait
  // (true) or lost (false), as some producers do.
  std::atomic<bool> kill_latching{true};
  // EventGetData sleeps this long before it starts waiting.
  std::atomic<int> get_data_delay_ms{0};

 private:
  Library();
  void build_world();
  void shut_down();

  std::mutex lifecycle_mutex_;  // initialisation and shutdown, one at a time
  mutable std::mutex mutex_;    // the count and the transport layer; never held while calling out
  std::atomic<int> init_count_{0};
  bool exclusive_ = false;
  Scenario scenario_;
  FaultTable faults_;
  std::unique_ptr<Scheduler> scheduler_;
  std::shared_ptr<TransportLayer> tl_;
  int tl_open_count_ = 0;
  std::string path_name_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace virtcam
