/*
 * The node is its own value source: do_resolve_references loads the starting value from the XML,
 * set_val replaces it and get_val returns it.
 */
#pragma once
// Float with a Value element: a writable double held in the node.

#include "genicam_parser/impl/implement_inode_Float_type.h"
#include "genicam_parser/impl/node_base_impl_value.h"

namespace GenICam::impl {

class float_floating_value_type final : public node_base_impl_value,
                                        public implement_inode_Float_type<float_floating_value_type> {
public:
    float_floating_value_type(document_services& services, const pugi::xml_node& xml)
        : node_base_impl_value(services, xml)
    {
    }

    INode* get_inode() override { return this; }
    void do_resolve_references(document_services& services, const pugi::xml_node& xml) override;
    // Nothing to collect, since the value comes from no other node.
    void collect_value_sources(dependency_collector&) override {}

    std::error_code set_val(double value, uint32_t flags) override;
    expected<double> get_val(uint32_t flags) override;

private:
    // Stays 0.0 when the Value text cannot be parsed.
    double value_ = 0.0;
};

} // namespace GenICam::impl
