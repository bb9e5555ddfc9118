#include "genicam_parser/impl/dependency_collector.h"

#include <atomic>

#include "genicam_parser/impl/ieval.h"

namespace GenICam::impl {
namespace {
std::atomic<uint64_t> g_next_collector_id{1};
}

dependency_collector::dependency_collector(int slot)
    : id_(g_next_collector_id.fetch_add(1, std::memory_order_relaxed)), slot_(slot)
{
}

bool dependency_collector::add(IEval* node, int direction)
{
    const uint8_t bit = static_cast<uint8_t>(1u << direction);
    IEval::walk_marks& m = node->marks;
    if (m.owner[slot_] != id_) {
        m.owner[slot_] = id_;
        m.visited[slot_] = bit;
        nodes_.push_back(node);
        return true;
    }
    if (m.visited[slot_] & bit)
        return false;
    m.visited[slot_] |= bit;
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
    // Breadth first over invalidators and value sources: each level is what the
    // nodes first seen on the level before report, in order.
    dependency_collector seen(1);
    node->collect_related(seen);
    for (std::size_t level_start = 0; level_start < seen.size();) {
        const std::size_t level_end = seen.size();
        for (std::size_t i = level_start; i < level_end; ++i)
            seen[i]->collect_related(seen);
        level_start = level_end;
    }
    std::vector<IEval*> list = std::move(seen.nodes_);
    walk_dependents(node);
    for (IEval* s : list)
        if (add(s, 0))
            walk_dependents(s);
}

} // namespace GenICam::impl
