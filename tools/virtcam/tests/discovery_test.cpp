/*
 * Drives the producer through its C interface the way a consumer would, from the transport layer
 * down to the remote device's port. Each test loads its own Producer and opens a Session on it,
 * with either the session's default scenario or a JSON text given in the test. The tests cover the
 * size query protocol, listing and opening, refused handles, the documents that modules serve, and
 * the interface's selector registers. Expected values come straight from the scenario text, so a
 * change there needs a change in the checks.
 */
#include <algorithm>

#include "producer.h"

using namespace vctest;

namespace {

// Serials, addresses, masks and the MTU reappear as literals in two tests below. The second
// interface has one device and the first has two, so a mixed-up list shows.
std::string scenario_two_interfaces() {
  return R"({"interfaces": [
    {"id": "gev0", "type": "GEV", "display_name": "GigE adapter", "mtu": 9000,
     "subnets": [{"ip": "192.168.5.1", "mask": "255.255.255.0"}, {"ip": "10.0.0.1", "mask": "255.0.0.0"}],
     "devices": [{"serial": "A1", "model": "Cam A", "user_name": "first", "ip": "192.168.5.20", "mac": "00:11:22:33:44:55"},
                 {"serial": "B2", "model": "Cam B", "ip": "192.168.5.21"}]},
    {"id": "u3v0", "type": "U3V", "devices": [{"serial": "C3", "model": "Cam C", "version": "2.1"}]}]})";
}

// Reads a module's document through its URL list, as a consumer does.
std::vector<std::string> url_list(Producer& p, PORT_HANDLE port) {
  // The port returns all URLs in one block, each ended by a zero byte.
  std::string raw = read_id([&](char* b, size_t* s) { return p.GCGetPortURL(port, b, s); });
  std::vector<std::string> urls;
  size_t pos = 0;
  // An empty entry ends the list: "a\0b\0\0" yields "a" and "b". A last entry without its zero
  // runs to the end of the block.
  while (pos < raw.size() && raw[pos]) {
    size_t end = raw.find('\0', pos);
    if (end == std::string::npos) end = raw.size();
    urls.push_back(raw.substr(pos, end - pos));
    pos = end + 1;
  }
  return urls;
}

// Splits "local:name;address;length", both numbers in hex without a prefix: ";10000000;1A2" reads
// 418 bytes at 0x10000000. The URL must hold both semicolons.
std::string read_local(Producer& p, PORT_HANDLE port, const std::string& url) {
  const size_t semi1 = url.find(';'), semi2 = url.find(';', semi1 + 1);
  const uint64_t address = std::stoull(url.substr(semi1 + 1, semi2 - semi1 - 1), nullptr, 16);
  const uint64_t length = std::stoull(url.substr(semi2 + 1), nullptr, 16);
  std::string bytes(length, '\0');
  size_t size = length;
  EXPECT_EQ(p.GCReadPort(port, address, bytes.data(), &size), GC_ERR_SUCCESS) << url;
  return bytes;
}

}  // namespace

TEST(VirtcamDiscovery, TransportLayerInformationAndTheSizeProtocol) {
  Producer p;
  Session s(p);
  const auto tl_string = [&](TL_INFO_CMD cmd) {
    return read_string([&](INFO_DATATYPE* t, void* b, size_t* n) { return p.TLGetInfo(s.tl, cmd, t, b, n); });
  };
  EXPECT_EQ(tl_string(TL_INFO_VENDOR), "OVK");
  // The producer reports "Mixed" for interfaces of different types and also for a world without
  // any.
  EXPECT_EQ(tl_string(TL_INFO_TLTYPE), "Mixed");
  EXPECT_NE(tl_string(TL_INFO_PATHNAME).find("ovk-virtcam.cti"), std::string::npos);
  EXPECT_EQ(read_value<uint32_t>([&](INFO_DATATYPE* t, void* b, size_t* n) {
              return p.TLGetInfo(s.tl, TL_INFO_GENTL_VER_MAJOR, t, b, n);
            }, INFO_DATATYPE_UINT32),
            1u);
  EXPECT_EQ(read_value<int32_t>([&](INFO_DATATYPE* t, void* b, size_t* n) {
              return p.TLGetInfo(s.tl, TL_INFO_CHAR_ENCODING, t, b, n);
            }, INFO_DATATYPE_INT32),
            TL_CHAR_ENCODING_ASCII);

  // A buffer one byte short is refused and told the size it needs.
  INFO_DATATYPE type = 0;
  // A null buffer asks only for the size: three letters of "OVK" and the terminating zero make 4.
  size_t size = 0;
  ASSERT_EQ(p.TLGetInfo(s.tl, TL_INFO_VENDOR, &type, nullptr, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, 4u);
  char small[3];
  size_t small_size = sizeof small;
  EXPECT_EQ(p.TLGetInfo(s.tl, TL_INFO_VENDOR, &type, small, &small_size), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(small_size, 4u);
  // Without a size pointer there is nowhere to report the length, so the call is refused even
  // though the buffer is null too.
  EXPECT_EQ(p.TLGetInfo(s.tl, TL_INFO_VENDOR, &type, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
  // 555 is no known command and ends in the default branch of library_info().
  EXPECT_EQ(p.TLGetInfo(s.tl, 555, &type, nullptr, &size), GC_ERR_INVALID_PARAMETER);
}

TEST(VirtcamDiscovery, InterfacesAndDevicesOfTheScenario) {
  Producer p;
  Session s(p, scenario_two_interfaces());
  uint32_t n = 0;
  // The list is filled by the update; the count and the ids below are read from it.
  ASSERT_EQ(p.TLUpdateInterfaceList(s.tl, nullptr, 1000), GC_ERR_SUCCESS);
  ASSERT_EQ(p.TLGetNumInterfaces(s.tl, &n), GC_ERR_SUCCESS);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(s.interface_id(0), "gev0");
  EXPECT_EQ(s.interface_id(1), "u3v0");
  size_t size = 0;
  // Two interfaces have indices 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(p.TLGetInterfaceID(s.tl, 2, nullptr, &size), GC_ERR_INVALID_INDEX);
  // Asked by id while the interface is still closed.
  EXPECT_EQ(read_string([&](INFO_DATATYPE* t, void* b, size_t* sz) {
              return p.TLGetInterfaceInfo(s.tl, "u3v0", INTERFACE_INFO_TLTYPE, t, b, sz);
            }),
            "U3V");

  s.open_interface(0);
  EXPECT_EQ(read_string([&](INFO_DATATYPE* t, void* b, size_t* sz) {
              return p.IFGetInfo(s.itf, INTERFACE_INFO_DISPLAYNAME, t, b, sz);
            }),
            "GigE adapter");
  IF_HANDLE again = nullptr;
  // "gev0" is listed but already open, while "nope" fails the earlier check for a listed id, hence
  // the two different errors.
  EXPECT_EQ(p.TLOpenInterface(s.tl, "gev0", &again), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(p.TLOpenInterface(s.tl, "nope", &again), GC_ERR_INVALID_ID);

  ASSERT_EQ(p.IFUpdateDeviceList(s.itf, nullptr, 1000), GC_ERR_SUCCESS);
  ASSERT_EQ(p.IFGetNumDevices(s.itf, &n), GC_ERR_SUCCESS);
  ASSERT_EQ(n, 2u);
  const std::string id = s.device_id(0);
  const auto dev_string = [&](DEVICE_INFO_CMD cmd) {
    return read_string(
        [&](INFO_DATATYPE* t, void* b, size_t* sz) { return p.IFGetDeviceInfo(s.itf, id.c_str(), cmd, t, b, sz); });
  };
  EXPECT_EQ(dev_string(DEVICE_INFO_SERIAL_NUMBER), "A1");
  EXPECT_EQ(dev_string(DEVICE_INFO_MODEL), "Cam A");
  EXPECT_EQ(dev_string(DEVICE_INFO_USER_DEFINED_NAME), "first");
  EXPECT_EQ(dev_string(DEVICE_INFO_TLTYPE), "GEV");
  // A lambda, because the status is read again after the device has been opened and must then have
  // changed.
  const auto status = [&] {
    return read_value<int32_t>([&](INFO_DATATYPE* t, void* b, size_t* sz) {
      return p.IFGetDeviceInfo(s.itf, id.c_str(), DEVICE_INFO_ACCESS_STATUS, t, b, sz);
    }, INFO_DATATYPE_INT32);
  };
  EXPECT_EQ(status(), DEVICE_ACCESS_STATUS_READWRITE);

  // Exclusive open: a second open of the same camera is refused until the first closes.
  s.open_device(0);
  EXPECT_EQ(status(), DEVICE_ACCESS_STATUS_OPEN_READWRITE);
  DEV_HANDLE second = nullptr;
  EXPECT_EQ(p.IFOpenDevice(s.itf, id.c_str(), DEVICE_ACCESS_EXCLUSIVE, &second), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(p.DevClose(s.dev), GC_ERR_SUCCESS);
  // The first close made the handle invalid, so closing twice is an error and not a silent
  // success.
  EXPECT_EQ(p.DevClose(s.dev), GC_ERR_INVALID_HANDLE);
  // Opening succeeds again with the same id, so the close released the camera.
  ASSERT_EQ(p.IFOpenDevice(s.itf, id.c_str(), DEVICE_ACCESS_EXCLUSIVE, &second), GC_ERR_SUCCESS);
  IF_HANDLE parent = nullptr;
  EXPECT_EQ(p.DevGetParentIF(second, &parent), GC_ERR_SUCCESS);
  // The parent is the very handle the consumer opened, not a new one for the same interface.
  EXPECT_EQ(parent, s.itf);
}

TEST(VirtcamDiscovery, WrongAndClosedHandlesAreRefused) {
  Producer p;
  Session s(p);
  s.open_stream();
  // Its address serves as a handle that the producer never gave out. The calls must reject it with
  // an error code.
  int junk = 0;
  uint32_t n = 0;
  size_t size = 4;
  EXPECT_EQ(p.IFGetNumDevices(&junk, &n), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.IFGetNumDevices(nullptr, &n), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.IFGetNumDevices(s.tl, &n), GC_ERR_INVALID_HANDLE);  // a handle of another kind
  EXPECT_EQ(p.DSQueueBuffer(s.ds, &junk), GC_ERR_INVALID_HANDLE);
  // The stream handle is open and valid, yet it is refused as a port.
  EXPECT_EQ(p.GCReadPort(s.ds, 0, &n, &size), GC_ERR_INVALID_HANDLE);

  // Closing the interface closes its open device and stream with it.
  ASSERT_EQ(p.IFClose(s.itf), GC_ERR_SUCCESS);
  // One handle each for the device, its stream and the remote port: all of them must have become
  // invalid with the interface.
  EXPECT_EQ(p.DevGetNumDataStreams(s.dev, &n), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.DSStartAcquisition(s.ds, 0, GENTL_INFINITE), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.GCReadPort(s.remote, reg::kWidth, &n, &size), GC_ERR_INVALID_HANDLE);
  // And the interface can be opened again.
  s.itf = nullptr;
  // Works only if the close also cleared the open mark in the transport layer; otherwise the
  // answer would be GC_ERR_RESOURCE_IN_USE.
  s.open_interface(0);
}

TEST(VirtcamDiscovery, EveryModuleServesItsDocumentByEveryUrlKind) {
  Producer p;
  // Each word in a "urls" list asks for one kind of URL. The table of modules below expects them
  // in the same order, so the two must be edited together.
  Session s(p, R"({"transport_layer": {"urls": ["bad_address", "xml_schema"]},
    "interfaces": [{"id": "g", "type": "GEV", "urls": ["ZIP_UPPER", "xml"],
      "devices": [{"serial": "1", "camera_urls": ["file", "zip_schema", "XML_UPPER", "http"], "device_urls": ["zip"]}]}]})");
  s.open_device();
  struct Module {
    PORT_HANDLE port;
    const char* port_name;
    std::vector<std::string> expected_prefixes;
  };
  // The prefixes fix scheme spelling, file name and address but leave the length open, so
  // documents may grow. XML is expected at 10000000 and zip at 18000000; 7F000000 belongs to
  // "bad_address".
  const Module modules[] = {
      {s.tl, "TLPort", {"local:virtcam_tl.xml;7F000000;", "local:virtcam_tl.xml;10000000;"}},
      {s.itf, "IFPort", {"LOCAL:virtcam_interface_gev.zip;18000000;", "local:virtcam_interface_gev.xml;"}},
      {s.dev, "DevicePort", {"local:virtcam_device.zip;"}},
      {s.remote, "Device",
       {"file:///", "Local:virtcam_camera.zip;18000000;", "LOCAL:virtcam_camera.xml;10000000;", "http://"}},
  };
  for (const auto& m : modules) {
    EXPECT_EQ(read_string([&](INFO_DATATYPE* t, void* b, size_t* n) {
                return p.GCGetPortInfo(m.port, PORT_INFO_PORTNAME, t, b, n);
              }),
              m.port_name);
    const auto urls = url_list(p, m.port);
    // An assertion and not an expectation, since the loop below indexes expected_prefixes with the
    // positions of urls.
    ASSERT_EQ(urls.size(), m.expected_prefixes.size()) << m.port_name;
    uint32_t count = 0;
    ASSERT_EQ(p.GCGetNumPortURLs(m.port, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, urls.size());
    for (size_t i = 0; i < urls.size(); ++i) {
      // rfind() with position 0 matches only at the start, so this tests for a prefix.
      EXPECT_EQ(urls[i].rfind(m.expected_prefixes[i], 0), 0u) << urls[i];
      EXPECT_EQ(read_string([&](INFO_DATATYPE* t, void* b, size_t* n) {
                  return p.GCGetPortURLInfo(m.port, static_cast<uint32_t>(i), URL_INFO_URL, t, b, n);
                }),
                urls[i]);
      // The scheme appears in three spellings. The file and http URLs have had their checks by now
      // and are not read through the port.
      const bool local = urls[i].rfind("local:", 0) == 0 || urls[i].rfind("LOCAL:", 0) == 0 ||
                         urls[i].rfind("Local:", 0) == 0;
      if (!local) continue;
      // This URL is meant to point nowhere: the read has to fail with an address error instead of
      // returning bytes.
      if (urls[i].find(";7F000000;") != std::string::npos) {
        std::string bytes(16, '\0');
        size_t size = bytes.size();
        EXPECT_EQ(p.GCReadPort(m.port, 0x7F000000, bytes.data(), &size), GC_ERR_INVALID_ADDRESS);
        continue;
      }
      // Anything from '?' on is no part of the address or length.
      std::string url = urls[i].substr(0, urls[i].find('?'));
      const std::string bytes = read_local(p, m.port, url);
      // Zip archives begin with "PK", XML documents with their declaration, so the content is
      // matched against the extension in the URL.
      if (url.find(".zip;") != std::string::npos) EXPECT_EQ(bytes.substr(0, 2), "PK") << url;
      else EXPECT_EQ(bytes.rfind("<?xml", 0), 0u) << url;
    }
    // Checks only that the first URL has a schema version of type int32 that is not negative.
    EXPECT_EQ(read_value<int32_t>([&](INFO_DATATYPE* t, void* b, size_t* n) {
                return p.GCGetPortURLInfo(m.port, 0, URL_INFO_SCHEMA_VER_MAJOR, t, b, n);
              }, INFO_DATATYPE_INT32) >= 0,
              true);
  }
  // The documents are read-only.
  char byte = 'x';
  // A single byte at the start of the XML document is enough to be refused.
  size_t one = 1;
  EXPECT_EQ(p.GCWritePort(s.remote, 0x10000000, &byte, &one), GC_ERR_ACCESS_DENIED);
}

TEST(VirtcamDiscovery, GigEInterfaceRegistersFollowTheDeviceSelector) {
  Producer p;
  Session s(p, scenario_two_interfaces());
  s.open_interface(0);
  const auto read32 = [&](uint64_t a) {
    uint32_t v = 0;
    size_t n = 4;
    EXPECT_EQ(p.GCReadPort(s.itf, a, &v, &n), GC_ERR_SUCCESS);
    return v;
  };
  // Returns the error code instead of checking it, because some of the writes below must fail.
  const auto write32 = [&](uint64_t a, uint32_t v) {
    size_t n = 4;
    return p.GCWritePort(s.itf, a, &v, &n);
  };
  // Reads the whole 64-byte field; the text ends at its first zero byte.
  const auto read_text = [&](uint64_t a) {
    char text[64] = {};
    size_t n = sizeof text;
    EXPECT_EQ(p.GCReadPort(s.itf, a, text, &n), GC_ERR_SUCCESS);
    return std::string(text);
  };
  EXPECT_EQ(read32(0x008C), 1u);  // DeviceSelector maximum: two devices
  // Nothing has been written to the selector yet, so the registers show device 0.
  EXPECT_EQ(read_text(0x01C0), "A1");
  EXPECT_EQ(read32(0x0288), (192u << 24) | (168u << 16) | (5u << 8) | 20u);
  uint64_t mac = 0;
  size_t n = 8;
  ASSERT_EQ(p.GCReadPort(s.itf, 0x0298, &mac, &n), GC_ERR_SUCCESS);
  // The MAC follows the same order, with the first pair of the text on top.
  EXPECT_EQ(mac, 0x001122334455ull);
  // Selecting device 1 must switch serial and model together.
  ASSERT_EQ(write32(0x0088, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(read_text(0x01C0), "B2");
  EXPECT_EQ(read_text(0x0180), "Cam B");
  // The maximum is 1, so index 2 is refused at the write.
  EXPECT_EQ(write32(0x0088, 2), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(read32(0x02A0), 9000u);  // MTU
  EXPECT_EQ(read32(0x02A8), 1u);     // two subnets
  ASSERT_EQ(write32(0x02A4, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(read32(0x02AC), 10u << 24 | 1u);
  EXPECT_EQ(read32(0x02B0), 0xFF000000u);
  // The serial field can be read but not written.
  EXPECT_EQ(write32(0x01C0, 7), GC_ERR_ACCESS_DENIED);
}
