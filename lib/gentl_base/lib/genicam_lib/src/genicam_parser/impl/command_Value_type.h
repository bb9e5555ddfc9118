/*
 * Keeps both halves of the comparison made by is_done: the stored integer and the command value,
 * which is either a constant or a linked node. do_resolve_references must run before execute or
 * is_done can use them.
 */
#pragma once
// Command with a Value element: executing stores the command value in the node.

#include <optional>

#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_value.h"
#include "genicam_parser/impl/node_or_const.h"

namespace GenICam::impl {

class command_Value_type final : public node_base_impl_value, public implement_inode_command<command_Value_type> {
public:
    command_Value_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    // The value is held here, so there is no value node to report.
    void collect_value_sources(dependency_collector&) override {}

    std::optional<uint64_t> get_polling_time() override { return polling_time_; }
    std::error_code execute(uint32_t flags) override;
    expected<bool> is_done(uint32_t flags) override;

private:
    std::optional<uint64_t> polling_time_;
    int64_t value_ = 0;
    node_or_const<int64_t> command_value_;
};

} // namespace GenICam::impl
