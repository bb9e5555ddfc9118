/*
 * Runs a command whose state is an integer inside the node. Once references are resolved, execute
 * evaluates the command value and stores it, and is_done evaluates it again and compares it with
 * what is stored.
 */
#include "genicam_parser/impl/command_Value_type.h"

#include "genicam_parser/impl/command_value.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

command_Value_type::command_Value_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_value(services, xml), polling_time_(get_element_PollingTime(xml))
{
}

void command_Value_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    // On a parse failure value_ keeps its initial 0 and the node stays usable.
    if (auto v = parse_int64(get_child_text(xml, "Value")))
        value_ = *v;
    else
        GENICAM_LOG_ERROR("{}. Failed to parse contents of 'Value' xml node.", describe());
    resolve_command_value(command_value_, *this, services, xml);
}

std::error_code command_Value_type::execute(uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    if (!command_value_.present())
        return make_error_code(engine_error_code::not_implemented);
    auto v = command_value_.eval(flags);
    if (!v)
        return v.error();
    // Dependents are invalidated only on a real change; executing again with the same command
    // value leaves them alone.
    if (*v != value_) {
        value_ = *v;
        invalidate_dependents(false);
    }
    return {};
}

expected<bool> command_Value_type::is_done(uint32_t flags)
{
    // A command that cannot be read back counts as done at once.
    if (check_access(false, flags))
        return true;
    if (!command_value_.present())
        return make_unexpected(engine_error_code::not_implemented);
    auto v = command_value_.eval(flags);
    if (!v)
        return make_unexpected(v.error());
    // With command value 1, a stored 0 gives true and a stored 1 gives false.
    return value_ != *v;
}

} // namespace GenICam::impl
