#pragma once
// Finding a child of an XML element by name. While a document is built, every
// node element is asked for a dozen or more of its children by name, in two
// passes (when the node is made and when its links are resolved); a plain
// lookup compares the name against every child each time. While a scope lives
// on a thread, the lookups on that thread keep the names of the children of the
// element asked about last and answer the next questions about it from them.
// The tree must not change while a scope lives.

#include <cstddef>
#include <cstdint>
#include <string>

#include <pugixml.hpp>

namespace GenICam::impl {

// A child name with its length and its first eight bytes (little-endian, as a
// load of them reads): two compares tell almost every pair of names apart
// before a byte-wise one. Made where the name is written, so a literal's key is
// worked out when compiling.
struct xml_name {
    constexpr xml_name(const char* s) : text(s), length(std::char_traits<char>::length(s)), head(head_of(s, length)) {}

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

class xml_child_lookup {
public:
    xml_child_lookup();
    ~xml_child_lookup();
    xml_child_lookup(const xml_child_lookup&) = delete;
    xml_child_lookup& operator=(const xml_child_lookup&) = delete;

    // The first child named name, as element.child(name) finds it.
    static pugi::xml_node find(const pugi::xml_node& element, const xml_name& name);

private:
    bool outer_active_;
};

} // namespace GenICam::impl
