/*
 * Maps names to nodes by linear probing in a table whose size is a power of two. insert and find
 * start at the slot given by the hash and step on, wrapping at the end, until they meet the name
 * or a free slot. insert keeps at least a quarter of the slots free, which is what ends both
 * loops. A slot holds a pointer to the name's text, so that text must outlive the map.
 */
#include "genicam_parser/impl/node_name_map.h"

#include <bit>
#include <cstring>

namespace GenICam::impl {
namespace {
constexpr uint64_t k_mul = 0x9E3779B97F4A7C15ull;

// Copying through memcpy allows a name to start at any address; a direct 64-bit load would need
// alignment.
uint64_t load8(const char* p) noexcept
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

uint32_t load4(const char* p) noexcept
{
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

uint64_t mix(uint64_t h, uint64_t w) noexcept
{
    h = (h ^ w) * k_mul;
    // Multiplication carries only towards the high bits; the shift folds them back so that they
    // also affect the low ones.
    return h ^ (h >> 29);
}

} // namespace

// Names of a node are mostly short: up to sixteen bytes compare as two
// (overlapping) eight-byte words, without a call.
bool node_name_map::same_text(const char* a, const char* b, std::size_t n) noexcept
{
    // An empty name may have no text behind it (a null view): nothing is read.
    if (n > 16)
        return std::memcmp(a, b, n) == 0;
    // For n = 11 the two words cover bytes 0 to 7 and 3 to 10, so nothing is read past the end.
    if (n >= 8)
        return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
    if (n >= 4)
        return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

uint64_t node_name_map::hash(std::string_view name) noexcept
{
    const char* p = name.data();
    std::size_t n = name.size();
    uint64_t h = mix(0x243F6A8885A308D3ull, n);
    if (n >= 8) {
        // With 20 bytes the loop takes 0 to 7 and 8 to 15, and the last load starts at 12.
        for (; n > 8; p += 8, n -= 8)
            h = mix(h, load8(p));
        // The last eight bytes, overlapping what went before.
        return mix(h, load8(p + n - 8));
    }
    uint64_t w = 0;
    if (n >= 4)
        w = uint64_t{load4(p)} | uint64_t{load4(p + n - 4)} << 32;
    else
        for (std::size_t i = 0; i < n; ++i)
            w |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return mix(h, w);
}

void node_name_map::reserve(std::size_t names)
{
    // Sized to stay under the growth limit of insert: 100 names give 134, rounded up to 256 slots.
    std::size_t count = std::bit_ceil(names * 4 / 3 + 1 < 16 ? std::size_t{16} : names * 4 / 3 + 1);
    if (count > slots_.size())
        rehash(count);
}

void node_name_map::rehash(std::size_t count)
{
    std::vector<slot> old(count);
    old.swap(slots_);
    for (const slot& s : old)
        if (s.node) {
            // The names are known to be distinct, so the stored hash and a free slot suffice and
            // no text is compared.
            std::size_t i = slot_of(s.hash);
            while (slots_[i].node)
                i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
        }
}

bool node_name_map::insert(std::string_view name, INode* node)
{
    // With 16 slots the 13th name doubles the table, as 52 exceeds 48.
    if (4 * (used_ + 1) > 3 * slots_.size())
        rehash(slots_.empty() ? 16 : slots_.size() * 2);
    const uint64_t h = hash(name);
    std::size_t i = slot_of(h);
    for (; slots_[i].node; i = (i + 1) & (slots_.size() - 1)) {
        const slot& s = slots_[i];
        if (s.hash == h && s.size == name.size() && same_text(s.data, name.data(), name.size()))
            return false;
    }
    slots_[i] = {h, name.data(), name.size(), node};
    ++used_;
    return true;
}

INode* node_name_map::find(std::string_view name) const noexcept
{
    if (slots_.empty())
        return nullptr;
    const uint64_t h = hash(name);
    for (std::size_t i = slot_of(h);; i = (i + 1) & (slots_.size() - 1)) {
        const slot& s = slots_[i];
        if (!s.node)
            return nullptr;
        if (s.hash == h && s.size == name.size() && same_text(s.data, name.data(), name.size()))
            return s.node;
    }
}

} // namespace GenICam::impl
