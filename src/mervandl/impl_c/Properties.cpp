// C API of single properties: references, typed access, attributes,
// enumerations and notifications.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "mervandl/impl_c/imagebuffer_errors.h"
#include "mervandl/impl_c/properties_common.h"
#include "mervandl/util/c_buffer_param.h"
#include "ovkcore.h"

using namespace ovk::impl;
using namespace ovk::c_interface::detail;
using ovk::c_interface::IPropertyMap;
using ovk::c_interface::OVK_PROPERTY;
using ovk::c_interface::OVK_PROPERTY_LIST;
using ovk::c_interface::OVK_PROPERTY_MAP;
using SL = std::source_location;

namespace ovk::c_interface::detail {

namespace {

// One alias row: a generic Bayer name and value, plus the concrete formats that may stand in for
// it. The array has room for eight candidates and count says how many are filled. Loops must stop
// at count, because the unused slots are value-initialised to an empty name and the value 0, and
// an enumeration entry with value 0 would match such a slot.
struct AnyBayer {
    std::string_view name;
    int64_t value;
    std::array<std::pair<std::string_view, int64_t>, 8> candidates;
    size_t count;
};

// Rows are found by exact name or exact value, so both must stay unique across the table. When a
// row gains candidates, its count has to grow with them, or the new ones are never compared; more
// than eight needs a larger array.
constexpr AnyBayer any_bayer_table[] = {
    {"AnyBayer8", 0x8108FF01,
     {{{"BayerBG8", 0x0108000B}, {"BayerGB8", 0x0108000A}, {"BayerRG8", 0x01080009}, {"BayerGR8", 0x01080008}}},
     4},
    {"AnyBayer10p", 0x810AFF01,
     {{{"BayerBG10p", 0x010A0052}, {"BayerGB10p", 0x010A0054}, {"BayerRG10p", 0x010A0058},
       {"BayerGR10p", 0x010A0056}}},
     4},
    {"AnyBayer12p", 0x810CFF01,
     {{{"BayerBG12p", 0x010C0053}, {"BayerGB12p", 0x010C0055}, {"BayerRG12p", 0x010C0059},
       {"BayerGR12p", 0x010C0057}, {"BayerBG12Packed", 0x010C002D}, {"BayerGB12Packed", 0x010C002C},
       {"BayerRG12Packed", 0x010C002B}, {"BayerGR12Packed", 0x010C002A}}},
     8},
    {"AnyBayer16", 0x8110FF01,
     {{{"BayerBG16", 0x01100031}, {"BayerGB16", 0x01100030}, {"BayerRG16", 0x0110002F},
       {"BayerGR16", 0x0110002E}}},
     4},
};

} // namespace

// Turns an alias into the name of an entry the node really has. The outer loop walks the node's
// entries, so the device's order decides and not the order in the table: if a node lists BayerRG8
// before BayerBG8, "AnyBayer8" gives "BayerRG8" although BayerBG8 comes first in the row.
std::optional<std::string> resolve_any_bayer_entry(GenICam::IEnumeration* node, std::string_view name)
{
    for (const AnyBayer& row : any_bayer_table) {
        if (row.name != name)
            continue;
        for (GenICam::IEnumEntry* entry : node->get_entries())
            for (size_t i = 0; i < row.count; ++i)
                if (entry->get_name() == row.candidates[i].first)
                    return std::string(entry->get_name());
        // The alias is known but the node offers none of its candidates. Callers can't tell this
        // from a name that is no alias; in both cases they go on with the name they were given.
        return std::nullopt;
    }
    return std::nullopt;
}

// Same search as resolve_any_bayer_entry, keyed by number. With value 0x8108FF01 and a node whose
// first matching entry has the value 0x01080009, the result is 0x01080009. An ordinary format
// value matches no row and gives nullopt.
std::optional<int64_t> resolve_any_bayer_value(GenICam::IEnumeration* node, int64_t value)
{
    for (const AnyBayer& row : any_bayer_table) {
        if (row.value != value)
            continue;
        for (GenICam::IEnumEntry* entry : node->get_entries())
            for (size_t i = 0; i < row.count; ++i)
                if (entry->get_value() == row.candidates[i].second)
                    return entry->get_value();
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace ovk::c_interface::detail

namespace {

// The text getters: a slot filled once under the handle's mutex.
template <class Fill>
const char* text_slot(OVK_PROPERTY* prop, size_t slot, const SL& where, Fill&& fill)
{
    // text_mutex guards only the slots and is released before lock_property is called, so the two
    // are not held together on this path. Keep it that way: holding text_mutex while waiting for
    // the property could deadlock with a thread that takes them in the opposite order.
    std::unique_lock lock(prop->text_mutex);
    if (prop->texts[slot]) {
        lock.unlock();
        clear_last_error();
        // Reading the slot after the unlock works because a filled slot is not replaced here; the
        // string, and so the returned pointer, stays put while the handle keeps its slots.
        return prop->texts[slot]->c_str();
    }
    lock.unlock();
    // node_text and prop_get_unit call this function while they still hold their own result of
    // lock_property, so whatever it holds must allow nesting on one thread.
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device<const char*>(nullptr, where);
    // The text is built without text_mutex, so two threads may both get here for the same slot.
    // The second check below settles which text is kept.
    std::string text = fill(l.node);
    lock.lock();
    // Another thread may have filled the slot in the meantime. Overwriting it would free a string
    // whose pointer that thread has already returned, so the first text wins and this one is
    // dropped.
    if (!prop->texts[slot])
        prop->texts[slot] = std::make_unique<std::string>(std::move(text));
    const char* p = prop->texts[slot]->c_str();
    lock.unlock();
    clear_last_error();
    return p;
}

// Used when the device is closed: a text fetched earlier can still be returned, since it lives in
// the handle and not in the node. It is null if the slot was never filled.
const char* cached_text(OVK_PROPERTY* prop, size_t slot)
{
    std::lock_guard lock(prop->text_mutex);
    return prop->texts[slot] ? prop->texts[slot]->c_str() : nullptr;
}

// Frame for name, display name, tooltip and description. The getter is a member pointer, and null
// means the plain node name. The where argument comes from the public function, so that errors
// carry its location and not that of this helper.
const char* node_text(OVK_PROPERTY* prop, size_t slot, std::string_view (GenICam::INode::*get)(), const SL& where)
{
    if (!prop) {
        fail7("prop == NULL", where);
        return nullptr;
    }
    // Even a cached text goes through this check first, so a closed device is reported on every
    // call, with the cached text as the fallback result.
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device<const char*>(cached_text(prop, slot), where);
    return text_slot(prop, slot, where, [get](GenICam::INode* node) {
        std::string_view t = get ? (node->*get)() : std::string_view{};
        // An empty text is replaced by the node name, so a node "Gain" without a tooltip yields
        // "Gain". Callers therefore can't detect a missing display name, tooltip or description by
        // testing for an empty string.
        return std::string(t.empty() ? node->get_name() : t);
    });
}

// Shared by the integer and the float unit getter. Unlike node_text it has no fallback to the node
// name: an empty unit is stored and returned as an empty string.
template <class T>
const char* prop_get_unit(OVK_PROPERTY* prop, const SL& where)
{
    if (!prop) {
        fail7("prop == NULL", where);
        return nullptr;
    }
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device<const char*>(cached_text(prop, OVK_PROPERTY::unit_slot), where);
    // The kind is checked before text_slot looks at the cache. Both unit getters use the same
    // slot, so without this order a float call on an integer property would return the cached
    // integer unit instead of a type mismatch.
    T* n = node_as<T>(l.node);
    if (!n) {
        report_type_mismatch<T>(l.node, where);
        return nullptr;
    }
    // The lambda uses the captured n and ignores its node argument. That holds because l stays
    // alive until text_slot has returned.
    return text_slot(prop, OVK_PROPERTY::unit_slot, where,
                     [n](GenICam::INode*) { return std::string(n->get_unit()); });
}

// Getter through a typed engine operation with a context text.
template <class T, class V, class Op>
bool typed_get(OVK_PROPERTY* prop, V* out, const char* out_test, const char* context, Op op, const SL& where)
{
    // The checks run from cheap to costly: handle, output pointer, closed device, node kind,
    // engine call. The first that fails decides the error, and *out is written only after the last
    // has passed, so the caller's variable keeps its old value on failure.
    if (!prop)
        return fail7("prop == NULL", where);
    if (!out)
        return fail7(out_test, where);
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device(false, where);
    T* n = node_as<T>(l.node);
    if (!n)
        return report_type_mismatch<T>(l.node, where);
    auto v = op(n);
    // The context is a run-time format string, hence fmt::runtime. A text without "{}", such as
    // "Get length failed", is also valid, because fmt ignores surplus arguments.
    if (!v)
        return set_last_error_from_genicam(v.error(), fmt::format(fmt::runtime(context), l.node->get_name()), where);
    *out = static_cast<V>(*v);
    clear_last_error();
    return true;
}

// There is no kind check here as there is in typed_get: T is passed on to set_node_value, whose
// result is returned unchanged, and it is also given where for its errors.
template <class T, class V>
bool typed_set(OVK_PROPERTY* prop, V value, const SL& where)
{
    if (!prop)
        return fail7("prop == NULL", where);
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device(false, where);
    return set_node_value<T>(l.node, value, where);
}

// Supports the usual two calls: first with values null to learn the size, then with an array of
// that size. *array_size is the capacity in elements on entry and the number of values in the set
// on return.
template <class T, class V>
bool valid_value_set(OVK_PROPERTY* prop, V* values, size_t* array_size, const SL& where)
{
    if (!prop)
        return fail7("prop == NULL", where);
    if (!array_size)
        return fail7("array_size == NULL", where);
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device(false, where);
    T* n = node_as<T>(l.node);
    if (!n)
        return report_type_mismatch<T>(l.node, where);
    auto set = n->get_valid_value_set(0);
    if (!set)
        return set_last_error_from_genicam(set.error(), "Failed to query valid value set", where);
    // The capacity must be saved before the next line overwrites it with the needed size. With a
    // set of 5 and room for 3, *array_size becomes 5, nothing is copied and the call fails with
    // error 50, so the caller can allocate 5 and try again.
    const size_t capacity = *array_size;
    *array_size = set->size();
    // A pure size query succeeds whatever capacity was passed in.
    if (!values) {
        clear_last_error();
        return true;
    }
    if (capacity < set->size())
        return set_last_error(50, fmt::format("Need space for {} values, but only {} provided", set->size(), capacity),
                              where, log_level_warning);
    std::copy(set->begin(), set->end(), values);
    clear_last_error();
    return true;
}

// The common frame of enumerated attributes.
template <class R, class Op>
R attribute(OVK_PROPERTY* prop, R failure, const SL& where, Op op)
{
    // This frame handles only the null handle and the closed device. It neither sets nor clears
    // the last error on the normal path, so each op has to do so itself, or an error from an
    // earlier call would remain visible after a success.
    if (!prop) {
        fail7("prop == NULL", where);
        return failure;
    }
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device<R>(failure, where);
    return op(l.node);
}

// An attribute of one node kind: a node of another kind is a type mismatch.
template <class T, class R, class Op>
R typed_attribute(OVK_PROPERTY* prop, R failure, const SL& where, Op op)
{
    // The outer lambda adds the kind check to attribute. As there, op must leave the last error in
    // the right state.
    return attribute<R>(prop, failure, where, [&](GenICam::INode* node) -> R {
        T* n = node_as<T>(node);
        if (!n) {
            report_type_mismatch<T>(node, where);
            return failure;
        }
        return op(n);
    });
}

// An enumerated attribute of one node kind whose engine value must not exceed
// max; label names it in the "Unexpected ..." error.
template <class T, class R, class Get>
R ranged_attribute(OVK_PROPERTY* prop, R failure, uint32_t max, std::string_view label, const SL& where, Get get)
{
    // The failure value is often a legal result too: integer representation fails with 3 while 0
    // to 6 are accepted. Callers have to look at the last error to tell the two apart, which is
    // why it is cleared on success.
    return typed_attribute<T, R>(prop, failure, where, [&](T* n) -> R {
        // The cast to unsigned lets one comparison catch negative values as well: -1 becomes
        // 4294967295, which is above any max used here.
        const auto v = static_cast<uint32_t>(get(n));
        if (v > max) {
            set_last_error(102, fmt::format("Unexpected {} {}", label, v), where);
            return failure;
        }
        clear_last_error();
        return static_cast<R>(v);
    });
}

// For yes/no questions that apply to any node kind. False is both a proper answer and the failure
// result; only the last error, cleared after op has run, separates them.
template <class Op>
bool flag(OVK_PROPERTY* prop, const SL& where, Op op)
{
    return attribute<bool>(prop, false, where, [&](GenICam::INode* node) {
        const bool v = op(node);
        clear_last_error();
        return v;
    });
}

// Looks up or obtains the entry's handle through the map, under the name that make_entry_list_name
// forms from the enumeration and the entry. The result is always true, and callers ignore it; they
// must have locked the enumeration and checked the entry before.
bool get_entry_handle(IPropertyMap& map, GenICam::INode* enumeration, GenICam::IEnumEntry* entry,
                      OVK_PROPERTY** out)
{
    auto p = map.get_property(make_entry_list_name(enumeration, entry), entry);
    OVK_PROPERTY* h = p->handle();
    // The caller gets a reference of its own, taken while p is still in scope, and gives it back
    // with ovk_prop_unref.
    h->ref();
    *out = h;
    return true;
}

// Keeps the lock and the typed pointer together. e points to the node held through l, so it may be
// used only as long as this object lives, and only after lock_enum has returned true.
struct LockedEnum {
    LockedProperty l;
    GenICam::IEnumeration* e = nullptr;
};

// Common steps of the enumeration functions; false (with the last error set)
// when the handle cannot be used.
bool lock_enum(OVK_PROPERTY* prop, LockedEnum& out, const SL& where)
{
    // prop is not tested for null here; each caller does that first, so that its argument errors
    // come in the order of its parameters.
    out.l = lock_property(prop);
    if (!out.l)
        return report_closed_device(false, where);
    out.e = node_as<GenICam::IEnumeration>(out.l.node);
    if (!out.e)
        return report_type_mismatch<GenICam::IEnumeration>(out.l.node, where);
    return true;
}

// Nodes that aren't implemented are left out, so the list can be shorter than the input and even
// empty. Names are copied into the entries. The list holds only a weak reference to the map and so
// doesn't keep it alive; the caller receives the new object and releases it through
// ovk_proplist_unref.
OVK_PROPERTY_LIST* build_property_list(IPropertyMap& map, std::span<GenICam::INode* const> nodes)
{
    std::vector<OVK_PROPERTY_LIST::Entry> entries;
    entries.reserve(nodes.size());
    for (GenICam::INode* n : nodes)
        if (n->is_implemented())
            entries.push_back({std::string(n->get_name()), n});
    return new OVK_PROPERTY_LIST(std::move(entries), map.get_weak_ref());
}

// selector_kind separates two cases that both give an empty span: a node of a kind that can't
// select at all, and an integer, enumeration or boolean that selects nothing. The span owns
// nothing, so use it only while the node is locked.
std::span<GenICam::INode* const> selected_nodes(GenICam::INode* node, bool& selector_kind)
{
    selector_kind = true;
    if (auto* i = node_as<GenICam::IInteger>(node))
        return i->get_selected_nodes();
    if (auto* e = node_as<GenICam::IEnumeration>(node))
        return e->get_selected_nodes();
    if (auto* b = node_as<GenICam::IBoolean>(node))
        return b->get_selected_nodes();
    selector_kind = false;
    return {};
}

bool report_not_a_selector(GenICam::INode* node, const SL& where)
{
    return set_last_error(107, fmt::format("The property '{}' is not a selector", node->get_name()), where);
}

// Reading and writing share all checks; only the buffer's constness and the engine call differ.
template <bool Write>
bool register_access(OVK_PROPERTY* prop, std::conditional_t<Write, const void*, void*> buffer,
                            size_t buffer_size, const SL& where)
{
    if (!prop)
        return fail7("prop == NULL", where);
    if (!buffer)
        return fail7("buffer == NULL", where);
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device(false, where);
    auto* n = node_as<GenICam::IRegister>(l.node);
    if (!n)
        return report_type_mismatch<GenICam::IRegister>(l.node, where);
    auto length = n->get_length(0);
    if (!length)
        return set_last_error_from_genicam(length.error(), "Get length failed", where);
    // The size must match exactly; a larger buffer is refused too. For a register of length 16, a
    // buffer_size of 20 fails with error 7. The negative test has to come first, because the cast
    // would turn a negative length into a huge unsigned number.
    if (*length < 0 || buffer_size != static_cast<uint64_t>(*length))
        return set_last_error(7, fmt::format("Invalid buffer size: {} (expected {})", buffer_size, *length), where);
    std::error_code ec;
    // This must be if constexpr: when Write is true, buffer is a const void*, and the cast to
    // std::byte* in the other branch would not compile.
    if constexpr (Write)
        ec = n->set_val(static_cast<const std::byte*>(buffer), buffer_size, 0);
    else
        ec = n->get_val(static_cast<std::byte*>(buffer), buffer_size, 0);
    if (ec)
        return set_last_error_from_genicam(ec, Write ? "Set value failed" : "Get value failed", where);
    clear_last_error();
    return true;
}

} // namespace

namespace ovk::c_interface {

extern "C" {

// ---- references ---------------------------------------------------------------

OVK_API OVK_PROPERTY_MAP* ovk_propmap_ref(OVK_PROPERTY_MAP* map)
{
    // Null is accepted and handed back, so the call can be used inside an assignment. The same
    // holds for the other ref functions, and the unref functions ignore null.
    if (map)
        map->ref();
    return map;
}
OVK_API void ovk_propmap_unref(OVK_PROPERTY_MAP* map)
{
    if (map)
        map->unref();
}
OVK_API OVK_PROPERTY* ovk_prop_ref(OVK_PROPERTY* prop)
{
    if (prop)
        prop->ref();
    return prop;
}
OVK_API void ovk_prop_unref(OVK_PROPERTY* prop)
{
    if (prop)
        prop->unref();
}
OVK_API OVK_PROPERTY_LIST* ovk_proplist_ref(OVK_PROPERTY_LIST* list)
{
    if (list)
        list->ref();
    return list;
}
OVK_API void ovk_proplist_unref(OVK_PROPERTY_LIST* list)
{
    if (list)
        list->unref();
}

// ---- lists ----------------------------------------------------------------------

OVK_API bool ovk_proplist_size(OVK_PROPERTY_LIST* list, size_t* size)
{
    const SL where = SL::current();
    if (!list)
        return fail7("list == NULL", where);
    if (!size)
        return fail7("size == NULL", where);
    *size = list->entries.size();
    clear_last_error();
    return true;
}

OVK_API bool ovk_proplist_at(OVK_PROPERTY_LIST* list, size_t index, OVK_PROPERTY** ppProperty)
{
    const SL where = SL::current();
    if (!list)
        return fail7("list == NULL", where);
    if (!ppProperty)
        return fail7("ppProperty == NULL", where);
    // Valid indexes run from 0 to size - 1, so an empty list refuses every index. The message
    // gives both numbers.
    if (index >= list->entries.size())
        return set_last_error(7, fmt::format("Index {} out of range, list size is {}", index, list->entries.size()),
                              where);
    // The handle is created from the list entry only now, which can fail on its own; *ppProperty
    // is left untouched in that case.
    auto r = list->create_prop_at(index);
    if (!r)
        return set_last_error_from(r.error(), where);
    *ppProperty = *r;
    clear_last_error();
    return true;
}

OVK_API bool ovk_propmap_get_all(OVK_PROPERTY_MAP* map, OVK_PROPERTY_LIST** ppList)
{
    const SL where = SL::current();
    if (!map)
        return fail7("map == NULL", where);
    if (!ppList)
        return fail7("ppList == NULL", where);
    // The handle refers to the map weakly. If the lock yields nothing, the map is gone and the
    // call reports a closed device; otherwise m keeps the map alive until the list is built.
    auto m = map->map.lock();
    if (!m)
        return report_closed_device(false, where);
    GenICam::INode* root = m->lookup_node("Root");
    // A missing "Root" node and a "Root" that isn't a category end in the same error 17.
    auto* cat = root ? node_as<GenICam::ICategory>(root) : nullptr;
    if (!cat)
        return set_last_error(17, "Missing 'Root' category", where);
    // Kept in a named variable because build_property_list takes a span, which needs the vector to
    // outlive the call. The node pointers are copied into the list, so the vector may go
    // afterwards.
    std::vector<GenICam::INode*> nodes = cat->get_feature_list();
    *ppList = build_property_list(*m, nodes);
    clear_last_error();
    return true;
}

OVK_API bool ovk_prop_category_get_features(OVK_PROPERTY* prop, OVK_PROPERTY_LIST** ppFeatures)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    if (!ppFeatures)
        return fail7("ppFeatures == NULL", where);
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device(false, where);
    auto* cat = node_as<GenICam::ICategory>(l.node);
    if (!cat)
        return report_type_mismatch<GenICam::ICategory>(l.node, where);
    *ppFeatures = build_property_list(*l.map, cat->get_features());
    clear_last_error();
    return true;
}

OVK_API bool ovk_prop_enum_get_entries(OVK_PROPERTY* prop, OVK_PROPERTY_LIST** ppList)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    if (!ppList)
        return fail7("ppList == NULL", where);
    LockedEnum le;
    if (!lock_enum(prop, le, where))
        return false;
    // build_property_list isn't used here because it would store the bare node name. Entries are
    // listed under the name made from enumeration and entry, the same one get_entry_handle uses.
    std::vector<OVK_PROPERTY_LIST::Entry> entries;
    for (GenICam::IEnumEntry* entry : le.e->get_entries())
        if (entry->is_implemented())
            entries.push_back({make_entry_list_name(le.l.node, entry), entry});
    *ppList = new OVK_PROPERTY_LIST(std::move(entries), le.l.map->get_weak_ref());
    clear_last_error();
    return true;
}

OVK_API bool ovk_prop_get_selected_props(OVK_PROPERTY* prop, OVK_PROPERTY_LIST** ppSelected)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device(false, where);
    bool selector_kind = false;
    // The selector check comes before the test of ppSelected, so a null ppSelected on a property
    // that isn't a selector gives error 107 and not the argument error.
    auto nodes = selected_nodes(l.node, selector_kind);
    if (!selector_kind)
        return report_not_a_selector(l.node, where);
    if (!ppSelected)
        return fail7("ppSelected == NULL", where);
    // A node of a fitting kind that selects nothing counts as no selector either. This agrees with
    // ovk_prop_is_selector, which returns false for it.
    if (nodes.empty())
        return report_not_a_selector(l.node, where);
    *ppSelected = build_property_list(*l.map, nodes);
    clear_last_error();
    return true;
}

OVK_API bool ovk_prop_is_selector(OVK_PROPERTY* prop)
{
    return flag(prop, SL::current(), [](GenICam::INode* node) {
        bool selector_kind = false;
        // A node of another kind, such as a string, simply gives false without a type mismatch, so
        // the question can be asked of any property.
        return !selected_nodes(node, selector_kind).empty();
    });
}

// ---- notifications --------------------------------------------------------------

OVK_API bool ovk_prop_event_add_notification(OVK_PROPERTY* prop, ovk_prop_notification handler, void* user_data,
                                             ovk_prop_notification_deleter deleter)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    if (!handler)
        return fail7("handler == NULL", where);
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device(false, where);
    // An exception must not leave a C function, and registering may have to allocate memory.
    try {
        return set_last_error_from(l.prop->add_notification(handler, user_data, deleter), where);
    } catch (const std::bad_alloc&) {
        // Nothing was registered: the user data stays with the caller.
        return fail_out_of_memory(where);
    }
}

OVK_API bool ovk_prop_event_remove_notification(OVK_PROPERTY* prop, ovk_prop_notification handler, void* user_data)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    if (!handler)
        return fail7("handler == NULL", where);
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device(false, where);
    // The registration is identified by handler and user_data together, so pass the same pair that
    // was given when it was added.
    return set_last_error_from(l.prop->remove_notification(handler, user_data), where);
}

// ---- typed access -----------------------------------------------------------------

OVK_API bool ovk_prop_integer_get_value(OVK_PROPERTY* prop, int64_t* pValue)
{
    // SL::current() is written here, in the argument list, so that it records this public
    // function. The other one-line accessors do the same.
    return typed_get<GenICam::IInteger>(prop, pValue, "pValue == NULL", "Get value ({}) failed",
                                        [](GenICam::IInteger* n) { return n->get_val(0); }, SL::current());
}
OVK_API bool ovk_prop_integer_set_value(OVK_PROPERTY* prop, int64_t value)
{
    return typed_set<GenICam::IInteger>(prop, value, SL::current());
}
OVK_API bool ovk_prop_integer_get_min(OVK_PROPERTY* prop, int64_t* pMin)
{
    return typed_get<GenICam::IInteger>(prop, pMin, "pMin == NULL", "Get min ({}) failed",
                                        [](GenICam::IInteger* n) { return n->get_min(0); }, SL::current());
}
OVK_API bool ovk_prop_integer_get_max(OVK_PROPERTY* prop, int64_t* pMaximum)
{
    return typed_get<GenICam::IInteger>(prop, pMaximum, "pMaximum == NULL", "Get max ({}) failed",
                                        [](GenICam::IInteger* n) { return n->get_max(0); }, SL::current());
}
OVK_API bool ovk_prop_integer_get_inc(OVK_PROPERTY* prop, int64_t* pIncrement)
{
    return typed_get<GenICam::IInteger>(prop, pIncrement, "pIncrement == NULL", "Get inc ({}) failed",
                                        [](GenICam::IInteger* n) { return n->get_inc(0); }, SL::current());
}
OVK_API bool ovk_prop_integer_get_valid_value_set(OVK_PROPERTY* prop, int64_t* values, size_t* array_size)
{
    return valid_value_set<GenICam::IInteger>(prop, values, array_size, SL::current());
}
OVK_API bool ovk_prop_float_get_value(OVK_PROPERTY* prop, double* pValue)
{
    return typed_get<GenICam::IFloat>(prop, pValue, "pValue == NULL", "Get value ({}) failed",
                                      [](GenICam::IFloat* n) { return n->get_val(0); }, SL::current());
}
OVK_API bool ovk_prop_float_set_value(OVK_PROPERTY* prop, double value)
{
    return typed_set<GenICam::IFloat>(prop, value, SL::current());
}
OVK_API bool ovk_prop_float_get_min(OVK_PROPERTY* prop, double* pMin)
{
    return typed_get<GenICam::IFloat>(prop, pMin, "pMin == NULL", "Get min ({}) failed",
                                      [](GenICam::IFloat* n) { return n->get_min(0); }, SL::current());
}
OVK_API bool ovk_prop_float_get_max(OVK_PROPERTY* prop, double* pMaximum)
{
    return typed_get<GenICam::IFloat>(prop, pMaximum, "pMaximum == NULL", "Get max ({}) failed",
                                      [](GenICam::IFloat* n) { return n->get_max(0); }, SL::current());
}
OVK_API bool ovk_prop_float_get_inc(OVK_PROPERTY* prop, double* pIncrement)
{
    return typed_get<GenICam::IFloat>(prop, pIncrement, "pIncrement == NULL", "Get inc ({}) failed",
                                      [](GenICam::IFloat* n) { return n->get_inc(0); }, SL::current());
}
OVK_API bool ovk_prop_float_get_valid_value_set(OVK_PROPERTY* prop, double* values, size_t* array_size)
{
    return valid_value_set<GenICam::IFloat>(prop, values, array_size, SL::current());
}
OVK_API bool ovk_prop_boolean_get_value(OVK_PROPERTY* prop, bool* pValue)
{
    return typed_get<GenICam::IBoolean>(prop, pValue, "pValue == NULL", "Get value ({}) failed",
                                        [](GenICam::IBoolean* n) { return n->get_val(0); }, SL::current());
}
OVK_API bool ovk_prop_boolean_set_value(OVK_PROPERTY* prop, bool value)
{
    return typed_set<GenICam::IBoolean>(prop, value, SL::current());
}

OVK_API bool ovk_prop_string_get_value(OVK_PROPERTY* prop, char* buffer, size_t* buffer_size)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    if (!buffer_size)
        return fail7("buffer_size == NULL", where);
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device(false, where);
    auto* n = node_as<GenICam::IString>(l.node);
    if (!n)
        return report_type_mismatch<GenICam::IString>(l.node, where);
    auto v = n->get_val(0);
    if (!v)
        return set_last_error_from_genicam(v.error(), "Get value failed", where);
    std::string_view text = *v;
    // Cuts the text at the first NUL, as a C caller would see it: "abc" followed by padding zeros
    // becomes "abc". Without a NUL, find returns npos and substr keeps the whole text. The view
    // points into v, which therefore has to live until the copy is done.
    text = text.substr(0, text.find('\0'));
    return set_last_error_from(write_c_string_param(text, buffer, buffer_size), where);
}

OVK_API bool ovk_prop_string_set_value(OVK_PROPERTY* prop, const char* buffer, size_t buffer_size)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    if (!buffer)
        return fail7("buffer == NULL", where);
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device(false, where);
    auto* n = node_as<GenICam::IString>(l.node);
    if (!n)
        return report_type_mismatch<GenICam::IString>(l.node, where);
    // A buffer_size of 0 means the text is NUL-terminated: "abcdef" with 0 sets six characters,
    // with 3 it sets "abc". With an explicit size the buffer needs no terminator, and any NUL
    // inside it is passed on to the node. To set an empty string, pass "" with size 0.
    const std::string_view text(buffer, buffer_size == 0 ? std::strlen(buffer) : buffer_size);
    if (auto ec = n->set_val(text, 0))
        return set_last_error_from_genicam(ec, "Set value failed", where);
    clear_last_error();
    return true;
}

OVK_API bool ovk_prop_string_get_max_len(OVK_PROPERTY* prop, uint64_t* pMaxLength)
{
    return typed_get<GenICam::IString>(prop, pMaxLength, "pMaxLength == NULL", "Get max len failed",
                                       [](GenICam::IString* n) { return n->get_max_length(0); }, SL::current());
}

OVK_API bool ovk_prop_command_execute(OVK_PROPERTY* prop)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device(false, where);
    auto* n = node_as<GenICam::ICommand>(l.node);
    if (!n)
        return report_type_mismatch<GenICam::ICommand>(l.node, where);
    if (auto ec = n->execute(0))
        return set_last_error_from_genicam(ec, "Command::Execute failed", where);
    // The hook is optional and runs only after a successful execute, while the property is still
    // held through l. The last error is cleared after it, so nothing the hook leaves there shows
    // up as a failure of this call.
    if (l.prop->on_executed)
        l.prop->on_executed();
    clear_last_error();
    return true;
}

OVK_API bool ovk_prop_command_is_done(OVK_PROPERTY* prop, bool* is_done)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    if (!is_done)
        return fail7("is_done == NULL", where);
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device(false, where);
    auto* n = node_as<GenICam::ICommand>(l.node);
    if (!n)
        return report_type_mismatch<GenICam::ICommand>(l.node, where);
    // A command node without an event id is reported as done without asking the node. The kind
    // check stands before this, so a property that isn't a command still gets a type mismatch and
    // not true.
    if (!l.node->get_event_id()) {
        *is_done = true;
        clear_last_error();
        return true;
    }
    auto v = n->is_done(0);
    if (!v)
        return set_last_error_from_genicam(v.error(), "Command::IsDone failed", where);
    *is_done = *v;
    clear_last_error();
    return true;
}

OVK_API bool ovk_prop_register_get_size(OVK_PROPERTY* prop, uint64_t* pSize)
{
    // This is the length that register_access compares with buffer_size, so callers should ask for
    // it before they read or write.
    return typed_get<GenICam::IRegister>(prop, pSize, "pSize == NULL", "Get length failed",
                                         [](GenICam::IRegister* n) { return n->get_length(0); }, SL::current());
}

OVK_API bool ovk_prop_register_get_value(OVK_PROPERTY* prop, void* buffer, size_t buffer_size)
{
    return register_access<false>(prop, buffer, buffer_size, SL::current());
}
OVK_API bool ovk_prop_register_set_value(OVK_PROPERTY* prop, const void* buffer, size_t buffer_size)
{
    return register_access<true>(prop, buffer, buffer_size, SL::current());
}

// ---- attributes -------------------------------------------------------------------

OVK_API const char* ovk_prop_get_name(OVK_PROPERTY* prop)
{
    // The null getter makes node_text use the node name itself.
    return node_text(prop, OVK_PROPERTY::name_slot, nullptr, SL::current());
}
OVK_API const char* ovk_prop_get_display_name(OVK_PROPERTY* prop)
{
    return node_text(prop, OVK_PROPERTY::display_name_slot, &GenICam::INode::get_display_name, SL::current());
}
OVK_API const char* ovk_prop_get_tooltip(OVK_PROPERTY* prop)
{
    return node_text(prop, OVK_PROPERTY::tooltip_slot, &GenICam::INode::get_tooltip, SL::current());
}
OVK_API const char* ovk_prop_get_description(OVK_PROPERTY* prop)
{
    return node_text(prop, OVK_PROPERTY::description_slot, &GenICam::INode::get_description, SL::current());
}
OVK_API const char* ovk_prop_integer_get_unit(OVK_PROPERTY* prop)
{
    return prop_get_unit<GenICam::IInteger>(prop, SL::current());
}
OVK_API const char* ovk_prop_float_get_unit(OVK_PROPERTY* prop)
{
    return prop_get_unit<GenICam::IFloat>(prop, SL::current());
}

OVK_API OVK_PROPERTY_TYPE ovk_prop_get_type(OVK_PROPERTY* prop)
{
    const SL where = SL::current();
    return attribute<OVK_PROPERTY_TYPE>(prop, 0, where, [&](GenICam::INode* node) -> OVK_PROPERTY_TYPE {
        const auto kind = static_cast<uint32_t>(node->get_node_type());
        // Engine kinds 0 to 9 are shifted to 1 to 10, which leaves 0 free to mean failure: kind 9
        // gives 10, while kind 10 fails with error 102. The shift is the reason ranged_attribute
        // isn't used.
        if (kind > 9) {
            set_last_error(102, fmt::format("Unexpected node type {}", kind), where);
            return 0;
        }
        clear_last_error();
        return static_cast<OVK_PROPERTY_TYPE>(kind + 1);
    });
}

OVK_API OVK_PROPERTY_VISIBILITY ovk_prop_get_visibility(OVK_PROPERTY* prop)
{
    const SL where = SL::current();
    return attribute<OVK_PROPERTY_VISIBILITY>(prop, 3, where, [&](GenICam::INode* node) -> OVK_PROPERTY_VISIBILITY {
        const auto v = static_cast<uint32_t>(node->get_visibility());
        // 3 is both the highest accepted visibility and the failure result, so only the last error
        // shows whether the node really reported it.
        if (v > 3) {
            set_last_error(102, fmt::format("Unexpected visibility {}", v), where);
            return 3;
        }
        clear_last_error();
        return static_cast<OVK_PROPERTY_VISIBILITY>(v);
    });
}

OVK_API OVK_PROPERTY_INT_REPRESENTATION ovk_prop_integer_get_representation(OVK_PROPERTY* prop)
{
    return ranged_attribute<GenICam::IInteger, OVK_PROPERTY_INT_REPRESENTATION>(prop, 3, 6, "representation", SL::current(),
                                                [](GenICam::IInteger* n) { return n->get_representation(); });
}

OVK_API OVK_PROPERTY_FLOAT_REPRESENTATION ovk_prop_float_get_representation(OVK_PROPERTY* prop)
{
    return ranged_attribute<GenICam::IFloat, OVK_PROPERTY_FLOAT_REPRESENTATION>(prop, 2, 2, "representation", SL::current(),
                                                [](GenICam::IFloat* n) { return n->get_representation(); });
}

OVK_API OVK_PROPERTY_DISPLAY_NOTATION ovk_prop_float_get_display_notation(OVK_PROPERTY* prop)
{
    return ranged_attribute<GenICam::IFloat, OVK_PROPERTY_DISPLAY_NOTATION>(prop, 0, 2, "notation", SL::current(),
                                                [](GenICam::IFloat* n) { return n->get_display_notation(); });
}

OVK_API int64_t ovk_prop_float_get_display_precision(OVK_PROPERTY* prop)
{
    const SL where = SL::current();
    // 6 is returned for a null handle, a closed device or a node that isn't a float. The node's
    // own precision is passed through without a range check.
    return typed_attribute<GenICam::IFloat, int64_t>(prop, 6, where, [&](GenICam::IFloat* n) -> int64_t {
        clear_last_error();
        return n->get_display_precision();
    });
}

OVK_API OVK_PROPERTY_INCREMENT_MODE ovk_prop_integer_get_inc_mode(OVK_PROPERTY* prop)
{
    const SL where = SL::current();
    return typed_attribute<GenICam::IInteger, OVK_PROPERTY_INCREMENT_MODE>(prop, 0, where, [&](GenICam::IInteger* n) {
        // Only the presence of a set matters, not its content. A failed query is not treated as an
        // error: it gives mode 0, and the last error is cleared.
        const bool has_set = n->get_valid_value_set(0).has_value();
        clear_last_error();
        return has_set ? 1 : 0;
    });
}

OVK_API OVK_PROPERTY_INCREMENT_MODE ovk_prop_float_get_inc_mode(OVK_PROPERTY* prop)
{
    const SL where = SL::current();
    return typed_attribute<GenICam::IFloat, OVK_PROPERTY_INCREMENT_MODE>(prop, 2, where, [&](GenICam::IFloat* n) {
        // Order matters: a valid value set wins over an increment, and 2 remains when there is
        // neither. 2 is also the failure value.
        int32_t mode = 2;
        if (n->has_valid_value_set())
            mode = 1;
        else if (n->get_inc(0))
            mode = 0;
        clear_last_error();
        return mode;
    });
}

OVK_API bool ovk_prop_is_readonly(OVK_PROPERTY* prop)
{
    // Only the RO mode counts as read-only; every other access mode gives false. A property that
    // is locked is asked about separately through ovk_prop_is_locked.
    return flag(prop, SL::current(),
                [](GenICam::INode* n) { return n->get_access_mode() == GenICam::Access_t::RO; });
}
OVK_API bool ovk_prop_is_locked(OVK_PROPERTY* prop)
{
    return flag(prop, SL::current(), [](GenICam::INode* n) { return n->is_locked(); });
}
OVK_API bool ovk_prop_is_available(OVK_PROPERTY* prop)
{
    return flag(prop, SL::current(), [](GenICam::INode* n) { return n->is_available(); });
}
OVK_API bool ovk_prop_is_likely_locked_by_stream(OVK_PROPERTY* prop)
{
    return flag(prop, SL::current(), [](GenICam::INode* n) {
        // A property that isn't locked ends the test early. A locked one counts only if the node
        // holding the lock is named "TLParamsLocked", so a lock by any other node gives false.
        if (!n->is_locked())
            return false;
        GenICam::INode* lock = n->get_locked_node();
        return lock && lock->get_name() == "TLParamsLocked";
    });
}

// ---- enumerations -------------------------------------------------------------------

OVK_API bool ovk_prop_enum_set_value(OVK_PROPERTY* prop, const char* entry_name)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    if (!entry_name)
        return fail7("entry_name == NULL", where);
    LockedEnum le;
    if (!lock_enum(prop, le, where))
        return false;
    // A copy, because the alias lookup may replace it.
    std::string name = entry_name;
    // Aliases are resolved only on pixel format nodes. If such a node has "BayerRG12Packed" as its
    // only candidate of the row, "AnyBayer12p" selects that entry. A name that can't be resolved
    // goes unchanged to find_entry.
    if (is_pixel_format_node(le.l.node))
        if (auto r = resolve_any_bayer_entry(le.e, name))
            name = std::move(*r);
    if (auto ec = le.e->set_selected_entry(le.e->find_entry(name), 0))
        return set_last_error_from_genicam(ec, "Set selected entry failed", where);
    clear_last_error();
    return true;
}

OVK_API const char* ovk_prop_enum_get_value(OVK_PROPERTY* prop)
{
    const SL where = SL::current();
    if (!prop) {
        fail7("prop == NULL", where);
        return nullptr;
    }
    LockedEnum le;
    if (!lock_enum(prop, le, where))
        return nullptr;
    auto entry = le.e->get_selected_entry(0);
    if (!entry) {
        set_last_error_from_genicam(entry.error(), "Get selected entry name failed", where);
        return nullptr;
    }
    const std::string_view name = (*entry)->get_name();
    const char* p = nullptr;
    {
        // Each name is kept once for the handle's life, so earlier results stay valid.
        std::lock_guard lock(prop->text_mutex);
        // Names go into a set of the handle because the node's text is only a view. The set must
        // keep its elements at fixed addresses when it grows: short strings store their characters
        // inside the object, so moving an element would break pointers returned before.
        auto it = prop->entry_names.find(name);
        if (it == prop->entry_names.end())
            it = prop->entry_names.emplace(name).first;
        p = it->c_str();
    }
    clear_last_error();
    return p;
}

OVK_API bool ovk_prop_enum_set_int_value(OVK_PROPERTY* prop, int64_t value)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    LockedEnum le;
    if (!lock_enum(prop, le, where))
        return false;
    // The numeric counterpart of the alias step in ovk_prop_enum_set_value; a value that isn't
    // resolved is looked up as it is.
    if (is_pixel_format_node(le.l.node))
        if (auto r = resolve_any_bayer_value(le.e, value))
            value = *r;
    if (auto ec = le.e->set_selected_entry(le.e->find_entry_by_value(value), 0))
        return set_last_error_from_genicam(ec, "Set value failed", where);
    clear_last_error();
    return true;
}

OVK_API bool ovk_prop_enum_get_int_value(OVK_PROPERTY* prop, int64_t* pValue)
{
    return typed_get<GenICam::IEnumeration>(prop, pValue, "pValue == NULL", "Get value failed",
                                            [](GenICam::IEnumeration* n) { return n->get_int_val(0); },
                                            SL::current());
}

OVK_API bool ovk_prop_enum_find_entry_by_name(OVK_PROPERTY* prop, const char* entry_name, OVK_PROPERTY** ppEntry)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    if (!entry_name)
        return fail7("entry_name == NULL", where);
    if (!ppEntry)
        return fail7("ppEntry == NULL", where);
    LockedEnum le;
    if (!lock_enum(prop, le, where))
        return false;
    // No alias step here, unlike in the setter: "AnyBayer8" is found only if the enumeration has
    // an entry of that very name.
    GenICam::IEnumEntry* entry = le.e->find_entry(entry_name);
    if (!entry)
        return set_last_error(7, fmt::format("No entry with a name '{}' found", entry_name), where);
    // An entry that exists but isn't implemented gets its own message, though the same error code
    // 7, and no handle is created for it.
    if (!entry->is_implemented())
        return set_last_error(7, fmt::format("Entry '{}' is not implemented", entry_name), where);
    get_entry_handle(*le.l.map, le.l.node, entry, ppEntry);
    clear_last_error();
    return true;
}

OVK_API bool ovk_prop_enum_find_entry_by_value(OVK_PROPERTY* prop, int64_t value, OVK_PROPERTY** ppEntry)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    if (!ppEntry)
        return fail7("ppEntry == NULL", where);
    LockedEnum le;
    if (!lock_enum(prop, le, where))
        return false;
    GenICam::IEnumEntry* entry = le.e->find_entry_by_value(value);
    if (!entry)
        return set_last_error(7, fmt::format("No entry with a value of {} found", value), where);
    if (!entry->is_implemented())
        return set_last_error(7, fmt::format("Entry with value '{}' is not implemented", value), where);
    get_entry_handle(*le.l.map, le.l.node, entry, ppEntry);
    clear_last_error();
    return true;
}

OVK_API bool ovk_prop_enum_get_selected_entry(OVK_PROPERTY* prop, OVK_PROPERTY** ppEntry)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    if (!ppEntry)
        return fail7("ppEntry == NULL", where);
    LockedEnum le;
    if (!lock_enum(prop, le, where))
        return false;
    auto entry = le.e->get_selected_entry(0);
    // get_selected_entry can fail on its own, and only a result that passes this test may be
    // dereferenced below.
    if (!entry)
        return set_last_error_from_genicam(
            entry.error(), fmt::format("Get selected entry of '{}' failed", le.l.node->get_name()), where);
    get_entry_handle(*le.l.map, le.l.node, *entry, ppEntry);
    clear_last_error();
    return true;
}

OVK_API bool ovk_prop_enum_set_selected_entry(OVK_PROPERTY* prop, OVK_PROPERTY* entry)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    if (!entry)
        return fail7("entry == NULL", where);
    LockedEnum le;
    if (!lock_enum(prop, le, where))
        return false;
    // The entry is a separate handle and may belong to another map, so it needs its own lock and
    // its own closed check. le stays held meanwhile.
    auto el = lock_property(entry);
    if (!el)
        return report_closed_device(false, where);
    auto* e = node_as<GenICam::IEnumEntry>(el.node);
    if (!e)
        return report_type_mismatch<GenICam::IEnumEntry>(el.node, where);
    auto entries = le.e->get_entries();
    // Compares node pointers, not names. An entry of another enumeration is refused with error 108
    // even if its name and value are the same.
    if (std::find(entries.begin(), entries.end(), e) == entries.end())
        return set_last_error(108,
                              fmt::format("Entry '{}' is not valid in enumeration '{}'", el.node->get_name(),
                                          le.l.node->get_name()),
                              where);
    if (auto ec = le.e->set_selected_entry(e, 0))
        return set_last_error_from_genicam(ec, "Set selected entry failed", where);
    clear_last_error();
    return true;
}

OVK_API bool ovk_prop_enumentry_get_int_value(OVK_PROPERTY* prop, int64_t* pValue)
{
    const SL where = SL::current();
    if (!prop)
        return fail7("prop == NULL", where);
    if (!pValue)
        return fail7("pValue == NULL", where);
    auto l = lock_property(prop);
    if (!l)
        return report_closed_device(false, where);
    // typed_get doesn't fit here because it expects an operation whose result can carry an error,
    // while an entry's get_value returns the plain number. Only the argument, closed device and
    // kind checks can fail.
    auto* e = node_as<GenICam::IEnumEntry>(l.node);
    if (!e)
        return report_type_mismatch<GenICam::IEnumEntry>(l.node, where);
    *pValue = e->get_value();
    clear_last_error();
    return true;
}

} // extern "C"

} // namespace ovk::c_interface
