/*
 * Finds the one mapped region that holds an address range and copies bytes to or from it. Every
 * access is located by region(); read and write add the checks for port clients, while at() hands
 * out pointers that ignore the read-only flag. Nothing here locks, so callers sharing a space
 * between threads must serialise their access.
 */
#include "register_space.h"

#include <algorithm>
#include <string>

#include "gc_error.h"

namespace virtcam {

void RegisterSpace::map(uint64_t base, size_t size, bool writable) {
  ++version_;
  // A region already mapped at this base is replaced, which invalidates pointers obtained from
  // at().
  regions_[base] = Region{std::vector<uint8_t>(size, 0), writable};
}

void RegisterSpace::map(uint64_t base, std::vector<uint8_t> bytes, bool writable) {
  ++version_;
  regions_[base] = Region{std::move(bytes), writable};
}

const RegisterSpace::Region* RegisterSpace::region(uint64_t address, size_t size, uint64_t& base) const {
  auto it = regions_.upper_bound(address);
  if (it == regions_.begin()) return nullptr;
  --it;
  const uint64_t offset = address - it->first;
  // Testing the offset first keeps the subtraction from wrapping. In a 16-byte region, 4 bytes at
  // offset 12 fit and 5 do not, even if another region follows directly.
  if (offset > it->second.bytes.size() || size > it->second.bytes.size() - offset) return nullptr;
  base = it->first;
  return &it->second;
}

bool RegisterSpace::contains(uint64_t address, size_t size) const {
  uint64_t base;
  return region(address, size, base) != nullptr;
}

void RegisterSpace::read(uint64_t address, void* buffer, size_t size) const {
  if (size == 0) return;
  uint64_t base;
  const Region* r = region(address, size, base);
  if (!r) fail(GenTL::GC_ERR_INVALID_ADDRESS, "No register at address 0x" + std::to_string(address));
  std::memcpy(buffer, r->bytes.data() + (address - base), size);
}

void RegisterSpace::write(uint64_t address, const void* data, size_t size) {
  if (size == 0) return;
  uint64_t base;
  const Region* r = region(address, size, base);
  if (!r) fail(GenTL::GC_ERR_INVALID_ADDRESS, "No register at address 0x" + std::to_string(address));
  if (!r->writable) fail(GenTL::GC_ERR_ACCESS_DENIED, "Register is read-only");
  ++version_;
  std::memcpy(const_cast<Region*>(r)->bytes.data() + (address - base), data, size);
}

uint8_t* RegisterSpace::at(uint64_t address, size_t size) {
  ++version_;
  // The cast selects the const overload; without it this function would call itself.
  return const_cast<uint8_t*>(static_cast<const RegisterSpace*>(this)->at(address, size));
}

const uint8_t* RegisterSpace::at(uint64_t address, size_t size) const {
  uint64_t base;
  const Region* r = region(address, size, base);
  if (!r) fail(GenTL::GC_ERR_INVALID_ADDRESS, "No register at address 0x" + std::to_string(address));
  return r->bytes.data() + (address - base);
}

void RegisterSpace::set_string(uint64_t a, size_t capacity, std::string_view s) {
  uint8_t* p = at(a, capacity);
  std::memset(p, 0, capacity);
  // Leaves room for a terminating NUL: "camera" with capacity 4 is stored as "cam" and a NUL.
  std::memcpy(p, s.data(), std::min(s.size(), capacity - 1));
}

std::string RegisterSpace::string_at(uint64_t a, size_t capacity) const {
  const uint8_t* p = at(a, capacity);
  // A field filled to its last byte has no NUL, so the capacity bounds the scan too.
  size_t n = 0;
  while (n < capacity && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace virtcam
