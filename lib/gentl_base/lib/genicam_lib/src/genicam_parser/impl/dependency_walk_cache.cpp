#include "genicam_parser/impl/dependency_walk_cache.h"

#include "genicam_parser/impl/dependency_collector.h"
#include "genicam_parser/impl/ieval.h"

namespace GenICam::impl {

dependency_walk_cache::dependency_walk_cache() : lists_(64 * 1024), id_(dependency_collector::next_walk_id()) {}

uint32_t dependency_walk_cache::number_of(IEval* node)
{
    IEval::walk_marks& m = node->marks;
    if (m.number_owner != id_) {
        m.number_owner = id_;
        m.number = static_cast<uint32_t>(entries_.size());
        entries_.push_back({node, {}, {}, {}, 0});
        stamps_.push_back({{0, 0}});
    }
    return m.number;
}

dependency_walk_cache::list dependency_walk_cache::store(std::span<IEval* const> nodes)
{
    if (nodes.empty())
        return {};
    auto* numbers = static_cast<uint32_t*>(lists_.allocate(nodes.size() * sizeof(uint32_t), alignof(uint32_t)));
    for (std::size_t i = 0; i < nodes.size(); ++i)
        numbers[i] = number_of(nodes[i]);
    return {numbers, numbers + nodes.size()};
}

void dependency_walk_cache::read_links(uint32_t n)
{
    IEval* node = entries_[n].node;
    const list invalidated = store(node->get_invalidator_dependents());
    const list readers = store(node->get_dependents());
    entry& e = entries_[n];
    e.invalidated = invalidated;
    e.readers = readers;
    e.known |= links_known;
}

void dependency_walk_cache::read_sources(uint32_t n)
{
    // Breadth first over invalidators and value sources: each level is what the
    // nodes first seen on the level before report, in order.
    dependency_collector seen;
    entries_[n].node->collect_related(seen);
    for (std::size_t level_start = 0; level_start < seen.size();) {
        const std::size_t level_end = seen.size();
        for (std::size_t i = level_start; i < level_end; ++i)
            seen[i]->collect_related(seen);
        level_start = level_end;
    }
    const list sources = store(seen.nodes());
    entry& e = entries_[n];
    e.sources = sources;
    e.known |= sources_known;
}

void dependency_walk_cache::push_dependents(uint32_t n)
{
    if (!(entries_[n].known & links_known))
        read_links(n);
    const list l = entries_[n].invalidated;
    stack_.push_back({l.first, l.end, n, frame::dependents_invalidators});
}

// walk_sources(n): its breadth-first list waits below walk_dependents(n).
void dependency_walk_cache::push_sources(uint32_t n)
{
    if (!(entries_[n].known & sources_known))
        read_sources(n);
    const list l = entries_[n].sources;
    stack_.push_back({l.first, l.end, n, frame::sources_list});
    push_dependents(n);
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
std::span<IEval* const> dependency_walk_cache::walk(IEval* start, bool from_sources)
{
    ++walk_;
    result_.clear();
    stack_.clear();
    const uint32_t first = number_of(start);
    add<0>(first);
    add<1>(first);
    if (from_sources)
        push_sources(first);
    else
        push_dependents(first);
    // Most list entries were reached before: each frame scans its list in a
    // tight loop up to the next entry that starts a walk of its own.
    while (!stack_.empty()) {
        frame& f = stack_.back();
        switch (f.kind) {
        case frame::dependents_invalidators:
            if (const uint32_t* p = scan<0>(f.next, f.end); p != f.end) {
                f.next = p + 1;
                push_sources(*p); // f may move
                break;
            }
            f.kind = frame::dependents_readers;
            f.next = entries_[f.node].readers.first;
            f.end = entries_[f.node].readers.end;
            break;
        case frame::dependents_readers:
            if (const uint32_t* p = scan<1>(f.next, f.end); p != f.end) {
                f.next = p + 1;
                push_dependents(*p); // f may move
                break;
            }
            stack_.pop_back();
            break;
        case frame::sources_list:
            if (const uint32_t* p = scan<0>(f.next, f.end); p != f.end) {
                f.next = p + 1;
                push_dependents(*p); // f may move
                break;
            }
            stack_.pop_back();
            break;
        }
    }
    return result_;
}

} // namespace GenICam::impl
