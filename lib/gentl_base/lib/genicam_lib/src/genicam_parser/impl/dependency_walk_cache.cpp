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

// Both walks call each other; they run on an explicit stack so that a long
// chain of links in a description cannot exhaust the thread's stack. The
// frames visit nodes in the same order as the plain recursive form:
//   walk_dependents(n): for m in invalidator dependents of n, if add(m, 0):
//                       walk_sources(m); then for m in dependents of n, if
//                       add(m, 1): walk_dependents(m).
//   walk_sources(x):    breadth-first list of what x's value is made from, then
//                       walk_dependents(x), then for s in that list, if
//                       add(s, 0): walk_dependents(s).
// A node's lists are scanned as soon as its walk begins, and a frame is pushed
// only for what is left of a list behind an entry that starts a walk of its
// own: most walks reach nothing new and leave no frame.
std::span<IEval* const> dependency_walk_cache::walk(IEval* start, bool from_sources)
{
    ++walk_;
    result_.clear();
    stack_.clear();
    uint32_t n = number_of(start);
    add<0>(n);
    add<1>(n);
    bool sources_first = from_sources;
    for (;;) {
        // Begin walk_sources(n) or walk_dependents(n).
        if (sources_first) {
            if (!(entries_[n].known & sources_known))
                read_sources(n);
            const list s = entries_[n].sources;
            if (s.first != s.end)
                stack_.push_back({s.first, s.end, n, frame::sources_list});
        }
        if (!(entries_[n].known & links_known))
            read_links(n);
        const entry& e = entries_[n];
        if (const uint32_t* p = scan<0>(e.invalidated.first, e.invalidated.end); p != e.invalidated.end) {
            if (p + 1 != e.invalidated.end)
                stack_.push_back({p + 1, e.invalidated.end, n, frame::dependents_invalidators});
            else if (e.readers.first != e.readers.end)
                stack_.push_back({e.readers.first, e.readers.end, n, frame::dependents_readers});
            n = *p;
            sources_first = true;
            continue;
        }
        if (const uint32_t* p = scan<1>(e.readers.first, e.readers.end); p != e.readers.end) {
            if (p + 1 != e.readers.end)
                stack_.push_back({p + 1, e.readers.end, n, frame::dependents_readers});
            n = *p;
            sources_first = false;
            continue;
        }
        // That walk is done: go on where the innermost unfinished list stands.
        if (!resume(n, sources_first))
            return result_;
    }
}

// The next walk to begin from the frames, in n (sources_first tells which);
// false when every frame is done.
bool dependency_walk_cache::resume(uint32_t& n, bool& sources_first)
{
    while (!stack_.empty()) {
        frame& f = stack_.back();
        const uint32_t* p;
        switch (f.kind) {
        case frame::dependents_invalidators:
            if (p = scan<0>(f.next, f.end); p != f.end) {
                sources_first = true;
                break;
            }
            f.kind = frame::dependents_readers;
            f.next = entries_[f.node].readers.first;
            f.end = entries_[f.node].readers.end;
            [[fallthrough]];
        case frame::dependents_readers:
            p = scan<1>(f.next, f.end);
            sources_first = false;
            break;
        case frame::sources_list:
        default:
            p = scan<0>(f.next, f.end);
            sources_first = false;
            break;
        }
        if (p == f.end) {
            stack_.pop_back();
            continue;
        }
        n = *p;
        if (p + 1 != f.end) {
            f.next = p + 1;
        } else if (f.kind == frame::dependents_invalidators) {
            // The node's readers are still to come.
            f.kind = frame::dependents_readers;
            f.next = entries_[f.node].readers.first;
            f.end = entries_[f.node].readers.end;
            if (f.next == f.end)
                stack_.pop_back();
        } else {
            stack_.pop_back();
        }
        return true;
    }
    return false;
}

} // namespace GenICam::impl
