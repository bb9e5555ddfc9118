// Memory behind a module's port: a set of byte regions at fixed addresses.
// An access must lie wholly inside one region.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

namespace virtcam {

class RegisterSpace {
 public:
  // Maps `size` zero bytes (or the given bytes) at `base`; read-only regions refuse writes.
  void map(uint64_t base, size_t size, bool writable = true);
  void map(uint64_t base, std::vector<uint8_t> bytes, bool writable);

  // Throw GCError for unmapped addresses and read-only regions.
  void read(uint64_t address, void* buffer, size_t size) const;
  void write(uint64_t address, const void* data, size_t size);
  bool contains(uint64_t address, size_t size) const;

  // Direct access for the module's own bookkeeping (no access checks).
  uint8_t* at(uint64_t address, size_t size);
  const uint8_t* at(uint64_t address, size_t size) const;

  uint32_t u32(uint64_t a) const { return load<uint32_t>(a); }
  uint64_t u64(uint64_t a) const { return load<uint64_t>(a); }
  double f64(uint64_t a) const { return load<double>(a); }
  float f32(uint64_t a) const { return load<float>(a); }
  void set_u32(uint64_t a, uint32_t v) { store(a, v); }
  void set_u64(uint64_t a, uint64_t v) { store(a, v); }
  void set_f64(uint64_t a, double v) { store(a, v); }
  void set_f32(uint64_t a, float v) { store(a, v); }
  void set_u32_be(uint64_t a, uint32_t v) { store(a, __builtin_bswap32(v)); }
  void set_string(uint64_t a, size_t capacity, std::string_view s);
  std::string string_at(uint64_t a, size_t capacity) const;

  // Counts the changes (every mutable access counts as one), so that values
  // derived from the registers can be kept until it moves.
  uint64_t version() const { return version_; }

 private:
  struct Region {
    std::vector<uint8_t> bytes;
    bool writable;
  };
  template <class T>
  T load(uint64_t a) const {
    T v;
    std::memcpy(&v, at(a, sizeof(T)), sizeof(T));
    return v;
  }
  template <class T>
  void store(uint64_t a, T v) {
    std::memcpy(at(a, sizeof(T)), &v, sizeof(T));
  }
  const Region* region(uint64_t address, size_t size, uint64_t& base) const;

  std::map<uint64_t, Region> regions_;
  uint64_t version_ = 0;
};

}  // namespace virtcam
