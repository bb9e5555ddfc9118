/*
 * Holds what the FloatReg forms share: access checks, byte transfer, conversion and limits. A
 * derived class supplies address_and_length for the transfers and limit_length for get_min and
 * get_max, and may override resolve_address to link what its address needs. That hook runs last in
 * do_resolve_references, after the port and the polling have been handled.
 */
#pragma once
// FloatReg: a floating-point feature on a 4-byte (single) or 8-byte (double)
// device register. The two forms differ only in how address and length are found.

#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_value.h"
#include "genicam_parser/impl/register_accessor.h"

namespace GenICam::impl {

class float_reg_type_base : public node_base_impl_value, public implement_inode_IFloat<float_reg_type_base> {
public:
    float_reg_type_base(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    // The value comes from a register, not from another node.
    void collect_value_sources(dependency_collector&) override {}
    void invalidate_value() override;
    void on_polling_due() override { invalidate_dependents(false); }

    std::error_code set_val(double value, uint32_t flags) override;
    expected<double> get_val(uint32_t flags) override;
    expected<double> get_min(uint32_t flags) override;
    expected<double> get_max(uint32_t flags) override;
    expected<double> get_inc(uint32_t) override { return make_unexpected(engine_error_code::not_implemented); }
    FloatRepresentation_t get_representation() override { return get_element_FloatRepresentation(xml_); }
    std::string_view get_unit() override { return get_element_Unit(xml_); }
    DisplayNotation_t get_display_notation() override { return get_element_DisplayNotation(xml_); }
    int64_t get_display_precision() override { return get_element_DisplayPrecision(xml_); }
    bool has_valid_value_set() override { return false; }
    expected<std::vector<double>> get_valid_value_set(uint32_t) override
    {
        return make_unexpected(engine_error_code::not_implemented);
    }

    virtual expected<std::pair<int64_t, uint64_t>> address_and_length(uint32_t flags) = 0;
    // Returns a plain number, so unlike address_and_length it cannot report an error. Anything but
    // 8 is taken as single precision.
    virtual uint64_t limit_length() = 0;

protected:
    virtual void resolve_address(document_services&, const pugi::xml_node&) {}
    // Adds the length check to address_and_length: it succeeds only for 4 or 8 bytes.
    expected<std::pair<uint64_t, size_t>> access_range(uint32_t flags);

    register_accessor accessor_;
};

} // namespace GenICam::impl
