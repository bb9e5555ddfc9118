// A device module: the producer's view of one camera, with the camera's own
// port (the remote device) and its data streams.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "event_source.h"
#include "object.h"
#include "port.h"

namespace virtcam {

struct DeviceState;
class Interface;
class Camera;
class DataStream;

// Ownership runs downwards: the device holds its camera and open streams by shared pointer, but
// its interface only weakly, so an open device doesn't keep the interface alive.
class Device : public Object, public Port, public EventSource {
 public:
  static std::shared_ptr<Device> create(std::shared_ptr<DeviceState> state, std::shared_ptr<Interface> parent);
  Device(std::shared_ptr<DeviceState> state, std::shared_ptr<Interface> parent);
  ~Device() override;

  static InfoValue static_info(const DeviceState& state, GenTL::DEVICE_INFO_CMD command);
  InfoValue info(GenTL::DEVICE_INFO_CMD command) const;
  const std::string& id() const;
  const DeviceState& state() const { return *state_; }
  std::shared_ptr<DeviceState> shared_state() const { return state_; }

  std::shared_ptr<Camera> camera() const { return camera_; }
  uint32_t num_data_streams() const;
  std::string data_stream_id(uint32_t index) const;
  std::shared_ptr<DataStream> open_data_stream(const std::string& id);
  void data_stream_closed(const std::string& id);
  // Null once the interface has been destroyed.
  std::shared_ptr<Interface> parent() const { return parent_.lock(); }

  // Fails with an I/O error after lose; open_data_stream calls it before it looks at the id.
  void check_alive() const;
  bool lost() const;
  // The device stopped answering: error event -10000, streams halted, later calls fail.
  void lose(const std::string& reason);
  void close();

 protected:
  size_t event_size_max(GenTL::EVENT_TYPE type) const override;
  void before_read(uint64_t address, size_t size) override;
  void check_write(uint64_t address, const uint8_t* data, size_t size) override;

 private:
  // Reached through the camera's change callback, which create installs and close clears.
  void wake_streams();

  std::shared_ptr<DeviceState> state_;
  std::weak_ptr<Interface> parent_;
  std::shared_ptr<Camera> camera_;
  // Guards streams_ alone; the lost and closed flags are atomics and need no lock.
  mutable std::mutex mutex_;
  // Keyed by stream id. An entry marks the id as in use until data_stream_closed or close removes
  // it.
  std::map<std::string, std::shared_ptr<DataStream>> streams_;
  std::atomic<bool> lost_{false};
  std::atomic<bool> closed_{false};
};

}  // namespace virtcam
