#pragma once
// Steps shared by the property functions of the C API: locking a handle,
// the node-kind test and turning engine errors into the last error.

#include <memory>
#include <optional>
#include <source_location>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common/property_map.h"
#include "genicam_parser/node_interfaces.h"
#include "mervandl/last_error.h"

namespace ovk::c_interface::detail {

// g++ 12 fails to find the destructor of these when they are first completed
// inside a template; completing them here avoids that.
static_assert(sizeof(GenICam::expected<double>) && sizeof(GenICam::expected<int64_t>) &&
              sizeof(GenICam::expected<bool>));
inline void complete_expected_types()
{
    [[maybe_unused]] GenICam::expected<double> d;
    [[maybe_unused]] GenICam::expected<int64_t> i;
    [[maybe_unused]] GenICam::expected<bool> b;
}

using GenICam::NodeType_t;
using ovk::impl::InternalError;

// A property handle locked for one call: the map first, so that its nodes stay
// alive until the call returns, then the property.
struct LockedProperty {
    std::shared_ptr<IPropertyMap> map;
    std::shared_ptr<Property> prop;
    GenICam::INode* node = nullptr;
    explicit operator bool() const noexcept { return node != nullptr; }
};

inline LockedProperty lock_property(OVK_PROPERTY* handle)
{
    LockedProperty l;
    l.map = handle->map.lock();
    if (!l.map)
        return {};
    l.prop = handle->property.lock();
    if (!l.prop)
        return {};
    l.node = l.prop->node();
    return l;
}

// An argument test that failed: code 7 with the caller's text.
inline bool fail7(const char* message, const std::source_location& where)
{
    return ovk::impl::set_last_error(7, message, where);
}

template <class T = bool>
T report_closed_device(T failure_value = T{}, const std::source_location& where = std::source_location::current())
{
    ovk::impl::set_last_error(13, "Device has been closed", where);
    return failure_value;
}

// Runs op on the map behind a checked (non-null) handle while holding it;
// a map that is gone is reported as a closed device.
template <class Op>
bool with_locked_map(OVK_PROPERTY_MAP* map, const std::source_location& where, Op&& op)
{
    auto m = map->map.lock();
    if (!m)
        return report_closed_device(false, where);
    return op(*m);
}

inline std::string_view property_type_name(NodeType_t kind) noexcept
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
    case NodeType_t::EnumEntry: return "EnumerationEntry";
    }
    return "(unknown)";
}

template <class T> struct kind_of;
template <> struct kind_of<GenICam::IInteger> { static constexpr NodeType_t value = NodeType_t::Integer; };
template <> struct kind_of<GenICam::IFloat> { static constexpr NodeType_t value = NodeType_t::Float; };
template <> struct kind_of<GenICam::IEnumeration> { static constexpr NodeType_t value = NodeType_t::Enumeration; };
template <> struct kind_of<GenICam::IBoolean> { static constexpr NodeType_t value = NodeType_t::Boolean; };
template <> struct kind_of<GenICam::IString> { static constexpr NodeType_t value = NodeType_t::String; };
template <> struct kind_of<GenICam::ICommand> { static constexpr NodeType_t value = NodeType_t::Command; };
template <> struct kind_of<GenICam::ICategory> { static constexpr NodeType_t value = NodeType_t::Category; };
template <> struct kind_of<GenICam::IRegister> { static constexpr NodeType_t value = NodeType_t::Register; };
template <> struct kind_of<GenICam::IEnumEntry> { static constexpr NodeType_t value = NodeType_t::EnumEntry; };
template <> struct kind_of<GenICam::IPort> { static constexpr NodeType_t value = NodeType_t::Port; };

// The node as T when it is of T's kind, else null.
template <class T>
T* node_as(GenICam::INode* node)
{
    if (node->get_node_type() != kind_of<T>::value)
        return nullptr;
    return dynamic_cast<T*>(node);
}

template <class T>
InternalError make_error_type_mismatch(GenICam::INode* node,
                                       const std::source_location& where = std::source_location::current())
{
    return ovk::impl::make_error(103,
                                 fmt::format("Property '{}' is of type {}, expected {}", node->get_name(),
                                             property_type_name(node->get_node_type()),
                                             property_type_name(kind_of<T>::value)),
                                 ovk::impl::log_level_error, where);
}

template <class T>
bool report_type_mismatch(GenICam::INode* node, const std::source_location& where)
{
    return ovk::impl::set_last_error_from(make_error_type_mismatch<T>(node, where), where);
}

inline bool set_last_error_from_genicam(const std::error_code& ec, std::string_view context,
                                        const std::source_location& where)
{
    return ovk::impl::set_last_error(ovk::impl::map_genicam_error(static_cast<uint32_t>(ec.value())),
                                     fmt::format("{}: {}", context, ec.message()), where);
}

template <class T> struct value_of;
template <> struct value_of<GenICam::IInteger> { using type = int64_t; };
template <> struct value_of<GenICam::IFloat> { using type = double; };
template <> struct value_of<GenICam::IBoolean> { using type = bool; };

template <class T>
bool get_node_value(GenICam::INode* node, typename value_of<T>::type* out, const std::source_location& where)
{
    T* n = node_as<T>(node);
    if (!n)
        return report_type_mismatch<T>(node, where);
    auto v = n->get_val(0);
    if (!v)
        return set_last_error_from_genicam(v.error(), fmt::format("Get value ({}) failed", node->get_name()), where);
    *out = *v;
    ovk::impl::clear_last_error();
    return true;
}

template <class T>
bool set_node_value(GenICam::INode* node, typename value_of<T>::type value, const std::source_location& where)
{
    T* n = node_as<T>(node);
    if (!n)
        return report_type_mismatch<T>(node, where);
    if (auto ec = n->set_val(value, 0))
        return set_last_error_from_genicam(ec, fmt::format("Set value ({}) failed", node->get_name()), where);
    ovk::impl::clear_last_error();
    return true;
}

// "{enumeration}/{entry}": the property name of an enumeration entry.
inline std::string make_entry_list_name(GenICam::INode* enumeration, GenICam::INode* entry)
{
    return fmt::format("{}/{}", enumeration->get_name(), entry->get_name());
}

inline bool is_pixel_format_node(GenICam::INode* node)
{
    return node->get_name() == "PixelFormat";
}

std::optional<std::string> resolve_any_bayer_entry(GenICam::IEnumeration* node, std::string_view name);
std::optional<int64_t> resolve_any_bayer_value(GenICam::IEnumeration* node, int64_t value);

// Executes a Command, or selects "Once" on an enumeration; records the outcome.
bool prop_execute_internal(IPropertyMap& map, GenICam::INode* node, const std::source_location& where);

} // namespace ovk::c_interface::detail
