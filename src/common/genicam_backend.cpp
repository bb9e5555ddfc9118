/*
 * Reads integers and enumeration values and executes commands straight on the document's nodes,
 * found by name on each call. The three methods share one path: look the node up, check its type,
 * then call the engine. A missing node gives code 101 and a node of another type 103, both before
 * the engine is asked; an engine error goes through engine_failure, which maps its code.
 */
#include "common/genicam_backend.h"

#include <fmt/format.h>

#include "genicam_parser/node_interfaces.h"

namespace ovk::impl {

namespace {

// The default argument is evaluated at the call, so the error carries the calling method's
// location and not this helper's.
InternalError engine_failure(std::string_view format_name, std::string_view name, const std::error_code& ec,
                             const std::source_location& where = std::source_location::current())
{
    // The format arrives as a run-time string, so its placeholders are not checked at compile
    // time: it must take name, code and message in that order.
    return make_error(map_genicam_error(static_cast<uint32_t>(ec.value())),
                      fmt::format(fmt::runtime(format_name), name, ec.value(), ec.message()), log_level_error, where);
}

} // namespace

result<int64_t> GenICamBackend::integer(std::string_view name)
{
    GenICam::INode* node = document()->find_node(name);
    if (!node)
        return unexpected(make_error(101, fmt::format("Integer '{}' does not exist", name)));
    // The static_cast below checks nothing at run time, so this test is what makes it valid.
    if (node->get_node_type() != GenICam::NodeType_t::Integer)
        return unexpected(make_error(103, fmt::format("Node '{}' is not an integer", name)));
    auto v = static_cast<GenICam::IInteger*>(node)->get_val(0);
    if (!v)
        return unexpected(engine_failure("{} read failed ({}: {})", name, v.error()));
    return *v;
}

result<int64_t> GenICamBackend::enumeration_value(std::string_view name)
{
    GenICam::INode* node = document()->find_node(name);
    if (!node)
        return unexpected(make_error(101, fmt::format("Enumeration '{}' does not exist", name)));
    if (node->get_node_type() != GenICam::NodeType_t::Enumeration)
        return unexpected(make_error(103, fmt::format("Node '{}' is not an enumeration", name)));
    auto v = static_cast<GenICam::IEnumeration*>(node)->get_int_val(0);
    if (!v)
        return unexpected(engine_failure("{} read failed ({}: {})", name, v.error()));
    return *v;
}

InternalError GenICamBackend::execute_command(std::string_view name)
{
    GenICam::INode* node = document()->find_node(name);
    if (!node)
        return make_error(101, fmt::format("Command '{}' does not exist", name));
    if (node->get_node_type() != GenICam::NodeType_t::Command)
        return make_error(103, fmt::format("Node '{}' is not a command", name));
    // An error_code converts to true when its value is not zero, so the branch is taken only on
    // failure.
    if (auto ec = static_cast<GenICam::ICommand*>(node)->execute(0))
        return engine_failure("{}.Execute failed ({}: {})", name, ec);
    return make_success();
}

} // namespace ovk::impl
