#include "genicam_parser/impl/dependency_collector.h"

#include <atomic>

#include "genicam_parser/impl/ieval.h"

namespace GenICam::impl {
namespace {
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
    m.visited |= bit;
    return true;
}

void dependency_collector::add_range(std::span<IEval* const> nodes, int direction)
{
    for (IEval* n : nodes)
        add(n, direction);
}

} // namespace GenICam::impl
