#pragma once
// Base of nodes whose value comes from other nodes or is constant: they keep
// readers to notify but nothing of their own to drop.

#include "genicam_parser/impl/node_base_data.h"

namespace GenICam::impl {

class node_base_impl_dependent_cache : public node_base_data {
public:
    node_base_impl_dependent_cache(document_services& services, const pugi::xml_node& xml)
        : node_base_data(services, xml)
    {
    }

    void invalidate() override {}
    void add_dependent(INode& node) override { dependents_.add(node.get_eval()); }
    void build_value_dependents(dependency_walk_cache&) override {}
    std::span<IEval* const> get_dependents() override { return dependents_.span(); }

protected:
    unique_eval_list<8> dependents_;
};

} // namespace GenICam::impl
