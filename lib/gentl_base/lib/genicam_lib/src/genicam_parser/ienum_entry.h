#pragma once
// GenICam::IEnumEntry: one entry of an Enumeration.

#include "genicam_parser/inode.h"

namespace GenICam {

class IEnumEntry : public INode {
public:
    NodeType_t get_node_type() override { return NodeType_t::EnumEntry; }

    virtual int64_t get_value() = 0;
    // Position among the entries of its enumeration.
    virtual uint32_t get_index() = 0;
    virtual std::optional<double> get_numeric_value() = 0;
    virtual bool is_self_clearing() = 0;
    virtual std::string_view get_symbolic() = 0;

protected:
    ~IEnumEntry() = default;
};

} // namespace GenICam
