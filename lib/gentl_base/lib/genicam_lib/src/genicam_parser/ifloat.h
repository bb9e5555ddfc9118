/*
 * Lets callers read, write and describe a floating-point node without knowing which class
 * implements it. Value, limit and increment queries take evaluation flags and can fail, so callers
 * must test the result before using it.
 */
#pragma once
// GenICam::IFloat: nodes of kind Float (Float, FloatReg, Converter, SwissKnife).

#include "genicam_parser/inode.h"

namespace GenICam {

class IFloat : public INode {
public:
    NodeType_t get_node_type() override { return NodeType_t::Float; }

    virtual std::error_code set_val(double value, uint32_t flags) = 0;
    virtual expected<double> get_val(uint32_t flags) = 0;
    virtual expected<double> get_min(uint32_t flags) = 0;
    virtual expected<double> get_max(uint32_t flags) = 0;
    virtual expected<double> get_inc(uint32_t flags) = 0;
    virtual FloatRepresentation_t get_representation() = 0;
    virtual std::string_view get_unit() = 0;
    virtual DisplayNotation_t get_display_notation() = 0;
    virtual int64_t get_display_precision() = 0;
    virtual bool has_valid_value_set() = 0;
    virtual expected<std::vector<double>> get_valid_value_set(uint32_t flags) = 0;

protected:
    // Being protected, it stops callers from deleting a node through an IFloat pointer.
    ~IFloat() = default;
};

} // namespace GenICam
