/*
 * Carries a change of one node to the nodes that depend on it, over a flat list computed
 * beforehand. Until build_value_dependents has run, that list is empty and invalidate_dependents
 * reaches no node.
 */
#include "genicam_parser/impl/node_base_impl_value.h"

#include "genicam_parser/impl/dependency_walk_cache.h"
#include "genicam_parser/impl/eval_effects.h"
#include "genicam_parser/impl/value_eval.h"

namespace GenICam::impl {

node_base_impl_value::node_base_impl_value(document_services& services, const pugi::xml_node& xml)
    : node_base_data(services, xml)
{
}

void node_base_impl_value::add_dependent(INode& node)
{
    dependents_.add(node.get_eval());
}

void node_base_impl_value::build_value_dependents(dependency_walk_cache& cache)
{
    value_dependents_ = store_in_arena(cache.walk_dependents(this));
}

void node_base_impl_value::invalidate_dependents(bool skip_self)
{
    note_state_change();
    // Two separate passes: a node that reads others while it is being notified then finds their
    // caches already dropped, whatever the order of the list.
    for (IEval* n : value_dependents_)
        if (!(skip_self && n == this))
            n->invalidate();
    for (IEval* n : value_dependents_)
        n->notify_changed();
}

void node_base_impl_value::register_polling(uint64_t period_ms)
{
    if (block_polling_node_)
        depend_on(*block_polling_node_);
    services_.add_polled_node(this, period_ms, block_polling_node_);
}

} // namespace GenICam::impl
