/*
 * Gives an Enumeration's entries the full node interface, so that they have a name, access state
 * and dependents of their own. An entry is constructed by enumeration_entries::build, which passes
 * its position, and is later resolved through enumeration_entries::resolve.
 */
#pragma once
// One EnumEntry of an Enumeration; made and owned by its Enumeration.

#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_dependent_cache.h"

namespace GenICam::impl {

class enum_entry_type final : public node_base_impl_dependent_cache,
                              public implement_inode<enum_entry_type, IEnumEntry> {
public:
    enum_entry_type(document_services& services, const pugi::xml_node& xml, unsigned int index);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services&, const pugi::xml_node&) override {}
    void collect_value_sources(dependency_collector&) override {}

    int64_t get_value() override { return value_; }
    uint32_t get_index() override { return index_; }
    std::optional<double> get_numeric_value() override;
    bool is_self_clearing() override;
    std::string_view get_symbolic() override;

private:
    int64_t value_ = 0;
    // Zero-based position among the EnumEntry children; it has no default because the constructor
    // sets it.
    uint32_t index_;
};

} // namespace GenICam::impl
