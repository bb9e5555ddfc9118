#pragma once
// Base of nodes without a value (Category): nothing depends on them.

#include "genicam_parser/impl/node_base_data.h"

namespace GenICam::impl {

class node_base_impl_readonly : public node_base_data {
public:
    node_base_impl_readonly(document_services& services, const pugi::xml_node& xml) : node_base_data(services, xml)
    {
    }

    void invalidate() override {}
    void add_dependent(INode&) override {}
    void build_value_dependents(dependency_walk_cache&) override {}
    std::span<IEval* const> get_dependents() override { return {}; }
};

} // namespace GenICam::impl
