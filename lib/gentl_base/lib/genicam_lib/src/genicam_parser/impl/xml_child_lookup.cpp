#include "genicam_parser/impl/xml_child_lookup.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace GenICam::impl {
namespace {

struct name_key {
    std::size_t length;
    uint64_t head;
};

// The children's keys are loaded in place; they agree with xml_name's on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little);

name_key key_of(const char* name)
{
    const std::size_t length = std::strlen(name);
    uint64_t head = 0;
    std::memcpy(&head, name, std::min<std::size_t>(length, sizeof head));
    return {length, head};
}

struct named_child {
    name_key key;
    const char* name;
    pugi::xml_node node;
};

// One bit of 64 per name: a name whose bit no child has is absent (most names
// asked for are).
uint64_t bit_of(const name_key& k)
{
    return uint64_t{1} << ((k.head ^ k.length) * 0x9E3779B97F4A7C15ull >> 58);
}

struct lookup_state {
    bool active = false;
    pugi::xml_node_struct* element = nullptr;
    uint64_t present = 0;
    std::vector<named_child> children;
    pugi::xml_node none;
};

thread_local lookup_state t_state;

} // namespace

xml_child_lookup::xml_child_lookup() : outer_active_(t_state.active)
{
    t_state.active = true;
    t_state.element = nullptr;
}

xml_child_lookup::~xml_child_lookup()
{
    t_state.active = outer_active_;
    t_state.element = nullptr;
}

pugi::xml_node xml_child_lookup::find(const pugi::xml_node& element, const xml_name& name)
{
    lookup_state& s = t_state;
    // pugi's accessors are calls into the shared library: ask for the element
    // once, and answer "none" with a copy of an empty handle.
    pugi::xml_node_struct* const self = element.internal_object();
    if (!s.active || !self || !name.length)
        return element.child(name.text);
    if (s.element != self) {
        s.children.clear();
        s.present = 0;
        for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
            if (const char* n = c.name(); *n) {
                s.children.push_back({key_of(n), n, c});
                s.present |= bit_of(s.children.back().key);
            }
        s.element = self;
    }
    const name_key key{name.length, name.head};
    if (!(s.present & bit_of(key)))
        return s.none;
    for (const named_child& c : s.children)
        if (c.key.head == key.head && c.key.length == key.length &&
            (key.length <= sizeof key.head || std::memcmp(c.name, name.text, key.length) == 0))
            return c.node;
    return s.none;
}

} // namespace GenICam::impl
