#pragma once
// Base of nodes that own a value or a register: after a change they invalidate
// and notify a list of dependents precomputed when the document was built.

#include "genicam_parser/impl/node_base_data.h"

namespace GenICam::impl {

class node_base_impl_value : public node_base_data {
public:
    node_base_impl_value(document_services& services, const pugi::xml_node& xml);

    void invalidate() override { invalidate_value(); }
    void add_dependent(INode& node) override;
    void build_value_dependents(dependency_walk_cache& cache) override;
    std::span<IEval* const> get_dependents() override { return dependents_.span(); }
    // Drops what the node cached; value nodes without a cache keep this no-op.
    virtual void invalidate_value() {}

    using node_base_data::invalidate_dependents;
    // After a change: invalidate every node of the value-dependents list (except
    // this one with skip_self), then notify all of them, this one included.
    void invalidate_dependents(bool skip_self);
    // Enters the node into the document's polling table.
    void register_polling(uint64_t period_ms);

    std::span<IEval* const> get_value_dependents() const noexcept { return value_dependents_; }

protected:
    unique_eval_list<8> dependents_;
    std::span<IEval* const> value_dependents_;
};

} // namespace GenICam::impl
