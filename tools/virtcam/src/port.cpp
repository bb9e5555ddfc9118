/*
 * Serves a module's register port and describes its GenICam document. Reads and writes check their
 * arguments and the port access first, then go through regs_ under port_mutex_, where virtual
 * hooks let a subclass refresh, refuse or react to values. install_document maps the document into
 * that same register space and fills urls_, which url_info and url_list report, so a local URL is
 * followed by reading this port at the address it names. Both urls_ and identity_ are read without
 * the lock, so they must be settled before other threads query the port.
 */
#include "port.h"

#include <cstdio>

#include "documents.h"
#include "gc_error.h"

namespace virtcam {

// A NULL buffer is accepted only with a size of 0. *size stays as passed, because a read delivers
// the whole range or throws.
void Port::read(uint64_t address, void* buffer, size_t* size) {
  if (!size) fail(GenTL::GC_ERR_INVALID_PARAMETER, "piSize is NULL");
  if (!buffer && *size) fail(GenTL::GC_ERR_INVALID_PARAMETER, "pBuffer is NULL");
  check_port_access();
  std::lock_guard lock(port_mutex_);
  // Runs under the same lock as the copy, so registers a subclass refreshes here are the ones the
  // caller gets.
  before_read(address, *size);
  regs_.read(address, buffer, *size);
}

void Port::write(uint64_t address, const void* buffer, size_t* size) {
  if (!size) fail(GenTL::GC_ERR_INVALID_PARAMETER, "piSize is NULL");
  if (!buffer && *size) fail(GenTL::GC_ERR_INVALID_PARAMETER, "pBuffer is NULL");
  check_port_access();
  {
    std::lock_guard lock(port_mutex_);
    // Checked ahead of the hook so that check_write sees only ranges inside one region. It also
    // refuses a 0-byte write at an unmapped address, which regs_.write would let pass.
    if (!regs_.contains(address, *size))
      fail(GenTL::GC_ERR_INVALID_ADDRESS, "No register at address " + std::to_string(address));
    // A throw here leaves the registers unchanged and skips both later hooks. port_mutex_ is not
    // recursive, so hooks that run under it must use regs_ and not call read or write on this
    // port.
    check_write(address, static_cast<const uint8_t*>(buffer), *size);
    regs_.write(address, buffer, *size);
    after_write(address, *size);
  }
  // Waits for the lock to be released, so that two ports whose effects reach each other do not
  // each hold their own mutex while waiting for the other's.
  after_unlock();
}

InfoValue Port::port_info(GenTL::PORT_INFO_CMD command) const {
  switch (command) {
    case GenTL::PORT_INFO_ID: return info_string(identity_.id);
    case GenTL::PORT_INFO_VENDOR: return info_string(identity_.vendor);
    case GenTL::PORT_INFO_MODEL: return info_string(identity_.model);
    case GenTL::PORT_INFO_TLTYPE: return info_string(identity_.tl_type);
    case GenTL::PORT_INFO_MODULE: return info_string(identity_.module);
    case GenTL::PORT_INFO_LITTLE_ENDIAN: return info_value<uint8_t>(GenTL::INFO_DATATYPE_BOOL8, 1);
    case GenTL::PORT_INFO_BIG_ENDIAN: return info_value<uint8_t>(GenTL::INFO_DATATYPE_BOOL8, 0);
    // The access answers are constants that do not consult check_port_access, so a port that
    // currently refuses access still reports itself readable and writable.
    case GenTL::PORT_INFO_ACCESS_READ: return info_value<uint8_t>(GenTL::INFO_DATATYPE_BOOL8, 1);
    case GenTL::PORT_INFO_ACCESS_WRITE: return info_value<uint8_t>(GenTL::INFO_DATATYPE_BOOL8, 1);
    case GenTL::PORT_INFO_ACCESS_NA: return info_value<uint8_t>(GenTL::INFO_DATATYPE_BOOL8, 0);
    case GenTL::PORT_INFO_ACCESS_NI: return info_value<uint8_t>(GenTL::INFO_DATATYPE_BOOL8, 0);
    case GenTL::PORT_INFO_VERSION: return info_string(identity_.version);
    case GenTL::PORT_INFO_PORTNAME: return info_string(identity_.port_name);
    default: fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown port information command " + std::to_string(command));
  }
}

InfoValue Port::url_info(uint32_t index, GenTL::URL_INFO_CMD command) const {
  if (index >= urls_.size()) fail(GenTL::GC_ERR_INVALID_INDEX, "No URL with index " + std::to_string(index));
  const Url& u = urls_[index];
  switch (command) {
    case GenTL::URL_INFO_URL: return info_string(u.text);
    case GenTL::URL_INFO_SCHEMA_VER_MAJOR: return info_value<int32_t>(GenTL::INFO_DATATYPE_INT32, u.schema_major);
    case GenTL::URL_INFO_SCHEMA_VER_MINOR: return info_value<int32_t>(GenTL::INFO_DATATYPE_INT32, u.schema_minor);
    case GenTL::URL_INFO_FILE_VER_MAJOR: return info_value<int32_t>(GenTL::INFO_DATATYPE_INT32, 1);
    case GenTL::URL_INFO_FILE_VER_MINOR: return info_value<int32_t>(GenTL::INFO_DATATYPE_INT32, 0);
    case GenTL::URL_INFO_FILE_VER_SUBMINOR: return info_value<int32_t>(GenTL::INFO_DATATYPE_INT32, 0);
    case GenTL::URL_INFO_SCHEME: return info_value<int32_t>(GenTL::INFO_DATATYPE_INT32, u.scheme);
    case GenTL::URL_INFO_FILENAME: return info_string(u.file_name);
    // Address and size stay 0 for file and http URLs, which have no place in the register space.
    case GenTL::URL_INFO_FILE_REGISTER_ADDRESS: return info_value<uint64_t>(GenTL::INFO_DATATYPE_UINT64, u.address);
    case GenTL::URL_INFO_FILE_SIZE: return info_value<uint64_t>(GenTL::INFO_DATATYPE_UINT64, u.size);
    default: fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown URL information command " + std::to_string(command));
  }
}

std::string Port::url_list() const {
  std::string list;
  for (const auto& u : urls_) {
    list += u.text;
    list.push_back('\0');
  }
  list.push_back('\0');
  // Entries "a" and "b" give a, NUL, b, NUL, NUL. With no entries the loop adds nothing, so one
  // more NUL is needed to keep the double ending.
  if (urls_.empty()) list.push_back('\0');
  return list;
}

void Port::install_document(std::string_view base_name, const std::vector<std::string>& tokens) {
  const std::string xml_name = std::string(base_name) + ".xml";
  const std::string zip_name = std::string(base_name) + ".zip";
  const EmbeddedFile* xml = find_embedded(xml_name);
  const EmbeddedFile* zip = find_embedded(zip_name);
  // Both forms must be built in whatever the tokens ask for, because both are mapped.
  if (!xml || !zip) fail(GenTL::GC_ERR_ERROR, "Document " + xml_name + " is not built in");
  // The two bases lie 0x08000000 bytes apart, so a larger XML file would overlap the archive's
  // region. Calling this again replaces both regions but appends to urls_.
  regs_.map(kXmlAddress, std::vector<uint8_t>(xml->data, xml->data + xml->size), false);
  regs_.map(kZipAddress, std::vector<uint8_t>(zip->data, zip->data + zip->size), false);

  const auto local = [](const char* scheme, const std::string& name, uint64_t address, uint64_t size,
                        bool schema) {
    char text[256];
    // Address and size are written in hexadecimal without a prefix: 4660 bytes at kXmlAddress give
    // ";10000000;1234".
    std::snprintf(text, sizeof text, "%s:%s;%llX;%llX%s", scheme, name.c_str(), static_cast<unsigned long long>(address),
                  static_cast<unsigned long long>(size), schema ? "?SchemaVersion=1.1.0" : "");
    return std::string(text);
  };
  for (const auto& t : tokens) {
    Url u;
    if (t == "file") {
      u.scheme = GenTL::URL_SCHEME_FILE;
      u.file_name = xml_name;
      u.text = "file:///usr/share/ovk-virtcam/" + xml_name;
    } else if (t == "http") {
      u.scheme = GenTL::URL_SCHEME_HTTP;
      u.file_name = xml_name;
      u.text = "http://www.example.com/ovk-virtcam/" + xml_name;
    } else if (t == "xml" || t == "xml_schema" || t == "XML_UPPER") {
      u.file_name = xml_name;
      u.address = kXmlAddress;
      u.size = xml->size;
      u.text = local(t == "XML_UPPER" ? "LOCAL" : "local", xml_name, u.address, u.size, t == "xml_schema");
      // Without the SchemaVersion suffix the URL reports schema 0.0; xml_schema keeps the 1.1 that
      // Url starts with.
      if (t != "xml_schema") u.schema_major = u.schema_minor = 0;
    } else if (t == "zip" || t == "zip_schema" || t == "ZIP_UPPER") {
      u.file_name = zip_name;
      u.address = kZipAddress;
      u.size = zip->size;
      u.text = local(t == "ZIP_UPPER" ? "LOCAL" : (t == "zip_schema" ? "Local" : "local"), zip_name, u.address,
                     u.size, t == "zip_schema");
      if (t != "zip_schema") u.schema_major = u.schema_minor = 0;
    } else if (t == "bad_address") {
      // Points beyond every mapped region: reading it fails.
      u.file_name = xml_name;
      u.address = 0x7F000000;
      u.size = xml->size;
      u.text = local("local", xml_name, u.address, u.size, false);
    } else {
      fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown document URL kind '" + t + "'");
    }
    urls_.push_back(std::move(u));
  }
}

}  // namespace virtcam
