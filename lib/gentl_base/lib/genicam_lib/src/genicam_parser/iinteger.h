#pragma once
// GenICam::IInteger: nodes of kind Integer (Integer, IntReg, MaskedIntReg,
// StructEntry, IntConverter, IntSwissKnife).

#include "genicam_parser/inode.h"

namespace GenICam {

class IInteger : public INode {
public:
    NodeType_t get_node_type() override { return NodeType_t::Integer; }

    virtual std::error_code set_val(int64_t value, uint32_t flags) = 0;
    virtual expected<int64_t> get_val(uint32_t flags) = 0;
    virtual expected<int64_t> get_min(uint32_t flags) = 0;
    virtual expected<int64_t> get_max(uint32_t flags) = 0;
    virtual expected<int64_t> get_inc(uint32_t flags) = 0;
    virtual IntRepresentation_t get_representation() = 0;
    virtual std::string_view get_unit() = 0;
    // Non-empty: the node is a selector.
    virtual std::span<INode* const> get_selected_nodes() = 0;
    virtual bool has_valid_value_set() = 0;
    virtual expected<std::vector<int64_t>> get_valid_value_set(uint32_t flags) = 0;

protected:
    ~IInteger() = default;
};

} // namespace GenICam
