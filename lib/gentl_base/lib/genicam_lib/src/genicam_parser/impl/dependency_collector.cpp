#include "genicam_parser/impl/dependency_collector.h"

#include <atomic>
#include <utility>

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

// Both walks call each other; they run on an explicit stack so that a long
// chain of links in a description cannot exhaust the thread's stack. The
// frames visit nodes in the same order as the plain recursive form:
//   walk_dependents(n): for m in invalidator dependents of n, if add(m, 0):
//                       walk_sources(m); then for m in dependents of n, if
//                       add(m, 1): walk_dependents(m).
//   walk_sources(x):    breadth-first list of what x's value is made from, then
//                       walk_dependents(x), then for s in that list, if
//                       add(s, 0): walk_dependents(s).
namespace {
struct frame {
    enum kind_t : uint8_t { dependents_invalidators, dependents_readers, sources_self, sources_list } kind;
    IEval* node;
    std::size_t next;
    std::vector<IEval*> list; // sources frames only
};
} // namespace

std::vector<IEval*> dependency_collector::sources_of(IEval* node)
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
    return std::move(seen.nodes_);
}

void dependency_collector::run(IEval* node, bool from_sources)
{
    std::vector<frame> stack;
    auto push_dependents = [&](IEval* n) { stack.push_back({frame::dependents_invalidators, n, 0, {}}); };
    auto push_sources = [&](IEval* n) { stack.push_back({frame::sources_self, n, 0, sources_of(n)}); };
    if (from_sources)
        push_sources(node);
    else
        push_dependents(node);
    while (!stack.empty()) {
        frame& f = stack.back();
        switch (f.kind) {
        case frame::dependents_invalidators: {
            auto list = f.node->get_invalidator_dependents();
            if (f.next == list.size()) {
                f.kind = frame::dependents_readers;
                f.next = 0;
                break;
            }
            IEval* m = list[f.next++];
            if (add(m, 0))
                push_sources(m);
            break;
        }
        case frame::dependents_readers: {
            auto list = f.node->get_dependents();
            if (f.next == list.size()) {
                stack.pop_back();
                break;
            }
            IEval* m = list[f.next++];
            if (add(m, 1))
                push_dependents(m);
            break;
        }
        case frame::sources_self:
            f.kind = frame::sources_list;
            push_dependents(f.node); // f may move; it is not touched again here
            break;
        case frame::sources_list: {
            if (f.next == f.list.size()) {
                stack.pop_back();
                break;
            }
            IEval* s = f.list[f.next++];
            if (add(s, 0))
                push_dependents(s);
            break;
        }
        }
    }
}

void dependency_collector::walk_dependents(IEval* node)
{
    run(node, false);
}

void dependency_collector::walk_sources(IEval* node)
{
    run(node, true);
}

} // namespace GenICam::impl
