#pragma once
// GenICam::IBoolean: a true/false feature mapped onto two integers.

#include "genicam_parser/inode.h"

namespace GenICam {

class IBoolean : public INode {
public:
    NodeType_t get_node_type() override { return NodeType_t::Boolean; }

    virtual std::span<INode* const> get_selected_nodes() = 0;
    virtual std::error_code set_val(bool value, uint32_t flags) = 0;
    virtual expected<bool> get_val(uint32_t flags) = 0;

protected:
    ~IBoolean() = default;
};

} // namespace GenICam
