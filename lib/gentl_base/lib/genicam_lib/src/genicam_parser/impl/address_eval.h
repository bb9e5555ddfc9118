#pragma once
// A computed register address: the Address sum plus one term per embedded
// IntSwissKnife, pAddress and pIndex element.

#include <cstdint>
#include <utility>

#include <pugixml.hpp>

#include "genicam_parser/genicam_error.h"
#include "genicam_parser/impl/node_or_const.h"
#include "genicam_parser/inode.h"
#include "genicam_parser/math_parser/inline_vector.h"

namespace GenICam::impl {

class document_services;

class address_eval {
public:
    struct entry {
        INode* index_node = nullptr; // pIndex terms only
        INode* value_node = nullptr; // IntSwissKnife/pAddress node, or the pOffset node
        int64_t offset = 0;          // Offset attribute of a pIndex term
    };

    void resolve_references(const document_services& services, const pugi::xml_node& xml, INode& owner);
    // default_offset is the step of a pIndex without Offset and pOffset.
    expected<int64_t> calc_address(uint64_t default_offset, uint32_t flags) const;

    std::span<const entry> terms() const noexcept { return terms_.view(); }

private:
    int64_t constant_sum_ = 0;
    math_parser::inline_vector<entry, 1> terms_;
};

// Address and length of a register whose address or length is computed.
class register_dyn_address {
public:
    // Length/pLength (4 with a message when neither), then the address terms.
    void resolve_references(const document_services& services, const pugi::xml_node& xml, INode& owner);
    // {address, length}; the length steps pIndex terms without an offset.
    expected<std::pair<int64_t, uint64_t>> eval(uint32_t flags) const;
    // The length for limits: the constant, or the node read with flags 0; 4 when
    // there is none or the read fails.
    uint64_t limit_length() const;
    expected<uint64_t> length(uint32_t flags) const { return length_.eval(flags); }
    bool resolved() const noexcept { return length_.present(); }

private:
    address_eval address_;
    node_or_const<uint64_t> length_;
};

} // namespace GenICam::impl
