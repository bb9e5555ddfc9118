#pragma once
// The dependency walks of one document build. The links between nodes are
// fixed once they are resolved, so each node's lists (invalidator dependents,
// readers, and the breadth-first list of what its value is made from) are read
// once, on the first visit, into compact arrays of node numbers; every later
// walk runs over those arrays with its visited marks beside them instead of
// calling into the nodes again.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

namespace GenICam::impl {

class IEval;

class dependency_walk_cache {
public:
    dependency_walk_cache();
    dependency_walk_cache(const dependency_walk_cache&) = delete;
    dependency_walk_cache& operator=(const dependency_walk_cache&) = delete;

    // The node, then every node whose value a change of it reaches (readers,
    // nodes it invalidates and what their values are made from), each once in
    // first-seen order. walk_sources starts from what the node's value is made
    // from. Valid until the next walk.
    std::span<IEval* const> walk_dependents(IEval* node) { return walk(node, false); }
    std::span<IEval* const> walk_sources(IEval* node) { return walk(node, true); }

private:
    // A list of node numbers; lists live in the cache's arena and never move,
    // so a walk frame holds where it stands in its list.
    struct list {
        const uint32_t* first = nullptr;
        const uint32_t* end = nullptr;
    };
    // get_invalidator_dependents in [first, mid), then get_dependents in
    // [mid, end), in one array: a node's walk goes through both in turn.
    struct links {
        const uint32_t* first = nullptr;
        const uint32_t* mid = nullptr;
        const uint32_t* end = nullptr;
    };
    struct entry {
        IEval* node;
        links linked;
        list sources;     // breadth first over collect_related
        uint8_t known = 0; // links_known | sources_known
    };
    static constexpr uint8_t links_known = 1, sources_known = 2;

    // Where a walk stands in a node's links (entries before mid reached in
    // direction 0 start a walk_sources, the rest in direction 1 a
    // walk_dependents), or in a sources list (mid == end; each entry reached
    // in direction 0 starts a walk_dependents).
    struct frame {
        const uint32_t* next;
        const uint32_t* mid;
        const uint32_t* end;
        bool sources;
    };

    std::span<IEval* const> walk(IEval* start, bool from_sources);
    uint32_t number_of(IEval* node);
    uint32_t* store(std::span<IEval* const> nodes, uint32_t* numbers);
    void read_links(uint32_t n);
    void read_sources(uint32_t n);
    void push(const frame& f, std::size_t& depth)
    {
        if (depth == stack_.size())
            stack_.resize(stack_.empty() ? 64 : stack_.size() * 2);
        stack_[depth++] = f;
    }

    // The walk number in reached[d] tells that n was reached in direction d in
    // this walk: a rejected entry costs one compare.
    struct stamps {
        uint32_t reached[2];
    };
    // true when n had not been reached in direction d in this walk yet; a node
    // reached for the first time in either direction joins the result.
    template <int d>
    bool add(uint32_t n)
    {
        stamps& s = stamps_[n];
        if (s.reached[d] == walk_)
            return false;
        s.reached[d] = walk_;
        if (s.reached[1 - d] != walk_)
            *out_++ = entries_[n].node; // room for every numbered node
        return true;
    }
    // The first entry of [p, end) that add<d> accepts, or end.
    template <int d>
    const uint32_t* scan(const uint32_t* p, const uint32_t* end)
    {
        // Four entries a step while all were reached: the lists of a large
        // description are scanned some million entries in all.
        const uint32_t w = walk_;
        const stamps* s = stamps_.data();
        while (end - p >= 4) {
            if (s[p[0]].reached[d] != w)
                break;
            if (s[p[1]].reached[d] != w) {
                p += 1;
                break;
            }
            if (s[p[2]].reached[d] != w) {
                p += 2;
                break;
            }
            if (s[p[3]].reached[d] != w) {
                p += 3;
                break;
            }
            p += 4;
        }
        for (; p != end; ++p)
            if (s[*p].reached[d] != w) {
                add<d>(*p);
                return p;
            }
        return end;
    }

    std::pmr::monotonic_buffer_resource lists_;
    std::vector<entry> entries_;
    std::vector<stamps> stamps_;
    std::vector<frame> stack_;
    std::vector<IEval*> result_; // sized to the numbered nodes: a walk lists each once at most
    IEval** out_ = nullptr;
    uint32_t walk_ = 0;
    uint64_t id_;
};

} // namespace GenICam::impl
