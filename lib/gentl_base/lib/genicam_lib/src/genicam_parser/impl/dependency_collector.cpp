#include "genicam_parser/impl/dependency_collector.h"

#include <atomic>
#include <utility>

#include "genicam_parser/impl/dependency_walk_cache.h"
#include "genicam_parser/impl/ieval.h"

namespace GenICam::impl {
namespace {
std::atomic<uint64_t> g_next_walk_id{1};
uint64_t next_walk_id()
{
    return g_next_walk_id.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

dependency_collector::dependency_collector(int slot) : id_(next_walk_id()), slot_(slot) {}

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

dependency_walk_cache::dependency_walk_cache() : id_(next_walk_id()) {}

dependency_walk_cache::range dependency_walk_cache::sources_of(IEval* node)
{
    IEval::walk_marks& m = node->marks;
    if (m.sources_owner == id_)
        return {m.sources_first, m.sources_count};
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
    const range r{static_cast<uint32_t>(pool_.size()), static_cast<uint32_t>(seen.size())};
    pool_.insert(pool_.end(), seen.nodes_.begin(), seen.nodes_.end());
    m.sources_owner = id_;
    m.sources_first = r.first;
    m.sources_count = r.count;
    return r;
}

// Both walks call each other; they run on an explicit stack so that a long
// chain of links in a description cannot exhaust the thread's stack. The
// frames visit nodes in the same order as the plain recursive form:
//   walk_dependents(n): for m in invalidator dependents of n, if add(m, 0):
//                       walk_sources(m); then for m in dependents of n, if
//                       add(m, 1): walk_dependents(m).
//   walk_sources(x):    breadth-first list of what x's value is made from, then
//                       walk_dependents(x), then for s in that list, if
//                       add(s, 0): walk_dependents(s).
void dependency_collector::run(IEval* node, bool from_sources, dependency_walk_cache& cache)
{
    using frame = dependency_walk_cache::frame;
    std::vector<frame>& stack = cache.stack();
    stack.clear();
    auto push_dependents = [&](IEval* n) {
        std::span<IEval* const> list = n->get_invalidator_dependents();
        frame f{frame::dependents_invalidators, 0, static_cast<uint32_t>(list.size()), n, {}};
        f.items = list.data();
        stack.push_back(f);
    };
    auto push_sources = [&](IEval* n) {
        const dependency_walk_cache::range r = cache.sources_of(n);
        frame f{frame::sources_self, 0, r.count, n, {}};
        f.first = r.first;
        stack.push_back(f);
    };
    if (from_sources)
        push_sources(node);
    else
        push_dependents(node);
    while (!stack.empty()) {
        frame& f = stack.back();
        switch (f.kind) {
        case frame::dependents_invalidators: {
            if (f.next == f.count) {
                std::span<IEval* const> list = f.node->get_dependents();
                f.kind = frame::dependents_readers;
                f.next = 0;
                f.count = static_cast<uint32_t>(list.size());
                f.items = list.data();
                break;
            }
            IEval* m = f.items[f.next++];
            if (add(m, 0))
                push_sources(m);
            break;
        }
        case frame::dependents_readers: {
            if (f.next == f.count) {
                stack.pop_back();
                break;
            }
            IEval* m = f.items[f.next++];
            if (add(m, 1))
                push_dependents(m);
            break;
        }
        case frame::sources_self:
            f.kind = frame::sources_list;
            push_dependents(f.node); // f may move; it is not touched again here
            break;
        case frame::sources_list: {
            if (f.next == f.count) {
                stack.pop_back();
                break;
            }
            IEval* s = cache.source(f.first + f.next++);
            if (add(s, 0))
                push_dependents(s);
            break;
        }
        }
    }
}

void dependency_collector::walk_dependents(IEval* node, dependency_walk_cache& cache)
{
    run(node, false, cache);
}

void dependency_collector::walk_sources(IEval* node, dependency_walk_cache& cache)
{
    run(node, true, cache);
}

} // namespace GenICam::impl
