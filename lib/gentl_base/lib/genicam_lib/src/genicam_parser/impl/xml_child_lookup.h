#pragma once
// Finding a child of an XML element by name. While a document is built, every
// node element is asked for a dozen or more of its children by name, in two
// passes (when the node is made and when its links are resolved); a plain
// lookup compares the name against every child each time. While a scope lives
// on a thread, the lookups on that thread keep the names of the children of the
// element asked about last and answer the next questions about it from them.
// The tree must not change while a scope lives.

#include <pugixml.hpp>

namespace GenICam::impl {

class xml_child_lookup {
public:
    xml_child_lookup();
    ~xml_child_lookup();
    xml_child_lookup(const xml_child_lookup&) = delete;
    xml_child_lookup& operator=(const xml_child_lookup&) = delete;

    // The first child named name, as element.child(name) finds it.
    static pugi::xml_node find(const pugi::xml_node& element, const char* name);

private:
    bool outer_active_;
};

} // namespace GenICam::impl
