// What the producer pretends to be: transport layer, interfaces, devices and their
// cameras, and the faults to inject. Read from the JSON file (or text) named by the
// environment variable OVK_VIRTCAM_SCENARIO at library initialisation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace virtcam {

inline constexpr const char* kScenarioVariable = "OVK_VIRTCAM_SCENARIO";

struct DeviceConfig {
  std::string id;
  std::string vendor = "OVK";
  std::string model = "VirtCam";
  std::string serial;
  std::string version = "1.0";
  std::string user_name;
  std::string firmware = "1.0.0";
  std::string tl_type;  // "GEV" or "U3V", from the interface
  uint32_t ip = 0;
  uint32_t subnet_mask = 0xFFFFFF00;
  uint32_t gateway = 0;
  uint64_t mac = 0;

  uint32_t sensor_width = 1920;
  uint32_t sensor_height = 1200;
  uint32_t width = 640;
  uint32_t height = 480;
  std::string pixel_format = "Mono8";
  std::vector<std::string> pixel_formats;  // empty: all
  double frame_rate = 30.0;                // 0: as fast as buffers allow
  uint32_t x_padding = 0;                  // bytes after every line
  bool chunks = false;                     // chunk mode on at start
  uint32_t incomplete_every = 0;           // every n-th frame arrives incomplete
  bool requires_acquisition_start = true;  // frames flow only after AcquisitionStart
  bool keep_settings = false;              // settings registers outlive the process (settings_file.h)
  std::optional<bool> defines_payload_size;
  uint32_t buf_announce_min = 1;
  uint32_t data_streams = 1;
  uint64_t timestamp_frequency = 1000000000;

  int64_t lost_after_frames = -1;
  int64_t lost_after_ms = -1;  // after the device was opened
  int64_t appear_at_ms = -1;   // absent until then
  int64_t disappear_at_ms = -1;

  std::vector<std::string> camera_urls;
  std::vector<std::string> device_urls;
};

struct Subnet {
  uint32_t ip = 0;
  uint32_t mask = 0;
};

struct InterfaceConfig {
  std::string id;
  std::string display_name;
  std::string type = "GEV";  // "GEV" or "U3V"
  uint32_t mtu = 1500;
  uint64_t mac = 0;
  std::vector<Subnet> subnets;
  int64_t appear_at_ms = -1;
  int64_t disappear_at_ms = -1;
  std::vector<std::string> urls;
  std::vector<DeviceConfig> devices;
  // Above -1: the maximum that DeviceSelector reports, and every index up to it
  // is taken (indices without a device select empty texts).
  int64_t device_selector_max = -1;
};

struct TransportLayerConfig {
  std::string id = "ovk-virtcam";
  std::string vendor = "OVK";
  std::string model = "VirtCam Producer";
  std::string version = "1.0.0";
  std::string name = "ovk-virtcam.cti";
  std::string display_name = "OVK Virtual Camera Producer";
  std::vector<std::string> urls;
};

struct Scenario {
  TransportLayerConfig tl;
  std::vector<InterfaceConfig> interfaces;
  nlohmann::json faults = nlohmann::json::array();

  static Scenario defaults();
  static Scenario from_json(const nlohmann::json& j);
  // The scenario of the environment; defaults() when the variable is not set.
  static Scenario from_environment();
};

// One interface or device of a scenario's "interfaces" list; index is its place in that list.
InterfaceConfig interface_from_json(const nlohmann::json& j, size_t index);
DeviceConfig device_from_json(const nlohmann::json& j, const InterfaceConfig& itf, size_t index);

uint32_t parse_ipv4(const std::string& text);
uint64_t parse_mac(const std::string& text);

}  // namespace virtcam
