/*
 * Saves the writable features of a GenICam document as JSON and writes such JSON back. Saving
 * filters the features, hangs them in a tree below the selectors that govern them, and walks that
 * tree, switching selectors through their values and reading what lies beneath. It therefore
 * writes to the nodes while it saves and puts the selectors back afterwards. Restoring works on a
 * copy of the data and runs passes over it, removing what has been set, until nothing is left or a
 * pass achieves nothing. The byte variants wrap both directions in JSON text.
 */
#include "common/property_serialization.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "genicam_parser/node_interfaces.h"
#include "mervandl/logging.h"

namespace ovk::impl {

using nlohmann::json;
using GenICam::INode;
using GenICam::NodeType_t;

namespace {

// An integer selector without a valid value set visits at most this many values.
constexpr size_t max_selector_values = 4096;

template <class T>
T* as(INode* node)
{
    return dynamic_cast<T*>(node);
}

bool is_read_only(INode& node)
{
    return node.get_access_mode() == GenICam::Access_t::RO;
}

// Decodes each sequence and rejects what UTF-8 forbids even when the bit pattern fits. C3 A9 gives
// (3 << 6) | 0x29 = 0xE9 and passes. C1 BF gives 0x7F, which needs only one byte, and fails as
// overlong; ED A0 80 gives 0xD800, a surrogate, and fails too. An empty string passes.
bool is_valid_utf8(std::string_view s)
{
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < len)
            return false;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// ---- writer ---------------------------------------------------------------------

struct SelectorTree {
    // A node without children is a feature to read; one with children is a selector to step
    // through. Features under the same selector share its branch, so the selector is switched
    // through its values once for all of them.
    std::map<INode*, SelectorTree> children;
};

// A feature locked through TLParamsLocked is still saved, while one locked by another node, or by
// a node that cannot be named, is left out. The excluded names are compared whole, but
// GevDeviceIPConfig is a prefix and shuts out each name that begins with it.
bool is_node_serializable(INode& node)
{
    if (!node.is_implemented() || !node.is_available())
        return false;
    if (node.is_locked()) {
        INode* lock = node.get_locked_node();
        if (!lock || lock->get_name() != "TLParamsLocked")
            return false;
    }
    if (is_read_only(node))
        return false;
    const std::string_view name = node.get_name();
    static constexpr std::string_view excluded[] = {"TLParamsLocked", "DeviceUserID",
                                                    "DataStreamTransformOptimizationLevel",
                                                    "DataStreamTransformProfilerLog",
                                                    "DataStreamTransformProfilerOverlay"};
    if (std::find(std::begin(excluded), std::end(excluded), name) != std::end(excluded))
        return false;
    return !name.starts_with("GevDeviceIPConfig");
}

// True when b selects a. The order of the arguments matters, as place_feature sorts by it.
bool is_selected_by(INode& a, INode* b)
{
    auto selecting = a.get_selecting_nodes();
    return std::find(selecting.begin(), selecting.end(), b) != selecting.end();
}

// get_val returns an error code, so a true result means failure. A length of zero is no failure
// and gives an empty vector.
std::optional<std::vector<std::byte>> read_register(GenICam::IRegister& reg)
{
    auto length = reg.get_length(0);
    // A negative length cannot size a buffer.
    if (!length || *length < 0)
        return std::nullopt;
    std::vector<std::byte> bytes(static_cast<size_t>(*length));
    if (reg.get_val(bytes.data(), bytes.size(), 0))
        return std::nullopt;
    return bytes;
}

// Stores the value under the node's name, or under member if given. A value that cannot be read
// leaves the key out without an error, as does a node type not listed here.
void write_node_value(INode& node, json& target, std::optional<std::string_view> member = std::nullopt)
{
    const std::string key(member ? *member : node.get_name());
    switch (node.get_node_type()) {
    case NodeType_t::Integer:
        if (auto* n = as<GenICam::IInteger>(&node))
            if (auto v = n->get_val(0))
                target[key] = *v;
        break;
    case NodeType_t::Float:
        if (auto* n = as<GenICam::IFloat>(&node))
            if (auto v = n->get_val(0))
                target[key] = *v;
        break;
    case NodeType_t::Boolean:
        if (auto* n = as<GenICam::IBoolean>(&node))
            if (auto v = n->get_val(0))
                target[key] = *v;
        break;
    case NodeType_t::Enumeration:
        if (auto* n = as<GenICam::IEnumeration>(&node))
            if (auto e = n->get_selected_entry(0); e && *e)
                target[key] = std::string((*e)->get_name());
        break;
    case NodeType_t::String:
        if (auto* n = as<GenICam::IString>(&node))
            if (auto v = n->get_val(0)) {
                // The strict dump in serialize_properties_to_bytes would fail the whole document
                // over one such string, so only this string is dropped.
                if (is_valid_utf8(*v))
                    target[key] = *v;
                else
                    OVK_LOG_INTERNAL(log_level_warning, "String '{}' is not valid UTF-8 and is not saved",
                                     node.get_name());
            }
        break;
    case NodeType_t::Register:
        if (auto* n = as<GenICam::IRegister>(&node))
            if (auto bytes = read_register(*n)) {
                json arr = json::array();
                for (std::byte b : *bytes)
                    arr.push_back(static_cast<unsigned>(b));
                target[key] = std::move(arr);
            }
        break;
    default:
        break;
    }
}

void warn_not_restored(INode& node)
{
    OVK_LOG_INTERNAL(log_level_warning, "Failed to set selector '{}' back to its previous value", node.get_name());
}

// Prefers the node's own valid value set; a read-only selector gives just its current value, and
// otherwise the range is walked from minimum to maximum. An empty list, after a failed read or an
// unusable range, means that nothing below the selector is visited.
std::vector<int64_t> integer_selector_values(GenICam::IInteger& sel)
{
    std::vector<int64_t> values;
    if (sel.has_valid_value_set()) {
        if (auto set = sel.get_valid_value_set(0))
            values = std::move(*set);
        return values;
    }
    if (is_read_only(sel)) {
        if (auto v = sel.get_val(0))
            values.push_back(*v);
        return values;
    }
    auto mn = sel.get_min(0), mx = sel.get_max(0), inc = sel.get_inc(0);
    if (!mn || !mx || !inc || *mn > *mx || *inc <= 0)
        return values;
    // The end is tested before adding, so v never passes the maximum. With minimum 0, maximum 10
    // and increment 4 the values are 0, 4 and 8: at 8 the test 8 > 10 - 4 ends the loop. The
    // increment was checked to be positive, without which the walk would not end.
    for (int64_t v = *mn;;) {
        if (values.size() == max_selector_values) {
            OVK_LOG_INTERNAL(log_level_warning, "Selector '{}' has more than {} values, the rest are not saved",
                             sel.get_name(), max_selector_values);
            break;
        }
        values.push_back(v);
        if (v > *mx - *inc)
            break;
        v += *inc;
    }
    return values;
}

// A leaf becomes a plain value under its name. A selector becomes an object with its own setting
// under "(Value)" and one member per value it accepted, such as {"Sel": {"(Value)": "A", "A":
// {...}, "B": {...}}}. The recursion runs while the selector holds that value, so nested features
// are read in the right context. Values the selector refuses are left out.
json convert_tree(const SelectorTree& tree)
{
    json result = json::object();
    for (const auto& [node, sub] : tree.children) {
        if (sub.children.empty()) {
            write_node_value(*node, result);
            continue;
        }
        json s = json::object();
        // Has to come before the loops below, which move the selector away from the setting
        // recorded here.
        if (!is_read_only(*node))
            write_node_value(*node, s, "(Value)");
        switch (node->get_node_type()) {
        case NodeType_t::Enumeration:
            if (auto* e = as<GenICam::IEnumeration>(node)) {
                auto saved = e->get_int_val(0);
                // Without the current value the selector could not be put back afterwards, so it
                // is not stepped at all. The integer and boolean cases do the same.
                if (!saved)
                    break;
                // Names are copied up front and looked up again one by one, so the loop does not
                // walk the entry list while the selector is changing.
                std::vector<std::string> names;
                for (GenICam::IEnumEntry* entry : e->get_entries())
                    names.emplace_back(entry->get_name());
                for (const std::string& name : names)
                    if (!e->set_selected_entry(e->find_entry(name), 0))
                        s[name] = convert_tree(sub);
                if (e->set_selected_entry(e->find_entry_by_value(*saved), 0))
                    warn_not_restored(*node);
            }
            break;
        case NodeType_t::Integer:
            if (auto* n = as<GenICam::IInteger>(node)) {
                auto saved = n->get_val(0);
                if (!saved)
                    break;
                for (int64_t v : integer_selector_values(*n))
                    if (!n->set_val(v, 0))
                        s[fmt::format("{}", v)] = convert_tree(sub);
                if (n->set_val(*saved, 0))
                    warn_not_restored(*node);
            }
            break;
        case NodeType_t::Boolean:
            if (auto* n = as<GenICam::IBoolean>(node)) {
                auto saved = n->get_val(0);
                if (!saved)
                    break;
                // The keys "0" and "1" are read back as numbers by set_selector.
                for (bool v : {false, true})
                    if (!n->set_val(v, 0))
                        s[v ? "1" : "0"] = convert_tree(sub);
                if (n->set_val(*saved, 0))
                    warn_not_restored(*node);
            }
            break;
        default:
            break;
        }
        if (!s.empty())
            result[std::string(node->get_name())] = std::move(s);
    }
    return result;
}

// Sorts the selecting nodes so that a selected selector stands before the one that selects it,
// then descends from the back, outermost first. If A selects B and both select the feature, the
// chain [A, B] becomes [B, A], and the feature ends up under A, then B. This order matters because
// changing A can change what B refers to.
void place_feature(SelectorTree& root, INode* feature)
{
    auto span = feature->get_selecting_nodes();
    std::vector<INode*> chain(span.begin(), span.end());
    for (size_t i = 1; i < chain.size(); ++i) {
        INode* entry = chain[i];
        if (is_selected_by(*entry, chain[0])) {
            // Moves the entry to the front and shifts the ones before it back by one, keeping
            // their order.
            std::rotate(chain.begin(), chain.begin() + static_cast<ptrdiff_t>(i),
                        chain.begin() + static_cast<ptrdiff_t>(i) + 1);
            continue;
        }
        for (size_t j = i; j > 0 && is_selected_by(*entry, chain[j - 1]); --j)
            std::swap(chain[j], chain[j - 1]);
    }
    SelectorTree* level = &root;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // An unimplemented selector cannot be switched, so it gets no level and the feature moves
        // up by one.
        if (!(*it)->is_implemented())
            continue;
        level = &level->children[*it];
    }
    // try_emplace keeps an existing branch: the feature may be a selector itself and already have
    // features below it.
    level->children.try_emplace(feature);
}

// ---- restore ----------------------------------------------------------------------

bool is_empty(const json& j)
{
    // Zero, false and an empty string are real values and do not count as empty.
    return j.is_null() || ((j.is_object() || j.is_array()) && j.empty());
}

// A property document is a few levels deep (selectors under selectors). Copying
// and printing JSON recurse once per level, so a document nested thousands of
// levels deep would overflow the stack; it is refused before anything is copied.
constexpr size_t max_document_depth = 64;

// Keeps its own list of pending nodes instead of recursing, so the check itself cannot overflow
// the stack. Only arrays and objects count, with the root at depth 1: [[1]] has depth 2 and is
// refused by a limit of 1 but not by a limit of 2.
bool deeper_than(const json& root, size_t limit)
{
    std::vector<std::pair<const json*, size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        if (depth > limit)
            return true;
        for (const auto& child : *node)
            pending.emplace_back(&child, depth + 1);
    }
    return false;
}

// Thrown for numbers that JSON can hold but an Integer node cannot. It is not a json::exception,
// so callers of the conversions need a handler of their own for it.
struct json_value_error {
    std::string text;
};

// Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. The negated range test also
// refuses NaN, for which both comparisons are false. An unsigned value above the signed maximum
// keeps its bits: 18446744073709551615 becomes -1. A string throws json::exception.
int64_t json_to_int64(const json& j)
{
    if (j.is_number_float()) {
        const double d = j.get<double>();
        // Only values that truncate into the int64 range are numbers for an Integer.
        if (!(d > -9223372036854775809.0 && d < 9223372036854775808.0))
            throw json_value_error{fmt::format("{} is outside the range of a 64-bit integer", d)};
        return static_cast<int64_t>(std::trunc(d));
    }
    if (j.is_number_unsigned())
        return static_cast<int64_t>(j.get<uint64_t>());
    return j.get<int64_t>();
}

// Reduces each element to its low eight bits: 300 becomes 44, -1 becomes 255 and true becomes 1. A
// value that is not an array throws.
std::vector<std::byte> json_to_bytes(const json& j)
{
    auto elements = j.get<std::vector<json>>();
    std::vector<std::byte> bytes;
    bytes.reserve(elements.size());
    for (const json& e : elements) {
        int64_t v = 0;
        if (e.is_boolean()) {
            v = e.get<bool>() ? 1 : 0;
        } else if (e.is_number_float()) {
            const double d = std::trunc(e.get<double>());
            // fmod brings the number below 256 in magnitude before the cast, which would be
            // undefined for a double outside the int64 range. Infinity and NaN become 0.
            v = std::isfinite(d) ? static_cast<int64_t>(std::fmod(d, 256.0)) : 0;
        } else if (e.is_number_unsigned()) {
            v = static_cast<int64_t>(e.get<uint64_t>() & 0xFF);
        } else {
            v = e.get<int64_t>();
        }
        bytes.push_back(static_cast<std::byte>(static_cast<uint64_t>(v) & 0xFF));
    }
    return bytes;
}

InternalError build_write_error(INode& node, std::string_view value, const std::error_code& ec)
{
    // A default-constructed view has a null data pointer and stands for bytes that are not worth
    // printing. An empty std::string has a non-null one, so its write error still uses the first
    // form.
    std::string message = value.data() ? fmt::format("Failed to write {} to {}", value, node.get_name())
                                       : fmt::format("Failed to write data to {}", node.get_name());
    OVK_LOG_CORE(log_level_error, "{}", message);
    return make_error(map_genicam_error(static_cast<uint32_t>(ec.value())), std::move(message));
}

GenICam::IEnumEntry* find_entry(GenICam::IEnumeration& e, std::string_view name)
{
    return e.find_entry(name);
}

// The node's type, not the JSON's, decides how the value is read, so a Boolean does not accept the
// number 1. A value that does not convert gives error 21 without a write, a refused write gives
// the mapped GenICam error, and a type without a case gives error 1.
InternalError load_node_value(INode& node, const json& value)
{
    try {
        switch (node.get_node_type()) {
        case NodeType_t::Boolean: {
            auto* n = as<GenICam::IBoolean>(&node);
            const bool v = value.get<bool>();
            if (auto ec = n->set_val(v, 0))
                return build_write_error(node, v ? "true" : "false", ec);
            return make_success();
        }
        case NodeType_t::Integer: {
            auto* n = as<GenICam::IInteger>(&node);
            const int64_t v = json_to_int64(value);
            if (auto ec = n->set_val(v, 0))
                return build_write_error(node, fmt::format("{}", v), ec);
            return make_success();
        }
        case NodeType_t::Float: {
            auto* n = as<GenICam::IFloat>(&node);
            const double v = value.get<double>();
            if (auto ec = n->set_val(v, 0))
                return build_write_error(node, fmt::format("{}", v), ec);
            return make_success();
        }
        case NodeType_t::String: {
            auto* n = as<GenICam::IString>(&node);
            const auto v = value.get<std::string>();
            if (auto ec = n->set_val(v, 0))
                return build_write_error(node, v, ec);
            return make_success();
        }
        case NodeType_t::Enumeration: {
            auto* n = as<GenICam::IEnumeration>(&node);
            const auto v = value.get<std::string>();
            if (auto ec = n->set_selected_entry(find_entry(*n, v), 0))
                return build_write_error(node, v, ec);
            return make_success();
        }
        case NodeType_t::Register: {
            auto* n = as<GenICam::IRegister>(&node);
            const auto bytes = json_to_bytes(value);
            if (auto ec = n->set_val(bytes.data(), bytes.size(), 0))
                return build_write_error(node, std::string_view{}, ec);
            return make_success();
        }
        default:
            return make_error(1, fmt::format("No load handler for property {} (type = {})", node.get_name(),
                                             static_cast<uint32_t>(node.get_node_type())));
        }
    } catch (const json::exception& e) {
        return make_error(21, fmt::format("Failed to parse json value: {}", e.what()));
    } catch (const json_value_error& e) {
        return make_error(21, fmt::format("Failed to parse json value: {}", e.text));
    }
}

// Lets a restore accept a node it cannot write if that node already holds the saved value. Numbers
// go through the same conversion as a write, so a stored 5.7 matches an Integer of 5. A failed
// read or a value of the wrong kind counts as different.
bool equals_current(INode& node, const json& value)
{
    try {
        switch (node.get_node_type()) {
        case NodeType_t::Boolean: {
            if (!value.is_boolean())
                return false;
            auto v = as<GenICam::IBoolean>(&node)->get_val(0);
            return v && *v == value.get<bool>();
        }
        case NodeType_t::Integer: {
            const int64_t stored = json_to_int64(value);
            auto v = as<GenICam::IInteger>(&node)->get_val(0);
            return v && *v == stored;
        }
        case NodeType_t::Float: {
            const double stored = value.get<double>();
            auto v = as<GenICam::IFloat>(&node)->get_val(0);
            return v && *v == stored;
        }
        case NodeType_t::String: {
            if (!value.is_string())
                return false;
            auto v = as<GenICam::IString>(&node)->get_val(0);
            return v && *v == value.get_ref<const json::string_t&>();
        }
        case NodeType_t::Enumeration: {
            if (!value.is_string())
                return false;
            auto e = as<GenICam::IEnumeration>(&node)->get_selected_entry(0);
            return e && *e && (*e)->get_name() == value.get_ref<const json::string_t&>();
        }
        case NodeType_t::Register: {
            const auto stored = json_to_bytes(value);
            auto bytes = read_register(*as<GenICam::IRegister>(&node));
            return bytes && *bytes == stored;
        }
        default:
            return false;
        }
    } catch (const json::exception&) {
        return false;
    } catch (const json_value_error&) {
        return false;
    }
}

// Turns a member name written by convert_tree back into a selector value: "7" for an Integer, "0"
// or "1" for a Boolean, the entry name for an Enumeration. False means that the selector was not
// moved to that value, and the caller then must not write the features below it.
bool set_selector(INode& node, const std::string& text)
{
    switch (node.get_node_type()) {
    case NodeType_t::Integer: {
        std::istringstream in(text);
        long long v = 0;
        in >> v; // text without a number reads as 0
        return !as<GenICam::IInteger>(&node)->set_val(static_cast<int64_t>(v), 0);
    }
    case NodeType_t::Boolean: {
        std::istringstream in(text);
        long long v = 0;
        in >> v;
        // A number too large for long long leaves v at its limit and sets the fail bit; without
        // that test it would read as true.
        return !as<GenICam::IBoolean>(&node)->set_val(!in.fail() && v != 0, 0);
    }
    case NodeType_t::Enumeration: {
        auto* e = as<GenICam::IEnumeration>(&node);
        GenICam::IEnumEntry* entry = e->find_entry(text);
        return entry && !e->set_selected_entry(entry, 0);
    }
    default:
        return false;
    }
}

// Makes one pass, erasing from remaining what has been set, and returns whether anything was. What
// fails stays behind for the next pass, since writing one feature can make another available or
// unlock it. Nested objects recurse with their selector switched to the matching value.
bool deserialize_properties_pass(GenICam::IGenICamDoc& document, json& remaining)
{
    if (!remaining.is_object())
        return false;
    bool progress = false;
    // The loop walks a copy because entries are erased from remaining on the way.
    const json copy = remaining;
    for (const auto& [name, value] : copy.items()) {
        INode* node = document.find_node(name);
        if (!node || !node->is_implemented() || !node->is_available())
            continue;
        if (node->is_locked() || is_read_only(*node)) {
            if (!value.is_object() && equals_current(*node, value)) {
                remaining.erase(name);
                progress = true;
            }
            continue;
        }
        if (value.is_object()) {
            json& mine = remaining[name];
            for (const auto& [text, sub] : value.items()) {
                if (text == "(Value)")
                    continue;
                // The features below are touched only if the selector took the value; otherwise
                // they would be written under whichever value it held before.
                if (set_selector(*node, text) && deserialize_properties_pass(document, mine[text]))
                    progress = true;
                if (mine.contains(text) && is_empty(mine[text]))
                    mine.erase(text);
            }
            // The loop above has moved the selector, so its own setting is written last, once no
            // other member is left. Written earlier, it would be overwritten by the next pass over
            // the remaining members.
            if (mine.is_object() && mine.size() == 1 && mine.contains("(Value)")) {
                if (load_node_value(*node, mine["(Value)"]).is_success()) {
                    remaining.erase(name);
                    progress = true;
                }
            }
            continue;
        }
        if (load_node_value(*node, value).is_success()) {
            remaining.erase(name);
            progress = true;
        }
    }
    return progress;
}

} // namespace

result<json> serialize_properties(GenICam::IGenICamDoc& document)
{
    std::vector<INode*> features = document.get_root_features();
    std::vector<INode*> streamable;
    std::copy_if(features.begin(), features.end(), std::back_inserter(streamable),
                 [](INode* n) { return n->is_streamable(); });
    // If no feature is marked streamable, all root features stay candidates instead of the result
    // being empty.
    if (!streamable.empty())
        features = std::move(streamable);
    SelectorTree root;
    for (INode* f : features)
        if (is_node_serializable(*f))
            place_feature(root, f);
    return convert_tree(root);
}

result<std::vector<std::byte>> serialize_properties_to_bytes(GenICam::IGenICamDoc& document)
{
    auto doc = serialize_properties(document);
    if (!doc)
        return unexpected(InternalError(doc.error().code(), doc.error().function(), doc.error().message(),
                                        doc.error().level()));
    std::string text;
    try {
        // The strict handler throws on invalid UTF-8, which becomes error 21 here instead of
        // leaving the function as an exception.
        text = doc->dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception& e) {
        return unexpected(make_error(21, fmt::format("Invalid data format ({})", e.what())));
    }
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return std::vector<std::byte>(p, p + text.size());
}

// A pass that reports progress has erased at least one entry, so the loop ends. If A becomes
// available only through B, the first pass sets B and the second sets A. Error 34 lists what is
// left; values set before it are not rolled back. Empty data succeeds at once.
InternalError deserialize_properties(GenICam::IGenICamDoc& document, const json& data, std::string_view what)
{
    if (deeper_than(data, max_document_depth))
        return make_error(21, fmt::format("Invalid data format (nested deeper than {} levels)", max_document_depth));
    json remaining = data;
    bool progress = true;
    while (!is_empty(remaining)) {
        // The replace handler keeps this message from throwing when a leftover string is not valid
        // UTF-8.
        if (!progress)
            return make_error(34, fmt::format("Not all {} could be set. Properties not set: '{}'", what,
                                              remaining.dump(-1, ' ', false, json::error_handler_t::replace)));
        progress = deserialize_properties_pass(document, remaining);
    }
    return make_success();
}

InternalError deserialize_properties_from_bytes(GenICam::IGenICamDoc& document, std::span<const std::byte> data,
                                                std::string_view what)
{
    json parsed;
    try {
        const auto* begin = reinterpret_cast<const char*>(data.data());
        // The last two arguments make parse errors throw and comments count as errors. Empty input
        // is no valid JSON and ends in error 21 as well.
        parsed = json::parse(begin, begin + data.size(), nullptr, true, false);
    } catch (const json::exception& e) {
        return make_error(21, fmt::format("Invalid data format ({})", e.what()));
    }
    return deserialize_properties(document, parsed, what);
}

} // namespace ovk::impl
