/*
 * Adds raw byte reads and writes to INode, along with the block's address, length and optional
 * polling time.
 */
#pragma once
// GenICam::IRegister: a raw block of device memory.

#include <cstddef>

#include "genicam_parser/inode.h"

namespace GenICam {

class IRegister : public INode {
public:
    NodeType_t get_node_type() override { return NodeType_t::Register; }

    virtual std::optional<uint64_t> get_polling_time() = 0;
    virtual std::error_code get_val(std::byte* buffer, size_t length, uint32_t flags) = 0;
    virtual std::error_code set_val(const std::byte* data, size_t length, uint32_t flags) = 0;
    virtual expected<int64_t> get_address(uint32_t flags) = 0;
    virtual expected<int64_t> get_length(uint32_t flags) = 0;

protected:
    // Protected and not virtual, so code holding an IRegister pointer cannot delete the node.
    ~IRegister() = default;
};

} // namespace GenICam
