#pragma once
// The value table of a pIndex node: ValueIndexed/pValueIndexed entries selected
// by Index, and the ValueDefault/pValueDefault entry for every other index.
// Integer and Float pIndex nodes share it, with the index node that selects.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/iinteger.h"
#include "genicam_parser/inode.h"

namespace GenICam::impl {

class dependency_collector;
class document_services;

class value_eval_indexed {
public:
    struct entry {
        int64_t index = -1;
        INode* node = nullptr; // null: a constant
        int64_t int_value = 0;
        double float_value = 0.0;
    };

    // The pIndex node; null when it does not resolve (the node then answers
    // not_implemented and the table stays empty).
    IInteger* resolve_index(const document_services& services, const pugi::xml_node& xml);
    // false when no default could be read; the table then stays empty.
    bool resolve_references(const document_services& services, const pugi::xml_node& xml, INode& owner,
                            bool is_float);
    static std::optional<entry> parse_value(int64_t index, std::string_view text, bool is_float);

    // The entry the index node's current value selects.
    expected<entry*> selected_entry(uint32_t flags);
    // Its node (null for a constant or when the index cannot be read), guarded
    // against an index that leads back into the evaluation.
    INode* selected_node(uint32_t flags);
    // Every node the table can select, as value sources.
    void collect_value_sources(dependency_collector& collector) const;

private:
    // The first entry of that index, else the default entry.
    entry& find_entry(int64_t index);

    IInteger* index_node_ = nullptr;
    std::vector<entry> entries_;
    entry default_;
};

} // namespace GenICam::impl
