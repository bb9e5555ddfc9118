/*
 * Turns JSON into the Scenario that describes the simulated transport layer, its interfaces and
 * their devices. from_environment chooses the text, from_json reads the top level, and
 * interface_from_json and device_from_json fill in each level below, deriving missing values from
 * the parent and the position in the list. An interface must therefore be complete up to its
 * subnets before its devices are read. Malformed JSON and wrong value types surface as nlohmann
 * exceptions, which only from_environment converts into a GenTL error; other callers of these
 * functions receive them as they are.
 */
#include "scenario.h"
#include "settings_file.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gc_error.h"

namespace virtcam {

namespace {

// An empty array in the JSON counts as given and replaces the fallback. A value that is not an
// array of strings throws.
std::vector<std::string> strings(const nlohmann::json& j, const char* key, std::vector<std::string> fallback) {
  if (!j.contains(key)) return fallback;
  return j.at(key).get<std::vector<std::string>>();
}

}  // namespace

// The index counts devices within one interface and serves only for defaults. The first device
// without a serial gets "10000001", and on interface GEV0 its id becomes "GEV0-10000001"; the
// serial has to be read first because the id is built from it.
DeviceConfig device_from_json(const nlohmann::json& j, const InterfaceConfig& itf, size_t index) {
  DeviceConfig d;
  d.tl_type = itf.type;
  d.serial = j.value("serial", std::to_string(10000000 + index + 1));
  d.id = j.value("id", itf.id + "-" + d.serial);
  d.vendor = j.value("vendor", d.vendor);
  d.model = j.value("model", itf.type == "GEV" ? std::string("VirtCam GEV") : std::string("VirtCam U3V"));
  d.version = j.value("version", d.version);
  d.user_name = j.value("user_name", d.user_name);
  d.firmware = j.value("firmware", d.firmware);
  if (itf.type == "GEV") {
    const uint32_t base = itf.subnets.empty() ? parse_ipv4("192.168.10.1") : itf.subnets.front().ip;
    d.ip = j.contains("ip") ? parse_ipv4(j.at("ip").get<std::string>())
                            : (base & 0xFFFFFF00u) | static_cast<uint32_t>(100 + index);
    d.subnet_mask = j.contains("subnet_mask") ? parse_ipv4(j.at("subnet_mask").get<std::string>())
                                              : (itf.subnets.empty() ? 0xFFFFFF00u : itf.subnets.front().mask);
    d.gateway = j.contains("gateway") ? parse_ipv4(j.at("gateway").get<std::string>()) : 0;
    d.mac = j.contains("mac") ? parse_mac(j.at("mac").get<std::string>()) : 0x00A0B1000000ULL + index + 1;
  }
  d.sensor_width = j.value("sensor_width", d.sensor_width);
  d.sensor_height = j.value("sensor_height", d.sensor_height);
  // A default width shrinks to fit a smaller configured sensor, whereas an explicit width larger
  // than the sensor enlarges the sensor two lines below. With sensor_width 320, leaving out width
  // gives at most 320, while width 640 raises the sensor to 640. Either way the image never
  // exceeds the sensor; height follows the same rule.
  d.width = j.value("width", std::min(d.width, d.sensor_width));
  d.height = j.value("height", std::min(d.height, d.sensor_height));
  d.sensor_width = std::max(d.sensor_width, d.width);
  d.sensor_height = std::max(d.sensor_height, d.height);
  d.pixel_format = j.value("pixel_format", d.pixel_format);
  d.pixel_formats = strings(j, "pixel_formats", {});
  d.frame_rate = j.value("frame_rate", d.frame_rate);
  d.x_padding = j.value("x_padding", d.x_padding);
  d.chunks = j.value("chunks", d.chunks);
  d.incomplete_every = j.value("incomplete_every", d.incomplete_every);
  d.requires_acquisition_start = j.value("requires_acquisition_start", d.requires_acquisition_start);
  d.keep_settings = j.value("keep_settings", d.keep_settings);
  if (j.contains("defines_payload_size")) d.defines_payload_size = j.at("defines_payload_size").get<bool>();
  d.buf_announce_min = j.value("buf_announce_min", d.buf_announce_min);
  d.data_streams = j.value("data_streams", d.data_streams);
  d.timestamp_frequency = j.value("timestamp_frequency", d.timestamp_frequency);
  d.lost_after_frames = j.value("lost_after_frames", d.lost_after_frames);
  d.lost_after_ms = j.value("lost_after_ms", d.lost_after_ms);
  d.appear_at_ms = j.value("appear_at_ms", d.appear_at_ms);
  d.disappear_at_ms = j.value("disappear_at_ms", d.disappear_at_ms);
  // The words are those Port::install_document accepts. They are not checked here, so an unknown
  // one is refused only when a document is installed with it.
  d.camera_urls = strings(j, "camera_urls", {"file", "zip_schema", "xml"});
  d.device_urls = strings(j, "device_urls", {"xml"});
  return d;
}

InterfaceConfig interface_from_json(const nlohmann::json& j, size_t index) {
  InterfaceConfig i;
  i.type = j.value("type", std::string("GEV"));
  i.id = j.value("id", i.type + std::to_string(index));
  i.display_name = j.value("display_name", "VirtCam " + i.type + " interface " + std::to_string(index));
  i.mtu = j.value("mtu", i.type == "GEV" ? 1500u : 0u);
  i.mac = j.contains("mac") ? parse_mac(j.at("mac").get<std::string>()) : 0x00A0B1FF0000ULL + index;
  if (j.contains("subnets")) {
    for (const auto& s : j.at("subnets"))
      i.subnets.push_back({parse_ipv4(s.at("ip").get<std::string>()), parse_ipv4(s.value("mask", "255.255.255.0"))});
  } else if (i.type == "GEV") {
    i.subnets.push_back({parse_ipv4("192.168.10.1") + (static_cast<uint32_t>(index) << 8), 0xFFFFFF00u});
  }
  i.appear_at_ms = j.value("appear_at_ms", i.appear_at_ms);
  i.disappear_at_ms = j.value("disappear_at_ms", i.disappear_at_ms);
  i.urls = strings(j, "urls", {"ZIP_UPPER"});
  i.device_selector_max = j.value("device_selector_max", i.device_selector_max);
  if (j.contains("devices")) {
    size_t n = 0;
    // Comes after type, id and subnets are set, since device_from_json takes its defaults from
    // them.
    for (const auto& d : j.at("devices")) i.devices.push_back(device_from_json(d, i, n++));
  }
  return i;
}

uint32_t parse_ipv4(const std::string& text) {
  unsigned a, b, c, d;
  // The count is tested first, so numbers that sscanf did not fill are never compared.
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
    fail(GenTL::GC_ERR_INVALID_PARAMETER, "Bad IPv4 address '" + text + "'");
  return (a << 24) | (b << 16) | (c << 8) | d;
}

uint64_t parse_mac(const std::string& text) {
  unsigned v[6];
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
    fail(GenTL::GC_ERR_INVALID_PARAMETER, "Bad MAC address '" + text + "'");
  uint64_t mac = 0;
  // The first group ends up highest: 00:A0:B1:00:00:01 gives 0x00A0B1000001. Only the low 8 bits
  // of a group are kept.
  for (unsigned x : v) mac = (mac << 8) | (x & 0xFF);
  return mac;
}

// Goes through from_json so that the built-in topology gets the same derived values as a user's.
// from_json in turn calls this when no interfaces are given; the "interfaces" key in this text is
// what ends that recursion.
Scenario Scenario::defaults() {
  return from_json(nlohmann::json::parse(R"({"default_topology_off": true,
    "interfaces": [
      {"id": "GEV0", "type": "GEV", "display_name": "VirtCam GigE Vision interface",
       "devices": [
         {"serial": "31000001", "model": "VirtCam GEV 1000", "user_name": "left"},
         {"serial": "31000002", "model": "VirtCam GEV 1000", "user_name": "right"}]},
      {"id": "U3V0", "type": "U3V", "display_name": "VirtCam USB3 Vision interface",
       "devices": [
         {"serial": "32000001", "model": "VirtCam U3V 2000"}]}
    ]})"));
}

Scenario Scenario::from_json(const nlohmann::json& j) {
  Scenario s;
  if (j.contains("transport_layer")) {
    const auto& t = j.at("transport_layer");
    s.tl.id = t.value("id", s.tl.id);
    s.tl.vendor = t.value("vendor", s.tl.vendor);
    s.tl.model = t.value("model", s.tl.model);
    s.tl.version = t.value("version", s.tl.version);
    s.tl.name = t.value("name", s.tl.name);
    s.tl.display_name = t.value("display_name", s.tl.display_name);
  }
  s.tl.urls = j.contains("transport_layer") ? strings(j.at("transport_layer"), "urls", {"xml_schema"})
                                            : std::vector<std::string>{"xml_schema"};
  // An empty "interfaces" array yields a world without interfaces. If the key is absent, the
  // built-in topology is used unless "default_topology_off" exists; its value is not looked at.
  if (j.contains("interfaces")) {
    size_t n = 0;
    for (const auto& i : j.at("interfaces")) s.interfaces.push_back(interface_from_json(i, n++));
  } else if (!j.contains("default_topology_off")) {
    s.interfaces = defaults().interfaces;
  }
  if (j.contains("faults")) s.faults = j.at("faults");
  // A camera keeps its settings while it is powered: "keep_settings" at the top
  // keeps every camera's, "reset_settings" powers them off first.
  const bool keep_all = j.value("keep_settings", false);
  for (auto& itf : s.interfaces)
    for (auto& d : itf.devices) {
      // The top-level switch can only add: a device that says false still keeps its settings when
      // keep_all is true. Running after the interfaces are chosen, the loop covers the built-in
      // topology too. Settings are forgotten by serial, and only for devices that keep them.
      d.keep_settings = d.keep_settings || keep_all;
      if (d.keep_settings && j.value("reset_settings", false)) forget_settings(d.serial);
    }
  return s;
}

namespace {

// Asks the dynamic linker which loaded file contains this very function, which gives the
// producer's own file name instead of the host program's when it is built as a shared library. The
// result is empty if the lookup fails.
std::string own_file_name() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&own_file_name), &info) || !info.dli_fname) return {};
  const std::string path = info.dli_fname;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Scenario Scenario::from_environment() {
  const char* value = std::getenv(kScenarioVariable);
  if (!value || !*value) return defaults();
  std::string text = value;
  // An opening brace as the very first character marks inline JSON; anything else, including JSON
  // with leading blanks, is taken as a file path.
  if (text.front() != '{') {
    std::ifstream in(text);
    if (!in) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Cannot read scenario file '" + text + "'");
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  try {
    auto j = nlohmann::json::parse(text);
    // One scenario text can describe several producer files: "by_file" maps a
    // file name (without folder) to the scenario of that file.
    if (j.contains("by_file")) {
      const auto& by_file = j.at("by_file");
      const std::string own = own_file_name();
      // A file that is not listed falls through to the outer object, so top-level keys beside
      // "by_file" act as its scenario, and without "interfaces" there it gets the built-in
      // topology.
      if (by_file.contains(own)) return from_json(by_file.at(own));
    }
    return from_json(j);
  } catch (const nlohmann::json::exception& e) {
    fail(GenTL::GC_ERR_INVALID_PARAMETER, std::string("Bad scenario: ") + e.what());
  }
}

}  // namespace virtcam
