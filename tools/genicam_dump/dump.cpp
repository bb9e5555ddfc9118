// The table of genicam-dump (see dump.h).
#include "dump.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/node_interfaces.h"
#include "table_text.h"

using namespace GenICam;

namespace genicam_dump {

// Unwritten addresses are no error: they read as 0, and the result is the full length asked for.
expected<size_t> memory_space::read(uint64_t address, void* buffer, size_t length, uint32_t)
{
    std::lock_guard g(lock_);
    // Must come before the range test, where length - 1 would wrap for 0.
    if (length == 0)
        return length;
    auto* out = static_cast<std::byte*>(buffer);
    // The map holds written bytes only, so the buffer is cleared first and the walk fills in what
    // exists.
    std::memset(out, 0, length);
    if (bytes_.empty())
        return length;
    // The test uses the last address, not the end, so a range that stops exactly at the highest
    // address still takes the fast walk. Four bytes from 0xFFFFFFFFFFFFFFFC end at
    // 0xFFFFFFFFFFFFFFFF, while address + length would be 0. For the same reason the loop compares
    // the distance from the start with the length.
    if (address + (length - 1) >= address) {
        // The written bytes of the range, in one walk.
        for (auto it = bytes_.lower_bound(address); it != bytes_.end() && it->first - address < length; ++it)
            out[it->first - address] = it->second;
        return length;
    }
    // The range wraps past the highest address.
    for (size_t i = 0; i < length; ++i)
        if (auto it = bytes_.find(address + i); it != bytes_.end())
            out[i] = it->second;
    return length;
}

std::error_code memory_space::write(uint64_t address, const void* data, size_t length, uint32_t)
{
    std::lock_guard g(lock_);
    auto* in = static_cast<const std::byte*>(data);
    // A later write replaces earlier bytes, and the unsigned address continues at 0 after the
    // highest one, matching the wrapped read.
    for (size_t i = 0; i < length; ++i)
        bytes_[address + i] = in[i];
    return {};
}

namespace {

// A kind without a case prints as "?", so the column is never empty.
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

// The checks go from the strongest statement to the weakest: the access mode is asked for only
// when the node is both implemented and available. A mode other than RO or WO prints as RW.
const char* access_text(INode& n)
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

// The columns are written to the table as they are read, without a string of
// their own.
void put_dec(table_text& out, int64_t v) { out.put_decimal(v); }

void put_g9(table_text& out, double v) { out.put_general9(v); }

void put_error(table_text& out, const std::error_code& ec)
{
    // The text is 6 characters plus 8 hex digits, 14 in all, so it fits. No terminator is written,
    // hence the explicit size. The cast to unsigned keeps a negative code from printing with a
    // minus sign.
    char buf[16];
    const auto r = fmt::format_to_n(buf, sizeof buf, "ERR 0x{:08X}", static_cast<uint32_t>(ec.value()));
    out.put(std::string_view(buf, r.size));
}

template <class T, class F>
void put(table_text& out, const expected<T>& e, F f)
{
    // f sees a value only when the read succeeded; otherwise the error takes the column's place
    // and the table keeps its shape.
    if (e)
        f(out, *e);
    else
        put_error(out, e.error());
}

// One output line: its name (a node's own, or "Enum/Entry" spelled in the
// dump's own text), its first sixteen bytes as two keys, most significant first
// and padded with zero bytes (keys order names as their bytes do; equal keys leave
// the order to the whole names), and the node it shows.
struct line {
    uint64_t key[2];
    std::string_view name;
    INode* node;
};

// Bytes [from, from + 8) of the name, most significant first, zero-padded.
uint64_t name_key(std::string_view name, std::size_t from)
{
    // Eight bytes are there, so they are loaded at once. On a little-endian host the swap moves
    // the first character to the top byte; without it, comparing keys as integers would not order
    // names by their bytes.
    if (name.size() >= from + 8) {
        uint64_t head;
        std::memcpy(&head, name.data() + from, 8);
        return std::endian::native == std::endian::little ? __builtin_bswap64(head) : head;
    }
    uint64_t key = 0;
    // Byte k goes to the highest free place: "AB" from 0 gives 0x4142000000000000. A name that
    // ends at or before from skips the loop and gives 0.
    for (std::size_t k = from; k < name.size(); ++k)
        key |= uint64_t{static_cast<unsigned char>(name[k])} << (56 - 8 * (k - from));
    return key;
}

// Fills min, max and inc for kinds that have none; the leading TAB closes the value column.
constexpr std::string_view no_limits = "\t-\t-\t-";

template <class Node, class F>
void put_value_and_limits(table_text& out, Node& n, F f)
{
    // The four reads are independent: a failing minimum prints its error in its own column and the
    // others are still read.
    put(out, n.get_val(0), f);
    out += '\t';
    put(out, n.get_min(0), f);
    out += '\t';
    put(out, n.get_max(0), f);
    out += '\t';
    put(out, n.get_inc(0), f);
}

void put_value_and_limits(table_text& out, INode& n)
{
    // The reported node type decides which interface the node is cast to, so each case must match
    // its cast. Each one writes exactly four columns with three TABs between them, and the caller
    // ends the line.
    switch (n.get_node_type()) {
    case NodeType_t::Integer: put_value_and_limits(out, static_cast<IInteger&>(n), put_dec); return;
    case NodeType_t::Float: put_value_and_limits(out, static_cast<IFloat&>(n), put_g9); return;
    case NodeType_t::Enumeration: {
        // Three outcomes: the read fails and its code is printed, an entry is found and named, or
        // the read succeeds without an entry, which prints a bare ERR.
        auto sel = static_cast<IEnumeration&>(n).get_selected_entry(0);
        if (!sel)
            put_error(out, sel.error());
        else if (*sel)
            out += (*sel)->get_name();
        else
            out += "ERR";
        out += no_limits;
        return;
    }
    case NodeType_t::EnumEntry:
        put_dec(out, static_cast<IEnumEntry&>(n).get_value());
        out += no_limits;
        return;
    case NodeType_t::Boolean:
        put(out, static_cast<IBoolean&>(n).get_val(0), [](table_text& o, bool b) { o += b ? '1' : '0'; });
        out += no_limits;
        return;
    case NodeType_t::String:
        put(out, static_cast<IString&>(n).get_val(0), [](table_text& o, const std::string& v) {
            o += '"';
            o += v;
            o += '"';
        });
        out += no_limits;
        return;
    case NodeType_t::Register: {
        auto& r = static_cast<IRegister&>(n);
        auto len = r.get_length(0);
        if (!len) {
            // The length is checked before it becomes an unsigned size, where a negative one would
            // turn into a huge allocation. Lengths from 0 to 1048576 bytes pass; others print ERR
            // without a code.
            put_error(out, len.error());
        } else if (*len < 0 || *len > (1 << 20)) {
            out += "ERR";
        } else {
            std::vector<std::byte> buf(static_cast<size_t>(*len));
            if (std::error_code ec = r.get_val(buf.data(), buf.size(), 0)) {
                put_error(out, ec);
            } else {
                static constexpr char hex[] = "0123456789ABCDEF";
                out += "len=";
                put_dec(out, *len);
                out += ":0x";
                // The high half of the byte comes first: 0xAF prints as "AF". A register of length
                // 0 skips the loop and prints "len=0:0x".
                for (std::byte b : buf) {
                    out += hex[static_cast<unsigned>(b) >> 4];
                    out += hex[static_cast<unsigned>(b) & 15];
                }
            }
        }
        out += no_limits;
        return;
    }
    case NodeType_t::Category: {
        // Feature names are joined with commas; a category without features leaves the value
        // column empty.
        bool first = true;
        for (INode* f : static_cast<ICategory&>(n).get_features()) {
            if (!first)
                out += ',';
            first = false;
            out += f->get_name();
        }
        out += no_limits;
        return;
    }
    // Commands and ports, among others, end here without a read of the node.
    default: out += "-\t-\t-\t-"; return;
    }
}

} // namespace

std::string dump(IGenICamDoc& doc, memory_space& space)
{
    std::vector<INode*> nodes;
    // The nodes are gathered first because several passes follow; the ports must be bound before
    // the first value is read.
    doc.for_each_node([&](INode& n) { nodes.push_back(&n); });
    for (INode* n : nodes)
        if (n->get_node_type() == NodeType_t::Port)
            static_cast<IPort*>(n)->bind(&space, 0);

    // Each line keeps its node: no name is looked up again. The names of the
    // entries are spelled into one text that never moves.
    std::size_t spelled_size = 0;
    // This must add up exactly what the loop below appends, for example 8 for "Gain/Low". If the
    // text outgrew its reservation it would move, and the views already stored in lines would
    // dangle.
    for (INode* n : nodes)
        if (n->get_node_type() == NodeType_t::Enumeration)
            for (IEnumEntry* e : static_cast<IEnumeration*>(n)->get_entries())
                spelled_size += n->get_name().size() + 1 + e->get_name().size();
    std::string spelled;
    spelled.reserve(spelled_size);
    std::vector<line> lines;
    lines.reserve(nodes.size());
    for (INode* n : nodes) {
        lines.push_back({{name_key(n->get_name(), 0), name_key(n->get_name(), 8)}, n->get_name(), n});
        if (n->get_node_type() == NodeType_t::Enumeration)
            for (IEnumEntry* e : static_cast<IEnumeration*>(n)->get_entries()) {
                // The offset marks where this entry's name starts, so that the view covers only
                // its own part of the shared text.
                const std::size_t from = spelled.size();
                spelled += n->get_name();
                spelled += '/';
                spelled += e->get_name();
                const std::string_view name(spelled.data() + from, spelled.size() - from);
                lines.push_back({{name_key(name, 0), name_key(name, 8)}, name, e});
            }
    }
    // Columns are filled in output order so the reads happen in a fixed order.
    std::stable_sort(lines.begin(), lines.end(), [](const line& a, const line& b) {
        // Most comparisons can end at an integer. AcquisitionFrameCount and AcquisitionFrameRate
        // share all sixteen key bytes, so the whole names decide. Lines with equal names stay in
        // the order they were collected, since the sort is stable.
        if (a.key[0] != b.key[0])
            return a.key[0] < b.key[0];
        return a.key[1] != b.key[1] ? a.key[1] < b.key[1] : a.name < b.name;
    });
    table_text out;
    for (const line& l : lines) {
        out += l.name;
        out += '\t';
        out += kind_name(l.node->get_node_type());
        out += '\t';
        out += access_text(*l.node);
        out += '\t';
        // The access column does not hold back the reads: a node shown as NI or NA is still asked
        // for its value.
        put_value_and_limits(out, *l.node);
        out += '\n';
    }
    return out.take();
}

} // namespace genicam_dump
