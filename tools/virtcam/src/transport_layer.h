// The system module: lists and opens the interfaces of the world.
#pragma once

#include <memory>
#include <string>

#include "child_list.h"
#include "event_source.h"
#include "object.h"
#include "port.h"
#include "scenario.h"

namespace virtcam {

class Interface;

// Objects come from create(), which also enters them in the handle table; open_interface() relies
// on shared ownership, as it passes shared_from_this() to the new interface.
class TransportLayer : public Object, public Port, public EventSource {
 public:
  static std::shared_ptr<TransportLayer> create(const TransportLayerConfig& cfg);
  explicit TransportLayer(const TransportLayerConfig& cfg);
  ~TransportLayer() override;

  static InfoValue library_info(const TransportLayerConfig& cfg, GenTL::TL_INFO_CMD command);
  InfoValue info(GenTL::TL_INFO_CMD command) const;

  // Returns whether the published list changed. The index and count calls below see the result of
  // the latest update.
  bool update_interface_list();
  uint32_t num_interfaces() const;
  std::string interface_id(uint32_t index) const;
  // Takes any id of the world, listed or not.
  InfoValue interface_info(const std::string& id, GenTL::INTERFACE_INFO_CMD command) const;
  std::shared_ptr<Interface> open_interface(const std::string& id);
  void interface_closed(const std::string& id);

  // The world's interface list changed: tell the consumer through EVENT_MODULE.
  void interface_list_changed();
  // Closes the interfaces that are still open as well.
  void close();

 protected:
  size_t event_size_max(GenTL::EVENT_TYPE type) const override;
  void before_read(uint64_t address, size_t size) override;
  void after_write(uint64_t address, size_t size) override;

 private:
  // The caller holds port_mutex_.
  void refresh_selected_locked();

  TransportLayerConfig cfg_;
  ChildList<Interface> interfaces_{"interface"};
  // Guarded by port_mutex_; its new value travels in the event.
  uint32_t list_changes_ = 0;
};

}  // namespace virtcam
