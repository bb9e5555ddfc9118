// genicam-dump FILE.xml [-w ADDR=HEXBYTES]...
//
// Builds the document of FILE.xml, binds every Port to an in-memory register
// space (every byte 0 until written; -w seeds bytes, in the order given), and
// prints one line per node, sorted by name, with seven TAB-separated columns:
// name, kind, access, value, min, max, inc. Commands are never executed.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "genicam_parser/genicam_document.h"
#include "genicam_parser/genicam_error.h"
#include "genicam_parser/node_interfaces.h"

using namespace GenICam;

namespace {

class memory_space final : public IDevicePort {
public:
    expected<size_t> read(uint64_t address, void* buffer, size_t length, uint32_t) override
    {
        std::lock_guard g(lock_);
        auto* out = static_cast<std::byte*>(buffer);
        for (size_t i = 0; i < length; ++i) {
            auto it = bytes_.find(address + i);
            out[i] = it == bytes_.end() ? std::byte{0} : it->second;
        }
        return length;
    }
    std::error_code write(uint64_t address, const void* data, size_t length, uint32_t) override
    {
        std::lock_guard g(lock_);
        auto* in = static_cast<const std::byte*>(data);
        for (size_t i = 0; i < length; ++i)
            bytes_[address + i] = in[i];
        return {};
    }

private:
    std::mutex lock_;
    std::map<uint64_t, std::byte> bytes_;
};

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

template <class T, class F>
std::string text(const expected<T>& e, F f)
{
    return e ? f(*e) : "ERR";
}

struct line {
    std::string name;
    std::string columns;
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
        return fmt::format("{}\t-\t-\t-", sel && *sel ? std::string((*sel)->get_name()) : std::string("ERR"));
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
        std::string v = "ERR";
        if (len && *len >= 0 && *len <= (1 << 20)) {
            std::vector<std::byte> buf(static_cast<size_t>(*len));
            if (!r.get_val(buf.data(), buf.size(), 0)) {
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

int usage()
{
    std::fputs("usage: genicam-dump FILE.xml [-w ADDR=HEXBYTES]...\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "genicam-dump: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string xml{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    memory_space space;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg != "-w" || i + 1 >= argc)
            return usage();
        std::string seed = argv[++i];
        auto eq = seed.find('=');
        if (eq == std::string::npos || (seed.size() - eq - 1) % 2 != 0)
            return usage();
        uint64_t address = std::stoull(seed.substr(0, eq), nullptr, 0);
        std::vector<std::byte> bytes;
        for (size_t k = eq + 1; k + 1 < seed.size(); k += 2)
            bytes.push_back(static_cast<std::byte>(std::stoul(seed.substr(k, 2), nullptr, 16)));
        space.write(address, bytes.data(), bytes.size(), 0);
    }

    // Engine messages go to standard error, away from the table.
    impl::set_log_sink([](const std::source_location&, int, std::string m) { std::fprintf(stderr, "%s\n", m.c_str()); },
                       1);
    auto doc = impl::create_document_from_string(xml);
    if (!doc) {
        std::fprintf(stderr, "genicam-dump: %s does not parse\n", argv[1]);
        return 1;
    }
    std::vector<INode*> nodes;
    doc->for_each_node([&](INode& n) { nodes.push_back(&n); });
    for (INode* n : nodes)
        if (n->get_node_type() == NodeType_t::Port)
            static_cast<IPort*>(n)->bind(&space, 0);

    std::vector<line> lines;
    for (INode* n : nodes) {
        lines.push_back({std::string(n->get_name()), ""});
        if (n->get_node_type() == NodeType_t::Enumeration)
            for (IEnumEntry* e : static_cast<IEnumeration*>(n)->get_entries())
                lines.push_back({std::string(n->get_name()) + "/" + std::string(e->get_name()), ""});
    }
    // Columns are filled in output order so the reads happen in a fixed order.
    std::stable_sort(lines.begin(), lines.end(), [](const line& a, const line& b) { return a.name < b.name; });
    for (auto& l : lines) {
        INode* node = nullptr;
        auto slash = l.name.find('/');
        if (slash == std::string::npos) {
            for (INode* n : nodes)
                if (n->get_name() == l.name && !node)
                    node = n;
        } else if (auto* e = static_cast<IEnumeration*>(doc->find_node(l.name.substr(0, slash)))) {
            node = e->find_entry(l.name.substr(slash + 1));
        }
        if (!node)
            continue;
        std::printf("%s\t%s\t%s\t%s\n", l.name.c_str(), kind_name(node->get_node_type()), access_text(*node).c_str(),
                    value_and_limits(*node).c_str());
    }
    return 0;
}
