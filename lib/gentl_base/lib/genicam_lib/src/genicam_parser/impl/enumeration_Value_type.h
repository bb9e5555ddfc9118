/*
 * Combines a value held in the node with a set of entries that does the lookups. Selection goes
 * through set_selected_entry, which checks access and the entry's state before changing value_;
 * the find methods merely search and leave the selection alone. Reading is possible as an entry,
 * which can fail for an unmatched value, or as the raw integer.
 */
#pragma once
// Enumeration with a Value element: the current value is held in the node.

#include <optional>

#include "genicam_parser/impl/enumeration_entries.h"
#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_value.h"
#include "genicam_parser/impl/selected_nodes_container.h"

namespace GenICam::impl {

class enumeration_Value_type final : public node_base_impl_value,
                                      public implement_inode_IEnumeration<enumeration_Value_type> {
public:
    enumeration_Value_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector& collector) override;
    std::span<INode* const> get_selected_nodes() override { return selected_.get(); }

    std::optional<uint64_t> get_polling_time() override { return polling_time_; }
    std::span<IEnumEntry* const> get_entries() override { return entries_.get(); }
    std::error_code set_selected_entry(IEnumEntry* entry, uint32_t flags) override;
    expected<IEnumEntry*> get_selected_entry(uint32_t flags) override;
    expected<int64_t> get_int_val(uint32_t flags) override;
    // The three lookups return null when nothing matches, and they do not check whether the entry
    // is available.
    IEnumEntry* find_entry(std::string_view name) override { return entries_.find_entry(name); }
    IEnumEntry* find_entry_by_value(int64_t value) override { return entries_.find_entry_by_value(value); }
    IEnumEntry* find_entry_nearest(double value) override { return entries_.find_entry_nearest(value); }

private:
    selected_nodes_container selected_;
    // Destroys the entry nodes together with this one, so entry pointers must not outlive the
    // Enumeration.
    enumeration_entries entries_;
    std::optional<uint64_t> polling_time_;
    int64_t value_ = 0;
};

} // namespace GenICam::impl
