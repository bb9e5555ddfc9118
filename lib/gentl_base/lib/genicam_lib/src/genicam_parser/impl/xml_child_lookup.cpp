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
    if (length >= sizeof head)
        std::memcpy(&head, name, sizeof head);
    else
        for (std::size_t i = 0; i < length; ++i)
            head |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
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

// Where an element's children stand in the pool. Every node element is asked
// about twice (when its node is made and when its links are resolved), with
// other elements in between: each element's children are read once per scope.
struct element_table {
    pugi::xml_node_struct* element = nullptr;
    uint32_t first = 0;
    uint32_t count = 0;
    uint64_t present = 0;
};

struct lookup_state {
    bool active = false;
    // The element asked about last.
    element_table current;
    std::vector<named_child> children; // every table of the scope, one after another
    std::vector<element_table> index;  // open addressing by element, a power of two long
    std::size_t indexed = 0;
    pugi::xml_node none;

    void forget(bool release)
    {
        current = {};
        children.clear();
        index.clear();
        indexed = 0;
        if (release) {
            children.shrink_to_fit();
            index.shrink_to_fit();
        }
    }

    std::size_t slot_of(const pugi::xml_node_struct* element) const
    {
        const auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(element)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 32) & (index.size() - 1);
    }

    void grow_index()
    {
        std::vector<element_table> old(std::max<std::size_t>(index.size() * 2, 1024));
        old.swap(index);
        for (const element_table& t : old)
            if (t.element) {
                std::size_t i = slot_of(t.element);
                while (index[i].element)
                    i = (i + 1) & (index.size() - 1);
                index[i] = t;
            }
    }

    void select(const pugi::xml_node& element, pugi::xml_node_struct* self)
    {
        if (2 * (indexed + 1) > index.size())
            grow_index();
        std::size_t i = slot_of(self);
        for (; index[i].element; i = (i + 1) & (index.size() - 1))
            if (index[i].element == self) {
                current = index[i];
                return;
            }
        element_table t{self, static_cast<uint32_t>(children.size()), 0, 0};
        for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
            if (const char* n = c.name(); *n) {
                const name_key key = key_of(n);
                children.push_back({key, n, c});
                t.present |= bit_of(key);
            }
        t.count = static_cast<uint32_t>(children.size() - t.first);
        index[i] = t;
        ++indexed;
        current = t;
    }
};

thread_local lookup_state t_state;

} // namespace

xml_child_lookup::xml_child_lookup() : outer_active_(t_state.active)
{
    t_state.active = true;
    t_state.forget(false);
}

xml_child_lookup::~xml_child_lookup()
{
    t_state.active = outer_active_;
    t_state.forget(!outer_active_);
}

pugi::xml_node xml_child_lookup::find(const pugi::xml_node& element, const xml_name& name)
{
    lookup_state& s = t_state;
    // pugi's accessors are calls into the shared library: ask for the element
    // once, and answer "none" with a copy of an empty handle.
    pugi::xml_node_struct* const self = element.internal_object();
    if (!s.active || !self || !name.length)
        return element.child(name.text);
    if (s.current.element != self)
        s.select(element, self);
    const name_key key{name.length, name.head};
    if (!(s.current.present & bit_of(key)))
        return s.none;
    const named_child* c = s.children.data() + s.current.first;
    for (const named_child* const end = c + s.current.count; c != end; ++c)
        if (c->key.head == key.head && c->key.length == key.length &&
            (key.length <= sizeof key.head || std::memcmp(c->name, name.text, key.length) == 0))
            return c->node;
    return s.none;
}

} // namespace GenICam::impl
