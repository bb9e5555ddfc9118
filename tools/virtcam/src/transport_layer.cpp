/*
 * Publishes the world's interfaces to a consumer, both through calls and through a register map
 * that mirrors the same list. An update copies the ids of the present interfaces into interfaces_;
 * counting, indexing and opening then work on that copy until the next update. The world itself is
 * guarded by lib.world_mutex, the registers by port_mutex_. Where both are held, port_mutex_ is
 * taken first, so code that holds world_mutex must not wait for port_mutex_.
 */
#include "transport_layer.h"

#include "interface.h"
#include "library.h"

namespace virtcam {

namespace {

constexpr uint64_t kRegTLID = 0x0000, kRegVendor = 0x0040, kRegModel = 0x0080, kRegVersion = 0x00C0;
constexpr uint64_t kRegTLType = 0x0100, kRegVerMajor = 0x0104, kRegVerMinor = 0x0108;
constexpr uint64_t kRegUpdateList = 0x0110, kRegSelector = 0x0114, kRegSelectorMax = 0x0118;
constexpr uint64_t kRegInterfaceID = 0x0140, kRegInterfaceType = 0x01C0, kRegListChanged = 0x01C4;
constexpr uint64_t kEventInterfaceListChanged = 0x4001;

// Interfaces that are not present count too. GEV alone gives "GEV", GEV with U3V gives "Mixed",
// and so does a world without interfaces.
std::string tl_type_of_world() {
  auto& lib = Library::get();
  std::lock_guard lock(lib.world_mutex);
  std::string type;
  for (const auto& itf : lib.interfaces) {
    if (type.empty()) type = itf->cfg.type;
    else if (type != itf->cfg.type) return "Mixed";
  }
  return type.empty() ? "Mixed" : type;
}

std::vector<std::string> present_interface_ids() {
  std::vector<std::string> ids;
  auto& lib = Library::get();
  std::lock_guard lock(lib.world_mutex);
  for (const auto& itf : lib.interfaces)
    if (itf->present) ids.push_back(itf->cfg.id);
  return ids;
}

}  // namespace

// The handle is added here and not in the constructor, because the table is given the shared
// pointer, which exists only after construction.
std::shared_ptr<TransportLayer> TransportLayer::create(const TransportLayerConfig& cfg) {
  auto tl = std::make_shared<TransportLayer>(cfg);
  HandleTable::instance().add(tl);
  return tl;
}

TransportLayer::TransportLayer(const TransportLayerConfig& cfg) : Object(Kind::TransportLayer), cfg_(cfg) {
  identity_ = {cfg.id, cfg.vendor, cfg.model, tl_type_of_world(), "TL", "TLPort", cfg.version};
  regs_.map(0, 0x200, true);
  regs_.set_string(kRegTLID, 64, cfg.id);
  regs_.set_string(kRegVendor, 64, cfg.vendor);
  regs_.set_string(kRegModel, 64, cfg.model);
  regs_.set_string(kRegVersion, 64, cfg.version);
  // 1 for GEV, 2 for U3V, 3 for anything else, such as "Mixed". Set once, from the type found at
  // construction.
  regs_.set_u32(kRegTLType, identity_.tl_type == "GEV" ? 1 : identity_.tl_type == "U3V" ? 2 : 3);
  regs_.set_u32(kRegVerMajor, 1);
  regs_.set_u32(kRegVerMinor, 5);
  install_document("virtcam_tl", cfg.urls);
  // Comes after regs_.map(), since it writes the selector registers.
  update_interface_list();
}

TransportLayer::~TransportLayer() = default;

// Needs only a configuration, so it can answer without a transport layer object. The type is
// worked out anew on each call, unlike the one kept in identity_.
InfoValue TransportLayer::library_info(const TransportLayerConfig& cfg, GenTL::TL_INFO_CMD command) {
  switch (command) {
    case GenTL::TL_INFO_ID: return info_string(cfg.id);
    case GenTL::TL_INFO_VENDOR: return info_string(cfg.vendor);
    case GenTL::TL_INFO_MODEL: return info_string(cfg.model);
    case GenTL::TL_INFO_VERSION: return info_string(cfg.version);
    case GenTL::TL_INFO_TLTYPE: return info_string(tl_type_of_world());
    case GenTL::TL_INFO_NAME: return info_string(cfg.name);
    case GenTL::TL_INFO_PATHNAME: return info_string(Library::get().path_name());
    case GenTL::TL_INFO_DISPLAYNAME: return info_string(cfg.display_name);
    case GenTL::TL_INFO_CHAR_ENCODING:
      return info_value<int32_t>(GenTL::INFO_DATATYPE_INT32, GenTL::TL_CHAR_ENCODING_ASCII);
    case GenTL::TL_INFO_GENTL_VER_MAJOR: return info_value<uint32_t>(GenTL::INFO_DATATYPE_UINT32, 1);
    case GenTL::TL_INFO_GENTL_VER_MINOR: return info_value<uint32_t>(GenTL::INFO_DATATYPE_UINT32, 5);
    default:
      fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown transport layer information command " + std::to_string(command));
  }
}

InfoValue TransportLayer::info(GenTL::TL_INFO_CMD command) const { return library_info(cfg_, command); }

bool TransportLayer::update_interface_list() {
  // world_mutex is released again before port_mutex_ is taken, which keeps the lock order.
  const bool changed = interfaces_.set_listed(present_interface_ids());
  std::lock_guard lock(port_mutex_);
  refresh_selected_locked();
  return changed;
}

uint32_t TransportLayer::num_interfaces() const { return interfaces_.count(); }

std::string TransportLayer::interface_id(uint32_t index) const { return interfaces_.id(index); }

// Searches the world and not the published list, so an interface that is not present still
// answers.
InfoValue TransportLayer::interface_info(const std::string& id, GenTL::INTERFACE_INFO_CMD command) const {
  auto& lib = Library::get();
  std::lock_guard lock(lib.world_mutex);
  for (const auto& itf : lib.interfaces)
    if (itf->cfg.id == id) return Interface::static_info(itf->cfg, command);
  fail(GenTL::GC_ERR_INVALID_ID, "Unknown interface '" + id + "'");
}

std::shared_ptr<Interface> TransportLayer::open_interface(const std::string& id) {
  // The id must be in the published list, must not be open yet and must still be present in the
  // world. An interface that vanished after the last update passes the first check and fails the
  // third.
  if (!interfaces_.is_listed(id)) fail(GenTL::GC_ERR_INVALID_ID, "Unknown interface '" + id + "'");
  if (interfaces_.is_open(id)) fail(GenTL::GC_ERR_RESOURCE_IN_USE, "Interface '" + id + "' is already open");
  std::shared_ptr<InterfaceState> state;
  auto& lib = Library::get();
  {
    std::lock_guard lock(lib.world_mutex);
    for (const auto& itf : lib.interfaces)
      if (itf->cfg.id == id && itf->present) state = itf;
  }
  if (!state) fail(GenTL::GC_ERR_INVALID_ID, "Interface '" + id + "' is gone");
  // Runs after world_mutex has been released; the lock covers only the search.
  auto itf = Interface::create(state, std::static_pointer_cast<TransportLayer>(shared_from_this()));
  interfaces_.opened(id, itf);
  return itf;
}

void TransportLayer::interface_closed(const std::string& id) { interfaces_.closed(id); }

void TransportLayer::interface_list_changed() {
  uint32_t counter;
  {
    std::lock_guard lock(port_mutex_);
    // The count is copied under the lock because the event is fired after it is released. The
    // published list stays as it is until the consumer asks for an update.
    counter = ++list_changes_;
    regs_.set_u32(kRegListChanged, counter);
  }
  fire(GenTL::EVENT_MODULE, encode_message(kEventInterfaceListChanged, &counter, sizeof counter));
}

void TransportLayer::close() {
  // Children close first, then the events; this module's own handle goes last.
  for (auto& [id, itf] : interfaces_.take_open()) itf->close();
  close_events();
  HandleTable::instance().remove(handle());
}

size_t TransportLayer::event_size_max(GenTL::EVENT_TYPE type) const {
  if (type == GenTL::EVENT_MODULE) return kMessageEventSize;
  if (type == GenTL::EVENT_ERROR) return kErrorEventSize;
  fail(GenTL::GC_ERR_NOT_IMPLEMENTED, "Event type " + std::to_string(type) + " is not offered by the transport layer");
}

// Expects port_mutex_ to be held and takes world_mutex itself. With two listed interfaces the
// maximum is 1, with none it is 0. A selector beyond the list, as after the list has shrunk, gives
// an empty id and, with no interface of that id, type 0.
void TransportLayer::refresh_selected_locked() {
  const std::vector<std::string> ids = interfaces_.listed();
  regs_.set_u32(kRegSelectorMax, ids.empty() ? 0 : static_cast<uint32_t>(ids.size() - 1));
  const uint32_t sel = regs_.u32(kRegSelector);
  std::string id = sel < ids.size() ? ids[sel] : std::string{};
  regs_.set_string(kRegInterfaceID, 64, id);
  uint32_t type = 0;
  auto& lib = Library::get();
  std::lock_guard lock(lib.world_mutex);
  for (const auto& itf : lib.interfaces)
    if (itf->cfg.id == id) type = itf->cfg.type == "GEV" ? 1 : 2;
  regs_.set_u32(kRegInterfaceType, type);
}

void TransportLayer::before_read(uint64_t address, size_t size) {
  if (address < 0x200) refresh_selected_locked();
  (void)size;
}

void TransportLayer::after_write(uint64_t address, size_t size) {
  (void)size;
  if (address == kRegUpdateList) {
    // Back to 0, so the command reads as done. The list is set directly, because
    // update_interface_list() would lock port_mutex_, which the refresh below expects to be held
    // already.
    regs_.set_u32(kRegUpdateList, 0);
    interfaces_.set_listed(present_interface_ids());
  }
  if (address == kRegSelector || address == kRegUpdateList) refresh_selected_locked();
}

}  // namespace virtcam
