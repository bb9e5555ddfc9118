#pragma once
// GenICam::ICommand: an action that writes its command value and reports completion.

#include "genicam_parser/inode.h"

namespace GenICam {

class ICommand : public INode {
public:
    NodeType_t get_node_type() override { return NodeType_t::Command; }

    virtual std::optional<uint64_t> get_polling_time() = 0;
    virtual std::error_code execute(uint32_t flags) = 0;
    virtual expected<bool> is_done(uint32_t flags) = 0;

protected:
    ~ICommand() = default;
};

} // namespace GenICam
