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
        entries_.push_back({node, {}, {}, 0});
        stamps_.push_back({{0, 0}});
        if (result_.size() < entries_.size()) {
            const std::size_t used = out_ ? static_cast<std::size_t>(out_ - result_.data()) : 0;
            result_.resize(std::max<std::size_t>(2 * result_.size(), 256));
            out_ = result_.data() + used;
        }
    }
    return m.number;
}

// The numbers of the nodes written from numbers on; gives their end.
uint32_t* dependency_walk_cache::store(std::span<IEval* const> nodes, uint32_t* numbers)
{
    for (IEval* node : nodes)
        *numbers++ = number_of(node);
    return numbers;
}

void dependency_walk_cache::read_links(uint32_t n)
{
    IEval* node = entries_[n].node;
    const std::span<IEval* const> invalidated = node->get_invalidator_dependents();
    const std::span<IEval* const> readers = node->get_dependents();
    links l;
    if (const std::size_t count = invalidated.size() + readers.size()) {
        auto* numbers = static_cast<uint32_t*>(lists_.allocate(count * sizeof(uint32_t), alignof(uint32_t)));
        uint32_t* mid = store(invalidated, numbers);
        l = {numbers, mid, store(readers, mid)};
    }
    entry& e = entries_[n];
    e.linked = l;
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
    list sources;
    if (!seen.nodes().empty()) {
        auto* numbers =
            static_cast<uint32_t*>(lists_.allocate(seen.nodes().size() * sizeof(uint32_t), alignof(uint32_t)));
        sources = {numbers, store(seen.nodes(), numbers)};
    }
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
    out_ = result_.data();
    std::size_t depth = 0;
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
                push({s.first, s.end, s.end, true}, depth);
        }
        if (!(entries_[n].known & links_known))
            read_links(n);
        const links l = entries_[n].linked;
        // The rest of the node's links waits in a frame while the walk at p runs.
        auto descend = [&](const uint32_t* p, bool from_invalidator) {
            if (p + 1 != l.end)
                push({p + 1, l.mid, l.end, false}, depth);
            n = *p;
            sources_first = from_invalidator;
        };
        if (const uint32_t* p = scan<0>(l.first, l.mid); p != l.mid) {
            descend(p, true);
            continue;
        }
        if (const uint32_t* p = scan<1>(l.mid, l.end); p != l.end) {
            descend(p, false);
            continue;
        }
        // That walk is done: go on where the innermost unfinished list stands.
        for (;;) {
            if (depth == 0)
                return {result_.data(), static_cast<std::size_t>(out_ - result_.data())};
            frame& f = stack_[depth - 1];
            if (f.next < f.mid) {
                if (const uint32_t* p = scan<0>(f.next, f.mid); p != f.mid) {
                    n = *p;
                    sources_first = !f.sources;
                    f.next = p + 1;
                    if (f.next == f.end)
                        --depth;
                    break;
                }
                f.next = f.mid;
            }
            if (const uint32_t* p = scan<1>(f.next, f.end); p != f.end) {
                n = *p;
                sources_first = false;
                f.next = p + 1;
                if (f.next == f.end)
                    --depth;
                break;
            }
            --depth;
        }
    }
}

} // namespace GenICam::impl
