// A module on which events can be registered.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "event.h"

namespace virtcam {

class EventSource {
 public:
  virtual ~EventSource() = default;

  std::shared_ptr<Event> register_event(GenTL::EVENT_TYPE type);
  void unregister_event(GenTL::EVENT_TYPE type);
  // Queues the data on the registered event of that type; dropped when none is registered.
  void fire(GenTL::EVENT_TYPE type, std::string data);
  bool has_event(GenTL::EVENT_TYPE type) const;
  void close_events();

 protected:
  // Maximum data size of a supported type; throws GC_ERR_NOT_IMPLEMENTED for the others.
  virtual size_t event_size_max(GenTL::EVENT_TYPE type) const = 0;
  virtual void on_registered(const std::shared_ptr<Event>& /*event*/) {}
  virtual void on_unregistering(const std::shared_ptr<Event>& /*event*/) {}

  mutable std::mutex events_mutex_;
  std::map<GenTL::EVENT_TYPE, std::shared_ptr<Event>> events_;
};

}  // namespace virtcam
