/*
 * Records which nodes a search has reached, using marks stored in the nodes instead of a separate
 * set. Marks carry the id of the collector that wrote them, so those of an earlier search count as
 * unvisited and need no clearing.
 */
#include "genicam_parser/impl/dependency_collector.h"

#include <atomic>

#include "genicam_parser/impl/ieval.h"

namespace GenICam::impl {
namespace {
// Relaxed increments are enough: the ids need to be unique, and they order no other data.
std::atomic<uint64_t> g_next_walk_id{1};
} // namespace

uint64_t dependency_collector::next_walk_id()
{
    return g_next_walk_id.fetch_add(1, std::memory_order_relaxed);
}

dependency_collector::dependency_collector() : id_(next_walk_id()) {}

bool dependency_collector::add(IEval* node, int direction)
{
    const uint8_t bit = static_cast<uint8_t>(1u << direction);
    IEval::walk_marks& m = node->marks;
    if (m.owner != id_) {
        m.owner = id_;
        m.visited = bit;
        nodes_.push_back(node);
        return true;
    }
    if (m.visited & bit)
        return false;
    // Seen before, but from the other direction: direction 0 set bit 1 and direction 1 now adds
    // bit 2. The caller gets true, yet the node is not listed twice.
    m.visited |= bit;
    return true;
}

void dependency_collector::add_range(std::span<IEval* const> nodes, int direction)
{
    // add() for each; setting a flag that is already set changes nothing.
    const uint8_t bit = static_cast<uint8_t>(1u << direction);
    const uint64_t id = id_;
    for (IEval* n : nodes) {
        IEval::walk_marks& m = n->marks;
        if (m.owner == id) {
            m.visited |= bit;
        } else {
            m.owner = id;
            m.visited = bit;
            nodes_.push_back(n);
        }
    }
}

} // namespace GenICam::impl
