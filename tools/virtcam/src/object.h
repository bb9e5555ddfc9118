// Every handle the producer gives out is the address of a live Object that is
// listed in the handle table; a handle that is not listed (never given out, or
// closed since) is refused without being dereferenced.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "gc_error.h"

namespace virtcam {

enum class Kind { TransportLayer, Interface, Device, DataStream, Buffer, Event, RemotePort };

class Object : public std::enable_shared_from_this<Object> {
 public:
  explicit Object(Kind kind) : kind_(kind) { live_.fetch_add(1, std::memory_order_relaxed); }
  virtual ~Object() { live_.fetch_sub(1, std::memory_order_relaxed); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  Kind kind() const { return kind_; }
  void* handle() { return this; }

  static uint64_t live_count() { return live_.load(std::memory_order_relaxed); }

 private:
  Kind kind_;
  static inline std::atomic<uint64_t> live_{0};
};

class HandleTable {
 public:
  static HandleTable& instance();

  void add(const std::shared_ptr<Object>& object);
  void remove(const void* handle);
  size_t size() const;

  std::shared_ptr<Object> find(const void* handle) const;

  template <class T>
  std::shared_ptr<T> get(const void* handle, Kind kind) const {
    auto o = find(handle);
    if (!o || o->kind() != kind) fail(GenTL::GC_ERR_INVALID_HANDLE, "Invalid handle");
    return std::static_pointer_cast<T>(o);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<const void*, std::shared_ptr<Object>> objects_;
};

}  // namespace virtcam
