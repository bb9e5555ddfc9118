// The table of genicam-dump (see dump.h).
#include "dump.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/node_interfaces.h"

using namespace GenICam;

namespace genicam_dump {

expected<size_t> memory_space::read(uint64_t address, void* buffer, size_t length, uint32_t)
{
    std::lock_guard g(lock_);
    auto* out = static_cast<std::byte*>(buffer);
    for (size_t i = 0; i < length; ++i) {
        auto it = bytes_.find(address + i);
        out[i] = it == bytes_.end() ? std::byte{0} : it->second;
    }
    return length;
}

std::error_code memory_space::write(uint64_t address, const void* data, size_t length, uint32_t)
{
    std::lock_guard g(lock_);
    auto* in = static_cast<const std::byte*>(data);
    for (size_t i = 0; i < length; ++i)
        bytes_[address + i] = in[i];
    return {};
}

namespace {

const char* kind_name(NodeType_t kind)
{
    switch (kind) {
    case NodeType_t::Integer: return "Integer";
    case NodeType_t::Float: return "Float";
    case NodeType_t::Enumeration: return "Enumeration";
    case NodeType_t::Boolean: return "Boolean";
    case NodeType_t::String: return "String";
    case NodeType_t::Command: return "Command";
    case NodeType_t::Category: return "Category";
    case NodeType_t::Register: return "Register";
    case NodeType_t::Port: return "Port";
    case NodeType_t::EnumEntry: return "EnumEntry";
    }
    return "?";
}

std::string access_text(INode& n)
{
    if (!n.is_implemented())
        return "NI";
    if (!n.is_available())
        return "NA";
    switch (n.get_access_mode()) {
    case Access_t::RO: return "RO";
    case Access_t::WO: return "WO";
    default: return "RW";
    }
}

std::string g9(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

std::string error_text(const std::error_code& ec)
{
    return fmt::format("ERR 0x{:08X}", static_cast<uint32_t>(ec.value()));
}

template <class T, class F>
std::string text(const expected<T>& e, F f)
{
    return e ? f(*e) : error_text(e.error());
}

// One output line: the name it sorts by and the node it shows.
struct line {
    std::string name;
    INode* node;
};

std::string value_and_limits(INode& n)
{
    auto dec = [](int64_t v) { return std::to_string(v); };
    switch (n.get_node_type()) {
    case NodeType_t::Integer: {
        auto& i = static_cast<IInteger&>(n);
        return fmt::format("{}\t{}\t{}\t{}", text(i.get_val(0), dec), text(i.get_min(0), dec),
                           text(i.get_max(0), dec), text(i.get_inc(0), dec));
    }
    case NodeType_t::Float: {
        auto& f = static_cast<IFloat&>(n);
        return fmt::format("{}\t{}\t{}\t{}", text(f.get_val(0), g9), text(f.get_min(0), g9),
                           text(f.get_max(0), g9), text(f.get_inc(0), g9));
    }
    case NodeType_t::Enumeration: {
        auto sel = static_cast<IEnumeration&>(n).get_selected_entry(0);
        return fmt::format("{}\t-\t-\t-", !sel ? error_text(sel.error())
                                             : *sel ? std::string((*sel)->get_name())
                                                    : std::string("ERR"));
    }
    case NodeType_t::EnumEntry:
        return fmt::format("{}\t-\t-\t-", static_cast<IEnumEntry&>(n).get_value());
    case NodeType_t::Boolean:
        return fmt::format("{}\t-\t-\t-",
                           text(static_cast<IBoolean&>(n).get_val(0), [](bool b) { return std::string(b ? "1" : "0"); }));
    case NodeType_t::String:
        return fmt::format("{}\t-\t-\t-", text(static_cast<IString&>(n).get_val(0),
                                               [](const std::string& s) { return "\"" + s + "\""; }));
    case NodeType_t::Register: {
        auto& r = static_cast<IRegister&>(n);
        auto len = r.get_length(0);
        std::string v = len ? "ERR" : error_text(len.error());
        if (len && *len >= 0 && *len <= (1 << 20)) {
            std::vector<std::byte> buf(static_cast<size_t>(*len));
            if (std::error_code ec = r.get_val(buf.data(), buf.size(), 0)) {
                v = error_text(ec);
            } else {
                v = fmt::format("len={}:0x", *len);
                for (std::byte b : buf)
                    v += fmt::format("{:02X}", static_cast<unsigned>(b));
            }
        }
        return v + "\t-\t-\t-";
    }
    case NodeType_t::Category: {
        std::string v;
        for (INode* f : static_cast<ICategory&>(n).get_features()) {
            if (!v.empty())
                v += ",";
            v += f->get_name();
        }
        return v + "\t-\t-\t-";
    }
    default: return "-\t-\t-\t-";
    }
}

} // namespace

std::string dump(IGenICamDoc& doc, memory_space& space)
{
    std::vector<INode*> nodes;
    doc.for_each_node([&](INode& n) { nodes.push_back(&n); });
    for (INode* n : nodes)
        if (n->get_node_type() == NodeType_t::Port)
            static_cast<IPort*>(n)->bind(&space, 0);

    // Each line keeps its node: no name is looked up again.
    std::vector<line> lines;
    lines.reserve(nodes.size());
    for (INode* n : nodes) {
        lines.push_back({std::string(n->get_name()), n});
        if (n->get_node_type() == NodeType_t::Enumeration)
            for (IEnumEntry* e : static_cast<IEnumeration*>(n)->get_entries())
                lines.push_back({std::string(n->get_name()) + "/" + std::string(e->get_name()), e});
    }
    // Columns are filled in output order so the reads happen in a fixed order.
    std::stable_sort(lines.begin(), lines.end(), [](const line& a, const line& b) { return a.name < b.name; });
    std::string out;
    for (const line& l : lines)
        fmt::format_to(std::back_inserter(out), "{}\t{}\t{}\t{}\n", l.name, kind_name(l.node->get_node_type()),
                       access_text(*l.node), value_and_limits(*l.node));
    return out;
}

} // namespace genicam_dump
