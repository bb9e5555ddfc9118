#pragma once
// Command with a pValue element: executing writes the command value to the
// linked node; done once that node no longer holds it.

#include <optional>

#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_dependent_cache.h"
#include "genicam_parser/impl/node_or_const.h"

namespace GenICam::impl {

class command_pValue_type final : public node_base_impl_dependent_cache,
                                  public implement_inode_command<command_pValue_type> {
public:
    command_pValue_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector& collector) override;
    INode* get_value_source() override { return value_node_; }

    std::optional<uint64_t> get_polling_time() override { return polling_time_; }
    std::error_code execute(uint32_t flags) override;
    expected<bool> is_done(uint32_t flags) override;

private:
    std::optional<uint64_t> polling_time_;
    INode* value_node_ = nullptr;
    node_or_const<int64_t> command_value_;
};

} // namespace GenICam::impl
