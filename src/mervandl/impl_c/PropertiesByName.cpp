// C API of properties by name: finds, commands, values with conversions and text.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <regex>

#include "mervandl/impl_c/properties_common.h"
#include "mervandl/util/c_buffer_param.h"
#include "ovkcore.h"

using namespace ovk::impl;
using namespace ovk::c_interface::detail;
using ovk::c_interface::IPropertyMap;
using ovk::c_interface::OVK_PROPERTY;
using ovk::c_interface::OVK_PROPERTY_MAP;
using SL = std::source_location;

namespace ovk::c_interface::detail {

// Shared by the command export and by the int64, bool and string setters. A command node is
// executed; an enumeration counts as a command if it has an entry named Once, which is then
// selected. Other node types are reported as a mismatch against ICommand.
bool prop_execute_internal(IPropertyMap& map, GenICam::INode* node, const SL& where)
{
    if (auto* cmd = node_as<GenICam::ICommand>(node)) {
        if (auto ec = cmd->execute(0))
            return set_last_error_from_genicam(ec, "Execute failed", where);
        // The callback sits on the property that the map returns for this node, so the map is
        // needed here as well as the node. It is fetched after a successful execute, so a failed
        // command never notifies.
        auto prop = map.get_property(std::string(node->get_name()), node);
        if (prop->on_executed)
            prop->on_executed();
        // Cleared after the callback, so an error that API calls inside the callback left behind
        // does not survive a successful execute.
        clear_last_error();
        return true;
    }
    if (auto* e = node_as<GenICam::IEnumeration>(node)) {
        GenICam::IEnumEntry* once = e->find_entry("Once");
        // An enumeration without Once cannot act as a command, so the caller gets the same
        // mismatch error as for an unrelated node type.
        if (!once)
            return report_type_mismatch<GenICam::ICommand>(node, where);
        if (auto ec = e->set_selected_entry(once, 0))
            return set_last_error_from_genicam(ec, "Execute by setting Once on enumeration failed", where);
        clear_last_error();
        return true;
    }
    return report_type_mismatch<GenICam::ICommand>(node, where);
}

} // namespace ovk::c_interface::detail

namespace {

// Lower-case words with the meaning true. They are matched against enumeration entry names and
// against text given to boolean properties, so adding a word changes both. An enumeration with
// Off, Once and Continuous reads as true while Continuous is selected.
constexpr std::string_view bool_true_words[] = {"enable", "enabled", "true", "on", "continuous"};
// Counterpart of the true words. No word may stand in both lists, because the readers test the
// true list first.
constexpr std::string_view bool_false_words[] = {"disable", "disabled", "false", "off"};
// Texts that trigger a command through the string setter. The digit 1 is accepted here but not for
// boolean properties, which use the two lists above.
constexpr std::string_view command_words[] = {"1", "true", "execute", "once"};

// Compares whole words without regard to case. The array size is deduced, so a list can grow
// without a separate count.
template <size_t N>
bool equals_any_ignore_case(std::string_view text, const std::string_view (&words)[N])
{
    if (text.empty())
        return false;
    for (std::string_view w : words) {
        // Lengths must agree before characters are compared, so "on" does not match "once" and the
        // index below stays inside both views.
        if (w.size() != text.size())
            continue;
        bool same = true;
        // The casts to unsigned char are required: tolower has undefined behaviour for negative
        // values other than EOF, which a plain char holding a non-ASCII byte can produce.
        for (size_t i = 0; i < w.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(w[i])) == std::tolower(static_cast<unsigned char>(text[i]));
        if (same)
            return true;
    }
    return false;
}

// Resolves a name to an implemented node. A null name gives error 7, while an unknown name and an
// unimplemented node both give 101 with different texts. Errors are returned, not stored, so the
// caller has to pass them to set_last_error_from.
result<GenICam::INode*> find_node(IPropertyMap& map, const char* name,
                                  const SL& where = SL::current())
{
    // Must come before strlen, which may not be given a null pointer.
    if (!name)
        return unexpected(make_error(7, "prop_name == NULL", log_level_error, where));
    GenICam::INode* node = map.lookup_node(std::string_view(name, std::strlen(name)));
    if (!node)
        return unexpected(make_error(101, fmt::format("Property '{}' not found", name), log_level_error, where));
    if (!node->is_implemented())
        return unexpected(
            make_error(101, fmt::format("Property node '{}' is not implemented", name), log_level_error, where));
    return node;
}

// Adds a type check to find_node. Lookup errors pass through unchanged, so a caller can tell a
// missing property from one of the wrong type.
template <class T>
result<T*> find_node_as(IPropertyMap& map, const char* name, const SL& where = SL::current())
{
    auto node = find_node(map, name, where);
    if (!node)
        return unexpected(std::move(node.error()));
    T* n = node_as<T>(*node);
    if (!n)
        return unexpected(make_error_type_mismatch<T>(*node, where));
    return n;
}

// Body of the find exports. T is the node interface the property must have; INode accepts a node
// of whatever type. The output pointer is written only on success, so after a failure it still
// holds what the caller put there.
template <class T>
bool find_export(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty, const SL& where)
{
    if (!map)
        return fail7("map == NULL", where);
    if (!ppProperty)
        return fail7("ppProperty == NULL", where);
    return with_locked_map(map, where, [&](IPropertyMap& m) {
        GenICam::INode* node = nullptr;
        // INode needs no cast, so this branch skips the type check. Both branches reject a null
        // name through find_node, which is what permits building a std::string from prop_name
        // further down.
        if constexpr (std::is_same_v<T, GenICam::INode>) {
            auto r = find_node(m, prop_name, where);
            if (!r)
                return set_last_error_from(r.error(), where);
            node = *r;
        } else {
            auto r = find_node_as<T>(m, prop_name, where);
            if (!r)
                return set_last_error_from(r.error(), where);
            node = *r;
        }
        auto prop = m.get_property(std::string(prop_name), node);
        OVK_PROPERTY* h = prop->handle();
        // The reference is taken for the caller while prop still holds the property, and before
        // the handle is published. The caller therefore owns one reference and has to release it.
        h->ref();
        *ppProperty = h;
        clear_last_error();
        return true;
    });
}

// The by-name frame up to the node: argument tests done by the caller.
struct ByName {
    // Holds the map for as long as the ByName object lives. The node is a raw pointer obtained
    // from that map, so it should not be used after this object has gone.
    std::shared_ptr<IPropertyMap> map;
    GenICam::INode* node = nullptr;
};

// Fills a ByName for the value functions. The caller has already rejected null map and name.
// Unlike find_node, this lookup does not test is_implemented, so what happens with such a node is
// decided by the later read or write. On false the last error is already set, and the caller just
// returns.
bool lock_and_lookup(OVK_PROPERTY_MAP* map, const char* name, ByName& out, const SL& where)
{
    // The C handle holds the map weakly. If the lock yields nothing, the device counts as closed
    // and the lookup is not tried.
    out.map = map->map.lock();
    if (!out.map)
        return report_closed_device(false, where);
    out.node = out.map->lookup_node(name);
    if (!out.node)
        return set_last_error(101, fmt::format("Property '{}' not found", name), where);
    return true;
}

// Error 103 for a conversion that a node type does not support. The format must have exactly two
// placeholders, the property name and then its type. It is passed as a runtime format because the
// compiler cannot check a text that arrives as a parameter.
bool type_error(const char* format, const char* name, GenICam::INode* node, const SL& where)
{
    return set_last_error(103, fmt::format(fmt::runtime(format), name, property_type_name(node->get_node_type())),
                          where);
}

// Selects the entry that carries the given integer value. Used for pixel formats set by number and
// for the entry chosen by prop_enum_set_bool_value.
bool set_enum_value(GenICam::INode* node, int64_t value, const SL& where)
{
    auto* e = node_as<GenICam::IEnumeration>(node);
    if (!e)
        return report_type_mismatch<GenICam::IEnumeration>(node, where);
    if (auto ec = e->set_selected_entry(e->find_entry_by_value(value), 0))
        return set_last_error_from_genicam(ec, fmt::format("Set value ({}) failed", node->get_name()), where);
    clear_last_error();
    return true;
}

// Reads an enumeration as a bool through the name of its selected entry. An entry in neither word
// list, such as Once, gives error 108 and leaves value untouched, so no default is invented.
bool prop_enum_get_bool_value(GenICam::INode* node, bool& value, const SL& where)
{
    auto* e = node_as<GenICam::IEnumeration>(node);
    if (!e)
        return report_type_mismatch<GenICam::IEnumeration>(node, where);
    auto entry = e->get_selected_entry(0);
    if (!entry)
        return set_last_error_from_genicam(entry.error(), "Failed to query current entry", where);
    const std::string_view name = (*entry)->get_name();
    if (equals_any_ignore_case(name, bool_true_words))
        value = true;
    else if (equals_any_ignore_case(name, bool_false_words))
        value = false;
    else
        return set_last_error(108,
                              fmt::format("Entry name '{}' not matching semantic 'true' or 'false' in enumeration {}",
                                          name, node->get_name()),
                              where);
    clear_last_error();
    return true;
}

// Writes a bool to an enumeration by finding the one entry whose name has that meaning. With Off,
// Once and Continuous, true selects Continuous and false selects Off.
bool prop_enum_set_bool_value(GenICam::INode* node, bool value, const SL& where)
{
    auto* e = node_as<GenICam::IEnumeration>(node);
    if (!e)
        return report_type_mismatch<GenICam::IEnumeration>(node, where);
    // Matches are collected in full rather than stopping at the first, since more than one match
    // has to be reported as ambiguous.
    std::vector<GenICam::IEnumEntry*> matches;
    for (GenICam::IEnumEntry* entry : e->get_entries())
        if (value ? equals_any_ignore_case(entry->get_name(), bool_true_words)
                  : equals_any_ignore_case(entry->get_name(), bool_false_words))
            matches.push_back(entry);
    const char* word = value ? "true" : "false";
    if (matches.empty())
        return set_last_error(108, fmt::format("No entry matching semantic '{}' in enumeration {}", word,
                                               node->get_name()),
                              where);
    // An enumeration with both On and Continuous has two entries meaning true. Nothing is written
    // then; error 18 lists the candidates, here "On, Continuous", so the user can pick one by
    // name.
    if (matches.size() > 1) {
        std::string names;
        for (GenICam::IEnumEntry* m : matches) {
            if (!names.empty())
                names += ", ";
            names += m->get_name();
        }
        return set_last_error(18, fmt::format("Multiple entries matching semantic '{}' in enumeration {} ({})", word,
                                              node->get_name(), names),
                              where);
    }
    return set_enum_value(node, matches.front()->get_value(), where);
}

// Rounds to nearest with halves away from zero, and saturates at the int64 limits: 2.5 gives 3,
// -2.5 gives -3 and 1e30 gives the int64 maximum. NaN must be excluded by the caller, because it
// passes both range tests and the final cast would be undefined.
int64_t round_to_int64(double x)
{
    double r = x;
    // From 2^52 upwards a double has no fractional part, so adding to it could only disturb the
    // value. Below that, the addend is the largest double under 0.5. With 0.5 itself, an input of
    // 0.49999999999999994 would sum to 1.0 and round up; here it truncates to 0, while 0.5 still
    // becomes 1.
    if (std::fabs(x) < 4503599627370496.0) // 2^52
        r = std::copysign(std::trunc(std::fabs(x) + 0.49999999999999994), x);
    // The limit is 2^63, which a double holds exactly, unlike the int64 maximum of 2^63 - 1. Hence
    // >= here. The lower limit -2^63 is itself a valid int64, so the next test is a strict <.
    if (r >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (r < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

// Writes the lowest or highest value a node currently allows. The cast result is used unchecked,
// so T must match the node type, which the switch in set_range ensures.
template <class T>
bool set_range_end(GenICam::INode* node, bool maximum, const SL& where)
{
    T* n = node_as<T>(node);
    using V = typename value_of<T>::type;
    V target{};
    // A node with a valid value set takes its end from the set, not from get_min or get_max. For
    // the set 1, 2, 4, 8 the maximum written is 8.
    if (n->has_valid_value_set()) {
        auto set = n->get_valid_value_set(0);
        if (!set)
            return set_last_error_from_genicam(
                set.error(), fmt::format(fmt::runtime(maximum ? "Get max ({}) failed" : "Get min ({}) failed"), node->get_name()),
                where);
        // An empty set leaves no value to write.
        if (set->empty())
            return set_last_error(108, fmt::format("The valid value set of '{}' is empty", node->get_name()), where);
        // The whole set is searched, so its order does not matter. Dereferencing the result relies
        // on the empty test above.
        target = maximum ? *std::max_element(set->begin(), set->end()) : *std::min_element(set->begin(), set->end());
    } else {
        auto v = maximum ? n->get_max(0) : n->get_min(0);
        if (!v)
            return set_last_error_from_genicam(
                v.error(), fmt::format(fmt::runtime(maximum ? "Get max ({}) failed" : "Get min ({}) failed"), node->get_name()),
                where);
        target = *v;
    }
    return set_node_value<T>(node, target, where);
}

// Common body of the minimum and maximum exports. Only integer and float nodes have a range here;
// other types get error 103 with the matching text.
bool set_range(OVK_PROPERTY_MAP* map, const char* prop_name, bool maximum, const SL& where)
{
    if (!map)
        return fail7("map == NULL", where);
    if (!prop_name)
        return fail7("prop_name == NULL", where);
    ByName b;
    if (!lock_and_lookup(map, prop_name, b, where))
        return false;
    switch (b.node->get_node_type()) {
    case NodeType_t::Integer: return set_range_end<GenICam::IInteger>(b.node, maximum, where);
    case NodeType_t::Float: return set_range_end<GenICam::IFloat>(b.node, maximum, where);
    default:
        return type_error(maximum ? "Cannot set maximum value for property '{}' of type {}"
                                  : "Cannot set minimum value for property '{}' of type {}",
                          prop_name, b.node, where);
    }
}

// Converts a whole text to int64, in decimal or in hex after 0x. "0x1F" gives 31, and "010" gives
// 10 because a leading zero does not mean octal. Empty text, leading spaces, a plus sign and
// values outside int64 fail as unparsable; "12ab" fails for its trailing characters.
result<int64_t> parse_integer(std::string_view text)
{
    int base = 10;
    // from_chars does not accept a 0x prefix, so it is stripped here. At least one character must
    // follow it: a bare "0x" stays decimal, where the 0 is parsed and the x is rejected as
    // trailing.
    if (text.size() > 2 && text[0] == '0' && std::tolower(static_cast<unsigned char>(text[1])) == 'x') {
        base = 16;
        text.remove_prefix(2);
    }
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{})
        return unexpected(make_error(108, "Unable to parse string as integer"));
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // pointer has to be compared to reject a partly numeric text.
    if (ptr != text.data() + text.size())
        return unexpected(make_error(108, "Unexpected trailing characters"));
    return value;
}

// Same whole-text rule as parse_integer. The decimal separator is a point whatever the locale:
// "1.5" and "1e3" are accepted, while "1,5" stops at the comma and fails.
result<double> parse_float(std::string_view text)
{
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc{})
        return unexpected(make_error(108, "Unable to parse string as double"));
    if (ptr != text.data() + text.size())
        return unexpected(make_error(108, "Unexpected trailing characters"));
    return value;
}

// Write step of the string setter. It locks the map and looks the name up again through
// find_node_as, so in contrast to lock_and_lookup an unimplemented node is refused here with error
// 101.
template <class T, class V>
bool propmap_set_typed_value(OVK_PROPERTY_MAP* map, const char* name, const V& value, const SL& where)
{
    auto m = map->map.lock();
    if (!m)
        return report_closed_device(false, where);
    auto r = find_node_as<T>(*m, name, where);
    if (!r)
        return set_last_error_from(r.error(), where);
    T* n = *r;
    if constexpr (std::is_same_v<T, GenICam::IEnumeration>) {
        // The entry name has priority. A display name is tried only after this write has failed,
        // and the error is kept for the final report.
        std::error_code ec = n->set_selected_entry(n->find_entry(value), 0);
        if (!ec) {
            clear_last_error();
            return true;
        }
        GenICam::IEnumEntry* by_display = nullptr;
        // The loop runs to the end because a display name need not be unique. It is used only if
        // exactly one entry has it; with none or several, the error of the first attempt is
        // returned.
        size_t count = 0;
        for (GenICam::IEnumEntry* entry : n->get_entries())
            if (entry->get_display_name() == value) {
                by_display = entry;
                ++count;
            }
        if (count == 1) {
            if (auto ec2 = n->set_selected_entry(by_display, 0))
                return set_last_error_from_genicam(ec2, "Set value by display name failed", where);
            clear_last_error();
            return true;
        }
        return set_last_error_from_genicam(ec, "Set value failed", where);
    } else {
        if (auto ec = n->set_val(value, 0))
            return set_last_error_from_genicam(ec, "Set value failed", where);
        clear_last_error();
        return true;
    }
}

// Formats an integer by the representation its node declares. As hex, 255 becomes "0xFF".
std::string integer_text(int64_t v, GenICam::IntRepresentation_t rep)
{
    // The address cases take bytes out by shifting, and the unsigned copy keeps sign bits out of
    // it.
    const auto u = static_cast<uint64_t>(v);
    switch (rep) {
    case GenICam::IntRepresentation_t::Boolean: return v != 0 ? "1" : "0";
    case GenICam::IntRepresentation_t::HexNumber: return fmt::format("0x{:X}", v);
    case GenICam::IntRepresentation_t::IPV4Address:
        return fmt::format("{}.{}.{}.{}", (u >> 24) & 0xFF, (u >> 16) & 0xFF, (u >> 8) & 0xFF, u & 0xFF);
    // Uses the low 48 bits, highest byte first: 0x0011AABBCCDD gives "00:11:AA:BB:CC:DD". Higher
    // bits are dropped.
    case GenICam::IntRepresentation_t::MACAddress:
        return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", (u >> 40) & 0xFF, (u >> 32) & 0xFF,
                           (u >> 24) & 0xFF, (u >> 16) & 0xFF, (u >> 8) & 0xFF, u & 0xFF);
    default: return fmt::format("{}", v);
    }
}

} // namespace

namespace ovk::c_interface {

extern "C" {

// Accepts a property of whatever type; the variants below also require a certain node interface.
// The source location is taken in the exported function itself, so an error names the API call
// rather than the shared helper.
OVK_API bool ovk_propmap_find(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty)
{
    return find_export<GenICam::INode>(map, prop_name, ppProperty, SL::current());
}
OVK_API bool ovk_propmap_find_integer(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty)
{
    return find_export<GenICam::IInteger>(map, prop_name, ppProperty, SL::current());
}
OVK_API bool ovk_propmap_find_float(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty)
{
    return find_export<GenICam::IFloat>(map, prop_name, ppProperty, SL::current());
}
OVK_API bool ovk_propmap_find_boolean(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty)
{
    return find_export<GenICam::IBoolean>(map, prop_name, ppProperty, SL::current());
}
OVK_API bool ovk_propmap_find_enumeration(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty)
{
    return find_export<GenICam::IEnumeration>(map, prop_name, ppProperty, SL::current());
}
OVK_API bool ovk_propmap_find_string(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty)
{
    return find_export<GenICam::IString>(map, prop_name, ppProperty, SL::current());
}
OVK_API bool ovk_propmap_find_command(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty)
{
    return find_export<GenICam::ICommand>(map, prop_name, ppProperty, SL::current());
}
OVK_API bool ovk_propmap_find_register(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty)
{
    return find_export<GenICam::IRegister>(map, prop_name, ppProperty, SL::current());
}
OVK_API bool ovk_propmap_find_category(OVK_PROPERTY_MAP* map, const char* prop_name, OVK_PROPERTY** ppProperty)
{
    return find_export<GenICam::ICategory>(map, prop_name, ppProperty, SL::current());
}

// A null name is caught by find_node inside the lock. An enumeration with a Once entry can be run
// this way too.
OVK_API bool ovk_propmap_execute_command(OVK_PROPERTY_MAP* map, const char* prop_name)
{
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    return with_locked_map(map, where, [&](IPropertyMap& m) {
        auto node = find_node(m, prop_name, where);
        if (!node)
            return set_last_error_from(node.error(), where);
        return prop_execute_internal(m, *node, where);
    });
}

// Integers are read directly and booleans as 1 or 0. Among enumerations, only pixel format nodes
// have a numeric reading.
OVK_API bool ovk_propmap_get_value_int64(OVK_PROPERTY_MAP* map, const char* prop_name, int64_t* pValue)
{
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    if (!prop_name)
        return fail7("prop_name == NULL", where);
    if (!pValue)
        return fail7("pValue == NULL", where);
    ByName b;
    if (!lock_and_lookup(map, prop_name, b, where))
        return false;
    switch (b.node->get_node_type()) {
    case NodeType_t::Integer: return get_node_value<GenICam::IInteger>(b.node, pValue, where);
    case NodeType_t::Boolean: {
        // Read into a local first, so a failed read leaves *pValue as it was.
        bool v = false;
        if (!get_node_value<GenICam::IBoolean>(b.node, &v, where))
            return false;
        *pValue = v ? 1 : 0;
        return true;
    }
    case NodeType_t::Enumeration:
        if (is_pixel_format_node(b.node)) {
            auto v = node_as<GenICam::IEnumeration>(b.node)->get_int_val(0);
            if (!v)
                return set_last_error_from_genicam(v.error(),
                                                   fmt::format("Get value ({}) failed", b.node->get_name()), where);
            *pValue = *v;
            clear_last_error();
            return true;
        }
        // Other enumerations share the type error of the default branch, so they have to be read
        // as text or as bool.
        [[fallthrough]];
    default: return type_error("Cannot query int64 value from property '{}' of type {}", prop_name, b.node, where);
    }
}

// Converts the integer to the node's type. Booleans take just 0 and 1, and commands just 1, so 2
// is refused with error 108 instead of being treated as true.
OVK_API bool ovk_propmap_set_value_int64(OVK_PROPERTY_MAP* map, const char* prop_name, int64_t value)
{
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    if (!prop_name)
        return fail7("prop_name == NULL", where);
    ByName b;
    if (!lock_and_lookup(map, prop_name, b, where))
        return false;
    switch (b.node->get_node_type()) {
    case NodeType_t::Integer: return set_node_value<GenICam::IInteger>(b.node, value, where);
    // Beyond 2^53 the conversion can lose low bits: 9007199254740993 becomes 9007199254740992.
    case NodeType_t::Float: return set_node_value<GenICam::IFloat>(b.node, static_cast<double>(value), where);
    case NodeType_t::Boolean:
        if (value != 0 && value != 1)
            return set_last_error(108, fmt::format("Cannot assign int64 value {} to boolean property '{}'", value,
                                                   prop_name),
                                  where);
        return set_node_value<GenICam::IBoolean>(b.node, value == 1, where);
    case NodeType_t::Command:
        if (value != 1)
            return set_last_error(108, fmt::format("Cannot assign int64 value {} to command property '{}'", value,
                                                   prop_name),
                                  where);
        return prop_execute_internal(*b.map, b.node, where);
    case NodeType_t::Enumeration:
        if (is_pixel_format_node(b.node)) {
            // If the resolver returns a replacement, that value is written; otherwise the caller's
            // number goes to set_enum_value unchanged.
            if (auto r = resolve_any_bayer_value(node_as<GenICam::IEnumeration>(b.node), value))
                value = *r;
            return set_enum_value(b.node, value, where);
        }
        [[fallthrough]];
    default: return type_error("Cannot assign int64 value to property '{}' of type {}", prop_name, b.node, where);
    }
}

OVK_API bool ovk_propmap_get_value_double(OVK_PROPERTY_MAP* map, const char* prop_name, double* pValue)
{
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    if (!prop_name)
        return fail7("prop_name == NULL", where);
    if (!pValue)
        return fail7("pValue == NULL", where);
    ByName b;
    if (!lock_and_lookup(map, prop_name, b, where))
        return false;
    switch (b.node->get_node_type()) {
    case NodeType_t::Float: return get_node_value<GenICam::IFloat>(b.node, pValue, where);
    // The integer is read in its own type and then widened. Magnitudes up to 2^53 come through
    // exactly; larger ones may be rounded.
    case NodeType_t::Integer: {
        int64_t v = 0;
        if (!get_node_value<GenICam::IInteger>(b.node, &v, where))
            return false;
        *pValue = static_cast<double>(v);
        return true;
    }
    default: return type_error("Cannot query double value to property '{}' of type {}", prop_name, b.node, where);
    }
}

OVK_API bool ovk_propmap_set_value_double(OVK_PROPERTY_MAP* map, const char* prop_name, double value)
{
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    if (!prop_name)
        return fail7("prop_name == NULL", where);
    ByName b;
    if (!lock_and_lookup(map, prop_name, b, where))
        return false;
    switch (b.node->get_node_type()) {
    case NodeType_t::Float: return set_node_value<GenICam::IFloat>(b.node, value, where);
    case NodeType_t::Integer:
        // NaN has no integer value: nothing is written.
        if (std::isnan(value))
            return set_last_error(108, fmt::format("Cannot assign NaN to integer property '{}'", prop_name), where);
        // Fractions are rounded, not cut off: 2.5 writes 3. Values beyond int64 arrive as its
        // nearest limit, and the node then has to accept that value. The NaN test must stay ahead
        // of this call.
        return set_node_value<GenICam::IInteger>(b.node, round_to_int64(value), where);
    default: return type_error("Cannot assign double value to property '{}' of type {}", prop_name, b.node, where);
    }
}

OVK_API bool ovk_propmap_get_value_bool(OVK_PROPERTY_MAP* map, const char* prop_name, bool* pValue)
{
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    if (!prop_name)
        return fail7("prop_name == NULL", where);
    if (!pValue)
        return fail7("pValue == NULL", where);
    ByName b;
    if (!lock_and_lookup(map, prop_name, b, where))
        return false;
    switch (b.node->get_node_type()) {
    case NodeType_t::Boolean: return get_node_value<GenICam::IBoolean>(b.node, pValue, where);
    // Enumerations answer through the name of the selected entry, so this can fail with error 108
    // even though the node itself was readable.
    case NodeType_t::Enumeration: {
        bool v = false;
        if (!prop_enum_get_bool_value(b.node, v, where))
            return false;
        *pValue = v;
        return true;
    }
    default: return type_error("Cannot query bool value from property '{}' of type {}", prop_name, b.node, where);
    }
}

// An enumeration gets the one entry that means the given value. A command is executed for true;
// false has no meaning for it and gives error 108.
OVK_API bool ovk_propmap_set_value_bool(OVK_PROPERTY_MAP* map, const char* prop_name, bool value)
{
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    if (!prop_name)
        return fail7("prop_name == NULL", where);
    ByName b;
    if (!lock_and_lookup(map, prop_name, b, where))
        return false;
    switch (b.node->get_node_type()) {
    case NodeType_t::Boolean: return set_node_value<GenICam::IBoolean>(b.node, value, where);
    case NodeType_t::Enumeration: return prop_enum_set_bool_value(b.node, value, where);
    case NodeType_t::Command:
        if (!value)
            return set_last_error(108, fmt::format("Cannot assign bool value {} to command property '{}'", "false",
                                                   prop_name),
                                  where);
        return prop_execute_internal(*b.map, b.node, where);
    default: return type_error("Cannot assign bool value to property '{}' of type {}", prop_name, b.node, where);
    }
}

OVK_API bool ovk_propmap_set_value_minimum(OVK_PROPERTY_MAP* map, const char* prop_name)
{
    return set_range(map, prop_name, false, SL::current());
}
OVK_API bool ovk_propmap_set_value_maximum(OVK_PROPERTY_MAP* map, const char* prop_name)
{
    return set_range(map, prop_name, true, SL::current());
}

// Turns the value into text first and copies it out in a single step at the end, so a failed read
// does not touch the caller's buffer. Only buffer_size is tested for null here; buffer is passed
// on to write_c_string_param as given.
OVK_API bool ovk_propmap_get_value_string(OVK_PROPERTY_MAP* map, const char* prop_name, char* buffer,
                                          size_t* buffer_size)
{
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    if (!prop_name)
        return fail7("prop_name == NULL", where);
    if (!buffer_size)
        return fail7("buffer_size == NULL", where);
    ByName b;
    if (!lock_and_lookup(map, prop_name, b, where))
        return false;
    std::string text;
    switch (b.node->get_node_type()) {
    case NodeType_t::Integer: {
        int64_t v = 0;
        if (!get_node_value<GenICam::IInteger>(b.node, &v, where))
            return false;
        text = integer_text(v, node_as<GenICam::IInteger>(b.node)->get_representation());
        break;
    }
    case NodeType_t::Float: {
        double v = 0;
        if (!get_node_value<GenICam::IFloat>(b.node, &v, where))
            return false;
        // Six decimals are printed, so 0.1 reads as "0.100000". The largest double needs 309
        // digits before the point, plus sign, point, decimals and terminator, 318 bytes in all, so
        // 512 is enough.
        char buf[512];
        std::snprintf(buf, sizeof buf, "%f", v);
        text = buf;
        break;
    }
    case NodeType_t::Boolean: {
        bool v = false;
        if (!get_node_value<GenICam::IBoolean>(b.node, &v, where))
            return false;
        text = v ? "true" : "false";
        break;
    }
    case NodeType_t::Enumeration: {
        auto entry = node_as<GenICam::IEnumeration>(b.node)->get_selected_entry(0);
        if (!entry)
            return set_last_error_from_genicam(entry.error(), fmt::format("Get value ({}) failed", b.node->get_name()),
                                               where);
        // The entry name is returned, not the display name. The string setter tries names first,
        // so this text leads back to the same entry.
        text = (*entry)->get_name();
        break;
    }
    case NodeType_t::String: {
        auto v = node_as<GenICam::IString>(b.node)->get_val(0);
        if (!v)
            return set_last_error_from_genicam(v.error(), fmt::format("Get value ({}) failed", b.node->get_name()),
                                               where);
        text = std::move(*v);
        break;
    }
    default: return type_error("Cannot query string value from property '{}' of type {}", prop_name, b.node, where);
    }
    return set_last_error_from(write_c_string_param(text, buffer, buffer_size), where);
}

// Parses the text according to the node type. b keeps the map locked for the whole call, although
// most branches write through propmap_set_typed_value, which looks the property up again by name.
OVK_API bool ovk_propmap_set_value_string(OVK_PROPERTY_MAP* map, const char* prop_name, const char* value)
{
    const SL where = SL::current();
    if (!value)
        return fail7("value == NULL", where);
    if (!map)
        return fail7("map == NULL", where);
    if (!prop_name)
        return fail7("prop_name == NULL", where);
    ByName b;
    if (!lock_and_lookup(map, prop_name, b, where))
        return false;
    const std::string_view text(value);
    switch (b.node->get_node_type()) {
    case NodeType_t::Integer: {
        static const char* const quad_pattern =
            "^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$";
        // A dotted quad has at most 15 characters; longer texts never reach the
        // matcher, whose recursion depth grows with the text.
        if (text.size() <= 15 && std::regex_match(value, std::regex(quad_pattern, std::regex::ECMAScript))) {
            // The first pattern has no capture groups, so the parts are extracted by a second one.
            // Its looser digit groups are enough because the ranges are already checked.
            const std::regex parts("([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)", std::regex::ECMAScript);
            std::cmatch m;
            std::regex_search(value, m, parts);
            int64_t v = 0;
            for (int i = 1; i <= 4; ++i)
                v = (v << 8) + std::stoll(m[i].str());
            return propmap_set_typed_value<GenICam::IInteger>(map, prop_name, v, where);
        }
        auto v = parse_integer(text);
        if (!v)
            return set_last_error_with_context(
                v.error(), fmt::format("Cannot convert string value '{}' to integer property {}", value, prop_name),
                where);
        return propmap_set_typed_value<GenICam::IInteger>(map, prop_name, *v, where);
    }
    case NodeType_t::Float: {
        auto v = parse_float(text);
        if (!v)
            return set_last_error_with_context(
                v.error(), fmt::format("Cannot convert string value '{}' to float property {}", value, prop_name),
                where);
        return propmap_set_typed_value<GenICam::IFloat>(map, prop_name, *v, where);
    }
    case NodeType_t::Enumeration: {
        // An owned copy, because the resolver may replace the text. The view passed to the setter
        // below points into it, so it must live until that call returns.
        std::string name(text);
        if (is_pixel_format_node(b.node))
            if (auto r = resolve_any_bayer_entry(node_as<GenICam::IEnumeration>(b.node), name))
                name = std::move(*r);
        return propmap_set_typed_value<GenICam::IEnumeration>(map, prop_name, std::string_view(name), where);
    }
    // Takes the same words as the enumeration conversion, so "On" and "Enabled" work but "1" and
    // "0" give error 108.
    case NodeType_t::Boolean:
        if (equals_any_ignore_case(text, bool_true_words))
            return propmap_set_typed_value<GenICam::IBoolean>(map, prop_name, true, where);
        if (equals_any_ignore_case(text, bool_false_words))
            return propmap_set_typed_value<GenICam::IBoolean>(map, prop_name, false, where);
        return set_last_error(108, fmt::format("Cannot assign string value {} to boolean property '{}'", value,
                                               prop_name),
                              where);
    case NodeType_t::Command:
        if (equals_any_ignore_case(text, command_words))
            return prop_execute_internal(*b.map, b.node, where);
        return set_last_error(108, fmt::format("Cannot assign string value {} to command property '{}'", value,
                                               prop_name),
                              where);
    case NodeType_t::String:
        // The text is handed over unchanged, with no trimming or case folding.
        return propmap_set_typed_value<GenICam::IString>(map, prop_name, text, where);
    default: return type_error("Cannot assign string value to property '{}' of type {}", prop_name, b.node, where);
    }
}

} // extern "C"

} // namespace ovk::c_interface
