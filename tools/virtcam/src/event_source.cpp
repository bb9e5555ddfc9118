/*
 * Keeps at most one event per type for a module and routes fired data to it. events_mutex_ guards
 * only the map; hooks, pushes and closes run on a copied pointer after the unlock, so they may
 * call back into this class.
 */
#include "event_source.h"

namespace virtcam {

std::shared_ptr<Event> EventSource::register_event(GenTL::EVENT_TYPE type) {
  // Asked first, so a type the module refuses fails before anything is registered.
  const size_t size_max = event_size_max(type);
  std::shared_ptr<Event> event;
  {
    std::lock_guard lock(events_mutex_);
    if (events_.count(type)) fail(GenTL::GC_ERR_RESOURCE_IN_USE, "Event type " + std::to_string(type) + " is already registered");
    event = std::make_shared<Event>(type, size_max);
    events_[type] = event;
  }
  HandleTable::instance().add(event);
  on_registered(event);
  return event;
}

void EventSource::unregister_event(GenTL::EVENT_TYPE type) {
  std::shared_ptr<Event> event;
  {
    std::lock_guard lock(events_mutex_);
    auto it = events_.find(type);
    if (it == events_.end()) fail(GenTL::GC_ERR_NOT_AVAILABLE, "Event type " + std::to_string(type) + " is not registered");
    event = it->second;
  }
  // The hook runs while the event is still in the map and open; only afterwards is it erased and
  // its waiters woken.
  on_unregistering(event);
  {
    std::lock_guard lock(events_mutex_);
    events_.erase(type);
  }
  HandleTable::instance().remove(event->handle());
  event->close();
}

void EventSource::fire(GenTL::EVENT_TYPE type, std::string data) {
  std::shared_ptr<Event> event;
  {
    std::lock_guard lock(events_mutex_);
    auto it = events_.find(type);
    // Without a registered event the data is dropped, not kept for a later registration.
    if (it == events_.end()) return;
    event = it->second;
  }
  event->push(std::move(data));
}

bool EventSource::has_event(GenTL::EVENT_TYPE type) const {
  std::lock_guard lock(events_mutex_);
  return events_.count(type) != 0;
}

void EventSource::close_events() {
  std::map<GenTL::EVENT_TYPE, std::shared_ptr<Event>> events;
  {
    std::lock_guard lock(events_mutex_);
    // Copied, not swapped out, so has_event still finds the events during the hooks.
    events = events_;
  }
  for (auto& [type, event] : events) {
    on_unregistering(event);
    HandleTable::instance().remove(event->handle());
    event->close();
  }
  std::lock_guard lock(events_mutex_);
  events_.clear();
}

}  // namespace virtcam
