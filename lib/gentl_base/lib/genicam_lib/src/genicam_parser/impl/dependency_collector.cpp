#include "genicam_parser/impl/dependency_collector.h"

#include "genicam_parser/impl/ieval.h"

namespace GenICam::impl {
namespace {
constexpr std::size_t index_threshold = 32;
}

std::ptrdiff_t dependency_collector::find(IEval* node) const
{
    if (!index_.empty()) {
        auto it = index_.find(node);
        return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].node == node)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

bool dependency_collector::add(IEval* node, int direction)
{
    const uint8_t bit = static_cast<uint8_t>(1u << direction);
    std::ptrdiff_t i = find(node);
    if (i >= 0) {
        entry& e = nodes_[static_cast<std::size_t>(i)];
        if (e.visited & bit)
            return false;
        e.visited |= bit;
        return true;
    }
    nodes_.push_back({node, bit});
    if (!index_.empty()) {
        index_.emplace(node, nodes_.size() - 1);
    } else if (nodes_.size() > index_threshold) {
        index_.reserve(nodes_.size() * 2);
        for (std::size_t k = 0; k < nodes_.size(); ++k)
            index_.emplace(nodes_[k].node, k);
    }
    return true;
}

void dependency_collector::add_range(std::span<IEval* const> nodes, int direction)
{
    for (IEval* n : nodes)
        add(n, direction);
}

void dependency_collector::walk_dependents(IEval* node)
{
    for (IEval* m : node->get_invalidator_dependents())
        if (add(m, 0))
            walk_sources(m);
    for (IEval* m : node->get_dependents())
        if (add(m, 1))
            walk_dependents(m);
}

void dependency_collector::walk_sources(IEval* node)
{
    // Breadth first over invalidators and value sources; the seen list is this
    // walk's own.
    dependency_collector seen;
    dependency_collector frontier;
    node->collect_related(frontier);
    while (true) {
        std::size_t first_new = seen.size();
        for (std::size_t i = 0; i < frontier.size(); ++i)
            seen.add(frontier[i], 0);
        if (seen.size() == first_new)
            break;
        dependency_collector next;
        for (std::size_t i = first_new; i < seen.size(); ++i)
            seen[i]->collect_related(next);
        frontier = std::move(next);
    }
    walk_dependents(node);
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (add(seen[i], 0))
            walk_dependents(seen[i]);
}

} // namespace GenICam::impl
