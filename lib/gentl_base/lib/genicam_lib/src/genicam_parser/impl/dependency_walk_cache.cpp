#include "genicam_parser/impl/dependency_walk_cache.h"

#include "genicam_parser/impl/dependency_collector.h"
#include "genicam_parser/impl/ieval.h"

namespace GenICam::impl {

dependency_walk_cache::dependency_walk_cache() : id_(dependency_collector::next_walk_id()) {}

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

dependency_walk_cache::range dependency_walk_cache::store(std::span<IEval* const> nodes)
{
    // Numbering may add entries; the list goes to the pool only afterwards.
    std::vector<uint32_t> numbers;
    numbers.reserve(nodes.size());
    for (IEval* n : nodes)
        numbers.push_back(number_of(n));
    const range r{static_cast<uint32_t>(lists_.size()), static_cast<uint32_t>(numbers.size())};
    lists_.insert(lists_.end(), numbers.begin(), numbers.end());
    return r;
}

void dependency_walk_cache::read_links(uint32_t n)
{
    IEval* node = entries_[n].node;
    const range invalidated = store(node->get_invalidator_dependents());
    const range readers = store(node->get_dependents());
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
    const range sources = store(seen.nodes());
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
std::span<IEval* const> dependency_walk_cache::walk(IEval* start, bool from_sources)
{
    ++walk_;
    result_.clear();
    stack_.clear();
    const uint32_t first = number_of(start);
    add<0>(first);
    add<1>(first);

    auto push_dependents = [&](uint32_t n) {
        if (!(entries_[n].known & links_known))
            read_links(n);
        stack_.push_back({frame::dependents_invalidators, n, 0, entries_[n].invalidated});
    };
    auto push_sources = [&](uint32_t n) {
        if (!(entries_[n].known & sources_known))
            read_sources(n);
        stack_.push_back({frame::sources_self, n, 0, entries_[n].sources});
    };
    if (from_sources)
        push_sources(first);
    else
        push_dependents(first);
    // Most list entries were reached before: each frame scans its list in a
    // tight loop up to the next entry that starts a walk of its own.
    while (!stack_.empty()) {
        frame& f = stack_.back();
        const uint32_t* const base = lists_.data() + f.list.first;
        const uint32_t* const end = base + f.list.count;
        const uint32_t* p = base + f.next;
        switch (f.kind) {
        case frame::dependents_invalidators:
            if ((p = scan<0>(p, end)) != end) {
                f.next = static_cast<uint32_t>(p - base + 1);
                push_sources(*p); // f may move
                break;
            }
            f.kind = frame::dependents_readers;
            f.next = 0;
            f.list = entries_[f.node].readers;
            break;
        case frame::dependents_readers:
            if ((p = scan<1>(p, end)) != end) {
                f.next = static_cast<uint32_t>(p - base + 1);
                push_dependents(*p); // f may move
                break;
            }
            stack_.pop_back();
            break;
        case frame::sources_list:
            if ((p = scan<0>(p, end)) != end) {
                f.next = static_cast<uint32_t>(p - base + 1);
                push_dependents(*p); // f may move
                break;
            }
            stack_.pop_back();
            break;
        case frame::sources_self:
            f.kind = frame::sources_list;
            push_dependents(f.node); // f may move; it is not touched again here
            break;
        }
    }
    return result_;
}

} // namespace GenICam::impl
