/*
 * Presents part of a shared register as an integer node. Its own element gives sign, bit range,
 * representation and unit, and the enclosing element gives the location. The node has no field for
 * the value: reads and writes pass through accessor_, and the limits follow from bit_range_ and
 * sign_. Construction stores the fixed settings, and do_resolve_references must add address and
 * port before values can be read.
 */
#pragma once
// StructEntry: one bit field of the register that its enclosing StructReg
// describes (address, length, port, byte order and defaults come from there).

#include "genicam_parser/impl/address_eval.h"
#include "genicam_parser/impl/implement_inode.h"
#include "genicam_parser/impl/node_base_impl_value.h"
#include "genicam_parser/impl/register_accessor.h"
#include "genicam_parser/impl/selected_nodes_container.h"

namespace GenICam::impl {

class struct_entry_type final : public node_base_impl_value, public implement_inode_IInteger<struct_entry_type> {
public:
    struct_entry_type(document_services& services, const pugi::xml_node& xml);

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    void collect_value_sources(dependency_collector&) override {}
    // Resolved from the enclosing element, so entries of one StructReg name the same selected
    // nodes.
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
    // The error makes check_integer_value skip the set test and go on to the limits. An empty set
    // would instead refuse every value.
    expected<std::vector<int64_t>> get_valid_value_set(uint32_t) override
    {
        return make_unexpected(engine_error_code::not_implemented);
    }

private:
    // Address and length of the shared register, checked for 1 to 8 bytes.
    expected<std::pair<uint64_t, size_t>> access_range(uint32_t flags);

    // The enclosing element, kept because do_resolve_references still reads from it after
    // construction.
    pugi::xml_node register_xml_;
    register_accessor accessor_;
    register_dyn_address address_;
    Sign_t sign_ = Sign_t::Unsigned;
    selected_nodes_container selected_;
    std::pair<uint64_t, uint64_t> bit_range_{0, 0};
};

} // namespace GenICam::impl
