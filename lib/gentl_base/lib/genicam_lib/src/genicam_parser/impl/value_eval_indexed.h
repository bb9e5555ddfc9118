#pragma once
// The value table of a pIndex node: ValueIndexed/pValueIndexed entries selected
// by Index, and the ValueDefault/pValueDefault entry for every other index.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "genicam_parser/inode.h"

namespace GenICam::impl {

class document_services;

class value_eval_indexed {
public:
    struct entry {
        int64_t index = -1;
        INode* node = nullptr; // null: a constant
        int64_t int_value = 0;
        double float_value = 0.0;
    };

    // false when no default could be read; the table then stays empty.
    bool resolve_references(const document_services& services, const pugi::xml_node& xml, INode& owner,
                            bool is_float);
    // The first entry of that index, else the default entry.
    entry& find_entry(int64_t index);
    static std::optional<entry> parse_value(int64_t index, std::string_view text, bool is_float);

    std::span<const entry> entries() const noexcept { return entries_; }
    const entry& default_entry() const noexcept { return default_; }

private:
    std::vector<entry> entries_;
    entry default_;
};

} // namespace GenICam::impl
