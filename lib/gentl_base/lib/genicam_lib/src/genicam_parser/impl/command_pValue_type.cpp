/*
 * Runs a command through another node: execute writes the command value there, and is_done reads
 * that node back and compares. Both need the link and the command value that do_resolve_references
 * sets up, and return not_implemented when either is absent. Nothing about a running command is
 * stored here, so is_done depends on the linked node's current value alone.
 */
#include "genicam_parser/impl/command_pValue_type.h"

#include "genicam_parser/impl/command_value.h"
#include "genicam_parser/impl/dependency_collector.h"
#include "genicam_parser/impl/xml_parse_helper.h"

namespace GenICam::impl {

command_pValue_type::command_pValue_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_dependent_cache(services, xml), polling_time_(get_element_PollingTime(xml))
{
}

void command_pValue_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    value_node_ = services.find_node(get_child_text(xml, "pValue"));
    // An unresolved pValue is logged, not fatal: value_node_ stays null and the methods below test
    // for it.
    if (value_node_)
        depend_on(*value_node_);
    else
        GENICAM_LOG_ERROR("{}. Failed to parse/resolve contents of 'pValue' xml node.", describe());
    resolve_command_value(command_value_, *this, services, xml);
}

void command_pValue_type::collect_value_sources(dependency_collector& collector)
{
    if (value_node_)
        collector.add(value_node_->get_eval(), 0);
}

std::error_code command_pValue_type::execute(uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    if (!command_value_.present() || !value_node_)
        return make_error_code(engine_error_code::not_implemented);
    auto v = command_value_.eval(flags);
    if (!v)
        return v.error();
    return set_eval_val(*value_node_, *v, flags);
}

expected<bool> command_pValue_type::is_done(uint32_t flags)
{
    // Without read access completion cannot be observed, so the command is reported as done and a
    // polling caller does not wait on it.
    if (check_access(false, flags))
        return true;
    if (!command_value_.present() || !value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    auto v = command_value_.eval(flags);
    if (!v)
        return make_unexpected(v.error());
    // Each poll must see the device's register, not the cache.
    auto current = get_eval_val<long int>(*value_node_, flags | eval_flags::bypass_cache);
    if (!current)
        return make_unexpected(current.error());
    // With command value 1, a register still reading 1 means busy, and one that has gone back to 0
    // means done.
    return *current != *v;
}

} // namespace GenICam::impl
