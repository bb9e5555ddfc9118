/*
 * Answers string reads and writes from value_, or passes them to the node named by pValue.
 * do_resolve_references picks one of the two, and from then on value_node_ alone decides the path.
 * Each forward runs under an eval_depth_guard, so nodes that point at each other in a circle end
 * in invalid_document and not in endless recursion.
 */
#include "genicam_parser/impl/string_type.h"

#include <limits>

#include "genicam_parser/impl/dependency_collector.h"

namespace GenICam::impl {

void string_type::do_resolve_references(document_services& services, const pugi::xml_node& xml)
{
    if (auto link = get_child_text(xml, "pValue"); !link.empty()) {
        INode* node = services.find_node(link);
        // The type test has to come before the static_cast, which does no check of its own.
        if (node && node->get_node_type() == NodeType_t::String) {
            value_node_ = static_cast<IString*>(node);
            depend_on(*node);
        } else {
            GENICAM_LOG_ERROR("{}. Failed to parse or resolve \"pValue\" xml node.", describe());
        }
        // A pValue that can't be used ends here too: Value is not read as a fallback, and value_
        // stays empty.
        return;
    }
    value_ = std::string(get_child_text(xml, "Value"));
}

void string_type::collect_value_sources(dependency_collector& collector)
{
    if (value_node_)
        collector.add(value_node_->get_eval(), 0);
}

expected<std::string> string_type::get_val(uint32_t flags)
{
    if (auto ec = check_access(false, flags))
        return make_unexpected(ec);
    if (value_node_) {
        // The guard must live until the forwarded call returns, since its destructor takes the
        // target off the evaluation stack.
        eval_depth_guard guard(value_node_);
        if (guard.too_deep())
            return make_unexpected(engine_error_code::invalid_document);
        return value_node_->get_val(flags);
    }
    return value_;
}

std::error_code string_type::set_val(std::string_view text, uint32_t flags)
{
    if (auto ec = check_access(true, flags))
        return ec;
    if (value_node_) {
        eval_depth_guard guard(value_node_);
        if (guard.too_deep())
            return make_error_code(engine_error_code::invalid_document);
        return value_node_->set_val(text, flags);
    }
    value_.assign(text);
    invalidate_dependents(false);
    return {};
}

expected<int64_t> string_type::get_max_length(uint32_t flags)
{
    if (value_node_) {
        eval_depth_guard guard(value_node_);
        if (guard.too_deep())
            return make_unexpected(engine_error_code::invalid_document);
        return value_node_->get_max_length(flags);
    }
    // No register limits a text held in memory, so the largest int64 stands for "no limit".
    return std::numeric_limits<int64_t>::max();
}

} // namespace GenICam::impl
