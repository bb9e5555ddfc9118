// What a parent module (the system module, an interface) lists and has open:
// the ids as of its last list update and the open children by id. One mutex
// guards both; it is never held while a child opens or closes.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gc_error.h"

namespace virtcam {

template <class Child>
class ChildList {
 public:
  explicit ChildList(const char* what) : what_(what) {}

  // Replaces the listed ids; true when they changed.
  bool set_listed(std::vector<std::string> ids) {
    std::lock_guard lock(mutex_);
    const bool changed = ids != listed_;
    listed_ = std::move(ids);
    return changed;
  }
  std::vector<std::string> listed() const {
    std::lock_guard lock(mutex_);
    return listed_;
  }
  uint32_t count() const {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(listed_.size());
  }
  std::string id(uint32_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= listed_.size())
      fail(GenTL::GC_ERR_INVALID_INDEX, std::string("No ") + what_ + " with index " + std::to_string(index));
    return listed_[index];
  }
  // The id at the index, or "" past the end.
  std::string id_or_empty(uint32_t index) const {
    std::lock_guard lock(mutex_);
    return index < listed_.size() ? listed_[index] : std::string{};
  }
  bool is_listed(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return std::find(listed_.begin(), listed_.end(), id) != listed_.end();
  }
  bool is_open(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return open_.count(id) != 0;
  }

  void opened(const std::string& id, std::shared_ptr<Child> child) {
    std::lock_guard lock(mutex_);
    open_[id] = std::move(child);
  }
  void closed(const std::string& id) {
    std::lock_guard lock(mutex_);
    open_.erase(id);
  }
  // Takes every open child out, for the parent to close them unlocked.
  std::map<std::string, std::shared_ptr<Child>> take_open() {
    std::map<std::string, std::shared_ptr<Child>> open;
    std::lock_guard lock(mutex_);
    open.swap(open_);
    return open;
  }

 private:
  const char* what_;
  mutable std::mutex mutex_;
  std::vector<std::string> listed_;
  std::map<std::string, std::shared_ptr<Child>> open_;
};

}  // namespace virtcam
