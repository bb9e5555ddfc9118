#pragma once
// The fuzz targets' check that a restore, whatever it wrote, left every
// feature readable: each implemented, available and readable value node of the
// document must still give its value.

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "genicam_parser/genicam_document.h"
#include "genicam_parser/node_interfaces.h"

namespace ovk::fuzz {

// The names of the readable value nodes whose read fails.
inline std::set<std::string> failing_reads(GenICam::IGenICamDoc& document)
{
    using namespace GenICam;
    std::set<std::string> failing;
    document.for_each_node([&](INode& n) {
        if (!n.is_implemented() || !n.is_available())
            return;
        if (n.get_access_mode() == Access_t::WO)
            return;
        bool ok = true;
        switch (n.get_node_type()) {
        case NodeType_t::Integer: ok = static_cast<IInteger&>(n).get_val(0).has_value(); break;
        case NodeType_t::Float: ok = static_cast<IFloat&>(n).get_val(0).has_value(); break;
        case NodeType_t::Boolean: ok = static_cast<IBoolean&>(n).get_val(0).has_value(); break;
        case NodeType_t::String: ok = static_cast<IString&>(n).get_val(0).has_value(); break;
        case NodeType_t::Enumeration: ok = static_cast<IEnumeration&>(n).get_selected_entry(0).has_value(); break;
        default: break;
        }
        if (!ok)
            failing.emplace(n.get_name());
    });
    return failing;
}

// Aborts (a finding) when a feature outside `known` fails to read; `known`
// holds those that fail on the untouched document too (chunk features without
// a buffer, for instance).
inline void read_every_feature(GenICam::IGenICamDoc& document, const std::set<std::string>& known = {})
{
    bool found = false;
    for (const auto& name : failing_reads(document)) {
        if (known.contains(name))
            continue;
        std::fprintf(stderr, "feature %s no longer reads\n", name.c_str());
        found = true;
    }
    if (found)
        std::abort();
}

} // namespace ovk::fuzz
