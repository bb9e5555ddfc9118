#pragma once
// MaskedIntReg: an integer bit field inside a register of its own. The two
// forms differ only in how the address is found.

#include "genicam_parser/impl/bitfield.h"
#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_value.h"
#include "genicam_parser/impl/register_accessor.h"
#include "genicam_parser/impl/selected_nodes_container.h"

namespace GenICam::impl {

class masked_int_reg_type_base : public node_base_impl_value,
                                 public implement_inode_IInteger<masked_int_reg_type_base> {
public:
    masked_int_reg_type_base(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector&) override {}
    std::span<INode* const> get_selected_nodes() override { return selected_.get(); }
    void invalidate_value() override;
    void on_polling_due() override { invalidate_dependents(false); }

    std::error_code set_val(int64_t value, uint32_t flags) override;
    expected<int64_t> get_val(uint32_t flags) override;
    expected<int64_t> get_min(uint32_t) override;
    expected<int64_t> get_max(uint32_t) override;
    expected<int64_t> get_inc(uint32_t) override { return int64_t{1}; }
    IntRepresentation_t get_representation() override { return get_element_IntRepresentation(xml_); }
    std::string_view get_unit() override { return get_element_Unit(xml_); }
    bool has_valid_value_set() override { return false; }
    expected<std::vector<int64_t>> get_valid_value_set(uint32_t) override
    {
        return make_unexpected(engine_error_code::not_implemented);
    }

    virtual expected<int64_t> address(uint32_t flags) = 0;
    uint64_t length() const noexcept { return length_; }

protected:
    virtual void resolve_address(document_services&, const pugi::xml_node&) {}

    register_accessor accessor_;
    selected_nodes_container selected_;
    uint64_t length_ = 4;
    Sign_t sign_ = Sign_t::Unsigned;
    bitfield field_;
};

} // namespace GenICam::impl
