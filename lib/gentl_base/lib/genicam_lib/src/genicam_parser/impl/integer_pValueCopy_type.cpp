#include "genicam_parser/impl/integer_pValueCopy_type.h"

#include <cstring>

#include "genicam_parser/impl/dependency_collector.h"

namespace GenICam::impl {

integer_pValueCopy_type::integer_pValueCopy_type(document_services& services, const pugi::xml_node& xml)
    : node_base_impl_dependent_cache(services, xml)
{
    parse_valid_value_set(services, xml);
}

void integer_pValueCopy_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    resolve_limits(services, xml);
    resolve_selected(services, xml);
    value_node_ = services.find_node(get_child_text(xml, "pValue"));
    if (!value_node_) {
        GENICAM_LOG_ERROR("{}. Failed to parse or resolve 'pValue' xml element.", describe());
        return;
    }
    depend_on(*value_node_);

    // Room for every pValueCopy plus the pValue node, which is listed once even
    // when the element repeats pValue.
    std::size_t room = count_children(xml, "pValueCopy") + 1;
    INode** list = services.get_memory_resource().allocate_object<INode*>(room);
    std::fill_n(list, room, nullptr);
    std::size_t used = 0;
    bool value_listed = false;
    for (pugi::xml_node c = xml.first_child(); c; c = c.next_sibling()) {
        if (std::strcmp(c.name(), "pValueCopy") == 0) {
            if (INode* node = services.find_node(get_node_text(c)))
                list[used++] = node;
            else
                GENICAM_LOG_ERROR("{}. Failed to parse or resolve 'pValueCopy' xml element.", describe());
        } else if (std::strcmp(c.name(), "pValue") == 0 && !value_listed) {
            list[used++] = value_node_;
            value_listed = true;
        }
    }
    copy_list_ = {list, used};
}

void integer_pValueCopy_type::collect_value_sources(dependency_collector& collector)
{
    if (value_node_)
        collector.add(value_node_->get_eval(), 0);
}

expected<int64_t> integer_pValueCopy_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    return get_eval_val<long int>(*value_node_, flags);
}

std::error_code integer_pValueCopy_type::set_val(int64_t value, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    if (auto ec = check_integer_value(*this, value, flags))
        return range_check_failed(ec, value);
    std::error_code result = make_error_code(engine_error_code::not_implemented);
    for (INode* target : copy_list_) {
        result = set_eval_val(*target, value, flags);
        if (result)
            return result;
    }
    return result;
}

expected<int64_t> integer_pValueCopy_type::fallback_min(uint32_t flags)
{
    int64_t best = std::numeric_limits<int64_t>::min();
    for (INode* target : copy_list_) {
        auto v = get_linked_min_int64(*target, flags);
        if (!v)
            return v;
        best = std::max(best, *v);
    }
    return best;
}

expected<int64_t> integer_pValueCopy_type::fallback_max(uint32_t flags)
{
    int64_t best = std::numeric_limits<int64_t>::max();
    for (INode* target : copy_list_) {
        auto v = get_linked_max_int64(*target, flags);
        if (!v)
            return v;
        best = std::min(best, *v);
    }
    return best;
}

expected<int64_t> integer_pValueCopy_type::fallback_inc(uint32_t flags)
{
    if (!value_node_)
        return make_unexpected(engine_error_code::not_implemented);
    return get_linked_inc_int64(*value_node_, flags);
}

bool integer_pValueCopy_type::fallback_has_valid_value_set()
{
    return linked_has_valid_value_set(value_node_);
}

expected<std::vector<int64_t>> integer_pValueCopy_type::fallback_valid_value_set(uint32_t flags)
{
    return get_linked_valid_value_set_int64(*this, value_node_, flags);
}

} // namespace GenICam::impl
