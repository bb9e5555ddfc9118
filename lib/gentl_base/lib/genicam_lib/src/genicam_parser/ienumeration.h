#pragma once
// GenICam::IEnumeration: an integer value restricted to named entries.

#include "genicam_parser/ienum_entry.h"

namespace GenICam {

class IEnumeration : public INode {
public:
    NodeType_t get_node_type() override { return NodeType_t::Enumeration; }

    virtual std::optional<uint64_t> get_polling_time() = 0;
    virtual std::span<INode* const> get_selected_nodes() = 0;
    // All entries in document order, unfiltered.
    virtual std::span<IEnumEntry* const> get_entries() = 0;
    // A null entry fails with enum_entry_not_found.
    virtual std::error_code set_selected_entry(IEnumEntry* entry, uint32_t flags) = 0;
    virtual expected<IEnumEntry*> get_selected_entry(uint32_t flags) = 0;
    virtual expected<int64_t> get_int_val(uint32_t flags) = 0;
    // By Name attribute (not Symbolic), case-sensitive.
    virtual IEnumEntry* find_entry(std::string_view name) = 0;
    virtual IEnumEntry* find_entry_by_value(int64_t value) = 0;
    virtual IEnumEntry* find_entry_nearest(double value) = 0;

protected:
    ~IEnumeration() = default;
};

} // namespace GenICam
