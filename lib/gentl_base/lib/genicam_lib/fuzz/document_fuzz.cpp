// Fuzz target for document creation and node access.
//
// The input is a GenICam description. It is built, every Port is bound to a
// small in-memory register space whose bytes come from the input's hash, and
// every node is read (value, limits, texts, entries, features); a few writes
// put values back. Whatever the XML, nothing may crash, hang or trip a sanitizer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "genicam_parser/genicam_document.h"
#include "genicam_parser/genicam_error.h"
#include "genicam_parser/node_interfaces.h"

namespace {

using namespace GenICam;

// Register space of 4 KiB that repeats for every address.
class pattern_port final : public IDevicePort {
public:
    // Each byte is taken from the top eight bits of the generator state, since the low bits of
    // such a multiply-and-add sequence repeat after short periods. The same seed gives the same
    // memory, so a failing input can be replayed.
    explicit pattern_port(uint64_t seed)
    {
        for (auto& b : bytes_) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<std::byte>(seed >> 56);
        }
    }
    expected<size_t> read(uint64_t address, void* buffer, size_t length, uint32_t) override
    {
        // Requests of up to 1,048,576 bytes are served and one byte more is refused, which bounds
        // the copy loop whatever length a caller asks for.
        if (length > (1u << 20))
            return std::unexpected(impl::make_error_code(impl::engine_error_code::invalid_parameter));
        auto* out = static_cast<std::byte*>(buffer);
        // Addresses wrap at the end of the store: a two-byte read at 4095 returns bytes 4095 and
        // 0. Since 4096 divides 2^64, an overflowing address stays in step as well.
        for (size_t i = 0; i < length; ++i)
            out[i] = bytes_[(address + i) % bytes_.size()];
        return length;
    }
    std::error_code write(uint64_t address, const void* data, size_t length, uint32_t) override
    {
        if (length > (1u << 20))
            return impl::make_error_code(impl::engine_error_code::invalid_parameter);
        auto* in = static_cast<const std::byte*>(data);
        // Writes land in the same wrapped store, so a write at 4096 changes what a read at 0
        // returns.
        for (size_t i = 0; i < length; ++i)
            bytes_[(address + i) % bytes_.size()] = in[i];
        return {};
    }

private:
    std::vector<std::byte> bytes_ = std::vector<std::byte>(4096);
};

void silent(const std::source_location&, int, std::string) {}

// Results are discarded because an error is an acceptable outcome for a random document. The casts
// below rely on get_node_type() naming the interface the node really implements.
void exercise(INode& n)
{
    (void)n.get_display_name();
    (void)n.get_access_mode();
    (void)n.is_available();
    (void)n.is_implemented();
    (void)n.is_locked();
    (void)n.get_alias();
    (void)n.get_dependent_nodes();
    switch (n.get_node_type()) {
    case NodeType_t::Integer: {
        auto& i = static_cast<IInteger&>(n);
        auto v = i.get_val(0);
        (void)i.get_min(0);
        (void)i.get_max(0);
        (void)i.get_inc(0);
        if (i.has_valid_value_set())
            (void)i.get_valid_value_set(0);
        // The test is whether the read succeeded, not whether the value is nonzero, so a value of
        // 0 is written back too.
        if (v)
            (void)i.set_val(*v, 0);
        break;
    }
    case NodeType_t::Float: {
        auto& f = static_cast<IFloat&>(n);
        auto v = f.get_val(0);
        (void)f.get_min(0);
        (void)f.get_max(0);
        (void)f.get_inc(0);
        (void)f.get_display_precision();
        if (f.has_valid_value_set())
            (void)f.get_valid_value_set(0);
        if (v)
            (void)f.set_val(*v, 0);
        break;
    }
    case NodeType_t::Enumeration: {
        auto& e = static_cast<IEnumeration&>(n);
        auto sel = e.get_selected_entry(0);
        (void)e.get_int_val(0);
        // Looking each entry up by its own name sends names from the document through the search.
        for (IEnumEntry* entry : e.get_entries()) {
            (void)entry->get_numeric_value();
            (void)entry->get_symbolic();
            (void)e.find_entry(entry->get_name());
        }
        (void)e.find_entry_nearest(0.5);
        if (sel)
            (void)e.set_selected_entry(*sel, 0);
        break;
    }
    case NodeType_t::Boolean: {
        auto& b = static_cast<IBoolean&>(n);
        if (auto v = b.get_val(0))
            (void)b.set_val(*v, 0);
        break;
    }
    // Only the completion state is queried; the command itself is not executed here.
    case NodeType_t::Command: (void)static_cast<ICommand&>(n).is_done(0); break;
    case NodeType_t::Category: (void)static_cast<ICategory&>(n).get_feature_list(); break;
    case NodeType_t::String: {
        auto& s = static_cast<IString&>(n);
        (void)s.get_max_length(0);
        if (auto v = s.get_val(0))
            (void)s.set_val(*v, 0);
        break;
    }
    case NodeType_t::Register: {
        auto& r = static_cast<IRegister&>(n);
        (void)r.get_address(0);
        // The length comes from the document, so it is checked before the cast and the allocation:
        // a negative, zero or 5000-byte length skips the read.
        if (auto len = r.get_length(0); len && *len > 0 && *len <= 4096) {
            std::vector<std::byte> buf(static_cast<size_t>(*len));
            (void)r.get_val(buf.data(), buf.size(), 0);
        }
        break;
    }
    case NodeType_t::Port: (void)static_cast<IPort&>(n).get_chunk_id(0); break;
    default: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initialiser runs once per process, on the first input, and so before any document
    // is built.
    static const bool init = [] {
        impl::set_log_sink(&silent, 2);
        return true;
    }();
    (void)init;

    auto doc = impl::create_document(std::span(reinterpret_cast<const std::byte*>(data), size));
    if (!doc)
        return 0;
    uint64_t seed = 1469598103934665603ull;
    // Mixing in every input byte ties the register contents to the XML, so changing the text also
    // changes the values its nodes read.
    for (size_t i = 0; i < size; ++i)
        seed = (seed ^ data[i]) * 1099511628211ull;
    pattern_port device(seed);
    std::vector<INode*> nodes;
    // Pointers are gathered first so that the later passes run outside the traversal. The document
    // owns the nodes and must outlive this list.
    doc->for_each_node([&](INode& n) { nodes.push_back(&n); });
    // All ports are bound before any node is read, because a register may go through a port that
    // comes later in the list.
    for (INode* n : nodes)
        if (n->get_node_type() == NodeType_t::Port)
            (void)static_cast<IPort*>(n)->bind(&device, 0);
    for (INode* n : nodes)
        exercise(*n);
    (void)doc->get_root_features();
    (void)doc->poll(0);
    (void)doc->poll(1000);
    std::byte event[16]{};
    // Nodes without an event id are skipped, and an id shared by two nodes is delivered twice.
    for (INode* n : nodes)
        if (auto id = n->get_event_id())
            (void)doc->deliver_event(*id, event);
    return 0;
}
