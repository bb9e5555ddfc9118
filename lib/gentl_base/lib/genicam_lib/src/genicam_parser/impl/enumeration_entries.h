#pragma once
// The entries of an Enumeration with their lookups; shared by both Enumeration forms.

#include <optional>
#include <span>
#include <string_view>

#include <pugixml.hpp>

#include "genicam_parser/ienum_entry.h"

namespace GenICam::impl {

class document_services;
class node_base_data;

class enumeration_entries {
public:
    enumeration_entries() = default;
    ~enumeration_entries();
    enumeration_entries(const enumeration_entries&) = delete;
    enumeration_entries& operator=(const enumeration_entries&) = delete;

    // Constructor step: one entry object per EnumEntry child, in the arena.
    void build(document_services& services, const pugi::xml_node& xml);
    // Resolves every entry's links and makes the owner a reader of each entry.
    void resolve(node_base_data& owner);

    std::span<IEnumEntry* const> get() const noexcept { return {entries_, count_}; }
    IEnumEntry* find_entry(std::string_view name) const;
    IEnumEntry* find_entry_by_value(int64_t value) const;
    IEnumEntry* find_entry_nearest(double value) const;

    // Whether the entry may be selected: the owner's write check, then the
    // entry's own implemented and available state.
    static std::error_code test_entry(node_base_data& owner, IEnumEntry& entry, uint32_t flags);

private:
    IEnumEntry** entries_ = nullptr;
    std::size_t count_ = 0;
};

} // namespace GenICam::impl
