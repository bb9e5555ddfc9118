/*
 * Presents a bool to callers while the state itself is reached through value_node_. The same
 * pointer answers get_value_source, so code that follows value links goes on from this node to the
 * one holding the integer.
 */
#pragma once
// Boolean with a pValue element: the on or off integer lives in the linked node.

#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_dependent_cache.h"
#include "genicam_parser/impl/selected_nodes_container.h"

namespace GenICam::impl {

class boolean_pValue_type final : public node_base_impl_dependent_cache,
                                  public implement_inode_boolean<boolean_pValue_type> {
public:
    boolean_pValue_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector& collector) override;
    std::span<INode* const> get_selected_nodes() override { return selected_.get(); }
    INode* get_value_source() override { return value_node_; }

    std::error_code set_val(bool value, uint32_t flags) override;
    expected<bool> get_val(uint32_t flags) override;

private:
    selected_nodes_container selected_;
    // Integers standing for true and false; 1 and 0 apply unless they are replaced.
    int64_t on_value_ = 1;
    int64_t off_value_ = 0;
    // Null until a link is set, and get_value_source hands that null on to its caller.
    INode* value_node_ = nullptr;
};

} // namespace GenICam::impl
