#pragma once
// Finding a child of an XML element by name. While a document is built, every
// node element is asked for a dozen or more of its children by name, in two
// passes (when the node is made and when its links are resolved); a plain
// lookup compares the name against every child each time. While a scope lives
// on a thread, the lookups on that thread keep the names of the children of the
// element asked about last and answer the next questions about it from them.
// The tree must not change while a scope lives.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string>
#include <type_traits>
#include <vector>

#include <pugixml.hpp>

namespace GenICam::impl {

// A child name with its length and its first eight bytes (little-endian, as a
// load of them reads): two compares tell almost every pair of names apart
// before a byte-wise one. Made where the name is written: a literal's key is
// worked out when compiling (consteval), any other text's only when asked for.
struct xml_name {
    template <std::size_t N>
    consteval xml_name(const char (&s)[N]) : text(s), length(N - 1), head(head_of(s, N - 1))
    {
    }
    explicit constexpr xml_name(const char* s)
        : text(s), length(std::char_traits<char>::length(s)), head(head_of(s, length))
    {
    }

    static constexpr uint64_t head_of(const char* s, std::size_t length)
    {
        uint64_t h = 0;
        for (std::size_t i = 0; i < length && i < 8; ++i)
            h |= uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
        return h;
    }

    const char* text;
    std::size_t length;
    uint64_t head;
};

// While a scope lives on a thread, the lookups on that thread keep a table of
// the children of every element asked about. pugi's node handle is one
// pointer (its header says so); the lookup reads it in place instead of
// calling into the library for it.
class xml_child_lookup {
public:
    xml_child_lookup();
    ~xml_child_lookup();
    xml_child_lookup(const xml_child_lookup&) = delete;
    xml_child_lookup& operator=(const xml_child_lookup&) = delete;

    // The first child named name, as element.child(name) finds it.
    static pugi::xml_node find(const pugi::xml_node& element, const xml_name& name)
    {
        if (xml_child_lookup* s = t_scope; s && name.length) {
            pugi::xml_node_struct* const self = std::bit_cast<pugi::xml_node_struct*>(element);
            if (self && self == s->current_.element)
                return s->answer(name);
        }
        return find_elsewhere(element, name);
    }
    // f(child) for every child named name, in document order, as
    // element.child(name) and next_sibling(name) walk them.
    template <class F>
    static void for_each_named(const pugi::xml_node& element, const xml_name& name, F&& f)
    {
        // A copy: f may ask about other elements meanwhile; the tables stay put.
        if (const element_table t = table_of(element); t.element && name.length) {
            if (!(t.present & bit_of(name.head, name.length)))
                return;
            for (const named_child *c = t.first, *const end = c + t.count; c != end; ++c)
                if (is_named(*c, name))
                    f(handle(c->node));
            return;
        }
        for (pugi::xml_node c = element.child(name.text); c; c = c.next_sibling(name.text))
            f(c);
    }

    // Whether a handle names a node, without a call into the library.
    static bool exists(const pugi::xml_node& node) { return std::bit_cast<pugi::xml_node_struct*>(node) != nullptr; }

private:
    static_assert(sizeof(pugi::xml_node) == sizeof(pugi::xml_node_struct*) &&
                  std::is_trivially_copyable_v<pugi::xml_node>);

    struct named_child {
        uint64_t head;
        std::size_t length;
        const char* name;
        pugi::xml_node_struct* node;
    };
    // Where an element's children stand in the pool, and one bit of 64 per
    // child name: a name whose bit no child has is absent (most names asked
    // for are).
    struct element_table {
        pugi::xml_node_struct* element = nullptr;
        const named_child* first = nullptr;
        std::size_t count = 0;
        uint64_t present = 0;
    };

    static uint64_t bit_of(uint64_t head, std::size_t length)
    {
        return uint64_t{1} << ((head ^ length) * 0x9E3779B97F4A7C15ull >> 58);
    }
    // Names up to eight bytes are whole in their head.
    static bool is_named(const named_child& c, const xml_name& name)
    {
        return c.head == name.head && c.length == name.length &&
               (name.length <= sizeof name.head || std::memcmp(c.name, name.text, name.length) == 0);
    }
    static pugi::xml_node handle(pugi::xml_node_struct* node) { return std::bit_cast<pugi::xml_node>(node); }

    pugi::xml_node answer(const xml_name& name) const
    {
        if (!(current_.present & bit_of(name.head, name.length)))
            return handle(nullptr);
        const named_child* c = current_.first;
        for (const named_child* const end = c + current_.count; c != end; ++c)
            if (is_named(*c, name))
                return handle(c->node);
        return handle(nullptr);
    }
    // The children table of the element (now the one asked about last); none
    // (a null element) outside a scope.
    static element_table table_of(const pugi::xml_node& element)
    {
        xml_child_lookup* const s = t_scope;
        pugi::xml_node_struct* const self = std::bit_cast<pugi::xml_node_struct*>(element);
        if (!s || !self)
            return {};
        if (self != s->current_.element)
            s->select(element, self);
        return s->current_;
    }
    // Any element but the one asked about last, or outside a scope.
    static pugi::xml_node find_elsewhere(const pugi::xml_node& element, const xml_name& name);
    void select(const pugi::xml_node& element, pugi::xml_node_struct* self);
    std::size_t slot_of(const pugi::xml_node_struct* element) const;
    void grow_index();

    element_table current_; // the element asked about last
    std::pmr::monotonic_buffer_resource tables_; // every element's children, for the scope's life
    std::vector<named_child> scratch_;
    std::vector<element_table> index_;  // open addressing by element, a power of two long
    std::size_t indexed_ = 0;
    xml_child_lookup* outer_;

    static constinit thread_local xml_child_lookup* t_scope;
};

} // namespace GenICam::impl
