/*
 * Adds a text value to INode: a read returns an owned std::string or an error.
 */
#pragma once
// GenICam::IString: text features (String, StringReg).

#include <string>

#include "genicam_parser/inode.h"

namespace GenICam {

class IString : public INode {
public:
    NodeType_t get_node_type() override { return NodeType_t::String; }

    virtual expected<std::string> get_val(uint32_t flags) = 0;
    virtual std::error_code set_val(std::string_view value, uint32_t flags) = 0;
    virtual expected<int64_t> get_max_length(uint32_t flags) = 0;

protected:
    // Protected, so no node is deleted through this interface.
    ~IString() = default;
};

} // namespace GenICam
