// A module's port: its register space, the URLs of its GenICam document and the
// port information items. Subclasses give registers their side effects.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "info_value.h"
#include "register_space.h"

namespace virtcam {

struct PortIdentity {
  std::string id;
  std::string vendor = "OVK";
  std::string model;
  std::string tl_type;
  std::string module;  // "TL", "Interface", "Device", "RemoteDevice"
  std::string port_name;
  std::string version = "1.0";
};

class Port {
 public:
  virtual ~Port() = default;

  void read(uint64_t address, void* buffer, size_t* size);
  void write(uint64_t address, const void* buffer, size_t* size);

  InfoValue port_info(GenTL::PORT_INFO_CMD command) const;
  uint32_t num_urls() const { return static_cast<uint32_t>(urls_.size()); }
  InfoValue url_info(uint32_t index, GenTL::URL_INFO_CMD command) const;
  std::string url_list() const;  // NUL-separated, ending in two NULs

 protected:
  // Maps the document and its zip archive and lists URLs for the given tokens:
  // file, xml, xml_schema, XML_UPPER, zip, zip_schema, ZIP_UPPER, bad_address, http.
  void install_document(std::string_view base_name, const std::vector<std::string>& tokens);

  // Hooks, run with port_mutex_ held.
  virtual void before_read(uint64_t /*address*/, size_t /*size*/) {}
  virtual void check_write(uint64_t /*address*/, const uint8_t* /*data*/, size_t /*size*/) {}
  virtual void after_write(uint64_t /*address*/, size_t /*size*/) {}
  // Runs after port_mutex_ is released, for effects that reach other modules.
  virtual void after_unlock() {}
  virtual void check_port_access() {}

  mutable std::mutex port_mutex_;
  RegisterSpace regs_;
  PortIdentity identity_;

 private:
  struct Url {
    std::string text;
    std::string file_name;
    uint64_t address = 0;
    uint64_t size = 0;
    int32_t scheme = GenTL::URL_SCHEME_LOCAL;
    int32_t schema_major = 1;
    int32_t schema_minor = 1;
  };
  std::vector<Url> urls_;
};

inline constexpr uint64_t kXmlAddress = 0x10000000;
inline constexpr uint64_t kZipAddress = 0x18000000;

}  // namespace virtcam
