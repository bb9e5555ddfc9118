/*
 * Pairs two parts: enumeration_entries answers the lookups by name, value and nearest number, and
 * value_node_ supplies the current integer. The lookups touch the entries alone, so they need no
 * link and run no access check here; set_selected_entry, get_selected_entry and get_int_val need
 * the link. do_resolve_references has to run before those three can succeed.
 */
#pragma once
// Enumeration with a pValue element: the value lives in the linked node.

#include <optional>

#include "genicam_parser/impl/enumeration_entries.h"
#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_dependent_cache.h"
#include "genicam_parser/impl/selected_nodes_container.h"

namespace GenICam::impl {

class enumeration_pValue_type final : public node_base_impl_dependent_cache,
                                      public implement_inode_IEnumeration<enumeration_pValue_type> {
public:
    enumeration_pValue_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector& collector) override;
    std::span<INode* const> get_selected_nodes() override { return selected_.get(); }
    INode* get_value_source() override { return value_node_; }

    std::optional<uint64_t> get_polling_time() override { return polling_time_; }
    std::span<IEnumEntry* const> get_entries() override { return entries_.get(); }
    std::error_code set_selected_entry(IEnumEntry* entry, uint32_t flags) override;
    expected<IEnumEntry*> get_selected_entry(uint32_t flags) override;
    expected<int64_t> get_int_val(uint32_t flags) override;
    IEnumEntry* find_entry(std::string_view name) override { return entries_.find_entry(name); }
    IEnumEntry* find_entry_by_value(int64_t value) override { return entries_.find_entry_by_value(value); }
    IEnumEntry* find_entry_nearest(double value) override { return entries_.find_entry_nearest(value); }

private:
    selected_nodes_container selected_;
    enumeration_entries entries_;
    std::optional<uint64_t> polling_time_;
    // Not owned. Null until do_resolve_references finds the pValue node, and still null when that
    // fails, so get_value_source may return null.
    INode* value_node_ = nullptr;
};

} // namespace GenICam::impl
