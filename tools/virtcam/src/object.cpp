/*
 * Keeps the process-wide map from handles to owning pointers: add and remove lock it exclusively,
 * lookups share the lock, and find returns a shared owner, so an object stays alive for its caller
 * even if another thread removes it meanwhile.
 */
#include "object.h"

namespace virtcam {

HandleTable& HandleTable::instance() {
  static HandleTable table;
  return table;
}

void HandleTable::add(const std::shared_ptr<Object>& object) {
  std::unique_lock lock(mutex_);
  objects_.emplace(object.get(), object);
}

void HandleTable::remove(const void* handle) {
  std::shared_ptr<Object> keep;  // destroyed after the lock is released
  std::unique_lock lock(mutex_);
  auto it = objects_.find(handle);
  if (it == objects_.end()) return;
  // With the owner moved out, erase destroys nothing under the lock; a destructor that used this
  // table would otherwise deadlock.
  keep = std::move(it->second);
  objects_.erase(it);
  lock.unlock();
}

size_t HandleTable::size() const {
  std::shared_lock lock(mutex_);
  return objects_.size();
}

std::shared_ptr<Object> HandleTable::find(const void* handle) const {
  if (!handle) return nullptr;
  std::shared_lock lock(mutex_);
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : it->second;
}

}  // namespace virtcam
