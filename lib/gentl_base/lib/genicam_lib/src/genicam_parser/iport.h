#pragma once
// GenICam::IPort: the node through which every register access of a document goes.

#include <cstddef>
#include <span>

#include "genicam_parser/idevice_port.h"
#include "genicam_parser/inode.h"

namespace GenICam {

class IPort : public INode {
public:
    using bind_flags = uint32_t;
    // After binding or unbinding, invalidate and notify the Port's dependents.
    static constexpr bind_flags bind_invalidate_dependents = 1;
    // Copy the bound bytes into the Port instead of referencing them (spans only).
    static constexpr bind_flags bind_copy = 2;
    // After binding or unbinding, mark every register cache entry invalid.
    static constexpr bind_flags bind_clear_cache = 4;

    NodeType_t get_node_type() override { return NodeType_t::Port; }

    virtual expected<size_t> read(uint64_t address, std::byte* buffer, size_t length, uint32_t flags) = 0;
    virtual std::error_code write(uint64_t address, const std::byte* data, size_t length, uint32_t flags) = 0;
    virtual std::error_code bind(std::span<std::byte> memory, bind_flags flags) = 0;
    virtual std::error_code bind_readonly(std::span<const std::byte> memory, bind_flags flags) = 0;
    // The device port is not owned and must outlive the binding.
    virtual std::error_code bind(IDevicePort* device_port, bind_flags flags) = 0;
    virtual void unbind(bind_flags flags) = 0;
    virtual bool is_bound() = 0;
    virtual expected<int64_t> get_chunk_id(uint32_t flags) = 0;

protected:
    ~IPort() = default;
};

} // namespace GenICam
